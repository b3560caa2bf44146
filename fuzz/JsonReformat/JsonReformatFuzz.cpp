// The JSON reformatter of the smart actions: whatever it accepts, its output
// is valid JSON that reformats to itself.
#include "FuzzSupport.h"

#include "Models/JsonReformatter.h"

using namespace mirvane;
using jsonreformatter::Style;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    for (const Style style : {Style::compact, Style::pretty}) {
        const std::optional<QByteArray> once = jsonreformatter::reformat(input, style);
        fuzz::check(once.has_value() == jsonreformatter::isValid(input), "isValid agrees with reformat");
        if (!once)
            continue;
        const std::optional<QByteArray> twice = jsonreformatter::reformat(*once, style);
        fuzz::check(twice && *twice == *once, "reformatted JSON reformats to itself");
    }
    return 0;
}
