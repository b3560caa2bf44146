/*
 * Turns clips and their share markers into JSON and back, and works out what a clip does not
 * store: its category when none is set, its link, domains and file URLs. Enumerations are saved as
 * strings from the small tables at the top, which both directions use. toJson() and fromJson()
 * must agree on each key and on whether it may be absent. The link members build on one another:
 * linkKind() and linkDomain() start from linkURL(), which first asks effectiveCategory(). Nothing
 * derived is cached, so a change to a field shows at the next read.
 */
#include "Models/ClipItem.h"

#include "Models/ContentClassifier.h"
#include "Models/LinkTools.h"
#include "Support/EnumTable.h"
#include "Support/JsonReader.h"
#include "Support/Uuid.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringView>

namespace mirvane {

using namespace jsonreader;

// ---- enumerations ----

namespace linkstatus {

namespace {
// Each enumeration has its own Row and kRows inside its own namespace, so the same names do not
// clash.
struct Row {
    LinkStatus value;
    const char16_t *raw;
};

constexpr Row kRows[] = {
    {LinkStatus::pending, u"pending"},
    {LinkStatus::ready, u"ready"},
    {LinkStatus::failed, u"failed"},
};
} // namespace

QString rawValue(LinkStatus s)
{
    return QString::fromUtf16(enumtable::row(kRows, s).raw);
}

std::optional<LinkStatus> fromRawValue(const QString &value)
{
    return enumtable::fromRaw(kRows, value);
}

} // namespace linkstatus

namespace secretkind {

namespace {
struct Row {
    SecretKind value;
    const char16_t *raw;
    const char16_t *title;
};

// Only the raw string is saved with a clip: "apiKey" has to stay as it is for saved clips to be
// read, while "API key" is only a title.
constexpr Row kRows[] = {
    {SecretKind::apiKey, u"apiKey", u"API key"},
    {SecretKind::token, u"token", u"Token"},
    {SecretKind::privateKey, u"privateKey", u"Private key"},
    {SecretKind::cardNumber, u"cardNumber", u"Card number"},
    {SecretKind::oneTimeCode, u"oneTimeCode", u"One-time code"},
};
} // namespace

const QList<SecretKind> &allCases()
{
    static const QList<SecretKind> cases = enumtable::allCases(kRows);
    return cases;
}

QString rawValue(SecretKind k)
{
    return QString::fromUtf16(enumtable::row(kRows, k).raw);
}

std::optional<SecretKind> fromRawValue(const QString &value)
{
    return enumtable::fromRaw(kRows, value);
}

QString title(SecretKind k)
{
    return QString::fromUtf16(enumtable::row(kRows, k).title);
}

} // namespace secretkind

namespace clipkind {

namespace {
struct Row {
    ClipItem::Kind value;
    const char16_t *raw;
};

constexpr Row kRows[] = {
    {ClipItem::Kind::text, u"text"},
    {ClipItem::Kind::image, u"image"},
    {ClipItem::Kind::file, u"file"},
};
} // namespace

QString rawValue(ClipItem::Kind k)
{
    return QString::fromUtf16(enumtable::row(kRows, k).raw);
}

// ClipItem::fromJson() hands this function to decodeEnum by address, as it does the other
// fromRawValue functions, so they share one signature.
std::optional<ClipItem::Kind> fromRawValue(const QString &value)
{
    return enumtable::fromRaw(kRows, value);
}

} // namespace clipkind

// ---- writing ----

namespace {

// Leaves the key out when there is no value instead of writing null. The test is for presence, not
// content: an empty note is still written as "" and comes back as an empty note, not as a missing
// one.
void put(QJsonObject &o, const QString &key, const std::optional<QString> &value)
{
    if (value)
        o.insert(key, *value);
}

void put(QJsonObject &o, const QString &key, const std::optional<QStringList> &value)
{
    if (value)
        o.insert(key, QJsonArray::fromStringList(*value));
}

// A time of 0 counts as set and is written; only an absent one is left out.
void putTime(QJsonObject &o, const QString &key, const std::optional<Timestamp> &value)
{
    if (value)
        o.insert(key, *value);
}

} // namespace

// ---- SharedInfo ----

QJsonObject SharedInfo::toJson() const
{
    QJsonArray roles;
    for (qint64 id : roleIDs)
        roles.append(id);
    QJsonObject object{
        {QStringLiteral("clipID"), clipID},
        {QStringLiteral("senderName"), senderName},
        {QStringLiteral("roleIDs"), roles},
        {QStringLiteral("isBurn"), isBurn},
        {QStringLiteral("isOutgoing"), isOutgoing},
    };
    if (adopted)
        object.insert(QStringLiteral("adopted"), true);
    return object;
}

std::optional<SharedInfo> SharedInfo::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader r(object);
    SharedInfo info;
    info.clipID = r.required<qint64>(u"clipID", decodeInteger);
    info.senderName = r.required<QString>(u"senderName", decodeString);
    info.roleIDs = r.required<QList<qint64>>(u"roleIDs", decodeIntegers);
    info.isBurn = r.required<bool>(u"isBurn", decodeBool);
    info.isOutgoing = r.required<bool>(u"isOutgoing", decodeBool);
    // toJson() leaves this key out when the flag is false, so a missing key is the usual case and
    // no error.
    info.adopted = r.optional<bool>(u"adopted", decodeBool).value_or(false);
    if (!r.ok())
        return std::nullopt;
    return info;
}

