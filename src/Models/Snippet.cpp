/*
 * Finds and fills the placeholders of snippets, converts boards to and from JSON, and builds the
 * starter boards. The scan in variables() drives both promptVariables(), which yields the names to
 * ask for, and filled(), which puts the values in. Reading JSON goes from Board::decodeList
 * through Board::fromJson to Snippet::fromJson, and failure is passed back as an empty optional.
 * The starter boards are created on first use and shared from then on.
 */
#include "Models/Snippet.h"

#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace mirvane {

using namespace jsonreader;

// ---- Snippet ----

Snippet Snippet::make(const QString &title, const QString &body)
{
    return Snippet{uuid::create(), title, body};
}

QStringList Snippet::variables(const QString &text)
{
    // Compiled once and shared by later calls. Names are lower-case ASCII and can't start with a
    // digit, so "{Name}", "{1st}" and "{}" are plain text. Group 1 is the name without its braces.
    static const QRegularExpression pattern(QStringLiteral("\\{([a-z_][a-z0-9_]*)\\}"));
    QStringList names;
    if (!pattern.isValid())
        return names;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        // The list itself serves as the duplicate check, which keeps the order of first
        // appearance: "{step} {amount} {step}" gives step, amount.
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

const QSet<QString> &Snippet::automaticVariables()
{
    static const QSet<QString> names{QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("weekday")};
    return names;
}

QStringList Snippet::promptVariables() const
{
    QStringList names = variables();
    // For "Have a great {weekday}, {customer_name}" only customer_name remains, since filled() can
    // supply the weekday itself.
    names.removeIf([](const QString &name) { return automaticVariables().contains(name); });
    return names;
}

QString Snippet::filled(const QHash<QString, QString> &values, Timestamp now,
                        const localedates::Context &context) const
{
    using localedates::Style;
    // The three values come from the same now and context, so date, time and weekday describe one
    // moment in one locale.
    const QHash<QString, QString> automatic{
        {QStringLiteral("date"), localedates::format(now, Style::medium, Style::none, context)},
        {QStringLiteral("time"), localedates::format(now, Style::none, Style::shortStyle, context)},
        {QStringLiteral("weekday"), localedates::formatSkeleton(now, QStringLiteral("EEEE"), context)},
    };
    QString result = body;
    // The names are taken from body, not from result, so the list is fixed before the first
    // replacement. Each name is handled once because replace() changes all its occurrences.
    for (const QString &name : variables()) {
        // A missing key yields an empty string, so a value left blank and one not passed are
        // treated alike: both fall back to the automatic value.
        QString value = values.value(name);
        if (value.isEmpty())
            value = automatic.value(name);
        // Leaves "{amount}" visible in the output instead of deleting it when there is nothing to
        // put there.
        if (value.isEmpty())
            continue;
        result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return result;
}

QJsonObject Snippet::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuid::toText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
    };
}

std::optional<Snippet> Snippet::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader r(object);
    Snippet s;
    s.id = r.required<QUuid>(u"id", decodeUuid);
    s.title = r.required<QString>(u"title", decodeString);
    s.body = r.required<QString>(u"body", decodeString);
    // The reads above don't return early; this one check keeps a partly filled snippet from
    // reaching the caller.
    if (!r.ok())
        return std::nullopt;
    return s;
}

size_t qHash(const Snippet &snippet, size_t seed)
{
    // Covers the same fields that operator== compares. A value that equality ignores must not be
    // added here, or equal snippets could get different hashes.
    return qHashMulti(seed, snippet.id, snippet.title, snippet.body);
}

// ---- Board ----

QJsonObject Board::toJson() const
{
    QJsonArray list;
    for (const Snippet &snippet : snippets)
        list.append(snippet.toJson());
    QJsonObject o{
        {QStringLiteral("id"), uuid::toText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("snippets"), list},
    };
    // The key is left out, not written as null, for a board without a team id; fromJson()
    // therefore reads it as optional.
    if (teamBoardID)
        o.insert(QStringLiteral("teamBoardID"), *teamBoardID);
    return o;
}

std::optional<Board> Board::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader r(object);
    Board b;
    b.id = r.required<QUuid>(u"id", decodeUuid);
    b.name = r.required<QString>(u"name", decodeString);
    b.icon = r.required<QString>(u"icon", decodeString);
    // Snippet::fromJson is the element decoder, so snippets nested in a board follow the same
    // field rules as one read alone.
    b.snippets = r.required<QList<Snippet>>(
        u"snippets", [](const QJsonValue &v) { return jsonreader::decodeList<Snippet>(v, &Snippet::fromJson); });
    b.teamBoardID = r.optional<qint64>(u"teamBoardID", decodeInteger);
    if (!r.ok())
        return std::nullopt;
    return b;
}

