#include "Platform/X11/X11Clipboard.h"

#include "Platform/X11/XcbConnection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>

namespace mirvane::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Targets that describe the selection rather than hold its content.
bool isMetaTarget(const QString &name)
{
    static const QStringList meta{QStringLiteral("TARGETS"),   QStringLiteral("MULTIPLE"),
                                  QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                  QStringLiteral("DELETE"),    QStringLiteral("INSERT_SELECTION"),
                                  QStringLiteral("INSERT_PROPERTY"), QStringLiteral("LENGTH")};
    return name.isEmpty() || meta.contains(name);
}

// One read job's view of the selection. Conversions follow ICCCM: ask the
// owner to convert into a property of our window, wait for SelectionNotify,
// take the property (or its INCR chunks). Once the owner fails to answer in
// time, it is taken as hung and the rest of the job reads nothing.
//
// The whole job has a deadline of its own, and it ends as soon as the
// selection passes to another owner: an owner that trickles its content one
// small chunk at a time would otherwise hold the reader, and every later
// copy, for as long as it liked.
class SelectionReader final : public ClipboardReader {
public:
    SelectionReader(XcbConnection &conn, xcb_window_t window, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds budget, qsizetype maxBytes)
        : m_conn(conn), m_window(window), m_timeout(timeout), m_deadline(Clock::now() + budget), m_maxBytes(maxBytes),
          m_selection(conn.atom(QStringLiteral("CLIPBOARD"))),
          m_property(conn.atom(QStringLiteral("MIRVANE_SELECTION"))),
          m_incr(conn.atom(QStringLiteral("INCR")))
    {
        m_owner = currentOwner();
    }

    QStringList types() override
    {
        if (m_types)
            return *m_types;
        m_types = QStringList();
        const auto bytes = convert(m_conn.atom(QStringLiteral("TARGETS")));
        if (!bytes)
            return *m_types;
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(bytes->constData());
        const qsizetype count = bytes->size() / qsizetype(sizeof(xcb_atom_t));
        for (qsizetype i = 0; i < count; ++i) {
            const QString name = m_conn.atomName(atoms[i]);
            if (!isMetaTarget(name) && !m_types->contains(name))
                m_types->append(name);
        }
        return *m_types;
    }

    std::optional<QByteArray> data(const QString &type) override
    {
        if (!types().contains(type))
            return std::nullopt;
        return convert(m_conn.atom(type));
    }

private:
    bool isOurs(const xcb_generic_event_t *e, quint8 type) const { return (e->response_type & 0x7f) == type; }

    xcb_window_t currentOwner()
    {
        auto owner = reply(xcb_get_selection_owner_reply(
            m_conn.get(), xcb_get_selection_owner(m_conn.get(), m_selection), nullptr));
        return owner ? owner->owner : XCB_WINDOW_NONE;
    }

    // The next wait ends at the answer time-out or the job's deadline.
    Clock::time_point waitUntil() const { return std::min(Clock::now() + m_timeout, m_deadline); }

    // False, for the rest of the job, once the deadline passed or the
    // selection has another owner than when the job began.
    bool mayGoOn()
    {
        if (!m_hung && (Clock::now() >= m_deadline || currentOwner() != m_owner))
            m_hung = true;
        return !m_hung;
    }

    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        if (target == XCB_ATOM_NONE || !mayGoOn())
            return std::nullopt;
        xcb_delete_property(m_conn.get(), m_window, m_property);
        xcb_convert_selection(m_conn.get(), m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
        auto notice = m_conn.waitForEvent(waitUntil(), [&](const xcb_generic_event_t *e) {
            if (!isOurs(e, XCB_SELECTION_NOTIFY))
                return false;
            const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            // A late answer to an earlier, abandoned request is not ours.
            return n->requestor == m_window && n->target == target;
        });
        if (!notice) {
            m_hung = true;
            return std::nullopt;
        }
        const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(notice->get());
        if (n->property == XCB_ATOM_NONE)
            return std::nullopt; // the owner refused this target
        auto value = m_conn.property(m_window, m_property, true, m_maxBytes);
        if (!value)
            return std::nullopt;
        if (value->type != m_incr)
            return value->bytes;
        // The INCR value is the owner's lower bound of the size: one that
        // passes the cap is not taken at all.
        quint32 announced = 0;
        if (value->format == 32 && value->bytes.size() >= 4)
            std::memcpy(&announced, value->bytes.constData(), 4);
        if (qint64(announced) > m_maxBytes)
            return std::nullopt;
        return receiveIncrementally();
    }

