// Colours written as text, and their canonical forms read back.
#include "FuzzSupport.h"

#include "Models/ColorTools.h"

#include <cmath>

using namespace mirvane;

namespace {
// Parses any text as a colour; one that parses must have components in range, and its hex, RGB and
// HSL forms must parse too. NaN and infinity fail this test.
bool inRange(double x)
{
    return std::isfinite(x) && x >= 0 && x <= 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<RGBA> color = colortools::parse(QString::fromUtf8(fuzz::bytes(data, size)));
    if (!color)
        return 0;
    fuzz::check(inRange(color->r) && inRange(color->g) && inRange(color->b) && inRange(color->a),
        "every component is finite and within 0 to 1");
    // Only that each form parses is checked, not that it gives an equal colour.
    for (const QString &written :
        { colortools::hex(*color), colortools::rgbString(*color), colortools::hslString(*color) })
        fuzz::check(colortools::parse(written).has_value(), "a written colour reads again");
    return 0;
}
