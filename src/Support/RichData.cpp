#include "Support/RichData.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace mirvane::richdata {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct MallocFree {
    void operator()(void *p) const { std::free(p); }
};

} // namespace

qint64 totalSize(const RichData &data)
{
    qint64 total = 0;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        total += it.value().size();
    return total;
}

std::optional<QByteArray> encodeBinaryPlist(const RichData &data)
{
    PlistPtr dict(plist_new_dict());
    if (!dict)
        return std::nullopt;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        // A key with a NUL byte cannot be a C string; the format has no room for it.
        if (key.contains('\0'))
            return std::nullopt;
        plist_t value = plist_new_data(it.value().constData(), static_cast<uint64_t>(it.value().size()));
        if (!value)
            return std::nullopt;
        plist_dict_set_item(dict.get(), key.constData(), value);
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict.get(), &bytes, &length);
    if (!bytes || length == 0) {
        std::free(bytes);
        return std::nullopt;
    }
    QByteArray result(bytes, static_cast<qsizetype>(length));
    std::free(bytes);
    return result;
}

std::optional<RichData> decodePlist(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t raw = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(bytes.constData(), length))
        plist_from_bin(bytes.constData(), length, &raw);
    else
        plist_from_xml(bytes.constData(), length, &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    RichData result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    if (!iter)
        return std::nullopt;
    std::unique_ptr<void, MallocFree> iterGuard(iter);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iter, &key, &value);
        std::unique_ptr<char, MallocFree> keyGuard(key);
        if (!value)
            break;
        if (!key || plist_get_node_type(value) != PLIST_DATA)
            return std::nullopt;
        uint64_t size = 0;
        const char *ptr = plist_get_data_ptr(value, &size);
        if (size > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        result.insert(QString::fromUtf8(key), QByteArray(ptr, static_cast<qsizetype>(size)));
    }
    return result;
}

} // namespace mirvane::richdata
