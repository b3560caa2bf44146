#pragma once

#include "Models/DataDetector.h"

#include <QRegularExpression>
#include <QString>

#include <functional>

// Pieces shared by the grammar-based finders (addresses, dates).
namespace mirvane::datadetector::grammar {

// Pattern pieces: one or more blanks (no line breaks), and the word
// boundaries a match starts and ends at.
inline QString blank() { return QStringLiteral("[ \\t]+"); }
inline QString wordStart() { return QStringLiteral("(?<![\\p{L}\\p{N}])"); }
inline QString wordEnd() { return QStringLiteral("(?![\\p{L}\\p{N}])"); }

// One form of the grammar: a pattern and an optional check of its captures.
struct Form {
    QRegularExpression pattern;
    std::function<bool(const QRegularExpressionMatch &)> accept;
};

// Every accepted match of every form, in text order. Where matches overlap the
// one starting first wins, and of those starting together the longest.
QList<Match> findAll(const QString &text, const QList<Form> &forms);

// 1 to 12 for an English month name or its abbreviation (by its first three
// letters, any case); 0 otherwise.
int monthNumber(const QString &name);

} // namespace mirvane::datadetector::grammar
