// RTF from the clipboard: the reader and its Markdown conversion.
#include "FuzzSupport.h"

#include "Models/MarkdownConverter.h"
#include "Models/RtfReader.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray rtf = fuzz::bytes(data, size);
    const std::optional<FormattedText> text = RtfReader::read(rtf);
    if (text)
        (void)MarkdownConverter::markdown(*text);
    return 0;
}
