/*
 * Exercises the X11 clipboard against other selection owners: xclip, a helper process that can be
 * frozen, and a thread that speaks the X protocol itself. Reads run as jobs off the main thread,
 * and the tests wait for their completion callback on the event loop. The first tests cover change
 * counting, ownership and formats in both directions; the later ones cover owners that hang,
 * trickle, are replaced or send too much. Most share one board, so they compare its change count
 * with an earlier value and wait for ownership to change before reading.
 */
#include "Platform/X11/X11Clipboard.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/TestImages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <poll.h>

using namespace mirvane;
using namespace mirvane::testsupport;
using mirvane::x11::X11Clipboard;

namespace {

// What one read job saw. A type the reader had no data for has no entry in the hash, so looking it
// up gives an empty byte array.
struct ReadResult {
    QStringList types;
    QHash<QString, QByteArray> data;
    std::optional<QString> text;
};

// Runs one read job for the given types and waits for it on the event loop.
ReadResult readNow(Clipboard &board, const QStringList &wanted)
{
    // The first callback fills the result on the reading side, and the second sets the flag once
    // the job has ended, so a finished wait means a complete result.
    auto result = std::make_shared<ReadResult>();
    bool done = false;
    board.read(
        [result, wanted](ClipboardReader &reader) {
            result->types = reader.types();
            for (const QString &type : wanted) {
                if (auto bytes = reader.data(type))
                    result->data.insert(type, *bytes);
            }
            result->text = reader.text();
        },
        [&done] { done = true; });
    if (!QTest::qWaitFor([&done] { return done; }, 20000))
        qWarning("clipboard read did not finish");
    return *result;
}

// A hostile owner on a connection of its own: it answers a request for
// "text/plain" with an incremental transfer announcing `announced` bytes and
// then sends a chunk of `chunkBytes` per interval, for as long as it owns the
// clipboard and the reader takes the chunks.
class TricklingOwner {
public:
    explicit TricklingOwner(std::chrono::milliseconds interval, quint32 announced = 1'000'000, int chunkBytes = 1)
        : m_interval(interval), m_announced(announced), m_chunk(chunkBytes, 'x')
    {
        // The thread starts in the body, when every member is initialised. Started from the
        // initialiser list, run() could touch the atomics declared after the thread before they
        // exist.
        m_thread = std::thread([this] { run(); });
        // Waits until run() has claimed the clipboard or failed to connect, so owns() gives a
        // meaningful answer straight after construction.
        while (!m_ready && !m_failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TricklingOwner()
    {
        // The loop in run() sees the flag after at most one 20 ms poll. The join has to come
        // before the members go, since the thread uses them to its last step.
        m_stop = true;
        m_thread.join();
    }
    // Stays false when the connection failed, and turns false for good once another client takes
    // the selection.
    bool owns() const { return m_ready && !m_lost; }
    // Counts chunks: run() adds one for each chunk, whatever its size. The number equals bytes
    // only with the default chunk of one byte.
    int bytesSent() const { return m_sent; }

private:
    xcb_atom_t atom(const char *name)
    {
        // The 0 lets the server create an atom that does not exist yet. The call waits for the
        // reply, which the caller has to free.
        auto *r = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        std::free(r);
        return a;
    }

    // Tells the requestor that its conversion is finished; XCB_ATOM_NONE as the property means it
    // was refused. The property must be written before this is called, since the reader fetches it
    // on receiving the event. Nothing is flushed here; run() does that at the end of each pass.
    void notify(const xcb_selection_request_event_t *req, xcb_atom_t property)
    {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = req->time;
        n.requestor = req->requestor;
        n.selection = req->selection;
        n.target = req->target;
        n.property = property;
        xcb_send_event(m_conn, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&n));
    }

    void run()
    {
        // The connection is opened, used and closed on this thread alone, so it needs no lock.
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) {
            m_failed = true;
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        const xcb_window_t window = xcb_generate_id(m_conn);
        // A selection needs a window as its owner. This one is input-only and never mapped, so
        // nothing appears on screen.
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), incr = atom("INCR"),
                         text = atom("text/plain");
        xcb_set_selection_owner(m_conn, window, clipboard, XCB_CURRENT_TIME);
        // The claim has to leave the output buffer before m_ready lets the constructor return.
        xcb_flush(m_conn);
        m_ready = true;

        // The transfer under way: where its chunks go, whether the reader has asked for the next
        // one, and the earliest time to send it. A new request for the text replaces the target.
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        bool maysend = false;
        auto nextAt = std::chrono::steady_clock::now();
        pollfd pfd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        // The 20 ms poll limit keeps the loop turning without events, so a stop request is noticed
        // and a chunk goes out soon after its time has come.
        while (!m_stop && !m_lost) {
            ::poll(&pfd, 1, 20);
            // Drains the queue even when the poll timed out, because xcb may already hold events
            // it read from the socket earlier.
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
                // The top bit only marks events sent by another client, so it is masked off before
                // the type is compared.
                switch (e->response_type & 0x7f) {
                case XCB_SELECTION_REQUEST: {
                    const auto *req = reinterpret_cast<xcb_selection_request_event_t *>(e);
                    // A reader asks for TARGETS to learn which types there are; the answer is a
                    // list of atoms, written as 32-bit items.
                    if (req->target == targets) {
                        const xcb_atom_t list[] = {targets, text};
                        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req->requestor, req->property,
                                            XCB_ATOM_ATOM, 32, 2, list);
                        notify(req, req->property);
                    } else if (req->target == text) {
                        requestor = req->requestor;
                        property = req->property;
                        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        // Chunks are paced by the reader deleting the property, and these events
                        // arrive only if selected on its window. This has to precede the
                        // notification, or the first deletion could be missed. Event masks are
                        // kept per client, so the reader's own mask is untouched.
                        xcb_change_window_attributes(m_conn, requestor, XCB_CW_EVENT_MASK, &mask);
                        const uint32_t size = m_announced;
                        // A property of type INCR announces a transfer in pieces, with the
                        // expected size as its value. The loop below never compares what it sends
                        // with that figure, so a test can announce any size.
                        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
                        notify(req, property);
                    } else {
                        notify(req, XCB_ATOM_NONE);
                    }
                    break;
                }
                case XCB_PROPERTY_NOTIFY: {
                    const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                    // Writing a chunk raises a property event too, so only deletions count. The
                    // first one takes away the INCR announcement and so asks for the first chunk.
                    if (p->window == requestor && p->atom == property && p->state == XCB_PROPERTY_DELETE) {
                        maysend = true; // the last chunk was taken
                        nextAt = std::chrono::steady_clock::now() + m_interval;
                    }
                    break;
                }
                // Another client has taken the clipboard. The loop ends, and the transfer stops
                // where it is.
                case XCB_SELECTION_CLEAR:
                    m_lost = true;
                    break;
                default:
                    break;
                }
                std::free(e);
            }
            // One chunk is written for each deletion, since clearing the flag holds the next one
            // back until the reader has taken this one. INCR ends with an empty chunk, which is
            // not sent here, so the transfer never finishes by itself.
            if (due(maysend, nextAt)) {
                xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, text, 8,
                                    uint32_t(m_chunk.size()), m_chunk.constData());
                ++m_sent;
                maysend = false;
            }
            xcb_flush(m_conn);
        }
        // Closing the connection destroys the window, and the server then drops any ownership it
        // still had.
        xcb_disconnect(m_conn);
    }

    static bool due(bool allowed, std::chrono::steady_clock::time_point at)
    {
        // The steady clock is used so that a change of the system time cannot stretch or shorten
        // the interval.
        return allowed && std::chrono::steady_clock::now() >= at;
    }

    std::chrono::milliseconds m_interval;
    quint32 m_announced;
    QByteArray m_chunk;
    std::thread m_thread;
    xcb_connection_t *m_conn = nullptr;
    // These cross between the two threads, hence the atomics: the destructor sets the stop flag,
    // and run() sets the others and the chunk count for the test to read.
    std::atomic<bool> m_ready{false}, m_failed{false}, m_stop{false}, m_lost{false};
    std::atomic<int> m_sent{0};
};

