// The history search text and its small query language.
#include "FuzzSupport.h"

#include "Models/SmartQuery.h"

#include <QTimeZone>

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::needCoreApplication();
    static const UserCalendar calendar(QTimeZone("Europe/Berlin"), Qt::Monday);
    // 2026-03-29 10:00 UTC: the day the clocks go forward there.
    constexpr Timestamp now = 796471200.0;
    const SmartQuery query = SmartQuery::parse(QString::fromUtf8(fuzz::bytes(data, size)), now, calendar);
    (void)query.words();
    return 0;
}
