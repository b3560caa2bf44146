// HTML from the clipboard: its Markdown conversion and its plain text.
#include "FuzzSupport.h"

#include "Models/MarkdownConverter.h"
#include "Services/Capture/PasteboardMonitor.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::needGuiApplication();
    const QByteArray html = fuzz::bytes(data, size);
    (void)MarkdownConverter::markdownFromHTML(html);
    (void)PasteboardMonitor::plainTextFromHTML(html);
    return 0;
}
