/*
 * Turns the history's JSON bytes into clips by two routes. decode() tries a hand-written parser
 * that walks the bytes once with a moving pointer, and falls back to QJsonDocument when that gives
 * up, so giving up is no verdict on the file. In the parser, control goes from records() through
 * record() and key() to value(), which picks a reader for the field. A reader that fails ends the
 * whole pass, because nothing rewinds the pointer and the fallback starts again from the first
 * byte.
 */
#include "Services/History/HistoryDecoder.h"

#include "Support/Uuid.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <charconv>
#include <cstring>

namespace mirvane::historydecoder {

namespace {

// The record's keys; each may appear once.
enum Key : unsigned {
    // A key's value is its index in kKeyNames and its bit number in the masks of record(). The 23
    // keys fit a 32-bit unsigned; more than 32 would need a wider mask.
    kId,
    kKind,
    kCreatedAt,
    kContentHash,
    kText,
    kImageFileName,
    kSourceApp,
    kSourceBundleID,
    kSourceURL,
    kCategory,
    kIsPinned,
    kLinkTitle,
    kLinkImageFileName,
    kLinkStatus,
    kResolvedURL,
    kNote,
    kTags,
    kSecretKind,
    kExpiresAt,
    kRichFileName,
    kShared,
    kEditedAt,
    kFilePaths,
    kKeyCount
};

// Indexed by Key, so both lists have to change together. The order is also the one in which
// appendRecord() writes the fields; key() needs that for speed, not for a correct result.
constexpr const char *kKeyNames[kKeyCount] = {
    "id",        "kind",       "createdAt",  "contentHash",   "text",         "imageFileName",
    "sourceApp", "sourceBundleID", "sourceURL", "category",   "isPinned",     "linkTitle",
    "linkImageFileName", "linkStatus", "resolvedURL", "note", "tags",         "secretKind",
    "expiresAt", "richFileName", "shared",    "editedAt",     "filePaths",
};

// Bits 0, 1, 2, 3 and 10, which is 1 + 2 + 4 + 8 + 1024 = 1039.
constexpr unsigned kRequired = (1u << kId) | (1u << kKind) | (1u << kCreatedAt) | (1u << kContentHash)
    | (1u << kIsPinned);

// Most clips come from a few applications and pages: one copy of each such
// text serves them all.
class SharedTexts {
public:
    // QString shares its buffer between copies. Assigning the known text over an equal one
    // therefore drops the second buffer and leaves the value as it was.
    template <typename Optional>
    void share(Optional &text)
    {
        if (!text)
            return;
        const auto known = m_texts.constFind(*text);
        if (known != m_texts.cend())
            *text = *known;
        else
            m_texts.insert(*text);
    }

private:
    QSet<QString> m_texts;
};

// One pass over the bytes. Every method returns false to give up: on
// anything but the plain JSON this program writes, the document decoder
// decides.
class Parser {
public:
    // Holds bare pointers into the array, which has to stay alive and unchanged while the parser
    // runs.
    explicit Parser(const QByteArray &bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    std::optional<QList<ClipItem>> records()
    {
        QList<ClipItem> items;
        // Every record begins so (inside a string the quote is escaped): the
        // list is allocated once, at its size and room for the clips the
        // program adds next, so the first new copy does not move the whole
        // list (the room is address space only until it is used).
        const qsizetype count = QByteArrayView(m_p, m_end - m_p).count("{\"id\":");
        // For 800 records this reserves 800 + 100 + 16 = 916 places. The count is a hint and may
        // be wrong: a nested object that starts with an id adds to it, and a blank after the brace
        // hides a record. The list still grows as needed.
        items.reserve(count + count / 8 + 16);
        skipSpace();
        const bool read = take('[') && separated(']', [&] {
            ClipItem item;
            if (!record(item))
                return false;
            items.append(std::move(item));
            return true;
        });
        if (!read)
            return std::nullopt;
        skipSpace();
        // Anything but white space after the closing bracket is not one JSON array, so the records
        // read up to here are dropped.
        if (m_p != m_end)
            return std::nullopt;
        return items;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    // Comma-separated elements up to `close`, each read by `element`.
    template <typename Element>
    bool separated(char close, Element &&element)
    {
        skipSpace();
        // The close is accepted here for an empty list and below after an element, but not after a
        // comma. In "[a,]" the loop asks for another element, and the element readers refuse the
        // bracket.
        if (take(close))
            return true;
        for (;;) {
            if (!element())
                return false;
            skipSpace();
            if (take(close))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
    }
    // Moves on only when the character matches, so callers can test for one character and then for
    // another at the same place.
    bool take(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        // The length is tested first to keep memcmp inside the bytes. What follows the word is not
        // looked at: in "truex" the x is refused by separated(), which wants a comma or the close.
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // A key: plain ASCII without escapes, one of the record's.
    bool key(Key &out)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        while (m_p < m_end && *m_p != '"' && *m_p != '\\')
            ++m_p;
        // A backslash stopped the scan: the key may be a known one in another spelling, which is
        // left to the document decoder.
        if (m_p == m_end || *m_p != '"')
            return false;
        const size_t length = size_t(m_p - start);
        ++m_p;
        // Records are written in the order of the keys: the one after the
        // last is the likely one.
        for (unsigned i = 0; i < kKeyCount; ++i) {
            // The search starts at the expected key and wraps around, so skipped optional fields
            // cost a few comparisons. After kind (1) it starts at createdAt (2); after filePaths
            // (22) it starts at (22 + 1) % 23 = 0, the id of the next record.
            const unsigned k = (m_next + i) % kKeyCount;
            if (std::strlen(kKeyNames[k]) == length && std::memcmp(kKeyNames[k], start, length) == 0) {
                out = Key(k);
                m_next = (k + 1) % kKeyCount;
                return true;
            }
        }
        return false;
    }

    // A string: its bytes unescaped into UTF-8, checked, then converted once.
    bool string(QString &out)
    {
        QByteArrayView bytes;
        if (!utf8(bytes))
            return false;
        out = QString::fromUtf8(bytes);
        trimSlack(out);
        return true;
    }

    // A clip's text: a long one stays in UTF-8.
    bool text(ClipText &out)
    {
        QByteArrayView bytes;
        if (!utf8(bytes))
            return false;
        // The view is copied here because it may point into m_buffer, which the next string with
        // an escape overwrites.
        out = ClipText::fromValidUtf8(bytes.toByteArray());
        return true;
    }

    // The application or page a clip came from: one copy of each such text
    // serves every clip that names it.
    template <typename Optional>
    bool sharedString(Optional &out)
    {
        if (!optionalString(out))
            return false;
        m_shared.share(out);
        return true;
    }

    // A string's bytes, unescaped and checked to be UTF-8: a view into the
    // document, or into m_buffer until the next string.
    bool utf8(QByteArrayView &out)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        // A string without escapes ends at its quote and is handed out as a view, with no copy.
        // The cast matters for letters beyond ASCII: where char is signed their bytes are negative
        // and would pass for control characters.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
            ++m_p;
        if (m_p < m_end && *m_p == '"') {
            const QByteArrayView plain(start, m_p - start);
            ++m_p;
            if (!plain.isValidUtf8())
                return false;
            out = plain;
            return true;
        }
        // The plain bytes already passed are kept. m_p stands at the backslash, control byte or
        // end that stopped the scan, and the loop below deals with each of these.
        m_buffer.clear();
        m_buffer.append(start, m_p - start);
        for (;;) {
            if (m_p == m_end)
                return false;
            const char c = *m_p++;
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                // The byte just taken belongs to the run, hence the step back. Copying whole runs
                // saves an append per byte.
                const char *run = m_p - 1;
                while (m_p < m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20)
                    ++m_p;
                m_buffer.append(run, m_p - run);
                continue;
            }
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"': m_buffer.append('"'); break;
            case '\\': m_buffer.append('\\'); break;
            case '/': m_buffer.append('/'); break;
            case 'b': m_buffer.append('\b'); break;
            case 'f': m_buffer.append('\f'); break;
            case 'n': m_buffer.append('\n'); break;
            case 'r': m_buffer.append('\r'); break;
            case 't': m_buffer.append('\t'); break;
            case 'u': {
                unsigned code = 0;
                // from_chars stops at the first character that is no hex digit and still reports
                // success. Comparing the end pointer is what demands four digits: "00g1" stops
                // after two and is refused.
                if (m_end - m_p < 4 || std::from_chars(m_p, m_p + 4, code, 16).ptr != m_p + 4)
                    return false;
                m_p += 4;
                if (code >= 0xD800 && code <= 0xDFFF)
                    return false; // pairs and lone halves: the document decoder's rules
                // UTF-8 by hand: 00e9 becomes the bytes C3 A9, and 20ac becomes E2 82 AC. Four
                // digits end at FFFF, so a form of four bytes is not needed.
                if (code < 0x80) {
                    m_buffer.append(char(code));
                } else if (code < 0x800) {
                    m_buffer.append(char(0xC0 | (code >> 6)));
                    m_buffer.append(char(0x80 | (code & 0x3F)));
                } else {
                    m_buffer.append(char(0xE0 | (code >> 12)));
                    m_buffer.append(char(0x80 | ((code >> 6) & 0x3F)));
                    m_buffer.append(char(0x80 | (code & 0x3F)));
                }
                break;
            }
            default:
                return false;
            }
        }
        // Raw bytes were copied into the buffer unchecked, so the finished string is tested once
        // as a whole.
        if (!QByteArrayView(m_buffer).isValidUtf8())
            return false;
        out = QByteArrayView(m_buffer);
        return true;
    }

