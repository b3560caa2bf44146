#include "Models/SecretDetector.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
namespace sd = mirvane::secretdetector;

Q_DECLARE_METATYPE(std::optional<mirvane::SecretKind>)

namespace {

const QChar kBullet(0x2022);

QString bullets(int n)
{
    return QString(n, kBullet);
}

// A 16-digit number that passes the Luhn check.
const QString kCard = QStringLiteral("4111111111111111");

// Letters and digits in both cases, no visible pattern: a random secret.
const QString kRandom40 = QStringLiteral("q7Xz2LmP9vRt4KwN8bYc3HdJ6sFg1AeU5oVi0TkQ");

QString privateKeyBlock()
{
    return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n"
                          "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
                          "-----END OPENSSH PRIVATE KEY-----");
}

} // namespace

class SecretDetectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detect_data();
    void detect();
    void lengthLimitCountsCharacters();
    void mask_data();
    void mask();
    void luhn();
    void entropyCountsCharacters();
};

void SecretDetectorTest::detect_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bundleID");
    QTest::addColumn<std::optional<SecretKind>>("expected");
    const std::optional<SecretKind> none;
    const QString noApp;

    QTest::newRow("empty") << QString() << noApp << none;
    QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << noApp << none;

    // Private keys, anywhere in the text.
    QTest::newRow("openssh key") << privateKeyBlock() << noApp << std::optional(SecretKind::privateKey);
    QTest::newRow("rsa key in prose")
        << QStringLiteral("here it is:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----\nthanks")
        << noApp << std::optional(SecretKind::privateKey);
    QTest::newRow("encrypted key")
        << QStringLiteral("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----")
        << noApp << std::optional(SecretKind::privateKey);
    QTest::newRow("certificate")
        << QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIDdzCCAl+gAwIBAgIE\n-----END CERTIFICATE-----")
        << noApp << none;
    QTest::newRow("public key")
        << QStringLiteral("-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYI\n-----END PUBLIC KEY-----")
        << noApp << none;

    // Vendor key formats.
    QTest::newRow("ai key") << QStringLiteral("sk-ant-api03-abcdefghijklmnopqrstuvwxyz") << noApp
                            << std::optional(SecretKind::apiKey);
    QTest::newRow("project key") << QStringLiteral("sk-proj-abcdefghij0123456789") << noApp
                                 << std::optional(SecretKind::apiKey);
    QTest::newRow("access key id") << QStringLiteral("AKIAIOSFODNN7EXAMPLE") << noApp
                                   << std::optional(SecretKind::apiKey);
    QTest::newRow("code host token") << (QStringLiteral("ghp_") + QString(36, u'a')) << noApp
                                     << std::optional(SecretKind::apiKey);
    QTest::newRow("code host token one short") << (QStringLiteral("ghp_") + QString(35, u'a')) << noApp << none;
    QTest::newRow("short vendor key but random") << QStringLiteral("ghp_q7Xz2LmP9vRt4KwN8bYc3HdJ6sFg1AeU5oV")
                                                 << noApp << std::optional(SecretKind::token);
    QTest::newRow("payment key") << QStringLiteral("sk_live_abcdefghij0123456789") << noApp
                                 << std::optional(SecretKind::apiKey);
    QTest::newRow("mail key") << (QStringLiteral("SG.") + QString(22, u'a') + u'.' + QString(43, u'b')) << noApp
                              << std::optional(SecretKind::apiKey);
    QTest::newRow("shop token") << (QStringLiteral("shpat_") + QString(16, u'a') + QString(16, u'F')) << noApp
                                << std::optional(SecretKind::apiKey);
    // A key or token standing as a word inside a longer text.
    QTest::newRow("key with comment") << QStringLiteral("AKIAIOSFODNN7EXAMPLE my work key") << noApp
                                      << std::optional(SecretKind::apiKey);
    QTest::newRow("key in an export line") << QStringLiteral("export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE") << noApp
                                           << std::optional(SecretKind::apiKey);
    QTest::newRow("token in a link")
        << (QStringLiteral("https://api.example.com/hook?token=ghp_") + QString(36, u'a') + QStringLiteral("&x=1"))
        << noApp << std::optional(SecretKind::apiKey);
    QTest::newRow("jwt in a header")
        << QStringLiteral("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.abcdefgh123") << noApp
        << std::optional(SecretKind::token);
    QTest::newRow("key in a long text")
        << (QString(9000, u'x') + QStringLiteral("\nAKIAIOSFODNN7EXAMPLE\n") + QString(9000, u'y')) << noApp
        << std::optional(SecretKind::apiKey);
    QTest::newRow("long text without a key") << QString(9000, u'x') << noApp << none;
    QTest::newRow("key glued to a word") << QStringLiteral("see xAKIAIOSFODNN7EXAMPLE") << noApp << none;
    QTest::newRow("key one too long") << QStringLiteral("see AKIAIOSFODNN7EXAMPLEX") << noApp << none;
    QTest::newRow("card inside a text") << QStringLiteral("my card 4111 1111 1111 1111 thanks") << noApp << none;
    QTest::newRow("bare code inside a text")
        << QStringLiteral("meet at 482913 main street") << QStringLiteral("slack") << none;

    // JSON Web Tokens.
    QTest::newRow("jwt") << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.abcdefgh123") << noApp
                         << std::optional(SecretKind::token);
    QTest::newRow("jwt short middle") << QStringLiteral("eyJhbGci.eyJzdWI.abcdefgh") << noApp << none;
    QTest::newRow("jwt short middle but random")
        << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWI.abcdefgh123") << noApp << std::optional(SecretKind::token);

    // Card numbers.
    QTest::newRow("card plain") << kCard << noApp << std::optional(SecretKind::cardNumber);
    QTest::newRow("card spaced") << QStringLiteral("4111 1111 1111 1111") << noApp
                                 << std::optional(SecretKind::cardNumber);
    QTest::newRow("card hyphens") << QStringLiteral("4111-1111-1111-1111") << noApp
                                  << std::optional(SecretKind::cardNumber);
    QTest::newRow("card bad check digit") << QStringLiteral("4111111111111112") << noApp << none;
    QTest::newRow("12 digits") << QStringLiteral("000000000000") << noApp << none;
    QTest::newRow("20 digits") << QStringLiteral("00000000000000000000") << noApp << none;

    // One-time codes.
    QTest::newRow("6 digits from messenger") << QStringLiteral("482913") << QStringLiteral("ru.keepcoder.Telegram")
                                             << std::optional(SecretKind::oneTimeCode);
    QTest::newRow("6 digits from telegram on linux")
        << QStringLiteral("482913") << QStringLiteral("org.telegram.desktop") << std::optional(SecretKind::oneTimeCode);
    QTest::newRow("5 digits from mail") << QStringLiteral("48291") << QStringLiteral("org.mozilla.Thunderbird")
                                        << std::optional(SecretKind::oneTimeCode);
    QTest::newRow("6 digits from editor") << QStringLiteral("482913") << QStringLiteral("org.gnome.TextEditor")
                                          << none;
    QTest::newRow("6 digits, no app") << QStringLiteral("482913") << noApp << none;
    QTest::newRow("3 digits from messenger") << QStringLiteral("482") << QStringLiteral("slack") << none;
    QTest::newRow("9 digits from messenger") << QStringLiteral("482913571") << QStringLiteral("slack") << none;
    QTest::newRow("code message") << QStringLiteral("Your verification code is 482913.") << noApp
                                  << std::optional(SecretKind::oneTimeCode);
    QTest::newRow("keyword in capitals") << QStringLiteral("PIN: 4829") << noApp
                                         << std::optional(SecretKind::oneTimeCode);
    QTest::newRow("code message, 9 digits") << QStringLiteral("Your verification code is 482913571") << noApp << none;
    QTest::newRow("code message over 199")
        << (QStringLiteral("Your verification code is 482913. ") + QString(170, u'x')) << noApp << none;
    // The keyword has to begin a word.
    QTest::newRow("pin inside shipping") << QStringLiteral("shipping 12345") << noApp << none;
    QTest::newRow("code inside zipcode") << QStringLiteral("zipcode 90210") << noApp << none;
    QTest::newRow("otp inside word") << QStringLiteral("Hotpot table 1234") << noApp << none;
    // "code" standing as a word of its own is still the keyword.
    QTest::newRow("zip code as words") << QStringLiteral("zip code 90210") << noApp
                                       << std::optional(SecretKind::oneTimeCode);

    // Random tokens.
    QTest::newRow("random 40") << kRandom40 << noApp << std::optional(SecretKind::token);
    QTest::newRow("lower case only") << QStringLiteral("q7xz2lmp9vrt4kwn8byc3hdj6sfg1aeu5ovi0tkq") << noApp << none;
    QTest::newRow("web address") << (QStringLiteral("https://example.com/") + kRandom40) << noApp << none;
    QTest::newRow("file path") << (u'/' + kRandom40) << noApp << none;
    QTest::newRow("at sign") << (kRandom40 + QStringLiteral("@x")) << noApp << none;
    QTest::newRow("random with space") << (kRandom40 + QStringLiteral(" x")) << noApp << none;
    QTest::newRow("random 31") << kRandom40.left(31) << noApp << none;
    QTest::newRow("plain prose") << QStringLiteral("Meet me at the station at noon") << noApp << none;
}

