#include "FakeClipboard.h"

namespace mirvane::fakes {

class FakeReader final : public ClipboardReader {
public:
    explicit FakeReader(FakeClipboard &board) : m_board(board) {}
    QStringList types() override
    {
        ++m_board.m_readCount;
        return m_board.m_hung ? QStringList() : m_board.m_types;
    }
    std::optional<QByteArray> data(const QString &type) override
    {
        ++m_board.m_readCount;
        if (m_board.m_hung)
            return std::nullopt;
        return m_board.data(type);
    }

private:
    FakeClipboard &m_board;
};

std::optional<QByteArray> FakeClipboard::data(const QString &type) const
{
    const auto it = m_data.constFind(type);
    if (it == m_data.constEnd())
        return std::nullopt;
    return *it;
}

void FakeClipboard::read(std::function<void(ClipboardReader &)> job, std::function<void()> done)
{
    if (m_defer) {
        m_pending.emplace_back(std::move(job), std::move(done));
        return;
    }
    FakeReader reader(*this);
    job(reader);
    done();
}

void FakeClipboard::finishReads()
{
    while (!m_pending.empty()) {
        auto [job, done] = std::move(m_pending.front());
        m_pending.pop_front();
        FakeReader reader(*this);
        job(reader);
        done();
    }
}

void FakeClipboard::setFormats(const QList<std::pair<QString, QByteArray>> &formats)
{
    m_types.clear();
    m_data.clear();
    for (const auto &[type, bytes] : formats) {
        if (!m_types.contains(type))
            m_types.append(type);
        m_data.insert(type, bytes);
    }
}

qint64 FakeClipboard::write(const ClipboardContent &content)
{
    QList<std::pair<QString, QByteArray>> formats;
    if (content.text) {
        formats.append({mime::plainText, content.text->toUtf8()});
        formats.append({QStringLiteral("UTF8_STRING"), content.text->toUtf8()});
    }
    if (!content.fileURLs.isEmpty()) {
        QByteArray list;
        for (const QUrl &url : content.fileURLs)
            list += url.toEncoded() + "\r\n";
        formats.append({mime::uriList, list});
    }
    formats.append(content.formats);
    setFormats(formats);
    m_lastWrite = content;
    m_owned = true;
    ++m_writeCount;
    ++m_count;
    Q_EMIT changed();
    return m_count;
}

void FakeClipboard::copyFromOtherApp(const QList<std::pair<QString, QByteArray>> &formats)
{
    setFormats(formats);
    m_owned = false;
    ++m_count;
    Q_EMIT changed();
}

void FakeClipboard::copyTextFromOtherApp(const QString &text)
{
    copyFromOtherApp({{QStringLiteral("UTF8_STRING"), text.toUtf8()}, {QStringLiteral("text/plain"), text.toUtf8()}});
}

} // namespace mirvane::fakes
