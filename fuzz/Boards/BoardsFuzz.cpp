// The boards file: Board::decodeList over any bytes, and a list that reads
// must read back the same after being written.
#include "FuzzSupport.h"

#include "Models/Snippet.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QList<Board>> boards = Board::decodeList(fuzz::bytes(data, size));
    if (!boards)
        return 0;
    for (const Board &board : *boards) {
        for (const Snippet &snippet : board.snippets)
            (void)snippet.promptVariables();
    }
    const std::optional<QList<Board>> again = Board::decodeList(Board::encodeList(*boards));
    fuzz::check(again && *again == *boards, "a boards file reads back the same after writing");
    return 0;
}
