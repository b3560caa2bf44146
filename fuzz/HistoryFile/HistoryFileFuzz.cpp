// The whole history file as HistoryPersistence reads it from disk, and what
// it loads written out and read back.
#include "FuzzSupport.h"

#include "Services/History/HistoryDecoder.h"
#include "Services/History/HistoryPersistence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mirvane;

// Writes the input as the history file in a temporary folder, loads it, and accepts two outcomes:
// a file set aside with no clips, or clips that survive encoding, writing and a second load
// unchanged. The folder and the persistence object live across runs, so each run empties the
// folder first. The two decoders are compared on the same bytes before the load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    static const HistoryPersistence persistence(root.path());
    // A file set aside by an earlier run would otherwise still be there; the folder must exist
    // again before the file is opened.
    QDir(root.path()).removeRecursively();
    QDir().mkdir(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QFile file(persistence.historyFilePath());
    fuzz::check(file.open(QIODevice::WriteOnly) && file.write(fuzz::bytes(data, size)) == qint64(size),
        "writing the history file");
    // Closed here so that buffered bytes are on disk before load() opens the same path.
    file.close();

    // The one-pass decoder answers only as the document decoder would.
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const std::optional<QList<ClipItem>> fast = historydecoder::decodeFast(bytes))
        fuzz::check(historydecoder::decodeDocument(bytes) == fast, "the one-pass decoder reads as the document does");

    const HistoryPersistence::LoadResult result = persistence.load();
    if (result.state != HistoryPersistence::LoadState::loaded) {
        fuzz::check(result.items.isEmpty(), "an unread file gives no clips");
        fuzz::check(result.state == HistoryPersistence::LoadState::setAside, "an unread file is set aside");
        fuzz::check(QFile(result.setAsidePath).size() == qint64(size), "the set-aside file keeps every byte");
        return 0;
    }
    const std::optional<QByteArray> encoded = HistoryPersistence::encode(result.items);
    fuzz::check(encoded.has_value(), "loaded clips encode");
    fuzz::check(persistence.write(*encoded), "writing the loaded clips");
    const HistoryPersistence::LoadResult again = persistence.load();
    fuzz::check(again.state == HistoryPersistence::LoadState::loaded && again.items == result.items,
        "loaded clips read back the same after writing");
    return 0;
}
