#include "Support/RichData.h"

#include <QRegularExpression>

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

// libplist aborts (an assertion) when asked for a dictionary key that holds a
// NUL character, and gives no other way to read a key. Such keys come from a
// UTF-16 string with U+0000 in a binary list or a character reference to 0 in
// XML; a list holding one is refused before it is parsed. The binary walk
// reads just the trailer, the offset table and each object's marker and
// length, with every offset checked.
quint64 bigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<uchar>(bytes.at(at + i));
    return value;
}

bool binaryHasNulCharacter(const QByteArray &bytes)
{
    constexpr qsizetype trailerSize = 32;
    const qsizetype size = bytes.size();
    if (size < 8 + trailerSize)
        return false; // too short to parse at all
    const qsizetype trailer = size - trailerSize;
    const int offsetSize = static_cast<uchar>(bytes.at(trailer + 6));
    const quint64 objectCount = bigEndian(bytes, trailer + 8, 8);
    const quint64 tableStart = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || tableStart >= quint64(trailer)
        || objectCount > (quint64(trailer) - tableStart) / quint64(offsetSize))
        return false; // libplist refuses these itself
    for (quint64 i = 0; i < objectCount; ++i) {
        const quint64 offset = bigEndian(bytes, qsizetype(tableStart + i * offsetSize), offsetSize);
        if (offset >= quint64(trailer))
            continue;
        const auto marker = static_cast<uchar>(bytes.at(qsizetype(offset)));
        if ((marker & 0xf0) != 0x60) // UTF-16 string
            continue;
        quint64 units = marker & 0x0f;
        quint64 start = offset + 1;
        if (units == 0x0f) {
            if (start >= quint64(trailer))
                continue;
            const auto intMarker = static_cast<uchar>(bytes.at(qsizetype(start)));
            const int intSize = 1 << (intMarker & 0x0f);
            if ((intMarker & 0xf0) != 0x10 || intSize > 8 || start + 1 + intSize > quint64(trailer))
                continue;
            units = bigEndian(bytes, qsizetype(start + 1), intSize);
            start += 1 + intSize;
        }
        const quint64 end = units > (quint64(trailer) - start) / 2 ? quint64(trailer) : start + units * 2;
        for (quint64 at = start; at + 1 < end; at += 2) {
            if (bytes.at(qsizetype(at)) == 0 && bytes.at(qsizetype(at + 1)) == 0)
                return true;
        }
    }
    return false;
}

bool xmlHasNulCharacter(const QByteArray &bytes)
{
    if (!bytes.contains("&#"))
        return false;
    static const QRegularExpression reference(QStringLiteral("&#(0+|[xX]0+);"));
    return reference.match(QString::fromLatin1(bytes)).hasMatch();
}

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
    if (plist_is_binary(bytes.constData(), length)) {
        if (binaryHasNulCharacter(bytes))
            return std::nullopt;
        plist_from_bin(bytes.constData(), length, &raw);
    } else {
        if (xmlHasNulCharacter(bytes))
            return std::nullopt;
        plist_from_xml(bytes.constData(), length, &raw);
    }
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
