/*
 * Supplies the colours, icons and style sheet that give the editor its look. Icons are painted in
 * advance for each button state, because the sheet's text colours do not tint pixmaps; the sheet
 * covers backgrounds, borders and text. The two meet in the checked tool button, where the white
 * icon sits on the sheet's gradient.
 */
#include "Views/Markup/MarkupStyle.h"

#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QList>

#include <tuple>

namespace mirvane::markupstyle {

QColor windowBackground()
{
    // The same colour as rgb(8, 8, 20) in the MarkupEditorView rule below; change both together.
    return Theme::color(0x080814);
}

namespace {

// Paints the symbol once per look and registers it under that mode and state. Combinations not
// listed are left to QIcon, which falls back on the ones it has.
QIcon iconInColours(const QString &symbol, const QList<std::tuple<QIcon::Mode, QIcon::State, QColor>> &looks)
{
    QIcon icon;
    for (const auto &[mode, state, colour] : looks) {
        // Two pixmaps per look, for normal and double-density screens, so the four looks of a tool
        // icon make eight pixmaps.
        for (const qreal ratio : {1.0, 2.0})
            icon.addPixmap(symbols::pixmap(symbol, colour, 14, ratio), mode, state);
    }
    return icon;
}

} // namespace

QIcon toolIcon(const QString &symbol)
{
    // On is the checked state of a button and Active the one under the mouse. The checked icon is
    // white in both, so hovering over the chosen tool does not change it.
    return iconInColours(symbol, {{QIcon::Normal, QIcon::Off, Theme::textSecondary()},
                                  {QIcon::Active, QIcon::Off, Theme::textPrimary()},
                                  {QIcon::Normal, QIcon::On, Qt::white},
                                  {QIcon::Active, QIcon::On, Qt::white}});
}

QIcon buttonIcon(const QString &symbol)
{
    // The disabled look is given explicitly; otherwise Qt would derive a greyed one from the
    // normal pixmap.
    return iconInColours(symbol, {{QIcon::Normal, QIcon::Off, Theme::textPrimary()},
                                  {QIcon::Active, QIcon::Off, Theme::textPrimary()},
                                  {QIcon::Disabled, QIcon::Off, Theme::textTertiary()}});
}

QString editorStyleSheet()
{
    // Names after # must equal the widgets' object names, since a mismatch drops the rule without
    // an error. Qt writes the :: of a namespace as -- in a type selector. Rules with an object
    // name outrank the plain type rules, so markupSave keeps its gradient over the general
    // QPushButton background, even while pressed. Alpha runs to 255, so 31 is about 12 percent.
    // The gradient ends repeat the values of MarkupColor's violet and cyan as literals and do not
    // follow changes there.
    return QStringLiteral(R"(
mirvane--MarkupEditorView { background: rgb(8, 8, 20); }
QWidget#markupToolbar, QWidget#markupBottomBar { background: transparent; }
QFrame#markupLine { background: rgba(255, 255, 255, 31); border: none; }
QWidget#markupToolGroup {
    background: rgba(255, 255, 255, 15); border: 1px solid rgba(255, 255, 255, 31); border-radius: 18px;
}
QToolButton { color: rgba(255, 255, 255, 148); background: transparent; border: none; font-size: 14px;
              font-weight: 600; }
QToolButton#markupTool { border-radius: 14px; }
QToolButton#markupTool:checked {
    color: white;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8B5CF6, stop:1 #22D3EE);
}
QToolButton#markupIcon { border-radius: 8px; background: rgba(255, 255, 255, 15);
                         color: rgba(255, 255, 255, 240); }
QToolButton#markupIcon:disabled { color: rgba(255, 255, 255, 92); }
QToolButton#markupZoom { font-size: 11px; }
QLabel { color: rgba(255, 255, 255, 240); }
QLabel#markupSize { color: rgba(255, 255, 255, 92); font-family: monospace; font-size: 11px; }
QLabel#markupNoteIcon { color: #8B5CF6; font-size: 15px; }
QLineEdit#markupNote {
    color: rgba(255, 255, 255, 240); background: rgba(255, 255, 255, 13);
    border: 1px solid rgba(255, 255, 255, 31); border-radius: 10px; padding: 8px 12px; font-size: 13px;
}
QPushButton { color: rgba(255, 255, 255, 240); background: rgba(255, 255, 255, 23); border: none;
              border-radius: 15px; padding: 7px 18px; font-size: 13px; font-weight: 600; }
QPushButton:pressed { background: rgba(255, 255, 255, 40); }
QPushButton#markupSave {
    color: white; min-width: 94px;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8B5CF6, stop:1 #22D3EE);
}
QPushButton#markupSave:disabled { color: rgba(255, 255, 255, 150); }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollBar { background: transparent; border: none; margin: 0; }
QScrollBar:vertical { width: 10px; }
QScrollBar:horizontal { height: 10px; }
QScrollBar::handle { background: rgba(255, 255, 255, 46); border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 30px; }
QScrollBar::handle:horizontal { min-width: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
}

} // namespace mirvane::markupstyle
