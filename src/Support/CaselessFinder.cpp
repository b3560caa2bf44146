#include "Support/CaselessFinder.h"

#include <QHash>
#include <QStringDecoder>
#include <QVarLengthArray>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

namespace mirvane::text {

namespace {

using Spellings = QVarLengthArray<char16_t, 4>;

// For every code unit that other units fold to: those other units ("k" from
// "K" and the Kelvin sign U+212A). Simple case folding never leaves the
// Basic Multilingual Plane, so units outside the surrogate range cover it.
const QHash<char16_t, Spellings> &otherSpellings()
{
    static const QHash<char16_t, Spellings> table = [] {
        QHash<char16_t, Spellings> map;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const char32_t folded = QChar::toCaseFolded(c);
            if (folded != c)
                map[char16_t(folded)].append(char16_t(c));
        }
        return map;
    }();
    return table;
}

// How common a folded character is in ordinary text, lower is rarer: the
// English letter frequencies for a-z, blanks and punctuation as very
// common, digits and everything else as rare.
int commonness(char16_t folded)
{
    // Per mille of letters in English text, for a to z.
    static constexpr int letters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8,  40, 24,
                                        67, 75, 19, 1,  60, 63, 91, 28, 10, 24, 2,  20, 1};
    if (folded >= u'a' && folded <= u'z')
        return letters[folded - u'a'];
    if (folded == u' ' || folded == u'.' || folded == u',' || folded == u'/' || folded == u'-')
        return 150;
    return 0;
}

} // namespace

CaselessFinder::CaselessFinder(const QString &word)
    : m_word(word)
{
    if (word.isEmpty())
        return;
    // The rarest character of the word, the first of equally rare ones.
    std::optional<char16_t> anchor;
    int anchorCommonness = 0;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c.isSurrogate())
            continue;
        const char16_t folded = char16_t(QChar::toCaseFolded(c.unicode()));
        const int score = commonness(folded);
        if (!anchor || score < anchorCommonness) {
            anchor = folded;
            anchorCommonness = score;
            m_anchor = i;
        }
    }
    if (!anchor) {
        m_useQt = true;
        return;
    }
    Spellings spellings{*anchor};
    const auto others = otherSpellings().constFind(*anchor);
    if (others != otherSpellings().cend())
        spellings.append(others->constData(), others->size());
    if (spellings.size() > qsizetype(m_spellings.size())) {
        m_useQt = true; // no such character today; stay correct if one appears
        return;
    }
    std::copy(spellings.cbegin(), spellings.cend(), m_spellings.begin());
    m_spellingCount = int(spellings.size());
    for (int k = 0; k < m_spellingCount; ++k)
        m_utf8Spellings[size_t(k)] = QStringView(&m_spellings[size_t(k)], 1).toUtf8();
}

bool CaselessFinder::isInUtf8(QByteArrayView text) const
{
    if (m_word.isEmpty())
        return true;
    if (!m_useQt) {
        const bool anchorOccurs = std::any_of(m_utf8Spellings.cbegin(), m_utf8Spellings.cbegin() + m_spellingCount,
                                              [&](const QByteArray &spelling) { return text.contains(spelling); });
        if (!anchorOccurs)
            return false;
    }
    // Pieces cut between characters, each starting with the last units of
    // the one before, so an occurrence across a cut is found. A common word
    // is usually in the first few hundred bytes: the first piece is small,
    // and they grow to 16 KB.
    constexpr qsizetype kFirstPieceBytes = 512;
    constexpr qsizetype kLargestPieceBytes = 16 * 1024;
    qsizetype pieceBytes = kFirstPieceBytes;
    const qsizetype overlap = m_word.size() - 1;
    // One buffer a thread, kept for the next text.
    thread_local QString window;
    // As QString::fromUtf8: a byte order mark at the start is a character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    window.truncate(0); // keeps its room
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = std::min(text.size(), from + pieceBytes);
        pieceBytes = std::min(pieceBytes * 4, kLargestPieceBytes);
        while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80)
            --to;
        const QByteArrayView piece = text.sliced(from, to - from);
        const qsizetype kept = std::min(overlap, window.size());
        window.remove(0, window.size() - kept);
        window.resize(kept + decoder.requiredSpace(piece.size()));
        QChar *const end = decoder.appendToBuffer(window.data() + kept, piece);
        window.truncate(end - window.constData());
        if (isIn(window))
            return true;
        from = to;
    }
    return false;
}

bool CaselessFinder::isIn(QStringView text) const
{
    if (m_word.isEmpty())
        return true;
    if (m_useQt)
        return text.contains(m_word, Qt::CaseInsensitive);
    const qsizetype length = m_word.size();
    const qsizetype lastStart = text.size() - length;
    if (lastStart < 0)
        return false;

    const qsizetype end = lastStart + m_anchor + 1; // past the last place the anchor can be
    for (qsizetype from = m_anchor; from < end;) {
        const qsizetype at = findAnchor(text, from, end);
        if (at < 0)
            return false;
        if (text.sliced(at - m_anchor, length).compare(m_word, Qt::CaseInsensitive) == 0)
            return true;
        from = at + 1;
    }
    return false;
}

qsizetype CaselessFinder::findAnchor(QStringView text, qsizetype from, qsizetype end) const
{
    const char16_t *units = text.utf16();
    qsizetype i = from;
#ifdef __SSE2__
    // Eight code units at a time against every spelling at once (unused
    // slots repeat the first spelling).
    __m128i spellings[4];
    for (size_t k = 0; k < std::size(spellings); ++k)
        spellings[k] = _mm_set1_epi16(short(m_spellings[int(k) < m_spellingCount ? k : 0]));
    for (; i + 8 <= end; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(chunk, spellings[0]), _mm_cmpeq_epi16(chunk, spellings[1])),
            _mm_or_si128(_mm_cmpeq_epi16(chunk, spellings[2]), _mm_cmpeq_epi16(chunk, spellings[3])));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    for (; i < end; ++i) {
        if (std::find(m_spellings.cbegin(), m_spellings.cbegin() + m_spellingCount, units[i])
            != m_spellings.cbegin() + m_spellingCount)
            return i;
    }
    return -1;
}

} // namespace mirvane::text