// State of a read that may still be running. An empty data field means a dropped or failed read
// only once done is true.
struct TimedRead {
    bool done = false;
    std::optional<QByteArray> data;
    qint64 elapsedMs = 0;
};

// Starts a read of "text/plain"; the result fills in when it ends.
std::shared_ptr<TimedRead> startRead(Clipboard &board)
{
    // Both objects are shared with the callbacks because this function returns before the read
    // ends. The elapsed time is stored before done is set, so a test that sees done can use it.
    auto result = std::make_shared<TimedRead>();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    board.read([result](ClipboardReader &reader) { result->data = reader.data(QStringLiteral("text/plain")); },
               [result, timer] {
                   result->elapsedMs = timer->elapsed();
                   result->done = true;
               });
    return result;
}

} // namespace

class X11ClipboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void otherApplicationsCopyIsCountedAndRead_data();
    void otherApplicationsCopyIsCountedAndRead();
    void largeContentArrivesWhole();
    void ownWritesAreOwnedAndReadableByOthers_data();
    void ownWritesAreOwnedAndReadableByOthers();
    void severalFormatsOfOneCopy();
    void hungOwnerDoesNotBlockTheMainThread();
    void tricklingOwnerMeetsTheReadDeadline();
    void tricklingReadEndsWhenTheOwnerChanges();
    void transferOverTheCapIsDropped_data();
    void transferOverTheCapIsDropped();

