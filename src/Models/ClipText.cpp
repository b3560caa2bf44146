#include "Models/ClipText.h"

#include <algorithm>

namespace mirvane {

ClipText ClipText::fromValidUtf8(QByteArray utf8)
{
    ClipText text;
    if (utf8.size() >= compactFrom) {
        utf8.squeeze();
        text.m_value = std::move(utf8);
    } else {
        QString decoded = QString::fromUtf8(utf8);
        // The conversion sizes for a character per byte.
        if (decoded.capacity() - decoded.size() > 32)
            decoded.squeeze();
        text.m_value = std::move(decoded);
    }
    return text;
}

void ClipText::assign(const QString &text)
{
    // UTF-8 takes at least one byte and at most three for each UTF-16 unit,
    // so most texts are settled by their length alone. A lone surrogate has
    // no UTF-8 form: such a text stays as it is.
    if (text.size() * 3 < compactFrom || !text.isValidUtf16()) {
        m_value = text;
        return;
    }
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() < compactFrom) {
        m_value = text;
        return;
    }
    utf8.squeeze();
    m_value = std::move(utf8);
}

QString ClipText::operator*() const
{
    switch (m_value.index()) {
    case 1:
        return std::get<1>(m_value);
    case 2:
        return QString::fromUtf8(std::get<2>(m_value));
    default:
        return {};
    }
}

QString ClipText::left(qsizetype units) const
{
    const QByteArray *utf8 = compactUtf8();
    if (!utf8)
        return (**this).left(units);
    // A UTF-16 unit takes at most three bytes of UTF-8: the first 3 * units
    // bytes, cut between characters, hold them all.
    qsizetype end = std::min(utf8->size(), 3 * std::max<qsizetype>(units, 0) + 3);
    while (end < utf8->size() && (static_cast<unsigned char>(utf8->at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(QByteArrayView(*utf8).first(end)).left(units);
}

QByteArray ClipText::toUtf8() const
{
    switch (m_value.index()) {
    case 1:
        return std::get<1>(m_value).toUtf8();
    case 2:
        return std::get<2>(m_value);
    default:
        return {};
    }
}

} // namespace mirvane
