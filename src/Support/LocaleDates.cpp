#include "Support/LocaleDates.h"

#include <QLocale>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <memory>

namespace mirvane::localedates {
namespace {

struct DateFormatCloser {
    void operator()(UDateFormat *f) const { udat_close(f); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

struct PatternGeneratorCloser {
    void operator()(UDateTimePatternGenerator *g) const { udatpg_close(g); }
};

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

UDateFormatStyle icuStyle(Style style)
{
    switch (style) {
    case Style::none:
        return UDAT_NONE;
    case Style::shortStyle:
        return UDAT_SHORT;
    case Style::medium:
        return UDAT_MEDIUM;
    case Style::longStyle:
        return UDAT_LONG;
    case Style::full:
        return UDAT_FULL;
    }
    return UDAT_NONE;
}

DateFormatPtr open(UDateFormatStyle time, UDateFormatStyle date, const Context &context,
                   const QString &pattern = {})
{
    const QString zone = QString::fromUtf8(context.timeZone.id());
    UErrorCode status = U_ZERO_ERROR;
    DateFormatPtr format(udat_open(time, date, context.locale.constData(), utf16(zone),
                                   int32_t(zone.size()), pattern.isEmpty() ? nullptr : utf16(pattern),
                                   pattern.isEmpty() ? 0 : int32_t(pattern.size()), &status));
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

QString write(UDateFormat *format, Timestamp t)
{
    const UDate millis = unixSecondsFromTimestamp(t) * 1000.0;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(format, millis, buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || length > 256)
        return {};
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

} // namespace

Context Context::current()
{
    return Context{QLocale().name().toUtf8(), QTimeZone::systemTimeZone()};
}

QString format(Timestamp t, Style date, Style time, const Context &context)
{
    if (date == Style::none && time == Style::none)
        return {};
    const DateFormatPtr f = open(icuStyle(time), icuStyle(date), context);
    return f ? write(f.get(), t) : QString();
}

QString formatSkeleton(Timestamp t, const QString &skeleton, const Context &context)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, PatternGeneratorCloser> generator(
        udatpg_open(context.locale.constData(), &status));
    if (U_FAILURE(status))
        return {};
    UChar pattern[128];
    const int32_t length = udatpg_getBestPattern(generator.get(), utf16(skeleton), int32_t(skeleton.size()),
                                                 pattern, 128, &status);
    if (U_FAILURE(status) || length > 128)
        return {};
    const DateFormatPtr f
        = open(UDAT_PATTERN, UDAT_PATTERN, context, QString(reinterpret_cast<const QChar *>(pattern), length));
    return f ? write(f.get(), t) : QString();
}

} // namespace mirvane::localedates
