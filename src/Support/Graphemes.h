#pragma once

#include <QString>
#include <QStringList>

// User-perceived characters (extended grapheme clusters) through ICU.
// Qt 6.4's own boundary finder splits some emoji sequences (flags, ZWJ
// families, skin tones), so every count of "characters" a user can see goes
// through these helpers.
namespace mirvane::graphemes {

// Number of grapheme clusters in the text.
qsizetype count(const QString &text);
// The first n clusters (the whole text when it has fewer).
QString prefix(const QString &text, qsizetype n);
// The last n clusters (the whole text when it has fewer).
QString suffix(const QString &text, qsizetype n);
// The clusters, in order.
QStringList split(const QString &text);
// UTF-16 offsets of every cluster boundary, 0 and text.size() included.
QList<qsizetype> boundaries(const QString &text);
// Whether the text has at most n clusters. Cheap on long texts: bounds from
// the code units settle most texts without walking the clusters, and a walk
// stops as soon as it passes n.
bool atMost(const QString &text, qsizetype n);

} // namespace mirvane::graphemes
