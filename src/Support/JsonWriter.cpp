#include "Support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>

// Qt's own writer keeps "/" unescaped and formats whole numbers such as
// 700000000.0 as "7e+08"; the history file needs "\/" and plain digits, and
// writing it here also avoids a second pass over several megabytes.
namespace mirvane::jsonwriter {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// For each byte: 0 when it is written as is, else the letter after the
// backslash of its escape ('u' for the \u00XX form).
constexpr std::array<char, 256> makeEscapeTable()
{
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}
constexpr std::array<char, 256> kEscape = makeEscapeTable();

} // namespace

void appendString(QByteArray &out, QStringView s)
{
    // Qt's UTF-8 encoder is vectorised (and replaces a lone surrogate);
    // escaping then works on bytes, where only ASCII needs a look.
    appendUtf8String(out, s.toUtf8());
}

void appendUtf8String(QByteArray &out, QByteArrayView utf8)
{
    // Worst case: six bytes ("\u001f") per byte, plus the quotes.
    const qsizetype start = out.size();
    const qsizetype needed = start + 6 * utf8.size() + 2;
    if (needed > out.capacity())
        out.reserve(std::max(needed, 2 * out.capacity()));
    out.resize(needed);
    char *const begin = out.data() + start;
    char *d = begin;
    *d++ = '"';
    const char *p = utf8.constData();
    const char *const end = p + utf8.size();
    while (p < end) {
        const char *run = p;
        while (p < end && kEscape[static_cast<unsigned char>(*p)] == 0)
            ++p;
        std::memcpy(d, run, size_t(p - run));
        d += p - run;
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        const char escape = kEscape[c];
        *d++ = '\\';
        *d++ = escape;
        if (escape == 'u') {
            *d++ = '0';
            *d++ = '0';
            *d++ = kHex[c >> 4];
            *d++ = kHex[c & 0xF];
        }
    }
    *d++ = '"';
    out.resize(start + (d - begin));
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
