/*
 * Turns blocking calls on a secret backend into requests with a deadline. Requests go into one
 * queue served by a single worker thread, which starts on demand and ends when idle, so they run
 * one at a time in posting order. Each request carries a shared answer that either the worker or
 * the deadline settles first. Blocking callers wait on that answer; the others get a completion
 * through the relay object or a timer. Cache, queue and worker state are shared under one lock,
 * which is not held while the backend reads, writes or removes.
 */
#include "Services/AppState/Keychain.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mirvane {

namespace {

// The answer of one request: given by the keyring, or by the deadline,
// whichever comes first; the other is dropped.
template <typename T>
struct Answer {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<T> value;
    // Can be true while value is still empty: the deadline settles without a value, and the
    // completion form hands its value over in the posted call instead.
    bool settled = false;

    // True for the one caller that settles the answer.
    bool settle()
    {
        std::lock_guard guard(lock);
        if (settled)
            return false;
        settled = true;
        return true;
    }
};

// The read result used for "no answer". It is an ordinary error apart from its text, and
// readAnswered recognises it by exactly that text.
SecretReadResult closingRead()
{
    return {SecretStatus::error, {}, Keychain::noAnswerText()};
}

} // namespace

struct Keychain::Core {
    Core(SecretBackend &backend, std::chrono::milliseconds deadline) : backend(backend), deadline(deadline) {}

    SecretBackend &backend;
    const std::chrono::milliseconds deadline;
    // Lives on the keychain's thread; completions are posted through it.
    QObject *relay = nullptr;

    // Guards queue, stopping, running, worker, cache and missing. The atomics below are read and
    // written without it.
    std::mutex lock;
    std::condition_variable wake;
    // A job runs with true; with false when it is dropped unrun.
    std::deque<std::function<void(bool)>> queue;
    bool stopping = false;
    QHash<QString, QByteArray> cache;
    // Accounts known to have no item. An account is in at most one of cache and missing; write and
    // remove move it from one to the other.
    QSet<QString> missing;
    std::atomic<bool> unanswered = false;
    std::atomic<bool> logged = false;
    std::thread worker;

    // The worker runs only while there are requests: it ends once it has
    // waited this long for one, and the next request starts another.
    static constexpr std::chrono::milliseconds idleEnd{2000};
    bool running = false;

    void run()
    {
        for (;;) {
            std::function<void(bool)> job;
            {
                std::unique_lock guard(lock);
                // The condition is tested before sleeping, so a job queued before this thread got
                // here is not missed even though its notification reached nobody.
                const bool woken = wake.wait_for(guard, idleEnd, [this] { return stopping || !queue.empty(); });
                if (!woken || stopping) {
                    // Cleared under the same lock that post() takes to queue a job. A job
                    // therefore either is seen by this loop or finds running false and starts a
                    // new worker; it cannot fall between the two.
                    running = false;
                    return;
                }
                job = std::move(queue.front());
                queue.pop_front();
            }
            // Runs without the lock, so other threads can queue requests and read the cache while
            // the keyring is slow.
            job(true);
        }
    }

    void post(std::function<void(bool)> job)
    {
        std::thread ended;
        bool start = false;
        {
            std::lock_guard guard(lock);
            if (!stopping) {
                queue.push_back(std::move(job));
                // A moved-from function has no defined content. Emptying it makes the test below
                // mean exactly "was not queued because the keychain is stopping".
                job = nullptr;
                if (!running) {
                    running = true;
                    start = true;
                    // The finished thread object is still joinable, and assigning over a joinable
                    // std::thread ends the program. It is taken out here and joined before the new
                    // worker is stored.
                    ended = std::move(worker);
                }
            }
        }
        if (job) {
            job(false);
            return;
        }
        if (!start) {
            wake.notify_one();
            return;
        }
        // The last worker has left its loop; only its return remains.
        if (ended.joinable())
            ended.join();
        std::lock_guard guard(lock);
        worker = std::thread([this] { run(); });
    }

    // Order matters: stopping is set first so no new job is queued, then the backend is cancelled
    // so a blocked request can return, and only then is the worker joined. The join happens
    // without the lock, because the worker needs it to see stopping.
    void stop()
    {
        std::deque<std::function<void(bool)>> dropped;
        std::thread last;
        {
            std::lock_guard guard(lock);
            stopping = true;
            dropped.swap(queue);
            last = std::move(worker);
        }
        backend.cancel();
        wake.notify_all();
        // Running a dropped job with false settles a blocking caller's answer, which wakes that
        // caller now instead of at its deadline.
        for (auto &job : dropped)
            job(false);
        if (last.joinable())
            last.join();
    }

    void noteNoAnswer()
    {
        unanswered = true;
        // Asks the backend to give up the request in progress, so that the worker can go on to the
        // next one in the queue.
        backend.cancel();
        // exchange returns the old value, so only the first timeout of this keychain logs, even if
        // the keyring recovers and hangs again.
        if (!logged.exchange(true))
            qWarning("Mirvane: the keyring did not answer in time; what is kept there is unavailable until it does.");
    }