void SecretDetectorTest::detect()
{
    QFETCH(QString, text);
    QFETCH(QString, bundleID);
    QFETCH(std::optional<SecretKind>, expected);
    const std::optional<QString> app = bundleID.isEmpty() ? std::nullopt : std::optional(bundleID);
    QCOMPARE(sd::detect(text, app), expected);
}

void SecretDetectorTest::lengthLimitCountsCharacters()
{
    // 8,000 characters may be a secret; 8,001 never are, even a private key.
    const QString head = QStringLiteral("-----BEGIN PRIVATE KEY-----\n");
    const QString tail = QStringLiteral("\n-----END PRIVATE KEY-----");
    const qsizetype fill = 8000 - head.size() - tail.size();
    QCOMPARE(sd::detect(u"  " + head + QString(fill, u'A') + tail + u"\n"), std::optional(SecretKind::privateKey));
    QCOMPARE(sd::detect(head + QString(fill + 1, u'A') + tail), std::nullopt);

    // The limit counts what a user sees: a flag is one character of four
    // UTF-16 units, so 7,900 of them stay within it.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    QString flags;
    for (int i = 0; i < 7900 - int(head.size() + tail.size()); ++i)
        flags += flag;
    QCOMPARE(sd::detect(head + flags + tail), std::optional(SecretKind::privateKey));

    // The one-time-code message limit of 199 counts characters too.
    const QString message = QStringLiteral("Your code is 482913 ");
    QCOMPARE(sd::detect(message + QString(179, QChar(0x00E9))), std::optional(SecretKind::oneTimeCode));
    QCOMPARE(sd::detect(message + QString(180, QChar(0x00E9))), std::nullopt);
    QString decomposed = message;
    for (int i = 0; i < 179; ++i)
        decomposed += QStringLiteral("e\u0301"); // 179 characters, 358 units
    QCOMPARE(sd::detect(decomposed), std::optional(SecretKind::oneTimeCode));
    QCOMPARE(sd::detect(decomposed + u'e'), std::nullopt);
}

