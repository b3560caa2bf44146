/*
 * Pins down the wire format of nearby sharing: the exact JSON bytes of hellos, frames and clip
 * bodies, and the framing that puts a length before each JSON text. Most format tests encode a
 * record, compare it with literal bytes and decode it again, or feed hand-written JSON to the
 * decoder and check whether it is accepted. The decoder tests append bytes in awkward pieces and
 * call next() after each step. The last tests cover the error values, their texts and their
 * comparison. No sockets are involved, so everything runs synchronously.
 */
#include "Services/Nearby/NearbyRecords.h"
#include "TestSupport/TestMain.h"

#include <QTest>
#include <QtEndian>

// QTest passes table columns as QVariant values, so these types need a metatype. The macro has to
// stand at global scope, ahead of the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(mirvane::NearbyFrame)
Q_DECLARE_METATYPE(mirvane::NearbyError)

using namespace mirvane;

namespace {

// Builds only the header of a frame, so a test can declare a length without supplying the body.
// The order is big-endian: 100 becomes 00 00 00 64. All four bytes are overwritten, so the array
// may start uninitialized.
QByteArray lengthPrefix(quint32 length)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out;
}

} // namespace

class NearbyRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helloIsWrittenByteForByte()
    {
        NearbyHello hello;
        hello.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        hello.name = QStringLiteral("Desk/Top \"Ü\"");
        hello.platform = QString::fromLatin1(NearbyHello::thisPlatform);
        hello.port = 47822;
        const QByteArray expected = "{\"t\":\"mirvane-hello\",\"v\":1,\"id\":\"0123456789abcdef0123456789abcdef\","
                                    "\"name\":\"Desk\\/Top \\\"\xc3\x9c\\\"\",\"platform\":\"linux\",\"port\":47822}";
        QCOMPARE(nearbyjson::encode(hello), expected);
        // The round trip shows that the escapes are undone on reading and that t and v, never set
        // here, match their defaults.
        const auto back = nearbyjson::decodeHello(nearbyjson::encode(hello));
        QVERIFY(back.hasValue());
        QCOMPARE(*back, hello);
    }

    // Each row holds a frame and its exact JSON. Fields that were not set must be missing from the
    // text, not written as null.
    void framesAreWrittenByteForByte_data()
    {
        QTest::addColumn<NearbyFrame>("frame");
        QTest::addColumn<QByteArray>("json");
        NearbyFrame hello = NearbyFrame::ofType(QStringLiteral("hello"));
        hello.v = 1;
        hello.id = QStringLiteral("ab");
        hello.name = QStringLiteral("Studio");
        hello.platform = QStringLiteral("linux");
        hello.pub = QStringLiteral("BA/+");
        QTest::newRow("hello") << hello
                               << QByteArray("{\"t\":\"hello\",\"v\":1,\"id\":\"ab\",\"name\":\"Studio\",\"platform\":\"linux\",\"pub\":\"BA\\/+\"}");
        QTest::newRow("pair_ok") << NearbyFrame::ofType(QStringLiteral("pair_ok")) << QByteArray("{\"t\":\"pair_ok\"}");
        NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
        clip.nonce = QStringLiteral("AAAAAAAAAAAAAAAA");
        // Base64 characters are mixed on purpose: the slash is escaped, while + and = go out
        // unchanged.
        clip.ct = QStringLiteral("a/b+c/==");
        QTest::newRow("clip, no v") << clip
                                    << QByteArray("{\"t\":\"clip\",\"nonce\":\"AAAAAAAAAAAAAAAA\",\"ct\":\"a\\/b+c\\/==\"}");
        NearbyFrame ack = NearbyFrame::ofType(QStringLiteral("ack"));
        ack.ok = true;
        QTest::newRow("ack") << ack << QByteArray("{\"t\":\"ack\",\"ok\":true}");
        NearbyFrame declined = NearbyFrame::ofType(QStringLiteral("ack"));
        // A false ok must still be written, because the reader tells it apart from a missing one.
        declined.ok = false;
        declined.reason = QStringLiteral("declined");
        QTest::newRow("declined") << declined << QByteArray("{\"t\":\"ack\",\"ok\":false,\"reason\":\"declined\"}");
        NearbyFrame error = NearbyFrame::ofType(QStringLiteral("error"));
        error.reason = QStringLiteral("too_large");
        QTest::newRow("error") << error << QByteArray("{\"t\":\"error\",\"reason\":\"too_large\"}");
    }
    void framesAreWrittenByteForByte()
    {
        QFETCH(NearbyFrame, frame);
        QFETCH(QByteArray, json);
        QCOMPARE(NearbyFraming::encode(frame), json);
        // Decoding the expected bytes must give back an equal frame, so fields left out of the
        // JSON have to come back unset.
        const auto back = NearbyFraming::decode(json);
        QVERIFY(back.hasValue());
        QCOMPARE(*back, frame);
    }

    void clipBodyIsWrittenByteForByte()
    {
        // The two nullopt fields leave no key behind, and the line break in the text becomes the
        // two characters \n.
        NearbyClipBody body{QStringLiteral("text"), QStringLiteral("a/b\n"), std::nullopt, std::nullopt,
                            QStringLiteral("2026-05-01T12:34:56Z")};
        QCOMPARE(nearbyjson::encode(body),
                 QByteArray("{\"kind\":\"text\",\"text\":\"a\\/b\\n\",\"sent_at\":\"2026-05-01T12:34:56Z\"}"));
    }

    void framesAreRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("unknown key ignored") << QByteArray("{\"t\":\"hello\",\"v\":1,\"extra\":[1,2]}") << true;
        QTest::newRow("escapes") << QByteArray("{\"t\":\"h\\u0065llo\",\"pub\":\"a\\/b\"}") << true;
        // null counts as absent for an optional field, but not for t, which each frame needs; the
        // row "null t" is refused for that reason.
        QTest::newRow("null optional") << QByteArray("{\"t\":\"ack\",\"ok\":null}") << true;
        QTest::newRow("no t") << QByteArray("{\"v\":1}") << false;
        QTest::newRow("null t") << QByteArray("{\"t\":null}") << false;
        QTest::newRow("t a number") << QByteArray("{\"t\":5}") << false;
        // Types are not converted: the string "true" is no bool, and below, "1" and 1.5 are no
        // integers.
        QTest::newRow("ok a string") << QByteArray("{\"t\":\"ack\",\"ok\":\"true\"}") << false;
        QTest::newRow("v fractional") << QByteArray("{\"t\":\"hello\",\"v\":1.5}") << false;
        QTest::newRow("v a string") << QByteArray("{\"t\":\"hello\",\"v\":\"1\"}") << false;
        QTest::newRow("array") << QByteArray("[{\"t\":\"hello\"}]") << false;
        QTest::newRow("not JSON") << QByteArray("hello") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("cut") << QByteArray("{\"t\":\"hel") << false;
    }
    void framesAreRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const auto frame = NearbyFraming::decode(json);
        QCOMPARE(frame.hasValue(), valid);
        // The error exists only when decoding failed, so it is read for the invalid rows alone.
        // Its source tells bad JSON from other kinds of failure.
        if (!valid)
            QCOMPARE(frame.error().source, NearbyFailure::Source::json);
    }

    // ok has three states. A refusal (false) must not be confused with an ack that says nothing,
    // and an optional holding false is not equal to an empty one.
    void ackReadsOkFalseAndAbsent()
    {
        const QByteArray okFalse = "{\"t\":\"ack\",\"ok\":false}";
        const QByteArray okMissing = "{\"t\":\"ack\"}";
        const QByteArray okNull = "{\"t\":\"ack\",\"ok\":null}";
        QCOMPARE(NearbyFraming::decode(okFalse)->ok, std::optional<bool>(false));
        QCOMPARE(NearbyFraming::decode(okMissing)->ok, std::optional<bool>());
        QCOMPARE(NearbyFraming::decode(okNull)->ok, std::optional<bool>());
    }

    void hellosNeedAllSixKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        // Each row changes one detail of this text. replace() edits in place, so the rows work on
        // a copy and leave the original whole for the next one.
        const QByteArray full = "{\"t\":\"mirvane-hello\",\"v\":1,\"id\":\"x\",\"name\":\"n\",\"platform\":\"linux\",\"port\":47822}";
        QTest::newRow("full") << full << true;
        QTest::newRow("port 0") << QByteArray(full).replace("47822", "0") << true;
        // A port must fit 16 bits. Cut down to them, 65536 would turn into 0, which is accepted
        // above, so the range has to be checked before narrowing.
        QTest::newRow("port 65536") << QByteArray(full).replace("47822", "65536") << false;
        QTest::newRow("port -1") << QByteArray(full).replace("47822", "-1") << false;
        QTest::newRow("no name") << QByteArray(full).replace("\"name\":\"n\",", "") << false;
        QTest::newRow("null id") << QByteArray(full).replace("\"x\"", "null") << false;
        QTest::newRow("v a string") << QByteArray(full).replace("\"v\":1", "\"v\":\"1\"") << false;
    }
    void hellosNeedAllSixKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QCOMPARE(nearbyjson::decodeHello(json).hasValue(), valid);
    }

    // next() has three outcomes: an error, a success without a frame when more bytes are needed,
    // and a success with one frame. Hence the two steps here, first the result and then the
    // optional inside it.
    void decoderCutsFrames()
    {
        const QByteArray pairOk = "{\"t\":\"pair_ok\"}";
        const QByteArray pairReject = "{\"t\":\"pair_reject\"}";
        const QByteArray a = NearbyFraming::frame(pairOk);
        const QByteArray b = NearbyFraming::frame(pairReject);
        NearbyFrameDecoder decoder;
        // Both frames arrive in one piece, yet each next() hands out just one, in order. A caller
        // has to repeat the call until nothing comes back.
        decoder.append(QByteArray(a + b));
        QCOMPARE(decoder.next()->value(), pairOk);
        QCOMPARE(decoder.next()->value(), pairReject);
        QVERIFY(!decoder.next()->has_value());

        // One frame a byte at a time.
        for (int i = 0; i < a.size() - 1; ++i) {
            // The frame has 19 bytes: 4 for the length and 15 of JSON. After each of the first 18
            // the decoder must ask for more, even while the length itself is incomplete.
            decoder.append(a.mid(i, 1));
            QVERIFY(!decoder.next()->has_value());
        }
        decoder.append(a.right(1));
        QCOMPARE(decoder.next()->value(), pairOk);
        // Header and body both leave the buffer with the frame, so the next frame starts cleanly.
        QCOMPARE(decoder.bufferedBytes(), 0);
    }

    void decoderWaitsForTheWholeFrame()
    {
        NearbyFrameDecoder decoder;
        // Three of the four length bytes, all zero here. They must not be taken for a length of 0,
        // which would yield an empty frame.
        decoder.append(lengthPrefix(100).left(3));
        QVERIFY(!decoder.next()->has_value());
        // The last length byte arrives together with 99 of the 100 body bytes, so one is missing.
        decoder.append(QByteArray(lengthPrefix(100).right(1) + QByteArray(99, 'x')));
        QVERIFY(!decoder.next()->has_value());
        QCOMPARE(decoder.missingBytes(), 1);
        decoder.append("y");
        QCOMPARE(decoder.next()->value(), QByteArray(99, 'x') + 'y');
    }

    void emptyFrameComesOutEmpty()
    {
        NearbyFrameDecoder decoder;
        decoder.append(lengthPrefix(0));
        // A frame of length 0 is complete with its header. It comes out as an optional holding an
        // empty array, which differs from the empty optional that means "wait". The framing
        // accepts it; only the JSON decoding refuses it.
        const auto frame = decoder.next();
        QVERIFY(frame.hasValue() && frame->has_value());
        QVERIFY((*frame)->isEmpty());
        QCOMPARE(decoder.bufferedBytes(), 0);
        QVERIFY(!NearbyFraming::decode(**frame).hasValue());
    }

    void declaredLengthOverTheLimitIsRefusedAtTheHeader()
    {
        NearbyFrameDecoder exact;
        // Exactly at the limit there is no error. No body byte has arrived yet, so the whole
        // declared length is missing.
        exact.append(lengthPrefix(16777216));
        QVERIFY(exact.next().hasValue());
        QCOMPARE(exact.missingBytes(), 16777216);

        NearbyFrameDecoder over;
        // One byte more is refused as soon as the header is there, so no body has to be received
        // or stored first. The four header bytes stay in the buffer.
        over.append(lengthPrefix(16777217));
        const auto refused = over.next();
        QVERIFY(!refused.hasValue());
        QVERIFY(refused.error().is(NearbyError::tooLarge()));
        QCOMPARE(over.bufferedBytes(), 4);

        NearbyFrameDecoder huge;
        // The largest 32-bit length. Read as a signed number it would be -1 and slip under the
        // limit, so it must be compared as unsigned.
        huge.append(lengthPrefix(0xffffffffu));
        QVERIFY(huge.next().error().is(NearbyError::tooLarge()));
    }

    void framesOverTheLimitAreNotBuilt()
    {
        NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
        clip.nonce = QStringLiteral("AAAAAAAAAAAAAAAA");
        // Room for the rest of the JSON: exactly at the limit passes, one more byte fails.
        const QByteArray empty = NearbyFraming::encode([&] { NearbyFrame f = clip; f.ct = QString(); return f; }());
        clip.ct = QString(NearbyFraming::maxFrameLength - empty.size(), QLatin1Char('A'));
        const auto atLimit = NearbyFraming::framed(clip);
        QVERIFY(atLimit.hasValue());
        // The limit applies to the JSON alone; the 4 bytes of the length come on top.
        QCOMPARE(atLimit->size(), NearbyFraming::maxFrameLength + 4);
        clip.ct->append(QLatin1Char('A'));
        const auto over = NearbyFraming::framed(clip);
        QVERIFY(!over.hasValue());
        QVERIFY(over.error().is(NearbyError::tooLarge()));
    }

    void errorTexts_data()
    {
        QTest::addColumn<NearbyError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("protocol") << NearbyError::protocolError(QStringLiteral("hello"))
                                  << u"Unexpected response from the other device (hello)."_qs;
        // The reason "busy" does not appear in the text, whereas a protocol or remote error shows
        // its payload.
        QTest::newRow("declined") << NearbyError::declined(QStringLiteral("busy"))
                                  << u"The other device declined the clip."_qs;
        QTest::newRow("remote") << NearbyError::remote(QStringLiteral("too_large"))
                                << u"The other device reported an error: too_large."_qs;
        QTest::newRow("closed") << NearbyError::closed() << u"The other device closed the connection."_qs;
        QTest::newRow("timeout") << NearbyError::timeout() << u"The other device didn't respond."_qs;
        QTest::newRow("decrypt") << NearbyError::decrypt() << u"The clip couldn't be decrypted. Try pairing again."_qs;
        QTest::newRow("tooLarge") << NearbyError::tooLarge() << u"That clip is too large to send (10 MB max)."_qs;
        QTest::newRow("disabled") << NearbyError::disabled() << u"Nearby sharing is turned off."_qs;
        QTest::newRow("pairingRejected") << NearbyError::pairingRejected() << u"Pairing was cancelled."_qs;
    }
    void errorTexts()
    {
        QFETCH(NearbyError, error);
        QFETCH(QString, text);
        QCOMPARE(error.errorDescription(), text);
    }

    // Both parts count: the same case with another payload differs, and so do two cases that carry
    // the same payload "a".
    void errorsCompareByCaseAndPayload()
    {
        QCOMPARE(NearbyError::remote(QStringLiteral("a")), NearbyError::remote(QStringLiteral("a")));
        QVERIFY(NearbyError::remote(QStringLiteral("a")) != NearbyError::remote(QStringLiteral("b")));
        QVERIFY(NearbyError::remote(QStringLiteral("a")) != NearbyError::declined(QStringLiteral("a")));
    }
};


// Q_OBJECT is used in a .cpp here, so the moc output for the class is included below, after its
// definition.
MIRVANE_TEST_GUILESS_MAIN(NearbyRecordsTest)
#include "NearbyRecordsTest.moc"
