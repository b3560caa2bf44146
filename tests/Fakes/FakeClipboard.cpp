/*
 * Keeps clipboard content in memory and serves reads from copies of it. A write or another
 * application's copy replaces the formats, sets who owns them, raises the change count and then
 * emits changed(). A read runs its job and then done, either inside read() or, when deferred,
 * later in finishReads().
 */
#include "FakeClipboard.h"

namespace mirvane::fakes {

namespace {

class FakeReader final : public ClipboardReader {
public:
    FakeReader(int &reads, bool hung, const QStringList &types, const QHash<QString, QByteArray> &data)
        : m_reads(reads), m_hung(hung), m_types(types), m_data(data)
    {
    }
    QStringList types() override
    {
        // Counted before the hung check, so a read that gets no answer counts too.
        ++m_reads;
        return m_hung ? QStringList() : m_types;
    }
    std::optional<QByteArray> data(const QString &type) override
    {
        ++m_reads;
        if (m_hung || !m_data.contains(type))
            return std::nullopt;
        return m_data.value(type);
    }

private:
    int &m_reads;
    bool m_hung;
    // References into the snapshot given to runJob(), so a job must not keep its reader after it
    // returns.
    const QStringList &m_types;
    const QHash<QString, QByteArray> &m_data;
};

} // namespace

void FakeClipboard::runJob(const Snapshot &snapshot, const std::function<void(ClipboardReader &)> &job)
{
    FakeReader reader(m_readCount, m_hung, snapshot.types, snapshot.data);
    job(reader);
}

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
        // The content is copied now, but m_hung is looked at when the job runs: setHung(true)
        // before finishReads() also empties reads already queued.
        m_pending.push_back({{m_types, m_data}, std::move(job), std::move(done)});
        return;
    }
    runJob({m_types, m_data}, job);
    done();
}

void FakeClipboard::finishReads()
{
    while (!m_pending.empty()) {
        // Taken off the queue first, so a job or done may ask for another read; if that one is
        // deferred, this same loop runs it.
        PendingRead read = std::move(m_pending.front());
        m_pending.pop_front();
        runJob(read.snapshot, read.job);
        read.done();
    }
}

void FakeClipboard::setFormats(const QList<std::pair<QString, QByteArray>> &formats)
{
    m_types.clear();
    m_data.clear();
    for (const auto &[type, bytes] : formats) {
        // A repeated type keeps its first place but takes the last bytes: "a" then "b" under one
        // type is listed once and reads "b".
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
