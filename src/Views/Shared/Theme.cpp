/*
 * Supplies the colours, fonts, widget style and style sheets that the windows draw with. Named
 * colours are built by color() from a hex value and an opacity, and the same functions feed the
 * palette, the style sheets and the hand-drawn check box, so a change to one token reaches all of
 * them. applyDarkLook() and applyMenuLook() put the one shared style from widgetStyle() on a
 * widget and then add a style sheet. DomainColor is separate: it hashes a domain to a hue and
 * builds two gradient stops from it.
 */
#include "Views/Shared/Theme.h"

#include <QFile>

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace mirvane {

namespace Theme {

// Each channel is one byte of the number: 0x8B5CF6 gives 139, 92 and 246. Bits above the lowest 24
// are ignored, and the opacity is clamped because QColor accepts alpha only from 0 to 1.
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

// The stops are tied to the coordinates of rect, so a gradient made for one rectangle does not fit
// another elsewhere; make a new one for each shape.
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

// The switch has no default, so the compiler can warn when a new category lacks a colour. The
// return after it serves only values outside the listed ones.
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

// Built like the category overload: add a case here for each new kind, or it falls through to the
// primary text colour.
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
    // A QIcon made from a file name is not null even when the file is missing, so this check is
    // what lets a caller see an absent icon through isNull().
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QString styleColor(const QColor &c)
{
    // The alpha is written as a fraction of 1, while the literal sheets here give it out of 255,
    // where 46 is about 0.18.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString thinScrollBarStyle()
{
    // The 10px width less 2px of margin on both sides leaves a 6px thumb, so the 3px radius rounds
    // its ends fully. The zero heights remove the arrow buttons, and min-height keeps the thumb
    // easy to grab in a long list.
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,46); border-radius: 3px; min-height: 40px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,90); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

namespace {

// Fusion draws a check box from the palette's base and text colours, which
// style sheets of the windows override piecemeal; this draws it from the
// theme instead.
class ThemeStyle final : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style created here.
    ThemeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Layouts reserve this size and drawPrimitive() fills the rect that results, so a new size
        // is changed here and the drawing follows.
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
            return 16;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        const bool hover = option->state & State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The opacity covers everything drawn up to restore(), so a disabled box fades as a whole,
        // mark included.
        if (!(option->state & State_Enabled))
            painter->setOpacity(0.45);
        const int side = std::min(option->rect.width(), option->rect.height());
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(option->rect).center());
        // The half-pixel inset centres the outline on pixels instead of on the edges between them.
        // A 16 × 16 rect gives a box from 0.5 to 15.5, 15 wide.
        box.adjust(0.5, 0.5, -0.5, -0.5);
        if (on || partly) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent(box));
            painter->drawRoundedRect(box, 4, 4);
            // The mark grows with the box: 2 wide at a side of 16, and 1.6 at any side below 12.8.
            QPen tick(Qt::white, std::max<qreal>(1.6, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(tick);
            painter->setBrush(Qt::NoBrush);
            // The marks are fractions of the box so that they scale with it. With s = 15 the tick
            // runs from (3.75, 7.8) down to (6.45, 10.5) and up to (11.4, 4.8), measured from the
            // box's corner.
            const qreal s = box.width();
            const QPointF o = box.topLeft();
            // The partly checked state is tested first, so it shows a dash even if the on flag is
            // set too.
            if (partly) {
                painter->drawLine(o + QPointF(0.28 * s, 0.5 * s), o + QPointF(0.72 * s, 0.5 * s));
            } else {
                QPainterPath path(o + QPointF(0.25 * s, 0.52 * s));
                path.lineTo(o + QPointF(0.43 * s, 0.70 * s));
                path.lineTo(o + QPointF(0.76 * s, 0.32 * s));
                painter->drawPath(path);
            }
        } else {
            painter->setPen(QPen(white(hover ? 0.70 : 0.48), 1.2));
            painter->setBrush(white(hover ? 0.10 : 0.05));
            painter->drawRoundedRect(box, 4, 4);
        }
        if (option->state & State_HasFocus) {
            painter->setPen(QPen(accentEnd(), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
        }
        painter->restore();
    }
};

// Values for color(). The window and field fills go into both the palette and the style sheet of
// applyDarkLook(), which have to agree.
constexpr quint32 kWindowFill = 0x161422;
constexpr quint32 kFieldFill = 0x222030;
constexpr quint32 kMenuFill = 0x1B1830;

} // namespace

QStyle *widgetStyle()
{
    // The application owns the style and deletes it at its end; the QPointer then turns null, so a
    // later call makes a new style instead of returning a dangling pointer.
    static QPointer<QStyle> style;
    if (!style) {
        style = new ThemeStyle;
        if (qApp)
            style->setParent(qApp);
    }
    return style;
}

// Replaces any style sheet the window already has, so a caller's own rules must be added
// afterwards. In the sheet, %1 to %8 follow the order of the arguments. The later QToolButton rule
// takes back the padding set in the shared control rule, so their order matters. The settingsPage
// and settingsWindow rules match object names; renaming those widgets drops the rules without an
// error.
void applyDarkLook(QWidget *window)
{
    // setStyle() does not take ownership, which is why one style object can serve many windows.
    window->setStyle(widgetStyle());
    QPalette p;
    p.setColor(QPalette::Window, color(kWindowFill));
    p.setColor(QPalette::WindowText, textPrimary());
    p.setColor(QPalette::Base, color(kFieldFill));
    p.setColor(QPalette::AlternateBase, QColor(0x2A, 0x27, 0x3A));
    p.setColor(QPalette::Text, textPrimary());
    p.setColor(QPalette::Button, QColor(0x2C, 0x29, 0x3D));
    p.setColor(QPalette::ButtonText, textPrimary());
    p.setColor(QPalette::Highlight, accentStart());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, color(kFieldFill));
    p.setColor(QPalette::ToolTipText, textPrimary());
    p.setColor(QPalette::PlaceholderText, textTertiary());
    p.setColor(QPalette::Link, accentEnd());
    // Setting a role without a group writes it for all groups, so these disabled colours must come
    // after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, textTertiary());
    p.setColor(QPalette::Disabled, QPalette::WindowText, textTertiary());
    p.setColor(QPalette::Disabled, QPalette::Text, textTertiary());
    window->setPalette(p);
    window->setAutoFillBackground(true);
    // Style sheets of inner frames cut the palette's reach: name the colours.
    window->setStyleSheet(
        QStringLiteral(
            "QDialog, QMessageBox { background: %7; }"
            "QLabel, QCheckBox { color: %1; }"
            "QPushButton, QComboBox, QLineEdit, QToolButton { color: %1; background: %2;"
            " border: 1px solid %3; border-radius: 6px; padding: 3px 10px; }"
            "QPushButton:default, QPushButton:focus, QLineEdit:focus { border-color: %4; }"
            "QPushButton:pressed, QToolButton:pressed { background: %4; }"
            "QPushButton:disabled { color: %5; }"
            "QToolButton[autoRaise=\"true\"] { background: transparent; border: none; padding: 0; }"
            "QComboBox QAbstractItemView { background: %8; color: %1; }"
            "QTabWidget::pane { border: none; background: %7; }"
            "QTabBar::tab { color: %6; background: transparent; border: none; padding: 6px 4px; }"
            "QTabBar::tab:selected { color: %1; background: %2; border-radius: 6px; }"
            "QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#settingsPage { background: %7; }"
            "QToolButton { padding: 0; }"
            "QWidget#settingsWindow { background: %7; }")
            .arg(styleColor(textPrimary()), styleColor(white(0.08)), styleColor(surfaceStroke()),
                styleColor(color(0x8B5CF6, 0.6)), styleColor(textTertiary()), styleColor(textSecondary()),
                styleColor(color(kWindowFill)), styleColor(color(kFieldFill)))
        + thinScrollBarStyle());
}