void SecretDetectorTest::mask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SecretKind>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("private key") << privateKeyBlock() << SecretKind::privateKey
                                 << (QStringLiteral("-----BEGIN PRIVATE KEY----- ") + bullets(8));
    QTest::newRow("card plain") << kCard << SecretKind::cardNumber
                                << (bullets(4) + u' ' + bullets(4) + u' ' + bullets(4) + QStringLiteral(" 1111"));
    QTest::newRow("card grouped") << QStringLiteral(" 5500-0000-0000-0004\n") << SecretKind::cardNumber
                                  << (bullets(4) + u' ' + bullets(4) + u' ' + bullets(4) + QStringLiteral(" 0004"));
    QTest::newRow("code 4") << QStringLiteral("1234") << SecretKind::oneTimeCode << bullets(6);
    QTest::newRow("code 8") << QStringLiteral("12345678") << SecretKind::oneTimeCode << bullets(6);
    QTest::newRow("key of 12") << QStringLiteral("abcdefghijkl") << SecretKind::apiKey << bullets(10);
    QTest::newRow("key of 40") << kRandom40 << SecretKind::apiKey
                               << (QStringLiteral("q7Xz") + bullets(12) + QStringLiteral("0TkQ"));
    QTest::newRow("token of 13") << QStringLiteral("abcdefghijklm") << SecretKind::token
                                 << (QStringLiteral("abcd") + bullets(12) + QStringLiteral("jklm"));
    // Masks never cut a character in half.
    QTest::newRow("emoji ends") << QStringLiteral("\U0001F1E9\U0001F1EAbcdefghijklmnopq\U0001F44D\U0001F3FD")
                                << SecretKind::token
                                << (QStringLiteral("\U0001F1E9\U0001F1EAbcd") + bullets(12)
                                    + QStringLiteral("opq\U0001F44D\U0001F3FD"));
}

void SecretDetectorTest::mask()
{
    QFETCH(QString, text);
    QFETCH(SecretKind, kind);
    QFETCH(QString, expected);
    QCOMPARE(sd::mask(text, kind), expected);
}

void SecretDetectorTest::luhn()
{
    QVERIFY(sd::detail::luhn({}));
    QVERIFY(sd::detail::luhn({7, 9, 9, 2, 7, 3, 9, 8, 7, 1, 3}));
    QVERIFY(!sd::detail::luhn({7, 9, 9, 2, 7, 3, 9, 8, 7, 1, 4}));
}

void SecretDetectorTest::entropyCountsCharacters()
{
    QCOMPARE(sd::detail::entropy(QStringLiteral("aaaa")), 0.0);
    QCOMPARE(sd::detail::entropy(QStringLiteral("abab")), 1.0);
    // Two distinct flags, each made of two code points: one bit, not two.
    QCOMPARE(sd::detail::entropy(QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7")), 1.0);
}

MIRVANE_TEST_GUILESS_MAIN(SecretDetectorTest)
#include "SecretDetectorTest.moc"