QByteArray Board::encodeList(const QList<Board> &boards)
{
    QJsonArray array;
    for (const Board &board : boards)
        array.append(board.toJson());
    return jsonwriter::compact(array);
}

std::optional<QList<Board>> Board::decodeList(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Empty bytes, broken JSON and a top-level object all end here with nothing. Callers can tell
    // this from a valid list through the optional.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return jsonreader::decodeList<Board>(document.array(), &Board::fromJson);
}

size_t qHash(const Board &board, size_t seed)
{
    // has_value() is hashed beside the id so that a board without an id and one whose id is -1
    // don't feed the same values into the hash.
    seed = qHashMulti(seed, board.id, board.name, board.icon, board.teamBoardID.value_or(-1),
                      board.teamBoardID.has_value());
    // The hash depends on the order of the snippets, as list equality does.
    return qHashRange(board.snippets.begin(), board.snippets.end(), seed);
}

// ---- starter boards ----

namespace BoardTemplates {
namespace {

// Points at UTF-16 literals and owns nothing. Both texts must end in a zero, since build() passes
// no length to fromUtf16().
struct Entry {
    const char16_t *title;
    const char16_t *body;
};

// Creates new ids for the board and each of its snippets on every call, so callers that need
// stable ids must keep the result, as the static boards below do.
Board build(const char16_t *name, const char16_t *icon, std::initializer_list<Entry> entries)
{
    Board board{uuid::create(), QString::fromUtf16(name), QString::fromUtf16(icon), {}, std::nullopt};
    for (const Entry &entry : entries)
        board.snippets.append(Snippet::make(QString::fromUtf16(entry.title), QString::fromUtf16(entry.body)));
    return board;
}

} // namespace

const Board &support()
{
    // Built on the first call; later calls return the same object with the same ids. A copy
    // carries those ids along.
    static const Board board = build(
        u"Support", u"lifepreserver",
        {
            {u"Greeting", u"Hi {customer_name},\n\nThanks for reaching out \u2014 I'm looking into this for you now."},
            {u"Need more details",
             u"Hi {customer_name}, could you send a screenshot and the steps you took before the problem "
             u"appeared? That will help me fix it quickly."},
            {u"Refund issued",
             u"Hi {customer_name}, I've issued a refund of {amount} for order {order_id}. It usually appears "
             u"within 5\u201310 business days."},
            {u"Follow-up",
             u"Hi {customer_name}, just checking in on ticket {ticket_id}. Is everything working as expected now?"},
            {u"Closing", u"Glad we could sort this out, {customer_name}! Have a great {weekday}."},
        });
    return board;
}

const Board &dev()
{
    // {today} and {yesterday} in "Standup" are not automatic names, so promptVariables() includes
    // them, unlike {date} or {weekday}.
    static const Board board = build(
        u"Dev", u"hammer",
        {
            {u"PR description",
             u"## What\n{summary}\n\n## Why\n{reason}\n\n## How to test\n1. {step}\n\nCloses #{issue_number}"},
            {u"Bug report",
             u"**Expected:** {expected}\n**Actual:** {actual}\n**Steps:**\n1. {step}\n**Version:** {version}"},
            {u"Commit (conventional)", u"{type}({scope}): {message}"},
            {u"Standup", u"Yesterday: {yesterday}\nToday: {today}\nBlockers: {blockers}"},
            {u"Code review nit", u"nit: {comment} \u2014 not blocking."},
        });
    return board;
}

const Board &sales()
{
    static const Board board = build(
        u"Sales", u"chart.line.uptrend.xyaxis",
        {
            {u"Intro",
             u"Hi {first_name}, I'm {my_name} from {company}. I noticed {observation} and thought we could help."},
            {u"Meeting request",
             u"Hi {first_name}, would you have 20 minutes on {day} to see how {product} could {benefit}?"},
            {u"Follow-up after call",
             u"Thanks for your time today, {first_name}. As promised, here's {resource}. Next step: {next_step}."},
            {u"Proposal sent",
             u"Hi {first_name}, the proposal for {company} is attached. It covers {scope} at {price}. Happy to walk "
             u"through it."},
            {u"Break-up email",
             u"Hi {first_name}, I haven't heard back, so I'll assume the timing isn't right. If {problem} becomes a "
             u"priority, I'm here."},
        });
    return board;
}

const QList<Board> &all()
{
    // Holds copies of the three shared boards, so the ids here equal those returned by support(),
    // dev() and sales().
    static const QList<Board> boards{support(), dev(), sales()};
    return boards;
}

} // namespace BoardTemplates

} // namespace mirvane
