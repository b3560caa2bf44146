#include "Support/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <memory>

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

// What is certain about the cluster boundary between code points a and b
// from the pair alone (the rules that look further back, regional indicator
// pairs and emoji joined by ZWJ, and the Hangul syllable rules give
// "unknown").
enum class Pair { boundary, joined, unknown };

Pair pairAt(char32_t a, char32_t b)
{
    if (a < 0x80 && b < 0x80) // no ASCII character extends or prepends
        return (a == '\r' && b == '\n') ? Pair::joined : Pair::boundary;
    const auto gcb = [](char32_t c) {
        return UGraphemeClusterBreak(u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK));
    };
    const UGraphemeClusterBreak x = gcb(a);
    const UGraphemeClusterBreak y = gcb(b);
    if (x == U_GCB_CR && y == U_GCB_LF)
        return Pair::joined;
    if (x == U_GCB_CONTROL || x == U_GCB_CR || x == U_GCB_LF || y == U_GCB_CONTROL || y == U_GCB_CR
        || y == U_GCB_LF)
        return Pair::boundary;
    if (y == U_GCB_EXTEND || y == U_GCB_ZWJ || y == U_GCB_SPACING_MARK || x == U_GCB_PREPEND)
        return Pair::joined;
    if (x == U_GCB_OTHER && y != U_GCB_REGIONAL_INDICATOR)
        return Pair::boundary; // none of the remaining rules starts after Other
    return Pair::unknown;
}

} // namespace

bool atMost(const QString &text, qsizetype n)
{
    if (text.size() <= n) // a cluster has at least one code unit
        return true;
    if (n < 0)
        return false;
    // Clusters lie between 1 + certain boundaries and 1 + certain boundaries
    // + unknown pairs.
    qsizetype certain = 0;
    qsizetype unknown = 0;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = p + text.size();
    const auto next = [&]() -> char32_t {
        const char16_t u = *p++;
        if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p))
            return QChar::surrogateToUcs4(u, *p++);
        return u;
    };
    char32_t a = next();
    while (p < end) {
        const char32_t b = next();
        switch (pairAt(a, b)) {
        case Pair::boundary:
            if (++certain >= n)
                return false;
            break;
        case Pair::unknown:
            ++unknown;
            break;
        case Pair::joined:
            break;
        }
        a = b;
    }
    if (certain + unknown + 1 <= n)
        return true;
    qsizetype seen = 0;
    forEachBoundary(text, [&](qsizetype) { return ++seen <= n; });
    return seen <= n;
}

qsizetype count(const QString &text)
{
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
