// The ".rich" file of a clip: a property list of clipboard types to bytes.
#include "FuzzSupport.h"

#include "Support/RichData.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<RichData> rich = richdata::decodePlist(fuzz::bytes(data, size));
    if (!rich)
        return 0;
    (void)richdata::totalSize(*rich);
    const std::optional<QByteArray> encoded = richdata::encodeBinaryPlist(*rich);
    fuzz::check(encoded.has_value(), "read rich data encodes");
    const std::optional<RichData> again = richdata::decodePlist(*encoded);
    fuzz::check(again && *again == *rich, "rich data reads back the same after writing");
    return 0;
}