    // The conversion sizes a string for the worst case, a character per
    // byte: letters beyond ASCII leave room that would stay for as long as
    // the history is open.
    static void trimSlack(QString &text)
    {
        // Squeezing allocates again, so a little room is left alone. A hundred Cyrillic letters
        // are 200 bytes and leave about 100 unused characters, which is worth the copy.
        if (text.capacity() - text.size() > 32)
            text.squeeze();
    }

    bool contentHash(ContentHash &out)
    {
        QString value;
        if (!string(value))
            return false;
        out = ContentHash(value);
        return true;
    }

    // A null fails at the opening quote and sends the whole file to the document decoder. The
    // field is assigned only after the string was read in full.
    template <typename Optional>
    bool optionalString(Optional &out)
    {
        QString value;
        if (!string(value))
            return false;
        out = std::move(value);
        return true;
    }

    template <typename Optional>
    bool strings(Optional &out)
    {
        if (!take('['))
            return false;
        QStringList list;
        // An empty array assigns an empty list and does not leave the field as it was, so the two
        // cases stay apart.
        const bool read = separated(']', [&] {
            QString value;
            if (!string(value))
                return false;
            list.append(std::move(value));
            return true;
        });
        if (!read)
            return false;
        out = std::move(list);
        return true;
    }

    // A number as JSON writes it, not negative (a minus zero reads back
    // differently through the document).
    bool number(double &out)
    {
        const char *start = m_p;
        // JSON allows no digit after a leading zero. In "012" the number ends after the 0, and the
        // 1 is then refused by separated(). A minus sign fails the digit test below.
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
        } else {
            if (m_p == m_end || *m_p < '1' || *m_p > '9')
                return false;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            const char *digits = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            // from_chars would accept "1." as 1, but JSON wants a digit after the point.
            if (m_p == digits)
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char *digits = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == digits)
                return false;
        }
        // from_chars ignores the locale, so the point is read alike everywhere. A value beyond
        // double, such as 1e999, comes back as an error and is refused.
        const auto [end, error] = std::from_chars(start, m_p, out);
        return error == std::errc() && end == m_p;
    }

