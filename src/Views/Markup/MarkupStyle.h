#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The looks of the capture overlay and the markup editor on the app's theme:
// the window's night colour, the icons of the editor's buttons and its style
// sheet.
namespace mirvane::markupstyle {

// The editor window's background without a compositor.
QColor windowBackground();

// A tool's icon: secondary while not chosen, white on the accent while chosen.
QIcon toolIcon(const QString &symbol);
// An icon button's icon: primary text colour, tertiary while disabled.
QIcon buttonIcon(const QString &symbol);

// The style sheet of the editor window.
QString editorStyleSheet();

} // namespace mirvane::markupstyle
