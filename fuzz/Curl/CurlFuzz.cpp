// A copied cURL command: the tokenizer, the parser and the three emitters.
#include "FuzzSupport.h"

#include "Models/CurlConverter.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString command = QString::fromUtf8(fuzz::bytes(data, size));
    (void)CurlConverter::tokenize(command);
    if (!CurlConverter::parse(command))
        return 0;
    (void)CurlConverter::swift(command);
    (void)CurlConverter::python(command);
    (void)CurlConverter::javascript(command);
    return 0;
}
