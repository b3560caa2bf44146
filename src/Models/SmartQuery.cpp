/*
 * Turns a typed history search into filters, free words and display chips, and tells whether one
 * parsed query refines another. parse() cuts the input into tokens and walks them once from left
 * to right; the first rule that matches takes one or two tokens, and a token that no rule takes
 * becomes a free word. The free words are joined into text, which words() splits again by the same
 * white-space rule. narrows() compares the filters of two queries and then matches their words.
 */
#include "Models/SmartQuery.h"

#include "Support/CaselessFinder.h"
#include "Support/Graphemes.h"
#include "Support/Text.h"

#include <algorithm>

namespace mirvane {
namespace {

// Splits at every white-space or line-break code point; no empty pieces.
QStringList tokens(const QString &s)
{
    QStringList out;
    // Start index of the token being read, or -1 while between tokens, so a run of spaces adds no
    // empty piece.
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < s.size()) {
        const bool pair = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
        // A surrogate pair is tested as one code point and skipped as two units; a surrogate
        // without its partner is tested alone, so the loop still moves on.
        const char32_t c = pair ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1)) : s.at(i).unicode();
        const qsizetype width = pair ? 2 : 1;
        if (text::isWhitespaceOrNewline(c)) {
            if (start >= 0)
                out.append(s.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        i += width;
    }
    if (start >= 0)
        out.append(s.mid(start));
    return out;
}

} // namespace

bool SmartQuery::narrows(const SmartQuery &wider) const
{
    // The filters must be equal, not merely tighter. Tags compare as lists, so "#a #b" against "#b
    // #a" gives false. Chips are left out because they don't affect what is found.
    if (category != wider.category || since != wider.since || until != wider.until || source != wider.source
        || tags != wider.tags || secretsOnly != wider.secretsOnly)
        return false;
    const QStringList own = words();
    const QStringList others = wider.words();
    // With "inv" in wider and "invoice paid" here, "inv" lies inside "invoice", so the answer is
    // true; the reverse is false. One word here may cover several of wider's, and a wider query
    // without free words passes at once.
    return std::all_of(others.cbegin(), others.cend(), [&own](const QString &other) {
        const text::CaselessFinder finder(other);
        return std::any_of(
            own.cbegin(), own.cend(), [&finder](const QString &word) { return finder.isIn(word); });
    });
}

QStringList SmartQuery::words() const
{
    return tokens(text);
}

const QHash<QString, ClipCategory> &SmartQuery::categoryWords()
{
    static const QHash<QString, ClipCategory> words{
        {QStringLiteral("link"), ClipCategory::link},
        {QStringLiteral("links"), ClipCategory::link},
        {QStringLiteral("url"), ClipCategory::link},
        {QStringLiteral("urls"), ClipCategory::link},
        {QStringLiteral("website"), ClipCategory::link},
        {QStringLiteral("websites"), ClipCategory::link},
        {QStringLiteral("image"), ClipCategory::image},
        {QStringLiteral("images"), ClipCategory::image},
        {QStringLiteral("screenshot"), ClipCategory::image},
        {QStringLiteral("screenshots"), ClipCategory::image},
        {QStringLiteral("photo"), ClipCategory::image},
        {QStringLiteral("photos"), ClipCategory::image},
        {QStringLiteral("picture"), ClipCategory::image},
        {QStringLiteral("pictures"), ClipCategory::image},
        {QStringLiteral("code"), ClipCategory::code},
        {QStringLiteral("snippet"), ClipCategory::code},
        {QStringLiteral("snippets"), ClipCategory::code},
        {QStringLiteral("color"), ClipCategory::color},
        {QStringLiteral("colors"), ClipCategory::color},
        {QStringLiteral("colour"), ClipCategory::color},
        {QStringLiteral("colours"), ClipCategory::color},
        {QStringLiteral("email"), ClipCategory::email},
        {QStringLiteral("emails"), ClipCategory::email},
        {QStringLiteral("phone"), ClipCategory::phone},
        {QStringLiteral("phones"), ClipCategory::phone},
        {QStringLiteral("address"), ClipCategory::address},
        {QStringLiteral("addresses"), ClipCategory::address},
        {QStringLiteral("number"), ClipCategory::number},
        {QStringLiteral("numbers"), ClipCategory::number},
        {QStringLiteral("file"), ClipCategory::file},
        {QStringLiteral("files"), ClipCategory::file},
        {QStringLiteral("folder"), ClipCategory::file},
        {QStringLiteral("folders"), ClipCategory::file},
    };
    return words;
}

