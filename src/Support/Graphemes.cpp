#include "Support/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace mirvane::graphemes {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator *it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// One character break iterator per thread: opening one loads rule data, so
// it is kept and only its text is swapped.
UBreakIterator *iteratorFor(const QString &text)
{
    thread_local BreakIteratorPtr iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIteratorPtr it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    if (!iterator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar *>(text.utf16()),
                 int32_t(text.size()), &status);
    return U_FAILURE(status) ? nullptr : iterator.get();
}

// Calls visit(offset) for each boundary after 0 until it returns false.
template <typename Visit>
void forEachBoundary(const QString &text, Visit visit)
{
    if (text.isEmpty())
        return;
    UBreakIterator *it = iteratorFor(text);
    if (!it) {
        // Without ICU data fall back to code points, never to UTF-16 units.
        for (qsizetype i = 0; i < text.size();) {
            i += (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            if (!visit(i))
                return;
        }
        return;
    }
    ubrk_first(it);
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
        if (!visit(qsizetype(b)))
            return;
    }
}

// The grapheme break class of a code point, with bit 0x80 set for
// Extended_Pictographic. The first two planes (every script in use and the
// emoji) are read from ICU once into a table; other planes ask ICU each time.
std::uint8_t breakClassFromIcu(char32_t c)
{
    auto v = std::uint8_t(u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK));
    if (u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC))
        v |= 0x80;
    return v;
}

constexpr char32_t kTableEnd = 0x20000;

const std::uint8_t *breakClassTable()
{
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(kTableEnd);
        for (char32_t x = 0; x < kTableEnd; ++x)
            t[x] = breakClassFromIcu(x);
        return t;
    }();
    return table.data();
}

constexpr std::uint8_t kPictographic = 0x80;

// Counts cluster boundaries after the first code point by the rules of
// Unicode's extended grapheme clusters (UAX #29) over ICU's property data,
// pair by pair with the little state the rules need (regional indicator
// parity, an emoji ZWJ sequence); the Graphemes tests hold it to ICU's own
// count. Written by hand because ICU's break iterator costs several times
// more per character, and this check runs on clips of millions of characters
// whenever the detail pane shows one. Returns false when a pair is met whose
// rule this walk does not know (newer ICU rules), so the caller asks ICU.
// Stops once the count passes limit.
bool countBoundaries(const QString &text, qsizetype limit, qsizetype &boundaries)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = p + text.size();
    boundaries = 0;
    if (p == end)
        return true;
    const auto next = [&]() -> char32_t {
        const char16_t u = *p++;
        if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p))
            return QChar::surrogateToUcs4(u, *p++);
        return u;
    };
    const std::uint8_t *const table = breakClassTable();
    const auto breakClass = [table](char32_t c) { return c < kTableEnd ? table[c] : breakClassFromIcu(c); };
    char32_t a = next();
    std::uint8_t x = breakClass(a);
    qsizetype riRun = (x & 0x7F) == U_GCB_REGIONAL_INDICATOR ? 1 : 0;
    bool pictSequence = (x & kPictographic) != 0; // ExtPict Extend* so far
    bool zwjAfterPict = false;
    while (p < end) {
        // ASCII never extends, joins or prepends: every pair is a boundary but CR LF.
        if (a < 0x80 && *p < 0x80) {
            char16_t prev = char16_t(a);
            // Four units at a time while all are ASCII and none is a line feed.
            while (end - p >= 4) {
                quint64 word;
                std::memcpy(&word, p, sizeof word);
                if ((word & 0xFF80FF80FF80FF80ULL) != 0)
                    break;
                const quint64 lf = word ^ 0x000A000A000A000AULL;
                if (((lf - 0x0001000100010001ULL) & ~lf & 0x8000800080008000ULL) != 0)
                    break;
                boundaries += 4;
                prev = p[3];
                p += 4;
            }
            while (p < end && *p < 0x80) {
                boundaries += !(prev == u'\r' && *p == u'\n');
                prev = *p++;
            }
            a = prev;
            x = breakClass(a);
            riRun = 0;
            pictSequence = false;
            zwjAfterPict = false;
            if (boundaries > limit)
                return true;
            continue;
        }
        const char32_t b = next();
        const std::uint8_t y = breakClass(b);
        const int gx = x & 0x7F;
        const int gy = y & 0x7F;
        bool boundary;
        if (gx == U_GCB_OTHER && (gy == U_GCB_OTHER || gy == U_GCB_CONTROL)) {
            boundary = true; // the common case, GB5 and GB999
        } else if (gx == U_GCB_CR && gy == U_GCB_LF) {
            boundary = false; // GB3
        } else if (gx == U_GCB_CONTROL || gx == U_GCB_CR || gx == U_GCB_LF || gy == U_GCB_CONTROL || gy == U_GCB_CR
                   || gy == U_GCB_LF) {
            boundary = true; // GB4, GB5
        } else if ((gx == U_GCB_L && (gy == U_GCB_L || gy == U_GCB_V || gy == U_GCB_LV || gy == U_GCB_LVT))
                   || ((gx == U_GCB_LV || gx == U_GCB_V) && (gy == U_GCB_V || gy == U_GCB_T))
                   || ((gx == U_GCB_LVT || gx == U_GCB_T) && gy == U_GCB_T)) {
            boundary = false; // GB6 to GB8
        } else if (gy == U_GCB_EXTEND || gy == U_GCB_ZWJ || gy == U_GCB_SPACING_MARK || gx == U_GCB_PREPEND) {
            boundary = false; // GB9, GB9a, GB9b
        } else if (gx == U_GCB_ZWJ && (y & kPictographic)) {
            boundary = !zwjAfterPict; // GB11
        } else if (gx == U_GCB_REGIONAL_INDICATOR && gy == U_GCB_REGIONAL_INDICATOR) {
            boundary = riRun % 2 == 0; // GB12, GB13
        } else {
#if U_ICU_VERSION_MAJOR_NUM >= 74
            // Unicode 15.1 joins Indic conjuncts after a linker (GB9c).
            if (gx == U_GCB_EXTEND || gx == U_GCB_ZWJ)
                return false;
#endif
            boundary = true; // GB999
        }
        if (boundary && ++boundaries > limit)
            return true;
        // State for the next pair.
        riRun = gy == U_GCB_REGIONAL_INDICATOR ? riRun + 1 : 0;
        zwjAfterPict = gy == U_GCB_ZWJ && pictSequence;
        pictSequence = (y & kPictographic) || (pictSequence && gy == U_GCB_EXTEND);
        a = b;
        x = y;
    }
    return true;
}

} // namespace

