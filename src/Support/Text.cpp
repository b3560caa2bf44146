/*
 * Classifies characters by code point and builds trimming and searching on that, with a few
 * helpers for labels, counts and patterns. Trimming and searching join surrogate pairs before they
 * ask a classifier; a lone surrogate is passed on as its own value.
 */
#include "Support/Text.h"

#include <QStringView>

namespace mirvane::text {

bool isWhitespace(char32_t c)
{
    // Tab is a control character, not a space separator, so it is named separately. The category
    // also takes in the no-break space U+00A0.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Accepts exactly what isWhitespace and isNewline accept together; a change to either belongs here
// too.
bool isWhitespaceOrNewline(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString trimmedOf(const QString &s, bool (*isTrimmed)(char32_t))
{
    // Walk code points so a trimmed character outside the BMP is handled whole.
    qsizetype begin = 0;
    while (begin < s.size()) {
        const bool pair = s.at(begin).isHighSurrogate() && begin + 1 < s.size()
            && s.at(begin + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(s.at(begin), s.at(begin + 1)) : s.at(begin).unicode();
        if (!isTrimmed(c))
            break;
        begin += pair ? 2 : 1;
    }
    qsizetype end = s.size();
    // Stopping at begin makes a string of nothing but trimmed characters end with begin == end,
    // and so come out empty.
    while (end > begin) {
        const bool pair = s.at(end - 1).isLowSurrogate() && end - 2 >= begin
            && s.at(end - 2).isHighSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(s.at(end - 2), s.at(end - 1)) : s.at(end - 1).unicode();
        if (!isTrimmed(c))
            break;
        end -= pair ? 2 : 1;
    }
    // With nothing to trim, the string is returned sharing its data instead of being copied.
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

QString trimmedWhitespace(const QString &s)
{
    return trimmedOf(s, &isWhitespace);
}

QString trimmedWhitespaceAndNewlines(const QString &s)
{
    return trimmedOf(s, &isWhitespaceOrNewline);
}

// Qt labels take a single & as the mark of a shortcut key, so "Q&A" becomes "Q&&A" to show as
// written.
QString labelText(const QString &s)
{
    QString escaped = s;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

bool containsWhitespaceOrNewline(const QString &s)
{
    // Walks the code points in place: no copy of a long text, and the first
    // hit ends the walk.
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            ++i;
        }
        if (isWhitespaceOrNewline(c))
            return true;
    }
    return false;
}

// Just 1 takes the singular; 0 reads "0 items".
QString counted(qint64 count, const QString &singular, const QString &plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}

QRegularExpression regex(const QString &pattern, QRegularExpression::PatternOptions options)
{
    // With this option \w, \d and \b follow Unicode instead of ASCII.
    QRegularExpression re(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    // Checked in debug builds alone; elsewhere an invalid pattern is returned and matches nothing.
    Q_ASSERT_X(re.isValid(), "mirvane::text::regex", qPrintable(re.errorString()));
    return re;
}

// A match anywhere in the text counts, so a pattern for the whole text must carry its own anchors.
bool matches(const QRegularExpression &re, const QString &s)
{
    return re.match(s).hasMatch();
}

} // namespace mirvane::text
