/*
 * Checks how placeholders such as {name} are found and filled in a snippet's text, what the
 * built-in starter boards hold, and how a list of boards is written to and read from JSON. The
 * placeholder and strict-reading tests are table driven: Qt Test calls a slot ending in _data
 * first, then runs the slot of the same name once per row. A fixed moment, locale and time zone go
 * into the filling, so its results don't depend on the machine. The tests share no changing state
 * and can run in any order.
 */
#include "Models/Snippet.h"
#include "Support/Uuid.h"
#include "TestSupport/TestMain.h"

#include <QJsonDocument>
#include <QTest>

using namespace mirvane;

using Values = QHash<QString, QString>;

namespace {

// Tuesday 15 December 2026, 20:56 in New York.
const Timestamp kNow = timestampFromDateTime(QDateTime(QDate(2026, 12, 16), QTime(1, 56), Qt::UTC));

// Pins both language and zone. In UTC the fixed moment already falls on Wednesday the 16th, so the
// rows expecting Tuesday and Dec 15 also prove the zone conversion.
localedates::Context usEnglish()
{
    return localedates::Context{"en_US", QTimeZone("America/New_York")};
}

// Inserting an existing key replaces its value, so the last of two equal names wins.
QHash<QString, QString> map(std::initializer_list<std::pair<QString, QString>> pairs)
{
    QHash<QString, QString> out;
    for (const auto &[k, v] : pairs)
        out.insert(k, v);
    return out;
}

// The result points into the board's own list, so it is valid only while that board lives and its
// list is unchanged. Null means no title matched.
const Snippet *starter(const Board &board, const QString &title)
{
    for (const Snippet &s : board.snippets) {
        if (s.title == title)
            return &s;
    }
    return nullptr;
}

} // namespace

class SnippetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void variables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << "plain text" << QStringList{};
        QTest::newRow("repeat once") << "{a} and {a} and {b_2}" << QStringList{"a", "b_2"};
        QTest::newRow("underscore start") << "{_x}" << QStringList{"_x"};
        // Breaks one naming rule per brace pair: a capital, a space, a leading digit, no name, a
        // hyphen and a dot.
        QTest::newRow("not names") << "{Name} {first name} {1st} {} {a-b} {a.b}" << QStringList{};
        QTest::newRow("doubled braces") << "{{name}}" << QStringList{"name"};
        QTest::newRow("order of first use") << "{z} {y} {z}" << QStringList{"z", "y"};
    }
    void variables()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(Snippet::variables(text), names);
    }

    void filled_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both places") << "{a}-{a}" << map({{"a", "x"}}) << "x-x";
        QTest::newRow("missing stays") << "Hi {name}!" << map({}) << "Hi {name}!";
        // An empty value counts as not given, so the placeholder stays visible.
        QTest::newRow("empty stays") << "Hi {name}!" << map({{"name", ""}}) << "Hi {name}!";
        QTest::newRow("not names untouched") << "{Name} {} {1a}" << map({{"Name", "x"}}) << "{Name} {} {1a}";
        // Only the inner {a} is a placeholder; the outer braces are plain text and survive.
        QTest::newRow("doubled braces keep outer") << "{{a}}" << map({{"a", "x"}}) << "{x}";
        QTest::newRow("weekday built in") << "Have a great {weekday}." << map({}) << "Have a great Tuesday.";
        QTest::newRow("weekday given") << "{weekday}" << map({{"weekday", "Friday"}}) << "Friday";
        // With an empty value, a built-in name falls back to its computed text instead of staying
        // as {weekday}.
        QTest::newRow("weekday empty") << "{weekday}" << map({{"weekday", ""}}) << "Tuesday";
        QTest::newRow("date and time") << "{date} {time}" << map({}) << "Dec 15, 2026 8:56 PM";
        // Names are replaced one after another in order of first use. Here {a} turns the text into
        // "{b} {b}", and the later step for b gives "x x".
        QTest::newRow("chained forward") << "{a} {b}" << map({{"a", "{b}"}, {"b", "x"}}) << "x x";
        // Now b is handled first, giving "x {a}". The {b} that a then brings in comes too late to
        // be replaced.
        QTest::newRow("chained backward") << "{b} {a}" << map({{"a", "{b}"}, {"b", "x"}}) << "x {b}";
        // Only names found in the original body are filled, so c stays although it has a value.
        QTest::newRow("absent name in value") << "{a}" << map({{"a", "{c}"}, {"c", "x"}}) << "{c}";
    }
    void filled()
    {
        QFETCH(QString, body);
        // The alias is needed because the comma in QHash<QString, QString> would split the macro's
        // arguments.
        QFETCH(Values, values);
        QFETCH(QString, expected);
        QString got = Snippet::make("t", body).filled(values, kNow, usEnglish());
        // ICU 72 and later write a narrow no-break space before AM/PM.
        got.replace(QChar(0x202F), QLatin1Char(' '));
        QCOMPARE(got, expected);
    }

    void promptVariablesLeaveOutBuiltIns()
    {
        QCOMPARE(starter(BoardTemplates::support(), "Closing")->promptVariables(), QStringList{"customer_name"});
        // The extra parentheses keep the braced list's commas within one macro argument. The
        // comparison covers order as well as content.
        QCOMPARE(starter(BoardTemplates::dev(), "PR description")->promptVariables(),
                 (QStringList{"summary", "reason", "step", "issue_number"}));
    }

    void startersAreBuiltOnceInOrder()
    {
        const QList<Board> &all = BoardTemplates::all();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].name, "Support");
        QCOMPARE(all[1].icon, "hammer");
        QCOMPARE(all[2].icon, "chart.line.uptrend.xyaxis");
        // This would fail if each call built its boards anew with fresh ids.
        QCOMPARE(all[0].id, BoardTemplates::support().id);
        for (const Board &b : all) {
            QCOMPARE(b.snippets.size(), 5);
            QVERIFY(!b.isTeamBoard());
        }
        QCOMPARE(starter(BoardTemplates::support(), "Refund issued")->body,
                 QString::fromUtf16(u"Hi {customer_name}, I've issued a refund of {amount} for order {order_id}. "
                                    u"It usually appears within 5\u201310 business days."));
    }

    void fileFormatRoundTrip()
    {
        const QUuid boardID = *uuid::fromText("0A1B2C3D-0000-4000-8000-00000000000A");
        const QUuid snippetID = *uuid::fromText("0A1B2C3D-0000-4000-8000-00000000000B");
        Board local{boardID, "Links/notes", "rectangle.stack", {Snippet{snippetID, "T", "a/b\u00e9"}}, std::nullopt};
        // The copy keeps the same id, so the round trip also shows that boards with equal ids are
        // both kept.
        Board team = local;
        team.teamBoardID = 42;
        team.snippets.clear();

        const QByteArray bytes = Board::encodeList({local, team});
        // This holds only while the sample texts contain no spaces themselves.
        QVERIFY(!bytes.contains(' '));
        QVERIFY(bytes.contains(R"("name":"Links\/notes")"));
        // Ids are written in upper case without braces, unlike QUuid's default text form.
        QVERIFY(bytes.contains(R"("id":"0A1B2C3D-0000-4000-8000-00000000000A")"));
        QVERIFY(bytes.contains(R"("snippets":[])"));
        // One hit for two boards: an unset team id is left out, not written as null.
        QCOMPARE(bytes.count("teamBoardID"), 1);
        QVERIFY(bytes.contains("\"teamBoardID\":42"));
        QVERIFY(bytes.contains("\xc3\xa9"));

        const auto decoded = Board::decodeList(bytes);
        QVERIFY(decoded);
        QCOMPARE(*decoded, (QList<Board>{local, team}));
        // Encoding again must give the same bytes, so key order and escaping have to be stable.
        QCOMPARE(Board::encodeList(*decoded), bytes);
    }

    void strictReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        const QByteArray id = "\"id\":\"0A1B2C3D-0000-4000-8000-00000000000A\"";
        const QByteArray snippet = "{" + id + ",\"title\":\"t\",\"body\":\"b\"}";
        QTest::newRow("empty list") << QByteArray("[]") << true;
        QTest::newRow("complete") << "[{" + id + ",\"name\":\"n\",\"icon\":\"i\",\"snippets\":[" + snippet + "]}]" << true;
        // A null team id reads like an absent one, and unknown keys are ignored.
        QTest::newRow("null team id, extra key")
            << "[{" + id + ",\"name\":\"n\",\"icon\":\"i\",\"snippets\":[],\"teamBoardID\":null,\"x\":1}]" << true;
        QTest::newRow("lower-case id") << QByteArray(R"([{"id":"0a1b2c3d-0000-4000-8000-00000000000a","name":"n","icon":"i","snippets":[]}])") << true;
        QTest::newRow("no icon") << "[{" + id + ",\"name\":\"n\",\"snippets\":[]}]" << false;
        // One incomplete snippet makes the whole list unreadable; it isn't skipped.
        QTest::newRow("snippet without body")
            << "[{" + id + ",\"name\":\"n\",\"icon\":\"i\",\"snippets\":[{" + id + ",\"title\":\"t\"}]}]" << false;
        // Braces around an id are refused, though QUuid's own parser accepts them.
        QTest::newRow("bad id") << QByteArray(R"([{"id":"{0A1B2C3D-0000-4000-8000-00000000000A}","name":"n","icon":"i","snippets":[]}])") << false;
        QTest::newRow("string team id") << "[{" + id + ",\"name\":\"n\",\"icon\":\"i\",\"snippets\":[],\"teamBoardID\":\"7\"}]" << false;
        // Numbers aren't rounded to fit: 7.5 fails the read, just as the string "7" does.
        QTest::newRow("fractional team id") << "[{" + id + ",\"name\":\"n\",\"icon\":\"i\",\"snippets\":[],\"teamBoardID\":7.5}]" << false;
        QTest::newRow("object at top") << QByteArray("{}") << false;
        QTest::newRow("not json") << QByteArray("[{") << false;
    }
    void strictReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QCOMPARE(Board::decodeList(json).has_value(), readable);
    }
};

// The .moc include that follows is required because the Q_OBJECT class is defined in a .cpp file.
MIRVANE_TEST_GUILESS_MAIN(SnippetTest)
#include "SnippetTest.moc"
