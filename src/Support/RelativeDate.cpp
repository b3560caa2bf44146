/*
 * Turns the signed gap between two times into a phrase in the current locale: the sign picks past
 * or future, the size picks the unit and its whole count. A failure in ICU gives an empty string,
 * which callers must expect.
 */
#include "Support/RelativeDate.h"

#include "Support/LocaleDates.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace mirvane {

QString relativeDateText(Timestamp date, Timestamp now)
{
    const double delta = date - now;
    const double distance = std::abs(delta);
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads a bare "C" as its root locale, which has no plural rules
    // ("1 seconds ago"); it takes the C locale as en_US_POSIX itself.
    const QByteArray name = localedates::currentLocale();
    const icu::Locale locale(name == "C" ? "en_US_POSIX" : name.constData());
    icu::RelativeDateTimeFormatter formatter(locale, status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString out;
    if (distance < 1) {
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, out, status);
    } else {
        struct Step {
            double seconds;
            UDateRelativeUnit unit;
        };
        // Largest unit first, as the first row that fits wins. Months and years have fixed
        // lengths: 364 days is short of a year and gives floor(364 / 30) = 12 months, while 90
        // minutes gives 1 hour.
        static constexpr Step steps[] = {
            { 365.0 * 86400, UDAT_RELATIVE_YEARS },
            { 30.0 * 86400, UDAT_RELATIVE_MONTHS },
            { 7.0 * 86400, UDAT_RELATIVE_WEEKS },
            { 86400, UDAT_RELATIVE_DAYS },
            { 3600, UDAT_RELATIVE_HOURS },
            { 60, UDAT_RELATIVE_MINUTES },
            { 1, UDAT_RELATIVE_SECONDS },
        };
        for (const Step &step : steps) {
            if (distance >= step.seconds) {
                formatter.format(std::floor(distance / step.seconds),
                    delta > 0 ? UDAT_DIRECTION_NEXT : UDAT_DIRECTION_LAST, step.unit, out, status);
                break;
            }
        }
    }
    if (U_FAILURE(status))
        return QString();
    // Both sides hold UTF-16, so the buffer is copied as it is. The length is passed because the
    // buffer need not end in a NUL.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace mirvane