// ---- ClipItem JSON ----

QJsonObject ClipItem::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuid::toText(id));
    o.insert(QStringLiteral("kind"), clipkind::rawValue(kind));
    o.insert(QStringLiteral("createdAt"), createdAt);
    o.insert(QStringLiteral("contentHash"), contentHash.toString());
    // A long text is held in UTF-8 and becomes a QString here, so the JSON has the same form for
    // short and long texts.
    put(o, QStringLiteral("text"), text.toOptional());
    put(o, QStringLiteral("imageFileName"), imageFileName);
    put(o, QStringLiteral("sourceApp"), sourceApp);
    put(o, QStringLiteral("sourceBundleID"), sourceBundleID);
    put(o, QStringLiteral("sourceURL"), sourceURL);
    // Only a category that was set is saved. One that effectiveCategory() works out is not, so
    // such a clip is classified again after loading.
    if (category)
        o.insert(QStringLiteral("category"), clipcategory::rawValue(*category));
    o.insert(QStringLiteral("isPinned"), isPinned);
    put(o, QStringLiteral("linkTitle"), linkTitle);
    put(o, QStringLiteral("linkImageFileName"), linkImageFileName);
    if (linkStatus)
        o.insert(QStringLiteral("linkStatus"), linkstatus::rawValue(*linkStatus));
    put(o, QStringLiteral("resolvedURL"), resolvedURL);
    put(o, QStringLiteral("note"), note);
    put(o, QStringLiteral("tags"), tags);
    if (secretKind)
        o.insert(QStringLiteral("secretKind"), secretkind::rawValue(*secretKind));
    putTime(o, QStringLiteral("expiresAt"), expiresAt);
    put(o, QStringLiteral("richFileName"), richFileName);
    if (shared)
        o.insert(QStringLiteral("shared"), shared->toJson());
    putTime(o, QStringLiteral("editedAt"), editedAt);
    put(o, QStringLiteral("filePaths"), filePaths);
    return o;
}