private:
    // Shared by the test functions that make no board of their own. An owner gets 300 ms to
    // answer, which keeps the test with the frozen owner short.
    X11Clipboard m_board{std::chrono::milliseconds(300)};
};

void X11ClipboardTest::otherApplicationsCopyIsCountedAndRead_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QByteArray("Grüße aus dem Terminal");
    QTest::newRow("html") << QStringLiteral("text/html") << QByteArray("<b>bold</b> words");
    QTest::newRow("png") << QStringLiteral("image/png") << solidPNG(40, 30, Qt::darkCyan);
    QTest::newRow("uri-list") << QStringLiteral("text/uri-list") << QByteArray("file:///etc/hostname\r\n");
}

void X11ClipboardTest::otherApplicationsCopyIsCountedAndRead()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    // Taken before the copy, so that the change cannot slip in unnoticed; the board has already
    // counted the copies of earlier tests.
    const qint64 before = m_board.changeCount();
    QVERIFY(xclipCopy(type, data));
    QTRY_VERIFY(m_board.changeCount() > before);
    QVERIFY(!m_board.ownsContent());
    const ReadResult read = readNow(m_board, {type});
    QVERIFY2(read.types.contains(type), qPrintable(read.types.join(u',')));
    // TARGETS is the request that fetches the list and not a format of the content, so the reader
    // leaves it out.
    QVERIFY(!read.types.contains(QStringLiteral("TARGETS")));
    QCOMPARE(read.data.value(type), data);
    if (type == QLatin1String("UTF8_STRING"))
        QCOMPARE(read.text, QString::fromUtf8(data));
}

// Content over the server's request size arrives in INCR chunks.
void X11ClipboardTest::largeContentArrivesWhole()
{
    // Noise hardly compresses, so the PNG stays above the 1 MiB that the next line requires.
    const QByteArray big = noisyPNG(1200, 900, false);
    QVERIFY(big.size() > 1024 * 1024);
    const qint64 before = m_board.changeCount();
    QVERIFY(xclipCopy(QStringLiteral("image/png"), big));
    QTRY_VERIFY(m_board.changeCount() > before);
    const ReadResult read = readNow(m_board, {QStringLiteral("image/png")});
    // Comparing the sizes first makes a truncated transfer fail with two readable numbers.
    QCOMPARE(read.data.value(QStringLiteral("image/png")).size(), big.size());
    QVERIFY(read.data.value(QStringLiteral("image/png")) == big);
}

