// The plaintext of a team clip that opened: JSON from another member's
// device, read into a text, an image, a note and tags; and a board reply
// turned into boards with their name-based ids.
#include "FuzzSupport.h"

#include "Services/Team/TeamClipPayload.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const auto received = teamclip::decode(bytes)) {
        // What was read must be what the history gets: an image or a text.
        if (!received->imagePNG && (!received->text || received->text->isEmpty()))
            __builtin_trap();
        if (received->imagePNG && received->imagePNG->size() > teamclip::maxImageBytes)
            __builtin_trap();
    }
    if (const auto boards = apirecords::decode<BoardsDTO>(bytes)) {
        for (const BoardDTO &record : boards->boards)
            (void)teamclip::board(7, record);
    }
    return 0;
}