bool atMost(const QString &text, qsizetype n)
{
    if (text.size() <= n) // a cluster has at least one code unit
        return true;
    if (n <= 0)
        return text.isEmpty();
    qsizetype boundaries = 0;
    if (countBoundaries(text, n, boundaries))
        return boundaries + 1 <= n;
    qsizetype seen = 0;
    forEachBoundary(text, [&](qsizetype) { return ++seen <= n; });
    return seen <= n;
}

qsizetype count(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // The table walk first: a long text is counted whenever the detail pane
    // shows it.
    qsizetype boundaries = 0;
    if (countBoundaries(text, std::numeric_limits<qsizetype>::max(), boundaries))
        return boundaries + 1;
    qsizetype n = 0;
    forEachBoundary(text, [&](qsizetype) {
        ++n;
        return true;
    });
    return n;
}

QString prefix(const QString &text, qsizetype n)
{
    if (n <= 0)
        return QString();
    qsizetype end = text.size();
    qsizetype seen = 0;
    forEachBoundary(text, [&](qsizetype b) {
        if (++seen == n) {
            end = b;
            return false;
        }
        return true;
    });
    return text.left(end);
}

QString suffix(const QString &text, qsizetype n)
{
    if (n <= 0)
        return QString();
    const QList<qsizetype> b = boundaries(text);
    const qsizetype clusters = b.size() - 1;
    if (clusters <= n)
        return text;
    return text.mid(b.at(clusters - n));
}

QStringList split(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    forEachBoundary(text, [&](qsizetype b) {
        out.append(text.mid(start, b - start));
        start = b;
        return true;
    });
    return out;
}

void forEach(const QString &text, const std::function<bool(QStringView cluster)> &visit)
{
    qsizetype start = 0;
    forEachBoundary(text, [&](qsizetype b) {
        const bool more = visit(QStringView(text).mid(start, b - start));
        start = b;
        return more;
    });
}

QList<qsizetype> boundaries(const QString &text)
{
    QList<qsizetype> out{0};
    forEachBoundary(text, [&](qsizetype b) {
        out.append(b);
        return true;
    });
    return out;
}

} // namespace mirvane::graphemes
