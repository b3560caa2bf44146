#pragma once

// The program's visual vocabulary: design tokens, tints, colour constructors,
// fonts and the colour derived from a web domain. Every window draws with
// these; nothing here holds state beyond constants made on first use.
//
// Sizes are logical pixels ("points"); fonts are sized with setPixelSize.

#include "Models/ClipCategory.h"
#include "Models/ColorTools.h"
#include "Models/LinkKind.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

#include <optional>

class QMenu;
class QStyle;
class QWidget;

namespace mirvane {

namespace Theme {

// #8B5CF6, #22D3EE, #F472B6.
QColor accentStart();
QColor accentEnd();
QColor accentPink();
// Linear gradient from accentStart (top-left) to accentEnd (bottom-right) of rect.
QLinearGradient accent(const QRectF &rect);
// White at 6 % and 12 %.
QColor surface();
QColor surfaceStroke();
// White at 94 %, 58 % and 36 %: primary text and enabled icons; secondary
// text and unselected icons; disabled icons and captions.
QColor textPrimary();
QColor textSecondary();
QColor textTertiary();

// Pure white at the given opacity (0…1).
QColor white(double opacity);
QColor black(double opacity);

// A colour from 0xRRGGBB and an opacity, sRGB.
QColor color(quint32 hex, double opacity = 1.0);
// A colour from a parsed RGBA (its alpha becomes the opacity).
QColor color(const RGBA &rgba);
// A team role's colour from its optional colour text; accentStart when the
// text is absent or no readable colour.
QColor roleColor(const std::optional<QString> &hex);

QColor tint(ClipCategory category);
QColor tint(LinkKind kind);

// The system orange, for warnings such as a missing file.
QColor systemOrange();

// The colour as a style sheet value: "rgba(139,92,246,0.3)".
QString styleColor(const QColor &color);
// A style sheet for a vertical QScrollBar: a thin light thumb on the dark glass.
QString thinScrollBarStyle();

// The style of every widget that is not painted by hand: Fusion, with check
// boxes in the theme's colours (an empty box is a faint outline on the dark
// fill, a ticked one the accent with a white tick), so the two states differ
// at a glance. The program makes it the application's style: a widget with a
// style sheet of its own draws through that, whatever its window's style.
QStyle *widgetStyle();
// The dark look of an ordinary (non-glass) window, or of a dialog or message
// box a window opens: the widget style, a dark palette and the controls'
// colours named in a style sheet.
void applyDarkLook(QWidget *window);
// The look of every menu a window opens: dark fill, light text, the accent
// under the chosen item. Submenus made later inherit it.
void applyMenuLook(QMenu *menu);

// The program's icon (from the program's resources); empty without them.
QIcon appIcon();

enum class Design { standard, rounded, monospaced };
// The system face (or the monospaced face) at a pixel size and weight.
// "Rounded" has no Linux counterpart and uses the system face.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
// Named text styles, in points of the platform's scale.
QFont captionFont(); // 12 pt regular
QFont smallCaptionFont(QFont::Weight weight = QFont::Normal); // 10 pt

} // namespace Theme

// The stable colour of a web domain (FNV-1a of its lower-cased UTF-8 bytes).
namespace DomainColor {
// In [0, 1); 61/360 for an empty domain; "abc" and "ABC" give 251/360.
double hue(const QString &domain);
// The two stops of the domain's gradient: hue H at saturation 0.70 and
// brightness 0.82, and hue (H + 0.11) without its whole part at saturation
// 0.80 and brightness 0.42.
std::pair<QColor, QColor> colors(const QString &domain);
// Top-left to bottom-right over rect.
QLinearGradient gradient(const QString &domain, const QRectF &rect);
} // namespace DomainColor

} // namespace mirvane