SmartQuery SmartQuery::parse(const QString &input, Timestamp now, const UserCalendar &calendar)
{
    using Component = UserCalendar::Component;
    SmartQuery q;
    QStringList freeWords;
    const QStringList toks = tokens(input);
    const auto &categories = categoryWords();

    qsizetype i = 0;
    while (i < toks.size()) {
        // The lower-cased copy is for matching; toks keeps the spelling for free words and the
        // "From" chip.
        const QString word = toks.at(i).toLower();
        const bool hasNext = i + 1 < toks.size();
        const QString next = hasNext ? toks.at(i + 1).toLower() : QString();

        // A tag needs "#" as a character of its own (not the base of a
        // combining sequence) and at least one character after it.
        if (word.size() >= 2 && graphemes::prefix(word, 1) == u"#") {
            const QString tag = word.mid(1);
            q.tags.append(tag);
            q.chips.append(u'#' + tag);
            i += 1;
            continue;
        }
        if (word == u"secret" || word == u"secrets") {
            q.secretsOnly = true;
            q.chips.append(QStringLiteral("Secrets"));
            i += 1;
            continue;
        }
        if (word == u"today") {
            q.since = calendar.startOfDay(now);
            q.chips.append(QStringLiteral("Today"));
            i += 1;
            continue;
        }
        if (word == u"yesterday") {
            const Timestamp start = calendar.startOfDay(now);
            q.since = calendar.adding(Component::day, -1, start).value_or(start);
            // The end is exclusive, so the start of today closes yesterday without overlapping it.
            q.until = start;
            q.chips.append(QStringLiteral("Yesterday"));
            i += 1;
            continue;
        }
        // Both words are needed: in "last invoice" this rule is skipped and "last" ends up as a
        // free word.
        if ((word == u"this" || word == u"last") && hasNext && (next == u"week" || next == u"month")) {
            const Component component = next == u"week" ? Component::week : Component::month;
            const bool last = word == u"last";
            // For "last month" on 15 March the reference moves back one month into February, and
            // the interval around it gives both bounds.
            const Timestamp reference = last ? calendar.adding(component, -1, now).value_or(now) : now;
            // Without an interval nothing is consumed: the word falls through to the rules below
            // and the next token is read on its own.
            if (const auto period = calendar.interval(component, reference)) {
                q.since = period->start;
                // "This" leaves the end open and clears an end set by an earlier term such as
                // "yesterday", which would otherwise cut the period off.
                if (last)
                    q.until = period->end;
                else
                    q.until.reset();
                q.chips.append((last ? QStringLiteral("Last ") : QStringLiteral("This ")) + next);
                i += 2;
                continue;
            }
        }
        // The next token is taken whatever it is, so "from today" sets the source "today" and no
        // date. A closing "from" has nothing to take and becomes a free word.
        if (word == u"from" && hasNext) {
            q.source = next;
            q.chips.append(QStringLiteral("From ") + toks.at(i + 1));
            i += 2;
            continue;
        }
        // The first category word wins; a later one stays searchable text. "links images" gives
        // the link category and the free word "images".
        if (!q.category) {
            const auto found = categories.constFind(word);
            if (found != categories.cend()) {
                q.category = *found;
                q.chips.append(clipcategory::title(*found));
                i += 1;
                continue;
            }
        }
        freeWords.append(toks.at(i));
        i += 1;
    }
    q.text = freeWords.join(u' ');
    return q;
}

} // namespace mirvane
