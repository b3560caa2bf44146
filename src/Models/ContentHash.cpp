/*
 * Converts between hash text and a compact 32-byte form; text that is not 64 lower-case
 * hexadecimal digits is kept as it is, so toString gives back what the constructor took.
 */
#include "Models/ContentHash.h"

namespace mirvane {

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1; // upper case is not the program's form: kept as text
}

} // namespace

ContentHash::ContentHash(const QString &text)
{
    if (text.size() == 64) {
        bool digest = true;
        for (qsizetype i = 0; i < 32 && digest; ++i) {
            const int high = hexDigit(text.at(2 * i).unicode());
            const int low = hexDigit(text.at(2 * i + 1).unicode());
            digest = high >= 0 && low >= 0;
            // The pair "af" gives 10 << 4 | 15 = 175. After a bad digit the byte is meaningless,
            // and the loop ends.
            m_digest[size_t(i)] = std::uint8_t(high << 4 | low);
        }
        if (digest) {
            m_isDigest = true;
            return;
        }
        // The bytes stay zero unless m_isDigest is set; equality compares them for plain texts
        // too.
        m_digest = {};
    }
    // Leaving m_other unset keeps an empty text equal to a default-built hash.
    if (!text.isEmpty())
        m_other = text;
}

ContentHash ContentHash::fromDigest(const unsigned char (&digest)[32])
{
    ContentHash hash;
    std::copy(std::begin(digest), std::end(digest), hash.m_digest.begin());
    hash.m_isDigest = true;
    return hash;
}

QString ContentHash::toString() const
{
    if (!m_isDigest)
        return m_other.value_or(QString());
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString text(64, Qt::Uninitialized);
    QChar *out = text.data();
    for (const std::uint8_t byte : m_digest) {
        *out++ = QChar(digits[byte >> 4]);
        *out++ = QChar(digits[byte & 0xF]);
    }
    return text;
}

} // namespace mirvane
