/*
 * Checks the paste modes, the JSON form of the per-application paste rules and the built-in rule
 * list. Raw mode names and rule fields are compared with literal strings, so a renamed value fails
 * here before stored rules stop being readable. Reading a list is all or nothing: one bad element
 * makes listFromJsonData return nullopt, while an empty array is a valid, empty list. The default
 * rules are checked for the modes of chosen applications and for ids that stay the same between
 * calls.
 */
#include "Models/PasteMode.h"
#include "Support/Uuid.h"
#include "TestSupport/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace mirvane;

class PasteModeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modes()
    {
        // The loop below indexes four modes and compares them by position, so both the number and
        // the order of allCases are fixed here. A new mode needs an entry in raw and in titles,
        // and a higher loop bound.
        QCOMPARE(pastemode::allCases().size(), 4);
        const QStringList raw = {QStringLiteral("original"), QStringLiteral("plainText"), QStringLiteral("markdown"),
                                 QStringLiteral("cleanLink")};
        const QStringList titles = {QStringLiteral("Original (rich text)"), QStringLiteral("Plain text"),
                                    QStringLiteral("Markdown"), QStringLiteral("Clean link only")};
        for (qsizetype i = 0; i < 4; ++i) {
            const PasteMode mode = pastemode::allCases().at(i);
            QCOMPARE(pastemode::rawValue(mode), raw.at(i));
            QCOMPARE(pastemode::id(mode), raw.at(i));
            QCOMPARE(pastemode::title(mode), titles.at(i));
            QCOMPARE(pastemode::fromRawValue(raw.at(i)), std::optional(mode));
        }
        // Raw values are matched with letter case, so a capital P is enough to be refused.
        QCOMPARE(pastemode::fromRawValue(QStringLiteral("PlainText")), std::nullopt);
    }

    void ruleJson()
    {
        const PasteRule rule{uuid::create(), QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"),
                             PasteMode::plainText};
        const QJsonObject object = rule.toJson();
        QCOMPARE(object.value(QStringLiteral("id")).toString(), uuid::toText(rule.id));
        // Text equal to its own upper-case form holds no lower-case letters: ids are written in
        // capitals.
        QCOMPARE(object.value(QStringLiteral("id")).toString(), object.value(QStringLiteral("id")).toString().toUpper());
        QCOMPARE(object.value(QStringLiteral("bundleID")).toString(), QStringLiteral("org.gnome.Terminal"));
        QCOMPARE(object.value(QStringLiteral("appName")).toString(), QStringLiteral("Terminal"));
        QCOMPARE(object.value(QStringLiteral("mode")).toString(), QStringLiteral("plainText"));
        QCOMPARE(PasteRule::fromJson(object), std::optional(rule));

        const QList<PasteRule> list{rule, PasteRule{uuid::create(), QStringLiteral("code"), QStringLiteral("Code"),
                                                    PasteMode::markdown}};
        QCOMPARE(PasteRule::listFromJsonData(PasteRule::listToJsonData(list)), std::optional(list));
        // An empty list must come back as a list with a value, so that a user without rules can be
        // told from data that cannot be read.
        QCOMPARE(PasteRule::listFromJsonData("[]"), std::optional(QList<PasteRule>()));
    }

    void lowerCaseIdIsRead()
    {
        const QByteArray data =
            R"([{"id":"6f1c2a7e-0b3d-4e5f-8a9b-0c1d2e3f4a5b","bundleID":"x","appName":"X","mode":"cleanLink"}])";
        const auto rules = PasteRule::listFromJsonData(data);
        // QVERIFY leaves the test on failure, so the optional is not dereferenced below when it is
        // empty.
        QVERIFY(rules);
        // The id is read in either letter case but written in capitals, so the text differs from
        // the input while the id is the same.
        QCOMPARE(uuid::toText(rules->first().id), QStringLiteral("6F1C2A7E-0B3D-4E5F-8A9B-0C1D2E3F4A5B"));
        QCOMPARE(rules->first().mode, PasteMode::cleanLink);
    }

    void undecodableLists_data()
    {
        QTest::addColumn<QByteArray>("data");
        // One valid rule, reused below so that a refusal can come only from what is put around or
        // after it.
        const QByteArray good = R"({"id":"6F1C2A7E-0B3D-4E5F-8A9B-0C1D2E3F4A5B","bundleID":"x","appName":"X","mode":"original"})";
        QTest::newRow("unknown mode in one rule")
            << QByteArray("[" + good +
                          R"(,{"id":"7F1C2A7E-0B3D-4E5F-8A9B-0C1D2E3F4A5B","bundleID":"y","appName":"Y","mode":"rich"}])");
        QTest::newRow("missing appName")
            << QByteArray(R"([{"id":"6F1C2A7E-0B3D-4E5F-8A9B-0C1D2E3F4A5B","bundleID":"x","mode":"original"}])");
        // QUuid itself reads an id in braces, so the refusal has to come from a stricter check of
        // the id text.
        QTest::newRow("malformed id")
            << QByteArray(R"([{"id":"{6F1C2A7E-0B3D-4E5F-8A9B-0C1D2E3F4A5B}","bundleID":"x","appName":"X","mode":"original"}])");
        QTest::newRow("object, not array") << good;
        QTest::newRow("element not object") << QByteArray("[" + good + ",1]");
        QTest::newRow("not JSON") << QByteArray("plainText");
    }
    void undecodableLists()
    {
        QFETCH(QByteArray, data);
        QCOMPARE(PasteRule::listFromJsonData(data), std::nullopt);
    }

    void defaultRules()
    {
        const QList<PasteRule> &rules = PasteRuleDefaults::rules();
        // Terminals, editors, chat and mail clients of a Linux desktop, by
        // their desktop-entry ids; no macOS ids, which match nothing here.
        QCOMPARE(rules.at(0).bundleID, QStringLiteral("org.gnome.Terminal"));
        QCOMPARE(rules.at(0).appName, QStringLiteral("GNOME Terminal"));
        for (const PasteRule &rule : rules)
            QVERIFY2(!rule.bundleID.startsWith(QStringLiteral("com.apple.")), qPrintable(rule.bundleID));
        // This is a required subset: the list may hold further rules, but these ids must be
        // present with these modes.
        const QHash<QString, PasteMode> linux = {
            {QStringLiteral("org.gnome.Terminal"), PasteMode::plainText},
            {QStringLiteral("org.kde.konsole"), PasteMode::plainText},
            {QStringLiteral("xterm"), PasteMode::plainText},
            {QStringLiteral("kitty"), PasteMode::plainText},
            {QStringLiteral("Alacritty"), PasteMode::plainText},
            {QStringLiteral("code"), PasteMode::plainText},
            {QStringLiteral("jetbrains-idea"), PasteMode::plainText},
            {QStringLiteral("slack"), PasteMode::markdown},
            {QStringLiteral("com.discordapp.Discord"), PasteMode::markdown},
            {QStringLiteral("im.riot.Riot"), PasteMode::markdown},
            {QStringLiteral("md.obsidian.Obsidian"), PasteMode::markdown},
            {QStringLiteral("thunderbird"), PasteMode::original},
            {QStringLiteral("org.gnome.Evolution"), PasteMode::original},
        };
        for (auto it = linux.begin(); it != linux.end(); ++it) {
            const auto rule = std::find_if(rules.begin(), rules.end(),
                                           [&](const PasteRule &r) { return r.bundleID == it.key(); });
            // Must come before the next line, which dereferences the iterator.
            QVERIFY2(rule != rules.end(), qPrintable(it.key()));
            QCOMPARE(rule->mode, it.value());
        }

        // Ids are fresh, distinct, and stay the same for the whole run.
        QSet<QUuid> ids;
        QSet<QString> bundleIDs;
        for (const PasteRule &rule : rules) {
            QVERIFY(!rule.id.isNull());
            ids.insert(rule.id);
            bundleIDs.insert(rule.bundleID);
        }
        // A set drops duplicates, so equal sizes mean that no id, and below no bundleID, occurs
        // twice.
        QCOMPARE(ids.size(), rules.size());
        QCOMPARE(bundleIDs.size(), rules.size());
        // A second call must give equal rules, ids included, which would fail if ids were created
        // anew on each call.
        QCOMPARE(PasteRuleDefaults::rules(), rules);
    }
};

MIRVANE_TEST_MAIN(PasteModeTest)
#include "PasteModeTest.moc"