// Replaces the menu's own style sheet, if it had one. Only the fill is filled in as an argument;
// the selected item's colour is written out and has to be kept equal to accentStart() by hand.
void applyMenuLook(QMenu *menu)
{
    menu->setStyle(widgetStyle());
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: %1; color: rgba(255,255,255,235); border: 1px solid rgba(255,255,255,40);"
        " padding: 5px; }"
        "QMenu::item { padding: 5px 22px 5px 12px; border-radius: 5px; }"
        "QMenu::item:selected { background: #8B5CF6; color: white; }"
        "QMenu::item:disabled { color: rgba(255,255,255,90); }"
        "QMenu::separator { height: 1px; background: rgba(255,255,255,30); margin: 4px 8px; }")
                            .arg(styleColor(color(kMenuFill))));
}

QFont font(qreal pixelSize, QFont::Weight weight, Design design)
{
    QFont f = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                           : QGuiApplication::font();
    // setPixelSize() takes whole numbers above zero: 12.5 becomes 13, and 0.3 would round to 0 and
    // is raised to 1.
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
    // The hash of no bytes is its start value, and 2166136261 modulo 360 is also 61, so this
    // shortcut agrees with the loop below.
    if (bytes.isEmpty())
        return 61.0 / 360.0;
    quint32 h = 0x811C9DC5u;
    for (const char b : bytes) {
        // The cast to quint8 comes first because char may be signed: a UTF-8 byte of 0x80 or more
        // would otherwise set the upper 24 bits too and change the hue between platforms.
        h ^= quint32(quint8(b));
        // The product is meant to wrap at 32 bits; a wider type would give every domain another
        // colour.
        h *= 16777619u;
    }
    return double(h % 360u) / 360.0;
}

std::pair<QColor, QColor> colors(const QString &domain)
{
    const double h = hue(domain);
    double second = h + 0.11;
    // Keeps the hue inside the range fromHsvF() accepts: a hue of 0.95 plus 0.11 is 1.06 and
    // becomes 0.06.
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
