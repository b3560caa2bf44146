/*
 * Checks how JSON bodies turn into the records of the team API, without a server or a client. Two
 * tables do most of the work: one maps JSON keys to field names, the other pairs a body with the
 * answer to whether it decodes. Bodies come from small builders that produce a valid text, which a
 * row then spoils in one spot, so that a rejection points at that spot. The last tests look at
 * decoded values, at optional fields and at large numbers, which a yes-or-no answer cannot cover.
 */
#include "Services/Team/APIRecords.h"
#include "TestSupport/TestMain.h"

#include <QJsonDocument>
#include <QTest>

using namespace mirvane;

namespace {

// Whether the body decodes as the named record.
bool decodes(const QString &type, const QByteArray &json)
{
    using namespace apirecords;
    // The record is a template argument and cannot come from a table row, so its name is matched
    // here. A new record needs its own branch.
    if (type == u"TeamDTO")
        return decode<TeamDTO>(json).has_value();
    if (type == u"TeamKeysDTO")
        return decode<TeamKeysDTO>(json).has_value();
    if (type == u"ClipsDTO")
        return decode<ClipsDTO>(json).has_value();
    if (type == u"RemoteClipDTO")
        return decode<RemoteClipDTO>(json).has_value();
    if (type == u"ClipCreatedDTO")
        return decode<ClipCreatedDTO>(json).has_value();
    if (type == u"BoardsDTO")
        return decode<BoardsDTO>(json).has_value();
    if (type == u"OKDTO")
        return decode<OKDTO>(json).has_value();
    if (type == u"UpdateDTO")
        return decode<UpdateDTO>(json).has_value();
    // Ends the run instead of returning false; otherwise a misspelled name would quietly pass in
    // the rows that expect a rejection.
    qFatal("unknown record");
}

// A bare member without enclosing braces, to be spliced in by team(). Its values are repeated in
// teamFieldsAreFilled(), so both must change together.
const QByteArray policy = "\"policy\": {\"secret_guard\": {\"enabled\": true, \"mask_previews\": false, \"expire_minutes\": 15, \"block_share\": true}, \"allow_burn\": false, \"sync_interval_seconds\": 60}";
const QByteArray me = "\"me\": {\"user_id\": 3, \"is_owner\": false, \"role_ids\": [1, 2]}";

// Builds a valid team body; the flags leave out a required part. The extra text is one or more
// complete members without a leading comma. Rows edit the result by text replacement, which must
// match the spacing exactly: a pattern that is not found leaves the body valid.
QByteArray team(const QByteArray &extra, bool withPolicy = true, bool withMe = true)
{
    QByteArray out = "{\"team_id\": 7, \"name\": \"Ops\", \"members\": [], \"roles\": []";
    if (withMe)
        out += ", " + me;
    if (withPolicy)
        out += ", " + policy;
    if (!extra.isEmpty())
        out += ", " + extra;
    return out + "}";
}

// Swaps one piece of a valid clip for another; an empty second argument deletes the piece. To
// remove a member, include its comma in the pattern, or the rest is no longer JSON and the row
// fails for the wrong reason.
QByteArray clip(const QByteArray &replace = {}, const QByteArray &with = {})
{
    QByteArray out = "{\"id\": 11, \"sender_user_id\": 4, \"sender_name\": \"Ana\", \"role_ids\": [1], \"recipient_user_ids\": [5], \"key_version\": 3, \"nonce\": \"AAAAAAAAAAAAAAAA\", \"ciphertext\": \"AAAA\", \"kind\": \"text\", \"burn\": false, \"created_at\": \"2026-01-01T00:00:00Z\"}";
    if (!replace.isEmpty())
        out.replace(replace, with);
    return out;
}

} // namespace

class APIRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Inner underscores separate parts: the first becomes lower case, later ones get a capital
    // followed by lower case, and empty parts vanish. So NOTES_HTML gives notes and Html.
    // Underscores at either end are kept.
    void fieldNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("two parts") << "team_id" << "teamId";
        QTest::newRow("three parts") << "sync_interval_seconds" << "syncIntervalSeconds";
        QTest::newRow("upper case") << "NOTES_HTML" << "notesHtml";
        QTest::newRow("mixed case part") << "team_ID" << "teamId";
        QTest::newRow("no underscore") << "sha256" << "sha256";
        // Without an underscore the key is left alone. Lowering it as a first part would give
        // "teamid" and break bodies that already use camel case.
        QTest::newRow("camel case kept") << "teamId" << "teamId";
        QTest::newRow("leading and trailing stay") << "_team_id_" << "_teamId_";
        QTest::newRow("doubled underscore") << "team__id" << "teamId";
        // There is no part to convert, so the key comes back unchanged.
        QTest::newRow("only underscores") << "__" << "__";
        QTest::newRow("digit part") << "v_2" << "v2";
    }

    void fieldNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QCOMPARE(apirecords::fieldName(key), field);
    }

    // Each row names a record, a body and whether decoding should succeed. The rows fix three
    // rules: required fields must be present with the exact JSON type, optional ones may be absent
    // or null, and one bad element rejects the whole body.
    void records_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");

        // The team snapshot.
        QTest::newRow("team") << "TeamDTO" << team({}) << true;
        // Both spellings of a key lead to the same field, even mixed within one body.
        QTest::newRow("team, camel-case keys") << "TeamDTO"
                                               << team({}).replace("team_id", "teamId").replace("is_owner", "isOwner")
                                               << true;
        QTest::newRow("team, storage null") << "TeamDTO" << team("\"storage\": null") << true;
        // The quota does not fit into 32 bits.
        QTest::newRow("team, storage") << "TeamDTO" << team("\"storage\": {\"used_bytes\": 10, \"quota_bytes\": 5000000000}")
                                       << true;
        // Optional excuses a missing or null storage, not an incomplete one: used_bytes without
        // quota_bytes rejects the team.
        QTest::newRow("team, bad storage") << "TeamDTO" << team("\"storage\": {\"used_bytes\": 10}") << false;
        QTest::newRow("team without policy") << "TeamDTO" << team({}, false) << false;
        QTest::newRow("team without me") << "TeamDTO" << team({}, true, false) << false;
        // The pattern "7" hits just the id, as no other value in this body contains that digit. A
        // 7 added to the shared fragments would change what this row tests.
        QTest::newRow("team id as text") << "TeamDTO" << team({}).replace("7", "\"7\"") << false;
        // A fraction is refused, not rounded to 7 or 8.
        QTest::newRow("team id with a fraction") << "TeamDTO" << team({}).replace("\"team_id\": 7", "\"team_id\": 7.5")
                                                 << false;
        QTest::newRow("team name null") << "TeamDTO" << team({}).replace("\"Ops\"", "null") << false;
        // The second member has no email. The team is rejected as a whole; the decoder does not
        // drop the bad entry and keep the good one.
        QTest::newRow("team, one bad member")
            << "TeamDTO"
            << team({}).replace("\"members\": []",
                                "\"members\": [{\"user_id\": 1, \"name\": \"A\", \"email\": \"a@x\", \"role_ids\": []}, {\"user_id\": 2, \"name\": \"B\", \"role_ids\": []}]")
            << false;
        QTest::newRow("team, role without colour")
            << "TeamDTO" << team({}).replace("\"roles\": []", "\"roles\": [{\"id\": 1, \"name\": \"Dev\"}]") << true;
        QTest::newRow("team, role colour a number")
            << "TeamDTO" << team({}).replace("\"roles\": []", "\"roles\": [{\"id\": 1, \"name\": \"Dev\", \"color\": 3}]")
            << false;
        // Numbers are not converted to booleans, so 0 does not pass for false.
        QTest::newRow("team, boolean as number") << "TeamDTO" << team({}).replace("\"is_owner\": false", "\"is_owner\": 0")
                                                 << false;
        // Unknown members are skipped whatever they hold, so the service can add fields without
        // breaking older clients.
        QTest::newRow("team, extra members ignored") << "TeamDTO" << team("\"plan\": {\"x\": [1, \"y\"]}") << true;
        QTest::newRow("team is an array") << "TeamDTO" << QByteArray("[]") << false;
        QTest::newRow("not JSON") << "TeamDTO" << QByteArray("{\"team_id\": ") << false;
        QTest::newRow("empty body") << "TeamDTO" << QByteArray() << false;

        // Team keys.
        QTest::newRow("keys of a team without a key") << "TeamKeysDTO"
                                                      << QByteArray("{\"key_version\": 0, \"pending_devices\": []}")
                                                      << true;
        QTest::newRow("keys with everything")
            << "TeamKeysDTO"
            << QByteArray("{\"key_version\": 2, \"wrapped_key\": \"abc\", \"rotate\": true, \"pending_devices\": [{\"device_id\": \"D1\", \"public_key\": \"pk\", \"member_name\": null}]}")
            << true;
        // public_key is what is missing; the row above shows that member_name may be empty.
        QTest::newRow("keys, pending device without key")
            << "TeamKeysDTO" << QByteArray("{\"key_version\": 2, \"pending_devices\": [{\"device_id\": \"D1\"}]}") << false;
        QTest::newRow("keys without pending list") << "TeamKeysDTO" << QByteArray("{\"key_version\": 2}") << false;
        // An optional field that is present still has to have its type.
        QTest::newRow("keys, rotate as text")
            << "TeamKeysDTO" << QByteArray("{\"key_version\": 2, \"pending_devices\": [], \"rotate\": \"yes\"}") << false;

        // Clips.
        QTest::newRow("clip") << "RemoteClipDTO" << clip() << true;
        QTest::newRow("clip, recipients null")
            << "RemoteClipDTO" << clip("\"recipient_user_ids\": [5]", "\"recipient_user_ids\": null") << true;
        QTest::newRow("clip without burn") << "RemoteClipDTO" << clip("\"burn\": false,", "") << false;
        // Types are checked inside arrays too, element by element.
        QTest::newRow("clip, role id as text") << "RemoteClipDTO" << clip("[1]", "[\"1\"]") << false;
        QTest::newRow("page, empty, no cursor") << "ClipsDTO" << QByteArray("{\"clips\": []}") << true;
        QTest::newRow("page with a clip") << "ClipsDTO"
                                          << "{\"clips\": [" + clip() + "], \"cursor\": \"c1\", \"deleted_ids\": [9]}"
                                          << true;
        // The fault sits one level down and still rejects the page.
        QTest::newRow("page whose clip lacks burn")
            << "ClipsDTO" << "{\"clips\": [" + clip("\"burn\": false,", "") + "]}" << false;
        QTest::newRow("page, cursor a number") << "ClipsDTO" << QByteArray("{\"clips\": [], \"cursor\": 5}") << false;
        QTest::newRow("created") << "ClipCreatedDTO" << QByteArray("{\"clip_id\": 12}") << true;
        QTest::newRow("created, id missing") << "ClipCreatedDTO" << QByteArray("{\"created_at\": \"x\"}") << false;

        // Boards.
        QTest::newRow("boards")
            << "BoardsDTO"
            << QByteArray("{\"boards\": [{\"id\": 1, \"name\": \"B\", \"role_id\": null, \"snippets\": [{\"id\": 2, \"title\": \"T\", \"body\": \"Hello {name}\"}]}]}")
            << true;
        QTest::newRow("board without snippets")
            << "BoardsDTO" << QByteArray("{\"boards\": [{\"id\": 1, \"name\": \"B\"}]}") << false;
        QTest::newRow("snippet body null")
            << "BoardsDTO"
            << QByteArray("{\"boards\": [{\"id\": 1, \"name\": \"B\", \"snippets\": [{\"id\": 2, \"title\": \"T\", \"body\": null}]}]}")
            << false;

        // Writes without data.
        QTest::newRow("ok, empty object") << "OKDTO" << QByteArray("{}") << true;
        // Decoding judges the shape only, so a reported false is still a valid record.
        QTest::newRow("ok false") << "OKDTO" << QByteArray("{\"ok\": false}") << true;
        QTest::newRow("ok as text") << "OKDTO" << QByteArray("{\"ok\": \"true\"}") << false;

        // The update manifest.
        QTest::newRow("update")
            << "UpdateDTO"
            << QByteArray("{\"version\": \"1.2.0\", \"url\": \"https://x/y.tar.gz\", \"sha256\": \"ab\", \"notes_html\": \"<p>\", \"mandatory\": true, \"build\": 12}")
            << true;
        QTest::newRow("update without sha256")
            << "UpdateDTO" << QByteArray("{\"version\": \"1.2.0\", \"url\": \"https://x/y.tar.gz\"}") << false;
        QTest::newRow("update, size as text")
            << "UpdateDTO" << QByteArray("{\"version\": \"1\", \"url\": \"u\", \"sha256\": \"ab\", \"size\": \"10\"}") << false;
    }

    void records()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QCOMPARE(decodes(type, json), valid);
    }

    // Compares a whole team with one built by hand, so a value that lands in the wrong field is
    // noticed, which the table above cannot do.
    void teamFieldsAreFilled()
    {
        const auto decoded = apirecords::decode<TeamDTO>(
            team("\"storage\": {\"used_bytes\": 10, \"quota_bytes\": 5000000000}")
                .replace("\"roles\": []", "\"roles\": [{\"id\": 1, \"name\": \"Dev\", \"color\": \"#ff0000\"}]")
                .replace("\"members\": []",
                         "\"members\": [{\"user_id\": 9, \"name\": \"Bo\", \"email\": \"bo@x\", \"role_ids\": [1]}]"));
        QVERIFY(decoded);
        TeamDTO expected;
        expected.teamId = 7;
        expected.name = QStringLiteral("Ops");
        expected.me = TeamMeDTO{3, false, {1, 2}};
        expected.members = {TeamMemberDTO{9, QStringLiteral("Bo"), QStringLiteral("bo@x"), {1}}};
        expected.roles = {RoleDTO{1, QStringLiteral("Dev"), QStringLiteral("#ff0000")}};
        expected.policy = PolicyDTO{SecretPolicyDTO{true, false, 15, true}, false, 60};
        // The quota shows that the full 64-bit value arrives, not merely that the body is
        // accepted.
        expected.storage = StorageDTO{10, 5000000000};
        QVERIFY(*decoded == expected);
        // A member is identified by its user_id; the record has no separate id in the JSON.
        QCOMPARE(decoded->members.first().id(), qint64(9));
        // Equal roles must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(decoded->roles.first()), qHash(expected.roles.first()));
    }

    // Covers both ways to be empty: wrapped_key, rotate and expires_at are absent from their
    // bodies, while recipient_user_ids is an explicit null.
    void optionalFieldsStayEmpty()
    {
        const auto keys = apirecords::decode<TeamKeysDTO>("{\"key_version\": 0, \"pending_devices\": []}");
        QVERIFY(keys);
        QCOMPARE(keys->wrappedKey, std::nullopt);
        QCOMPARE(keys->rotate, std::nullopt);
        const auto clipRecord = apirecords::decode<RemoteClipDTO>(
            clip("\"recipient_user_ids\": [5]", "\"recipient_user_ids\": null"));
        QVERIFY(clipRecord);
        // A null list stays apart from an empty one: the field holds no list at all.
        QVERIFY(!clipRecord->recipientUserIds);
        QCOMPARE(clipRecord->expiresAt, std::nullopt);
        const auto update = apirecords::decode<UpdateDTO>(
            "{\"version\": \"1.2.0\", \"url\": \"u\", \"sha256\": \"ab\", \"notes_html\": \"<p>x</p>\"}");
        QVERIFY(update);
        QCOMPARE(update->notesHtml, std::optional<QString>(QStringLiteral("<p>x</p>")));
    }

    void largeIdentifiersKeepEveryDigit()
    {
        // This is 2^53 + 1, the first whole number a double cannot hold; read through one it would
        // become 9007199254740992. Identifiers therefore have to be taken from the JSON as
        // integers.
        const auto created = apirecords::decode<ClipCreatedDTO>("{\"clip_id\": 9007199254740993}");
        QVERIFY(created);
        QCOMPARE(created->clipId, qint64(9007199254740993));
    }
};

MIRVANE_TEST_GUILESS_MAIN(APIRecordsTest)
#include "APIRecordsTest.moc"
