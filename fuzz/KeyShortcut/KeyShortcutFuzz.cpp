// A key shortcut as the settings store it (JSON), read, shown and written back.
#include "FuzzSupport.h"

#include "Models/KeyShortcut.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<KeyShortcut> shortcut = KeyShortcut::fromJsonData(fuzz::bytes(data, size));
    if (!shortcut)
        return 0;
    (void)shortcut->displayString();
    (void)shortcut->isPlainCommandV();
    const std::optional<KeyShortcut> again = KeyShortcut::fromJsonData(shortcut->toJsonData());
    fuzz::check(again && *again == *shortcut, "a shortcut reads back the same after writing");
    return 0;
}