// The keys toJson() writes every time are required here, and those it writes only when set are
// optional. A new field should be optional too: as a required one it would make each clip saved
// without it fail at r.ok() and be dropped.
std::optional<ClipItem> ClipItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader r(object);
    ClipItem c;
    c.id = r.required<QUuid>(u"id", decodeUuid);
    c.kind = r.required<Kind>(u"kind", decodeEnum(&clipkind::fromRawValue));
    c.createdAt = r.required<Timestamp>(u"createdAt", decodeNumber);
    c.contentHash = r.required<QString>(u"contentHash", decodeString);
    // ClipText picks its form again on this assignment: 2000 ASCII characters are kept as 2000
    // bytes of UTF-8, 20 characters as a QString.
    c.text = r.optional<QString>(u"text", decodeString);
    c.imageFileName = r.optional<QString>(u"imageFileName", decodeString);
    c.sourceApp = r.optional<QString>(u"sourceApp", decodeString);
    c.sourceBundleID = r.optional<QString>(u"sourceBundleID", decodeString);
    c.sourceURL = r.optional<QString>(u"sourceURL", decodeString);
    c.category = r.optional<ClipCategory>(u"category", decodeEnum(&clipcategory::fromRawValue));
    c.isPinned = r.required<bool>(u"isPinned", decodeBool);
    c.linkTitle = r.optional<QString>(u"linkTitle", decodeString);
    c.linkImageFileName = r.optional<QString>(u"linkImageFileName", decodeString);
    c.linkStatus = r.optional<LinkStatus>(u"linkStatus", decodeEnum(&linkstatus::fromRawValue));
    c.resolvedURL = r.optional<QString>(u"resolvedURL", decodeString);
    c.note = r.optional<QString>(u"note", decodeString);
    c.tags = r.optional<QStringList>(u"tags", decodeStrings);
    c.secretKind = r.optional<SecretKind>(u"secretKind", decodeEnum(&secretkind::fromRawValue));
    c.expiresAt = r.optional<Timestamp>(u"expiresAt", decodeNumber);
    c.richFileName = r.optional<QString>(u"richFileName", decodeString);
    c.shared = r.optional<SharedInfo>(u"shared", &SharedInfo::fromJson);
    c.editedAt = r.optional<Timestamp>(u"editedAt", decodeNumber);
    c.filePaths = r.optional<QStringList>(u"filePaths", decodeStrings);
    // Checked once after all the reads, so one bad field gives up the whole clip and no
    // half-filled one gets out.
    if (!r.ok())
        return std::nullopt;
    return c;
}

// ---- derived members ----

ClipCategory ClipItem::effectiveCategory() const
{
    // The order decides. A file clip is a file whatever category is stored, but an image clip
    // gives way to a stored one: with code stored, a file clip yields file and an image clip
    // yields code.
    if (kind == Kind::file)
        return ClipCategory::file;
    if (category)
        return *category;
    if (kind == Kind::image)
        return ClipCategory::image;
    // Only a text clip without a stored category gets here, and it is classified anew on each
    // call. A missing text is classified as an empty string.
    return contentclassifier::classify(text.value_or(QString()), std::nullopt);
}

std::optional<QUrl> ClipItem::linkURL() const
{
    if (effectiveCategory() != ClipCategory::link)
        return std::nullopt;
    // The resolved address comes before the clip's own text. When it does not parse, the text is
    // still tried, so a bad value here does not cost the clip its link.
    if (resolvedURL) {
        if (const std::optional<QUrl> url = linktools::parsedURL(*resolvedURL))
            return url;
    }
    if (text)
        return linktools::webURL(*text);
    return std::nullopt;
}

std::optional<LinkKind> ClipItem::linkKind() const
{
    const std::optional<QUrl> url = linkURL();
    if (!url)
        return std::nullopt;
    return linkkind::classify(*url);
}

std::optional<QString> ClipItem::linkDomain() const
{
    const std::optional<QUrl> url = linkURL();
    // A URL can be valid and still have no host, as with mailto:, and then there is no domain to
    // give.
    if (!url || url->host().isEmpty())
        return std::nullopt;
    return strippingWWW(url->host().toLower());
}

std::optional<QString> ClipItem::sourceDomain() const
{
    if (!sourceURL)
        return std::nullopt;
    // Unlike linkDomain(), nothing here lowers the case, so compare the two results without regard
    // to case.
    const std::optional<QString> host = linktools::hostPreservingCase(*sourceURL);
    if (!host)
        return std::nullopt;
    return strippingWWW(*host);
}

QList<QUrl> ClipItem::fileURLs() const
{
    QList<QUrl> out;
    if (filePaths) {
        // Keeps the order and any duplicates of filePaths, and does not check that the files
        // exist. fromLocalFile() takes a "#" or "?" in a name as part of the path, which parsing
        // the string as a URL would not.
        for (const QString &path : *filePaths)
            out.append(QUrl::fromLocalFile(path));
    }
    return out;
}

QStringList ClipItem::tagList() const
{
    // No tags and an empty tag list look the same to the caller; read the field itself to tell
    // them apart.
    return tags.value_or(QStringList());
}

} // namespace mirvane
