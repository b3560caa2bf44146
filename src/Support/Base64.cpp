/*
 * Converts bytes to and from Base64 text; both decoders end in the byte version, which checks the
 * form before decoding and returns nullopt for a refusal.
 */
#include "Support/Base64.h"

#include <QString>

namespace mirvane::base64 {

namespace {

bool isAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QByteArray encode(QByteArrayView bytes)
{
    return bytes.toByteArray().toBase64();
}

QString encodeText(QByteArrayView bytes)
{
    return QString::fromLatin1(encode(bytes));
}

std::optional<QByteArray> decodeStrict(QByteArrayView text)
{
    // Qt's decoder tolerates missing padding and stray characters, so the
    // form is checked here first and Qt only does the arithmetic.
    const qsizetype size = text.size();
    // Empty text passes and decodes to an empty array, which callers can tell from nullopt.
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=')
        padding = (size > 1 && text[size - 2] == '=') ? 2 : 1;
    // "QQ==" has padding 2, so only "QQ" is checked; in "Q=Q=" the inner "=" is refused here.
    for (qsizetype i = 0; i < size - padding; ++i) {
        if (!isAlphabet(text[i]))
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QByteArray> decodeStrict(QStringView text)
{
    // Must precede toLatin1(), whose result is undefined for characters outside Latin-1.
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return decodeStrict(QByteArrayView(text.toLatin1()));
}

} // namespace mirvane::base64