    // INCR: the owner sends chunks, each announced by a new value of the
    // property; a chunk of length zero ends the transfer.
    std::optional<QByteArray> receiveIncrementally()
    {
        QByteArray all;
        for (;;) {
            if (!mayGoOn())
                return std::nullopt;
            auto event = m_conn.waitForEvent(waitUntil(), [&](const xcb_generic_event_t *e) {
                if (!isOurs(e, XCB_PROPERTY_NOTIFY))
                    return false;
                const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return p->window == m_window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event) {
                m_hung = true;
                return std::nullopt;
            }
            // A chunk that would take the content past the cap ends the
            // transfer before it is appended (or even read whole).
            auto chunk = m_conn.property(m_window, m_property, true, m_maxBytes - all.size());
            if (!chunk) {
                if (m_conn.lastPropertyTooLarge())
                    return std::nullopt;
                continue;
            }
            if (chunk->bytes.isEmpty())
                return all;
            all.append(chunk->bytes);
        }
    }

    XcbConnection &m_conn;
    xcb_window_t m_window;
    std::chrono::milliseconds m_timeout;
    Clock::time_point m_deadline;
    qsizetype m_maxBytes;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
    xcb_atom_t m_selection;
    xcb_atom_t m_property;
    xcb_atom_t m_incr;
    bool m_hung = false;
    std::optional<QStringList> m_types;
};

// Qt reports other programs' copies through QClipboard::changed only when the
// X server has the XFixes extension, which tells it of every new owner.
bool serverAnnouncesOwners()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(x11->connection(), &xcb_xfixes_id);
    return data && data->present;
}

// Reader with no X server: every read gives nothing.
class NoReader final : public ClipboardReader {
public:
    QStringList types() override { return {}; }
    std::optional<QByteArray> data(const QString &) override { return std::nullopt; }
};

} // namespace

// Used only by the reader's jobs, one at a time; opens its connection with
// the first.
class SelectionWorker {
public:
    SelectionWorker(std::chrono::milliseconds timeout, std::chrono::milliseconds budget, qsizetype maxBytes)
        : m_timeout(timeout), m_budget(budget), m_maxBytes(maxBytes)
    {
    }

    ~SelectionWorker()
    {
        if (m_conn && m_window)
            xcb_destroy_window(m_conn->get(), m_window);
    }

    void run(const std::function<void(ClipboardReader &)> &job)
    {
        if (!m_conn)
            connectToServer();
        if (!m_conn) {
            NoReader none;
            job(none);
            return;
        }
        // Drop whatever queued up since the last job (late answers included).
        while (m_conn->pollEvent()) {
        }
        SelectionReader reader(*m_conn, m_window, m_timeout, m_budget, m_maxBytes);
        job(reader);
    }

private:
    void connectToServer()
    {
        m_conn = XcbConnection::open();
        if (!m_conn)
            return;
        m_window = xcb_generate_id(m_conn->get());
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_conn->get(), XCB_COPY_FROM_PARENT, m_window, m_conn->root(), -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_conn->flush();
    }

    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_budget;
    qsizetype m_maxBytes;
    std::unique_ptr<XcbConnection> m_conn;
    xcb_window_t m_window = 0;
};

X11Clipboard::X11Clipboard(std::chrono::milliseconds answerTimeout, std::chrono::milliseconds readBudget,
                           qsizetype maxTransferBytes, QObject *parent)
    : Clipboard(parent), m_clipboard(QGuiApplication::clipboard()), m_announces(serverAnnouncesOwners()),
      m_worker(std::make_shared<SelectionWorker>(answerTimeout, readBudget, maxTransferBytes))
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        ++m_changeCount;
        Q_EMIT changed();
    });
    m_pool.setObjectName(QStringLiteral("Mirvane clipboard reader"));
    m_pool.setMaxThreadCount(1);
    // Copies come seconds or hours apart: no thread waits between them.
    m_pool.setExpiryTimeout(int(idleThreadTimeout.count()));
}

X11Clipboard::~X11Clipboard()
{
    m_pool.waitForDone();
}

bool X11Clipboard::ownsContent() const
{
    return m_clipboard->ownsClipboard();
}

void X11Clipboard::read(std::function<void(ClipboardReader &)> job, std::function<void()> done)
{
    m_pool.start([worker = m_worker, self = QPointer<X11Clipboard>(this), job = std::move(job),
                  done = std::move(done)]() mutable {
        worker->run(job);
        // Queued to the clipboard: dropped when it is gone by then.
        if (self)
            QMetaObject::invokeMethod(self.data(), std::move(done), Qt::QueuedConnection);
    });
}

void X11Clipboard::completeReads(int timeoutMs)
{
    m_pool.waitForDone(timeoutMs);
    // The done of each job that ended was queued to this object.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

qint64 X11Clipboard::write(const ClipboardContent &content)
{
    const qint64 before = m_changeCount;
    if (content.isEmpty()) {
        m_clipboard->clear(QClipboard::Clipboard);
    } else {
        auto *data = new QMimeData;
        if (content.text) {
            data->setText(*content.text);
            data->setData(mime::plainText, content.text->toUtf8());
        }
        if (!content.fileURLs.isEmpty()) {
            data->setUrls(content.fileURLs);
            QByteArray copied("copy");
            for (const QUrl &url : content.fileURLs)
                copied += '\n' + url.toEncoded();
            data->setData(mime::gnomeCopiedFiles, copied);
        }
        for (const auto &[type, bytes] : content.formats)
            data->setData(type, bytes);
        m_clipboard->setMimeData(data, QClipboard::Clipboard);
    }
    // Qt announces the program's own write at once; should a version not,
    // count it here so the write still has a count of its own.
    if (m_changeCount == before) {
        ++m_changeCount;
        Q_EMIT changed();
    }
    return m_changeCount;
}

} // namespace mirvane::x11
