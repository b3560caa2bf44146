#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>

namespace mirvane::text {

// Finds one word in many texts without regard to letter case, with the same
// results as QString::contains(word, Qt::CaseInsensitive): both sides compare
// by Unicode simple case folding, so "É" finds "é" but "e" does not.
//
// Built once per word, it picks the character of the word that is likely
// rarest in ordinary text, looks for all its spellings at once, eight
// characters at a time, and compares the whole word only where one of them
// occurs, so a word that is rare in the texts costs little more than reading
// them.
class CaselessFinder {
public:
    explicit CaselessFinder(const QString &word);

    const QString &word() const { return m_word; }

    // True when the word occurs in the text; an empty word occurs everywhere.
    bool isIn(QStringView text) const;
    // The same for a text in UTF-8 (checked to be valid), with the same
    // results as for its QString. A text without any spelling of the word's
    // rarest character is passed over as bytes; the rest is converted a piece
    // at a time, up to the first occurrence.
    bool isInUtf8(QByteArrayView text) const;

private:
    // The first position in [from, end) holding a spelling of the anchor.
    qsizetype findAnchor(QStringView text, qsizetype from, qsizetype end) const;

    QString m_word;
    // The position in the word of the character searched for, and the code
    // units whose case folding is that character. Without one (an empty word,
    // or one made only of characters outside the Basic Multilingual Plane)
    // Qt's own search is used.
    qsizetype m_anchor = 0;
    std::array<char16_t, 4> m_spellings{};
    int m_spellingCount = 0;
    // The same spellings in UTF-8.
    std::array<QByteArray, 4> m_utf8Spellings;
    bool m_useQt = false;
};

} // namespace mirvane::text
