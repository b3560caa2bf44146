#pragma once

#include "Models/ClipItem.h"
#include "Models/PasteMode.h"
#include "Platform/Clipboard.h"
#include "Support/RichData.h"

#include <optional>

namespace mirvane {

class HistoryStore;

// Writes one clip to the clipboard in a paste mode: files as file
// references, images as PNG (and TIFF where an encoder exists), text as
// plain text, with the rich formats it was copied with, as Markdown or as a
// cleaned link.
namespace PasteWriter {

// Everything the write puts on the clipboard, read now: the clip's files
// may be deleted right after. Nothing when the clip has nothing to write (an
// image whose file is gone or unreadable).
std::optional<ClipboardContent> content(const ClipItem &item, const HistoryStore &store, PasteMode mode,
                                        bool cleanLinks);

// Writes content(...) to the clipboard and gives the new change count; when
// there is nothing to write the clipboard is left as it was and nothing is given.
std::optional<qint64> write(const ClipItem &item, const HistoryStore &store, PasteMode mode, bool cleanLinks,
                            Clipboard &pasteboard);

// Markdown of a clip's rich formats (HTML first, else RTF), or nothing.
std::optional<QString> markdown(const RichData &rich);

} // namespace PasteWriter

} // namespace mirvane