    bool boolean(bool &out)
    {
        if (literal("true"))
            out = true;
        else if (literal("false"))
            out = false;
        else
            return false;
        return true;
    }

    template <typename Enum>
    bool enumeration(std::optional<Enum> (*fromRaw)(const QString &), Enum &out)
    {
        QString raw;
        if (!string(raw))
            return false;
        const std::optional<Enum> value = fromRaw(raw);
        // An unknown name gives up instead of choosing a default, so ClipItem::fromJson() decides
        // what becomes of it.
        if (!value)
            return false;
        out = *value;
        return true;
    }
    template <typename Enum>
    bool optionalEnumeration(std::optional<Enum> (*fromRaw)(const QString &), std::optional<Enum> &out)
    {
        Enum value{};
        if (!enumeration(fromRaw, value))
            return false;
        out = value;
        return true;
    }
    template <typename Optional>
    bool optionalNumber(Optional &out)
    {
        double value = 0;
        if (!number(value))
            return false;
        out = value;
        return true;
    }

    // The nested team share, rare: its bytes go through the document decoder.
    template <typename Optional>
    bool shared(Optional &out)
    {
        if (m_p == m_end || *m_p != '{')
            return false;
        const char *start = m_p;
        // Finds the end of the object by counting brackets outside strings. Inside a string a
        // backslash skips the next byte, so an escaped quote does not end it. The kinds of bracket
        // are not matched here; QJsonDocument refuses a mixture such as "{]".
        int depth = 0;
        bool inString = false;
        for (; m_p < m_end; ++m_p) {
            const char c = *m_p;
            if (inString) {
                if (c == '\\')
                    ++m_p;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    ++m_p;
                    break;
                }
            }
        }
        // The bytes ran out before the outer brace was closed.
        if (depth != 0)
            return false;
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(start, m_p - start), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        std::optional<SharedInfo> info = SharedInfo::fromJson(document.object());
        if (!info)
            return false;
        out = std::move(*info);
        return true;
    }

    // A key added to the enumeration needs a case here. Without one it reaches the last return,
    // and files that hold it are decoded by the slower route.
    bool value(Key k, ClipItem &c)
    {
        switch (k) {
        case kId: {
            QString text;
            if (!string(text))
                return false;
            const std::optional<QUuid> id = uuid::fromText(text);
            if (!id)
                return false;
            c.id = *id;
            return true;
        }
        case kKind: return enumeration(&clipkind::fromRawValue, c.kind);
        case kCreatedAt: return number(c.createdAt);
        case kContentHash: return contentHash(c.contentHash);
        case kText: return text(c.text);
        case kImageFileName: return optionalString(c.imageFileName);
        case kSourceApp: return sharedString(c.sourceApp);
        case kSourceBundleID: return sharedString(c.sourceBundleID);
        case kSourceURL: return sharedString(c.sourceURL);
        case kCategory: return optionalEnumeration(&clipcategory::fromRawValue, c.category);
        case kIsPinned: return boolean(c.isPinned);
        case kLinkTitle: return optionalString(c.linkTitle);
        case kLinkImageFileName: return optionalString(c.linkImageFileName);
        case kLinkStatus: return optionalEnumeration(&linkstatus::fromRawValue, c.linkStatus);
        case kResolvedURL: return optionalString(c.resolvedURL);
        case kNote: return optionalString(c.note);
        case kTags: return strings(c.tags);
        case kSecretKind: return optionalEnumeration(&secretkind::fromRawValue, c.secretKind);
        case kExpiresAt: return optionalNumber(c.expiresAt);
        case kRichFileName: return optionalString(c.richFileName);
        case kShared: return shared(c.shared);
        case kEditedAt: return optionalNumber(c.editedAt);
        case kFilePaths: return strings(c.filePaths);
        case kKeyCount: break;
        }
        return false;
    }

    bool record(ClipItem &c)
    {
        if (!take('{'))
            return false;
        unsigned seen = 0;
        const bool read = separated('}', [&] {
            Key k{};
            // Which of two values for one key counts is not decided here; the repeat is refused
            // and QJsonDocument applies its own rule.
            if (!key(k) || (seen & (1u << k)))
                return false;
            seen |= 1u << k;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            return value(k, c);
        });
        if (!read)
            return false;
        // Optional keys set further bits, so the mask has to be contained, not equal. A record
        // with only id and kind has seen = 3, and 3 & 1039 is 3, not 1039.
        return (seen & kRequired) == kRequired;
    }

    // The next byte to read. A reader that fails partway leaves it where it stopped.
    const char *m_p;
    const char *m_end;
    unsigned m_next = 0;
    // The unescaped bytes of the string being read.
    QByteArray m_buffer;
    // Lives as long as the parser, so texts are shared across the records of one decoding, not
    // between two.
    SharedTexts m_shared;
};

} // namespace

std::optional<QList<ClipItem>> decodeFast(const QByteArray &bytes)
{
    return Parser(bytes).records();
}

std::optional<QList<ClipItem>> decodeDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<ClipItem> items;
    items.reserve(array.size());
    SharedTexts shared;
    for (const QJsonValue &element : array) {
        // One bad record refuses the whole array. The history's load() then sets the file aside
        // and does not carry on with a shorter list.
        std::optional<ClipItem> item = ClipItem::fromJson(element);
        if (!item)
            return std::nullopt;
        shared.share(item->sourceApp);
        shared.share(item->sourceBundleID);
        shared.share(item->sourceURL);
        items.append(std::move(*item));
    }
    return items;
}

std::optional<QList<ClipItem>> decode(const QByteArray &bytes)
{
    // The optional is tested, not the list: an empty history "[]" is a result and is not decoded a
    // second time.
    if (std::optional<QList<ClipItem>> items = decodeFast(bytes))
        return items;
    return decodeDocument(bytes);
}

} // namespace mirvane::historydecoder
