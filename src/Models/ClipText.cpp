#include "Models/ClipText.h"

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
