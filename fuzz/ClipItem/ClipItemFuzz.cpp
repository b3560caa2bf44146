// One clip record of the history file: ClipItem::fromJson over any JSON, and
// a record that reads must read back the same after being written.
#include "FuzzSupport.h"

#include "Models/ClipItem.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    QJsonArray values;
    if (document.isArray())
        values = document.array();
    else if (document.isObject())
        values.append(document.object());
    for (const QJsonValue &value : values) {
        const std::optional<ClipItem> item = ClipItem::fromJson(value);
        if (!item)
            continue;
        (void)item->effectiveCategory();
        (void)item->linkKind();
        (void)item->linkDomain();
        (void)item->sourceDomain();
        (void)item->fileURLs();
        (void)item->tagList();
        const std::optional<ClipItem> again = ClipItem::fromJson(item->toJson());
        fuzz::check(again && *again == *item, "a clip record reads back the same after writing");
    }
    return 0;
}