void X11ClipboardTest::ownWritesAreOwnedAndReadableByOthers_data()
{
    QTest::addColumn<QString>("readType");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain text") << QString() << QByteArray("written back ✓");
    QTest::newRow("utf-8 text type") << mime::plainText << QByteArray("written back ✓");
    QTest::newRow("html") << mime::html << QByteArray("<i>rich</i>");
    // The space in "/tmp/a b.txt" is written as %20. The file manager format below carries the
    // same URL after a first line that says "copy".
    QTest::newRow("file list") << mime::uriList << QByteArray("file:///tmp/a%20b.txt");
    QTest::newRow("file manager copy") << mime::gnomeCopiedFiles << QByteArray("copy\nfile:///tmp/a%20b.txt");
}

void X11ClipboardTest::ownWritesAreOwnedAndReadableByOthers()
{
    QFETCH(QString, readType);
    QFETCH(QByteArray, expected);
    ClipboardContent content;
    // One write offers text, a file and HTML together, and each row asks for just one of the types
    // derived from them.
    content.text = QStringLiteral("written back ✓");
    content.fileURLs = {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))};
    content.formats = {{mime::html, QByteArray("<i>rich</i>")}};
    const qint64 before = m_board.changeCount();
    // The write returns the count it produced, which is already the current one, so a caller can
    // tell its own change from a later one by another program.
    const qint64 count = m_board.write(content);
    QVERIFY(count > before);
    QCOMPARE(m_board.changeCount(), count);
    QVERIFY(m_board.ownsContent());
    const auto pasted = xclipPasteServing(readType);
    QVERIFY(pasted);
    // Trimming removes a line end that may close a format such as the file list; the expected
    // values have none.
    QCOMPARE(pasted->trimmed(), expected);
    // The count of the program's own write does not move again later.
    QTest::qWait(50);
    QCOMPARE(m_board.changeCount(), count);
}

void X11ClipboardTest::severalFormatsOfOneCopy()
{
    auto owner = ClipboardOwner::start({{QStringLiteral("text/plain"), QByteArray("hunter2")},
                                        {mime::concealed, QByteArray("secret")}});
    QVERIFY(owner);
    // The test before this one leaves the board as owner, so losing that ownership shows that the
    // helper's copy has taken effect.
    QTRY_VERIFY(!m_board.ownsContent());
    const ReadResult read = readNow(m_board, {mime::concealed});
    QVERIFY2(read.types.contains(mime::concealed), qPrintable(read.types.join(u',')));
    QCOMPARE(read.data.value(mime::concealed), QByteArray("secret"));
    QCOMPARE(read.text, QStringLiteral("hunter2"));
}

// An owner that stops answering costs the read one time-out, off the main
// thread; the main thread goes on serving events meanwhile.
void X11ClipboardTest::hungOwnerDoesNotBlockTheMainThread()
{
    auto owner = ClipboardOwner::start({{QStringLiteral("text/plain"), QByteArray("stuck")}});
    QVERIFY(owner);
    QTRY_VERIFY(!m_board.ownsContent());
    // Frozen only after it has taken the clipboard, so the read meets an owner that exists but
    // does not answer.
    owner->freeze();

    bool done = false;
    bool timerFiredBeforeDone = false;
    // Starts out non-empty, so the later check for an empty list also proves that the job ran and
    // stored its result.
    QStringList types{QStringLiteral("unset")};
    int reads = 0;
    m_board.read(
        [&types, &reads](ClipboardReader &reader) {
            types = reader.types();
            // Asks five times, because a read that has met a hung owner should not wait anew for
            // each request. The count goes up only for requests that returned data, so it has to
            // stay 0.
            for (int i = 0; i < 5; ++i)
                reads += reader.data(QStringLiteral("text/plain")).has_value() ? 1 : 0;
        },
        [&done] { done = true; });
    // A zero timer fires as soon as the event loop runs. Had the read blocked this thread until it
    // ended, done would already be true by then.
    QTimer::singleShot(0, this, [&] { timerFiredBeforeDone = !done; });
    QElapsedTimer elapsed;
    elapsed.start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(timerFiredBeforeDone);
    QVERIFY(types.isEmpty());
    QCOMPARE(reads, 0);
    qInfo("hung owner: read job ended after %lld ms (answer time-out 300 ms)", elapsed.elapsed());
    owner->thaw();
}

