// Theme tokens, tints, colour constructors, domain colours, card looks,
// button variants and the symbol table.

#include "TestSupport/TestMain.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace mirvane;

namespace {

bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void domainHue_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<double>("hue");
        QTest::newRow("abc") << "abc" << 251.0 / 360;
        QTest::newRow("upper case reads as lower") << "ABC" << 251.0 / 360;
        QTest::newRow("empty") << "" << 61.0 / 360;
    }
    void domainHue()
    {
        QFETCH(QString, domain);
        QFETCH(double, hue);
        QCOMPARE(DomainColor::hue(domain), hue);
    }

    void domainHueIsStableAndInRange()
    {
        for (const QString &d :
            { QStringLiteral("github.com"), QStringLiteral("bücher.de"), QStringLiteral("x") }) {
            const double h = DomainColor::hue(d);
            QVERIFY(h >= 0 && h < 1);
            QCOMPARE(DomainColor::hue(d.toUpper()), h);
        }
    }

    void gradientSecondHueWrapsBelowOne()
    {
        // Find a domain whose hue is near the top of the circle.
        QString domain;
        for (int i = 0; i < 10000 && domain.isEmpty(); ++i) {
            const QString d = QStringLiteral("site%1.example").arg(i);
            if (DomainColor::hue(d) >= 0.93)
                domain = d;
        }
        QVERIFY(!domain.isEmpty());
        const double h = DomainColor::hue(domain);
        const auto [from, to] = DomainColor::colors(domain);
        QVERIFY(qAbs(from.hsvHueF() - h) < 0.003);
        QVERIFY(qAbs(to.hsvHueF() - (h + 0.11 - 1)) < 0.003);
        QVERIFY(qAbs(from.hsvSaturationF() - 0.70) < 0.01);
        QVERIFY(qAbs(from.valueF() - 0.82) < 0.01);
        QVERIFY(qAbs(to.hsvSaturationF() - 0.80) < 0.01);
        QVERIFY(qAbs(to.valueF() - 0.42) < 0.01);
    }

    void categoryTints_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("hex");
        const char *hexes[] = { "#22d3ee", "#f472b6", "#34d399", "#a78bfa", "#fbbf24", "#fb923c", "#60a5fa",
            "#94a3b8", "#cbd5e1", "#f87171", "#38bdf8" };
        int i = 0;
        for (ClipCategory c : clipcategory::allCases())
            QTest::newRow(qPrintable(clipcategory::rawValue(c))) << int(c) << QString::fromLatin1(hexes[i++]);
    }
    void categoryTints()
    {
        QFETCH(int, category);
        QFETCH(QString, hex);
        QCOMPARE(Theme::tint(ClipCategory(category)).name(), hex);
    }

    void linkKindTints_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("hex");
        const char *hexes[] = { "#fb7185", "#f472b6", "#a78bfa", "#22d3ee", "#fbbf24", "#4ade80", "#94a3b8" };
        int i = 0;
        for (LinkKind k : linkkind::allCases())
            QTest::newRow(qPrintable(linkkind::rawValue(k))) << int(k) << QString::fromLatin1(hexes[i++]);
    }
    void linkKindTints()
    {
        QFETCH(int, kind);
        QFETCH(QString, hex);
        QCOMPARE(Theme::tint(LinkKind(kind)).name(), hex);
    }

    void tokens()
    {
        QCOMPARE(Theme::accentStart().name(), QStringLiteral("#8b5cf6"));
        QCOMPARE(Theme::accentEnd().name(), QStringLiteral("#22d3ee"));
        QCOMPARE(Theme::accentPink().name(), QStringLiteral("#f472b6"));
        QCOMPARE(Theme::textPrimary().alphaF(), Theme::white(0.94).alphaF());
        QVERIFY(qAbs(Theme::textSecondary().alphaF() - 0.58) < 0.003);
        QVERIFY(qAbs(Theme::textTertiary().alphaF() - 0.36) < 0.003);
        QVERIFY(qAbs(Theme::surface().alphaF() - 0.06) < 0.003);
        QVERIFY(qAbs(Theme::surfaceStroke().alphaF() - 0.12) < 0.003);
        QCOMPARE(Theme::textPrimary().rgb(), qRgb(255, 255, 255));
    }

    void colourConstructors_data()
    {
        QTest::addColumn<QColor>("made");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("hex") << Theme::color(0x8B5CF6) << QColor(0x8B, 0x5C, 0xF6);
        QTest::newRow("hex with opacity") << Theme::color(0x102030, 0.5) << QColor(0x10, 0x20, 0x30, 128);
        QTest::newRow("bits above 24 ignored") << Theme::color(0xFF123456) << QColor(0x12, 0x34, 0x56);
        QTest::newRow("rgba") << Theme::color(RGBA { 1, 0.5, 0, 0.25 })
                              << QColor::fromRgbF(1, 0.5f, 0, 0.25f);
        QTest::newRow("role colour") << Theme::roleColor(QStringLiteral("#FF0000")) << QColor(255, 0, 0);
        QTest::newRow("role colour in rgb()")
            << Theme::roleColor(QStringLiteral("rgb(0, 128, 255)")) << QColor(0, 128, 255);
        QTest::newRow("role without colour") << Theme::roleColor(std::nullopt) << Theme::accentStart();
        QTest::newRow("role with a bad colour")
            << Theme::roleColor(QStringLiteral("bluish")) << Theme::accentStart();
    }
    void colourConstructors()
    {
        QFETCH(QColor, made);
        QFETCH(QColor, expected);
        QCOMPARE(made.rgba(), expected.rgba());
    }

    void cardLooks_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<double>("fillTop");
        QTest::addColumn<double>("accent");
        QTest::addColumn<double>("shadow");
        QTest::addColumn<double>("scale");
        QTest::newRow("neither") << false << false << 0.08 << 0.0 << 0.0 << 1.0;
        QTest::newRow("hovering") << false << true << 0.13 << 0.0 << 0.22 << 1.012;
        QTest::newRow("selected") << true << false << 0.13 << 1.0 << 0.5 << 1.0;
        QTest::newRow("selected and hovering: not scaled") << true << true << 0.13 << 1.0 << 0.5 << 1.0;
    }
    void cardLooks()
    {
        QFETCH(bool, selected);
        QFETCH(bool, hovering);
        QFETCH(double, fillTop);
        QFETCH(double, accent);
        QFETCH(double, shadow);
        QFETCH(double, scale);
        QCOMPARE(CardLook::of(selected, hovering), (CardLook { fillTop, accent, shadow, scale }));
    }

    void cardLookMixesHalfWay()
    {
        const CardLook mid = CardLook::mix(CardLook::of(false, false), CardLook::of(true, false), 0.5);
        QCOMPARE(mid.fillTop, 0.105);
        QCOMPARE(mid.accentBorder, 0.5);
        QCOMPARE(mid.shadowOpacity, 0.25);
    }

    void pillVariants_data()
    {
        QTest::addColumn<bool>("prominent");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<int>("variant");
        QTest::newRow("plain") << false << false << int(PillVariant::plain);
        QTest::newRow("prominent") << true << false << int(PillVariant::prominent);
        QTest::newRow("destructive") << false << true << int(PillVariant::destructive);
        QTest::newRow("both: prominent") << true << true << int(PillVariant::prominent);
    }
    void pillVariants()
    {
        QFETCH(bool, prominent);
        QFETCH(bool, destructive);
        QFETCH(int, variant);
        QCOMPARE(int(pillVariant(prominent, destructive)), variant);
    }

    void prominentPillStretches()
    {
        PillButton plain(QStringLiteral("Cancel"));
        PillButton prominent(QStringLiteral("Paste"), QStringLiteral("return"));
        prominent.setProminent(true);
        QCOMPARE(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(prominent.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QVERIFY(prominent.sizeHint().width() > plain.sizeHint().width() - 30);
    }

    void everyTableEntryHasItsIcon()
    {
        const QStringList names = symbols::names();
        QVERIFY(names.size() > 90);
        for (const QString &name : names) {
            QVERIFY2(QFile::exists(symbols::resourcePath(name)), qPrintable(name));
            QImage image = symbols::pixmap(name, Qt::white, 24).toImage();
            QVERIFY2(hasInk(image), qPrintable(name));
        }
        QVERIFY(QFile::exists(QStringLiteral(":/mirvane/symbols/LICENSE")));
    }

    void modelSymbolsAreInTheTable()
    {
        for (ClipCategory c : clipcategory::allCases())
            QVERIFY2(symbols::contains(clipcategory::symbol(c)), qPrintable(clipcategory::symbol(c)));
        for (LinkKind k : linkkind::allCases())
            QVERIFY2(symbols::contains(linkkind::symbol(k)), qPrintable(linkkind::symbol(k)));
        for (const char *name : { "doc.on.clipboard.fill", "sparkles", "trash", "ellipsis.circle",
                 "flame.fill", "lock.shield.fill", "arrow.up.circle.fill", "person.2.fill", "app.dashed",
                 "photo", "rectangle.stack", "wifi.slash", "laptopcomputer", "pc", "desktopcomputer" })
            QVERIFY2(symbols::contains(QString::fromLatin1(name)), name);
    }

    void symbolsAreTintedWhenDrawn()
    {
        const QImage red = symbols::pixmap(QStringLiteral("trash"), QColor(255, 0, 0), 32).toImage();
        const QImage half = symbols::pixmap(QStringLiteral("trash"), QColor(0, 0, 255, 128), 32).toImage();
        int redInk = 0;
        int maxAlpha = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb p = red.pixel(x, y);
                if (qAlpha(p) == 255) {
                    ++redInk;
                    QCOMPARE(qGreen(p), 0);
                    QVERIFY(qRed(p) > 200);
                }
                maxAlpha = std::max(maxAlpha, qAlpha(half.pixel(x, y)));
            }
        }
        QVERIFY(redInk > 20);
        QVERIFY(maxAlpha <= 130 && maxAlpha >= 120);
    }

    void unknownSymbolStillDraws()
    {
        QVERIFY(!symbols::contains(QStringLiteral("no.such.symbol")));
        QVERIFY(hasInk(symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::white, 24).toImage()));
    }
};

MIRVANE_TEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