    void noteAnswer(bool answered)
    {
        // An answer in time clears the flag. A "no answer" result leaves it as it was; only
        // noteNoAnswer sets it.
        if (answered)
            unanswered = false;
    }

    // The team token is read anew every time: removing it from the keyring
    // (leaving the team) takes effect at once, without a restart. Pinned
    // secrets are never kept here: the clip in the history holds the text.
    static bool isCached(const QString &account)
    {
        return account != QLatin1String(Keychain::deviceTokenAccount)
            && !account.startsWith(QLatin1String(Keychain::pinnedSecretPrefix));
    }

    std::optional<SecretReadResult> cached(const QString &account)
    {
        if (!isCached(account))
            return std::nullopt;
        std::lock_guard guard(lock);
        if (auto it = cache.constFind(account); it != cache.constEnd())
            return SecretReadResult{SecretStatus::found, *it, {}};
        if (missing.contains(account))
            return SecretReadResult{SecretStatus::notFound, {}, {}};
        return std::nullopt;
    }

    // --- the requests, on the worker ---

    SecretReadResult read(const QString &account)
    {
        // Looked up again on the worker, because a request queued earlier may have filled the
        // cache meanwhile. Of two fetches of one account queued together, the second then needs no
        // backend call.
        if (std::optional<SecretReadResult> known = cached(account))
            return *known;
        SecretReadResult result = backend.read(account);
        if (!isCached(account))
            return result;
        std::lock_guard guard(lock);
        switch (result.status) {
        case SecretStatus::found:
            cache.insert(account, result.value);
            break;
        case SecretStatus::notFound:
            missing.insert(account);
            break;
        case SecretStatus::error:
            // Not remembered: the item may well exist once the keyring answers.
            break;
        }
        return result;
    }

    bool write(const QString &account, const QByteArray &data)
    {
        const bool ok = backend.write(account, data).ok;
        std::lock_guard guard(lock);
        // A failed write leaves cache and missing untouched, so the value cached before it keeps
        // being served.
        if (ok && isCached(account)) {
            cache.insert(account, data);
            missing.remove(account);
        }
        return ok;
    }

    bool remove(const QString &account)
    {
        const SecretRemoveResult result = backend.remove(account);
        std::lock_guard guard(lock);
        // Whatever the answer, the cached value is no longer trusted.
        cache.remove(account);
        if (result.status == SecretStatus::error)
            return false;
        if (isCached(account))
            missing.insert(account);
        return true;
    }

    // Runs the request on the worker and waits for it, at most the deadline.
    template <typename T>
    T wait(std::function<T()> request, T noAnswer, bool (*answered)(const T &))
    {
        // Shared between caller and job, since the caller may return at the deadline while the job
        // is still queued or running. For the same reason the job holds copies, not references to
        // the caller's variables.
        auto answer = std::make_shared<Answer<T>>();
        post([this, answer, request = std::move(request), noAnswer](bool run) {
            T value = run ? request() : noAnswer;
            {
                std::lock_guard guard(answer->lock);
                // Too late: the caller has already returned noAnswer. The request itself has still
                // run, and whatever it changed in the cache stays.
                if (answer->settled)
                    return;
                answer->settled = true;
                answer->value = std::move(value);
            }
            answer->ready.notify_all();
        });
        std::unique_lock guard(answer->lock);
        // The time runs from posting, so waiting in the queue counts. With a deadline of 5000 ms,
        // a request behind one that takes 3000 ms has about 2000 ms left.
        if (answer->ready.wait_for(guard, deadline, [&] { return answer->value.has_value(); })) {
            noteAnswer(answered(*answer->value));
            return *answer->value;
        }
        answer->settled = true;
        // Released before cancelling, because the job needs this lock to finish and would
        // otherwise hold up the worker.
        guard.unlock();
        noteNoAnswer();
        return noAnswer;
    }

    // Runs the request on the worker; `done` gets its answer, or `noAnswer`
    // once the deadline passed, on the context's thread.
    template <typename T>
    static void start(const std::shared_ptr<Core> &core, std::function<T()> request, T noAnswer,
                      bool (*answered)(const T &), QObject *context, std::function<void(T)> done)
    {
        auto answer = std::make_shared<Answer<T>>();
        QPointer<QObject> target(context);
        QObject *relay = core->relay;
        // A plain pointer, because the job sits in the core's own queue and a shared one would
        // make the core keep itself alive.
        Core *raw = core.get();
        core->post([raw, relay, answer, target, request = std::move(request), noAnswer, answered, done](bool run) {
            T value = run ? request() : noAnswer;
            if (!run || !answer->settle())
                return;
            // The worker stops before the relay goes, so the relay is alive here.
            QMetaObject::invokeMethod(
                relay,
                [raw, target, value = std::move(value), answered, done] {
                    // Still valid here: deleting the relay discards calls that are posted but not
                    // yet run, and the core is released after that.
                    raw->noteAnswer(answered(value));
                    // The context may have been destroyed between the request and this call.
                    if (target)
                        done(value);
                },
                Qt::QueuedConnection);
        });
        // Bound to the context, so it does not fire once the context is gone. It can outlast the
        // keychain, hence the weak pointer to the core.
        QTimer::singleShot(core->deadline, context,
                           [weak = std::weak_ptr<Core>(core), answer, noAnswer, done] {
                               if (!answer->settle())
                                   return;
                               if (auto alive = weak.lock())
                                   alive->noteNoAnswer();
                               done(noAnswer);
                           });
    }
};