// Each chunk comes within the answer time-out, but the whole read has a
// deadline of its own.
void X11ClipboardTest::tricklingOwnerMeetsTheReadDeadline()
{
    // A chunk every 200 ms keeps within the 1000 ms answer time-out, so only the 1500 ms deadline
    // can end this read, after about seven chunks.
    X11Clipboard board(std::chrono::milliseconds(1000), std::chrono::milliseconds(1500));
    TricklingOwner owner(std::chrono::milliseconds(200));
    QTRY_VERIFY(owner.owns());
    const auto read = startRead(board);
    QTRY_VERIFY_WITH_TIMEOUT(read->done, 10000);
    QVERIFY(!read->data);
    QVERIFY(owner.bytesSent() > 2); // it really was trickling
    // The bound leaves 2.5 s above the deadline for a slow machine.
    QVERIFY2(read->elapsedMs < 4000, qPrintable(QString::number(read->elapsedMs)));
    qInfo("trickling owner: read ended after %lld ms (deadline 1500 ms)", read->elapsedMs);
}

// Another copy while a read trickles on: the read is dropped at once, and
// the new copy is read.
void X11ClipboardTest::tricklingReadEndsWhenTheOwnerChanges()
{
    // The deadline is a minute, and the announced million bytes would take days at one byte per
    // 200 ms. Ending within 5 s therefore has to come from the change of owner.
    X11Clipboard board(std::chrono::milliseconds(1000), std::chrono::milliseconds(60000));
    TricklingOwner owner(std::chrono::milliseconds(200));
    QTRY_VERIFY(owner.owns());
    const auto read = startRead(board);
    // Two chunks sent show that the transfer is well under way before the clipboard changes hands.
    QTRY_VERIFY(owner.bytesSent() > 1);
    QVERIFY(!read->done);
    QVERIFY(xclipCopy(QStringLiteral("text/plain"), "the next copy"));
    QTRY_VERIFY_WITH_TIMEOUT(read->done, 5000);
    QVERIFY(!read->data);
    // A second read on the same board shows that the dropped one left nothing behind that blocks
    // it or mixes into its data.
    const auto next = startRead(board);
    QTRY_VERIFY_WITH_TIMEOUT(next->done, 5000);
    QCOMPARE(next->data.value_or(QByteArray()), QByteArray("the next copy"));
}

// An owner that claims (or sends) more than the cap: the transfer is
// dropped at once, when the claim passes it before a single chunk is taken,
// else before the chunk that would pass it is kept.
void X11ClipboardTest::transferOverTheCapIsDropped_data()
{
    QTest::addColumn<quint32>("announced");
    QTest::addColumn<int>("mostChunksTaken");
    // 1 << 30 is 1073741824 bytes against a cap of 1048576, so the announcement alone is enough to
    // drop the transfer.
    QTest::newRow("claims a gigabyte") << (quint32(1) << 30) << 0;
    // The claim of 1000 bytes passes the cap check, so the chunks have to be counted. Sixteen of
    // 64 KiB make exactly 1 MiB and the 17th would exceed it; the limit of 18 leaves one to spare.
    QTest::newRow("claims little, sends without end") << quint32(1000) << 18;
}

void X11ClipboardTest::transferOverTheCapIsDropped()
{
    QFETCH(quint32, announced);
    QFETCH(int, mostChunksTaken);
    const qsizetype cap = 1024 * 1024;
    const int chunk = 64 * 1024;
    // Both time limits are far from being reached here: with no pause between chunks, the cap is
    // what ends the read.
    X11Clipboard board(std::chrono::milliseconds(1000), std::chrono::milliseconds(60000), cap);
    TricklingOwner owner(std::chrono::milliseconds(0), announced, chunk);
    QTRY_VERIFY(owner.owns());
    const auto read = startRead(board);
    QTRY_VERIFY_WITH_TIMEOUT(read->done, 30000);
    QVERIFY(!read->data);
    // The owner may have put one more chunk up before it saw the reader go.
    QVERIFY2(owner.bytesSent() <= mostChunksTaken + 1, qPrintable(QString::number(owner.bytesSent())));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(X11ClipboardTest, QGuiApplication)

#include "X11ClipboardTest.moc"
