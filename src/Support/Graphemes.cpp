#include "Support/Graphemes.h"

#include <unicode/ubrk.h>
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

} // namespace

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
