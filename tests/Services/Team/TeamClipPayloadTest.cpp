/*
 * Pins the JSON that a team clip travels as, in both directions. A table feeds raw JSON to decode
 * and states whether a clip comes out and with what text and tags; the second test parses what
 * encode wrote and finally passes an image through both.
 */
#include "Services/Team/TeamClipPayload.h"
#include "TestSupport/TestMain.h"

#include <QJsonDocument>
#include <QTest>

using namespace mirvane;

class TeamClipPayloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesWhatTheHistoryCanTake_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tagCount"); // -1: no tags

        QTest::newRow("text with tags") << QByteArray(R"({"text":"hi","tags":["a","b"]})") << true << "hi" << 2;
        // One entry that is not a string drops the whole list, not just that entry, and the clip
        // is still read.
        QTest::newRow("tags not all strings") << QByteArray(R"({"text":"hi","tags":["a",1]})") << true << "hi" << -1;
        QTest::newRow("tags not a list") << QByteArray(R"({"text":"hi","tags":"a"})") << true << "hi" << -1;
        // An image that cannot be decoded counts as absent. With null text nothing is left, so
        // there is no clip; in the next row the text alone is enough.
        QTest::newRow("bad image, no text") << QByteArray(R"({"image_png":"***","text":null})") << false << "" << -1;
        QTest::newRow("bad image, with text") << QByteArray(R"({"image_png":"***","text":"t"})") << true << "t" << -1;
        QTest::newRow("empty text") << QByteArray(R"({"text":""})") << false << "" << -1;
        QTest::newRow("not an object") << QByteArray(R"(["text"])") << false << "" << -1;
        QTest::newRow("not JSON") << QByteArray("text") << false << "" << -1;
    }

    void decodesWhatTheHistoryCanTake()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QFETCH(QString, text);
        QFETCH(int, tagCount);
        const auto received = teamclip::decode(json);
        QCOMPARE(received.has_value(), read);
        if (!received)
            return;
        QCOMPARE(received->text.value_or(QString()), text);
        // Folds "no tags" into -1, so an absent list cannot be mistaken for an empty one, which
        // would give 0.
        QCOMPARE(received->tags ? int(received->tags->size()) : -1, tagCount);
    }

    void encodesTextAndImageClips()
    {
        ClipItem text;
        text.kind = ClipItem::Kind::text;
        text.createdAt = 0; // 2001-01-01
        const QJsonObject t = QJsonDocument::fromJson(teamclip::encode(text, std::nullopt)).object();
        QCOMPARE(t.value(u"text").toString(), QString());
        QVERIFY(t.value(u"image_png").isNull());
        QVERIFY(t.value(u"note").isNull());
        QCOMPARE(t.value(u"created_at").toString(), QStringLiteral("2001-01-01T00:00:00Z"));

        ClipItem image;
        image.kind = ClipItem::Kind::image;
        const QJsonObject i = QJsonDocument::fromJson(teamclip::encode(image, QByteArray("png"))).object();
        QVERIFY(i.value(u"text").isNull());
        // cG5n is Base64 for the three bytes "png". They are no real image, so neither encode nor
        // decode may insist on PNG content here.
        QCOMPARE(i.value(u"image_png").toString(), QStringLiteral("cG5n"));
        QCOMPARE(i.value(u"kind").toString(), QStringLiteral("image"));
        QCOMPARE(teamclip::decode(teamclip::encode(image, QByteArray("png")))->imagePNG, QByteArray("png"));
    }
};

MIRVANE_TEST_GUILESS_MAIN(TeamClipPayloadTest)
#include "TeamClipPayloadTest.moc"