// Team "abc" with version 3 gives "team-key-abc-v3", so each key version has an item of its own.
QString Keychain::teamKeyAccount(const QString &teamID, int version)
{
    return QStringLiteral("team-key-") + teamID + QStringLiteral("-v") + QString::number(version);
}

QString Keychain::noAnswerText()
{
    return QStringLiteral("The keyring did not answer.");
}

Keychain::Keychain(SecretBackend &backend, std::chrono::milliseconds deadline)
    : m_core(std::make_shared<Core>(backend, deadline))
{
    m_core->relay = new QObject;
}

Keychain::~Keychain()
{
    // Stop, then delete the relay: a running job may still post through the relay until the worker
    // has been joined.
    m_core->stop();
    delete m_core->relay;
    m_core->relay = nullptr;
}

// Reflects the latest outcome rather than the whole run: a later request answered in time makes it
// false again.
bool Keychain::timedOut() const
{
    return m_core->unanswered;
}

namespace {
// A read (of one item or of several) the keyring answered, even with an error.
template <typename Result>
bool readAnswered(const Result &result)
{
    return result.status != SecretStatus::error || result.errorMessage != Keychain::noAnswerText();
}
// A Boolean cannot tell a refusal from silence, so any value that arrives counts as an answer.
// Timeouts do not pass through here.
bool flagAnswered(const bool &)
{
    return true;
}
} // namespace

SecretReadResult Keychain::fetch(const QString &account)
{
    // A cache hit returns on the calling thread without queueing, so it is immediate even while
    // the worker is stuck in another request.
    if (std::optional<SecretReadResult> known = m_core->cached(account))
        return *known;
    Core *core = m_core.get();
    return core->wait<SecretReadResult>([core, account] { return core->read(account); }, closingRead(),
                                        readAnswered<SecretReadResult>);
}

std::optional<QByteArray> Keychain::get(const QString &account)
{
    SecretReadResult result = fetch(account);
    if (result.status != SecretStatus::found)
        return std::nullopt;
    return result.value;
}

std::optional<QString> Keychain::decodedString(const QByteArray &data)
{
    // Stateless makes a sequence cut off at the end an error instead of input kept for a next
    // call: the lone byte 0xC3 gives nothing. Empty data gives an empty text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> Keychain::string(const QString &account)
{
    const std::optional<QByteArray> data = get(account);
    if (!data)
        return std::nullopt;
    return decodedString(*data);
}

bool Keychain::set(const QByteArray &data, const QString &account)
{
    Core *core = m_core.get();
    // False covers both a failed write and a missed deadline. After a missed deadline the job is
    // not withdrawn from the queue, so the value may still be stored later.
    return core->wait<bool>([core, account, data] { return core->write(account, data); }, false, flagAnswered);
}

bool Keychain::setString(const QString &string, const QString &account)
{
    return set(string.toUtf8(), account);
}

bool Keychain::remove(const QString &account)
{
    Core *core = m_core.get();
    return core->wait<bool>([core, account] { return core->remove(account); }, false, flagAnswered);
}

void Keychain::fetch(const QString &account, QObject *context, std::function<void(SecretReadResult)> done)
{
    if (std::optional<SecretReadResult> known = m_core->cached(account)) {
        // Queued even though the answer is known, so that `done` never runs inside the call to
        // fetch and callers see one order of events.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), known = *known] { done(known); }, Qt::QueuedConnection);
        return;
    }
    Core *core = m_core.get();
    Core::start<SecretReadResult>(m_core, [core, account] { return core->read(account); }, closingRead(),
                                  readAnswered<SecretReadResult>, context, std::move(done));
}

void Keychain::set(const QByteArray &data, const QString &account, QObject *context, std::function<void(bool)> done)
{
    Core *core = m_core.get();
    Core::start<bool>(m_core, [core, account, data] { return core->write(account, data); }, false, flagAnswered,
                      context, std::move(done));
}

void Keychain::remove(const QString &account, QObject *context, std::function<void(bool)> done)
{
    Core *core = m_core.get();
    Core::start<bool>(m_core, [core, account] { return core->remove(account); }, false, flagAnswered, context,
                      std::move(done));
}

void Keychain::readAll(const QString &prefix, int limit, QObject *context,
                       std::function<void(SecretListResult)> done)
{
    // Goes straight to the backend, so nothing listed enters the cache. It still takes its place
    // in the queue and runs after the writes and removals posted before it.
    SecretBackend *backend = &m_core->backend;
    Core::start<SecretListResult>(m_core, [backend, prefix, limit] { return backend->readAll(prefix, limit); },
                                  SecretListResult{SecretStatus::error, {}, noAnswerText()}, readAnswered<SecretListResult>, context,
                                  std::move(done));
}

} // namespace mirvane
