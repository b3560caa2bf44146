#pragma once

#include <QColor>
#include <QString>

// The looks of the capture overlay and the markup editor, kept in one place:
// the dark colours, the accent, and a glyph for each symbol name the editor
// uses. The app-wide theme and icon set replace these when they arrive.
namespace mirvane::markupstyle {

inline const QColor windowBackground = QColor::fromRgbF(0.03f, 0.03f, 0.08f);
inline const QColor accentStart = QColor(0x8B, 0x5C, 0xF6);
inline const QColor accentEnd = QColor(0x22, 0xD3, 0xEE);
inline const QColor textPrimary = QColor::fromRgbF(1, 1, 1, 0.94f);
inline const QColor textSecondary = QColor::fromRgbF(1, 1, 1, 0.58f);
inline const QColor textTertiary = QColor::fromRgbF(1, 1, 1, 0.36f);
inline const QColor surfaceStroke = QColor::fromRgbF(1, 1, 1, 0.12f);

// A text glyph standing in for the icon of each symbol name.
QString glyph(const QString &symbol);

// The style sheet of the editor window.
QString editorStyleSheet();

} // namespace mirvane::markupstyle
