#include "Views/Shared/Theme.h"

#include <QFile>

#include <QFontDatabase>
#include <QGuiApplication>

#include <cmath>

namespace mirvane {

namespace Theme {

QColor color(quint32 hex, double opacity)
{
    QColor c = QColor::fromRgb(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF));
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor color(const RGBA &rgba)
{
    return QColor::fromRgbF(float(rgba.r), float(rgba.g), float(rgba.b), float(rgba.a));
}

QColor roleColor(const std::optional<QString> &hex)
{
    if (hex) {
        if (const std::optional<RGBA> parsed = colortools::parse(*hex))
            return color(*parsed);
    }
    return accentStart();
}

QColor accentStart()
{
    return color(0x8B5CF6);
}
QColor accentEnd()
{
    return color(0x22D3EE);
}
QColor accentPink()
{
    return color(0xF472B6);
}

QLinearGradient accent(const QRectF &rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, accentStart());
    g.setColorAt(1, accentEnd());
    return g;
}

QColor white(double opacity)
{
    return color(0xFFFFFF, opacity);
}
QColor black(double opacity)
{
    return color(0x000000, opacity);
}
QColor surface()
{
    return white(0.06);
}
QColor surfaceStroke()
{
    return white(0.12);
}
QColor textPrimary()
{
    return white(0.94);
}
QColor textSecondary()
{
    return white(0.58);
}
QColor textTertiary()
{
    return white(0.36);
}
QColor systemOrange()
{
    return color(0xFF9F0A);
}

QColor tint(ClipCategory category)
{
    switch (category) {
    case ClipCategory::link:
        return color(0x22D3EE);
    case ClipCategory::email:
        return color(0xF472B6);
    case ClipCategory::phone:
        return color(0x34D399);
    case ClipCategory::code:
        return color(0xA78BFA);
    case ClipCategory::color:
        return color(0xFBBF24);
    case ClipCategory::address:
        return color(0xFB923C);
    case ClipCategory::date:
        return color(0x60A5FA);
    case ClipCategory::number:
        return color(0x94A3B8);
    case ClipCategory::text:
        return color(0xCBD5E1);
    case ClipCategory::image:
        return color(0xF87171);
    case ClipCategory::file:
        return color(0x38BDF8);
    }
    return textPrimary();
}

QColor tint(LinkKind kind)
{
    switch (kind) {
    case LinkKind::video:
        return color(0xFB7185);
    case LinkKind::social:
        return color(0xF472B6);
    case LinkKind::code:
        return color(0xA78BFA);
    case LinkKind::reading:
        return color(0x22D3EE);
    case LinkKind::shopping:
        return color(0xFBBF24);
    case LinkKind::maps:
        return color(0x4ADE80);
    case LinkKind::other:
        return color(0x94A3B8);
    }
    return textPrimary();
}

QIcon appIcon()
{
    static const QString path = QStringLiteral(":/mirvane/mirvane.svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QString styleColor(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString thinScrollBarStyle()
{
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,46); border-radius: 3px; min-height: 40px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,90); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

QFont font(qreal pixelSize, QFont::Weight weight, Design design)
{
    QFont f = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                           : QGuiApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(weight);
    return f;
}

QFont captionFont()
{
    return font(12);
}
QFont smallCaptionFont(QFont::Weight weight)
{
    return font(10, weight);
}

} // namespace Theme

namespace DomainColor {

double hue(const QString &domain)
{
    const QByteArray bytes = domain.toLower().toUtf8();
    if (bytes.isEmpty())
        return 61.0 / 360.0;
    quint32 h = 0x811C9DC5u;
    for (const char b : bytes) {
        h ^= quint32(quint8(b));
        h *= 16777619u;
    }
    return double(h % 360u) / 360.0;
}

std::pair<QColor, QColor> colors(const QString &domain)
{
    const double h = hue(domain);
    double second = h + 0.11;
    second -= std::floor(second);
    return { QColor::fromHsvF(float(h), 0.70f, 0.82f), QColor::fromHsvF(float(second), 0.80f, 0.42f) };
}

QLinearGradient gradient(const QString &domain, const QRectF &rect)
{
    const auto [from, to] = colors(domain);
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

} // namespace DomainColor

} // namespace mirvane
