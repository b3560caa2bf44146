#pragma once

#include "Support/RareOptional.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstdint>

namespace mirvane {

// A clip's content hash. The program's own (SHA-256 as 64 lower-case
// hexadecimal digits) is held as its 32 bytes; any other text a history file
// holds in its place is kept as it was, so the file reads back unchanged.
// Compares and converts as the text it stands for.
class ContentHash {
public:
    ContentHash() = default;
    ContentHash(const QString &text); // NOLINT: a hash is its text
    ContentHash(const char *text) : ContentHash(QString::fromLatin1(text)) {} // NOLINT
    // The program's own form of these 32 bytes.
    static ContentHash fromDigest(const unsigned char (&digest)[32]);

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT
    bool isEmpty() const { return !m_isDigest && (!m_other || m_other->isEmpty()); }

    friend bool operator==(const ContentHash &a, const ContentHash &b)
    {
        return a.m_isDigest == b.m_isDigest && a.m_digest == b.m_digest && a.m_other == b.m_other;
    }
    friend bool operator==(const ContentHash &a, const QString &b) { return a == ContentHash(b); }
    friend size_t qHash(const ContentHash &hash, size_t seed = 0)
    {
        if (!hash.m_isDigest)
            return ::qHash(hash.m_other.value_or(QString()), seed);
        size_t value = 0;
        for (size_t i = 0; i < sizeof value; ++i)
            value = (value << 8) | hash.m_digest[i];
        return value ^ seed;
    }

private:
    std::array<std::uint8_t, 32> m_digest{};
    bool m_isDigest = false;
    // The text, when it is not a digest in the program's form.
    RareOptional<QString> m_other;
};

} // namespace mirvane
