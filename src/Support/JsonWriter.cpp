#include "Support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

// Qt's own writer keeps "/" unescaped and formats whole numbers such as
// 700000000.0 as "7e+08"; the history file needs "\/" and plain digits, and
// writing it here also avoids a second pass over several megabytes.
namespace mirvane::jsonwriter {

namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

void appendString(QByteArray &out, QStringView s)
{
    out.append('"');
    const char16_t *p = s.utf16();
    const char16_t *const end = p + s.size();
    while (p < end) {
        // Runs of ASCII that need no escape go in one append.
        const char16_t *run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\' && *p != u'/')
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = out.size();
            out.resize(at + n);
            char *dst = out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = char(run[i]);
        }
        if (p == end)
            break;
        const char16_t c = *p++;
        switch (c) {
        case u'"': out.append("\\\"", 2); continue;
        case u'\\': out.append("\\\\", 2); continue;
        case u'/': out.append("\\/", 2); continue;
        case u'\b': out.append("\\b", 2); continue;
        case u'\f': out.append("\\f", 2); continue;
        case u'\n': out.append("\\n", 2); continue;
        case u'\r': out.append("\\r", 2); continue;
        case u'\t': out.append("\\t", 2); continue;
        default: break;
        }
        if (c < 0x20) {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, 6);
            continue;
        }
        char32_t cp = c;
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            cp = QChar::surrogateToUcs4(c, *p++);
        else if (QChar::isSurrogate(c))
            cp = 0xFFFD; // a lone half of a pair is not text
        char buf[4];
        qsizetype n = 0;
        if (cp < 0x800) {
            buf[n++] = char(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            buf[n++] = char(0xE0 | (cp >> 12));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        } else {
            buf[n++] = char(0xF0 | (cp >> 18));
            buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        }
        buf[n++] = char(0x80 | (cp & 0x3F));
        out.append(buf, n);
    }
    out.append('"');
}

void appendNumber(QByteArray &out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    if (d == std::trunc(d) && std::fabs(d) < kExactIntegers)
        out.append(QByteArray::number(static_cast<qint64>(d)));
    else
        out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

void appendCompact(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QJsonValue::Double: {
        const qint64 whole = value.toInteger(0);
        if (whole != 0 && double(whole) == value.toDouble()) {
            out.append(QByteArray::number(whole));
            return;
        }
        appendNumber(out, value.toDouble());
        return;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonValue &element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            appendCompact(out, element);
        }
        out.append(']');
        return;
    }
    case QJsonValue::Object: {
        out.append('{');
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, it.key());
            out.append(':');
            appendCompact(out, it.value());
        }
        out.append('}');
        return;
    }
    }
}

QByteArray compact(const QJsonValue &value)
{
    QByteArray out;
    appendCompact(out, value);
    return out;
}

} // namespace mirvane::jsonwriter
