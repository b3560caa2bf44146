/*
 * Runs Keychain against an in-memory fake keyring whose stored items, injected faults and request
 * counters the tests handle directly. A typical test plants an item or a fault, calls the
 * keychain, then compares the answer with what the backend holds and how often it was asked; those
 * counts are what tell a cached answer from a fresh read. The cases go from caching of values and
 * of absence, through failed reads, writes and deletes, to UTF-8 decoding, threads, deadlines and
 * callbacks. Faults are switched on a live backend, so the order of steps within a test matters.
 */
#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

#include <thread>
#include <vector>

using namespace mirvane;
using Fault = FakeSecretBackend::Fault;

// Lets SecretStatus be a column of a data-driven test. The macro has to stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(mirvane::SecretStatus)

namespace {
const QString account = QStringLiteral("nearby-identity");
const QByteArray storedKey = QByteArray::fromHex("00ff10203040506070808090a0b0c0d0e0f0000102030405060708090a0b0c0d");

// What nearby and team sharing do: use the stored key, create one only when
// the keyring says there is none.
std::optional<QByteArray> loadOrCreateKey(Keychain &keychain, const QByteArray &fresh)
{
    const SecretReadResult stored = keychain.fetch(account);
    if (stored.status == SecretStatus::found)
        return stored.value;
    // An error leaves open whether a key exists. Going on to set() here could overwrite a stored
    // key with a fresh one.
    if (stored.status == SecretStatus::error)
        return std::nullopt;
    // The fresh key is handed out only once it is saved; otherwise the caller would use a key that
    // the next run cannot find.
    if (!keychain.set(fresh, account))
        return std::nullopt;
    return fresh;
}
// A keyring holding the stored key, and a keychain that has read it once.
struct PrimedKeychain {
    PrimedKeychain()
    {
        // Planted straight into the fake's items, so the backend's write counter does not move.
        backend.items.insert(account, storedKey);
        // This read fills the cache and leaves the read counter at 1, the starting point for the
        // counts in the tests that use this struct.
        QCOMPARE(keychain.get(account), storedKey);
    }
    // Must stay declared before the keychain, which is built on it: members are constructed in
    // this order and destroyed in reverse. The structured bindings in the tests also take their
    // names from this order.
    FakeSecretBackend backend;
    Keychain keychain{backend};
};
} // namespace

// Tests that need a keyring each build their own backend, so counters and faults do not carry over
// from one to the next.
class KeychainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void absentAccountIsAskedOncePerRun()
    {
        FakeSecretBackend backend;
        Keychain keychain(backend);
        QCOMPARE(keychain.get(account), std::nullopt);
        QCOMPARE(keychain.get(account), std::nullopt);
        QCOMPARE(keychain.fetch(account).status, SecretStatus::notFound);
        // Three requests, one read: the first "not found" is remembered and answers the other two,
        // fetch() included.
        QCOMPARE(backend.reads.load(), 1);
    }

    void storedValueIsReadOnceAndCached()
    {
        FakeSecretBackend backend;
        backend.items.insert(account, storedKey);
        Keychain keychain(backend);
        QCOMPARE(keychain.get(account), storedKey);
        QCOMPARE(keychain.get(account), storedKey);
        QCOMPARE(backend.reads.load(), 1);
    }

    void writeCreatesThenUpdatesInPlace()
    {
        FakeSecretBackend backend;
        Keychain keychain(backend);
        QVERIFY(keychain.set(storedKey, account));
        QCOMPARE(backend.items.value(account), storedKey);
        QVERIFY(keychain.setString(QStringLiteral("tøken"), account));
        QCOMPARE(backend.items.size(), 1);
        QCOMPARE(backend.items.value(account), QStringLiteral("tøken").toUtf8());
        QCOMPARE(keychain.string(account), QStringLiteral("tøken"));
        // A successful write also fills the cache, so string() gets its answer without a single
        // read.
        QCOMPARE(backend.reads.load(), 0);
    }

    void writeClearsKnownAbsence()
    {
        FakeSecretBackend backend;
        Keychain keychain(backend);
        QCOMPARE(keychain.get(account), std::nullopt);
        QVERIFY(keychain.set(storedKey, account));
        QCOMPARE(keychain.get(account), storedKey);
        // The one read is the first get(). The write replaced the remembered absence with the
        // value, so the second get() needs no read.
        QCOMPARE(backend.reads.load(), 1);
    }

    // These rows also feed the failed-write and failed-delete tests, whose data functions call
    // this one; a fault added here runs in all three.
    void readErrorIsNotRememberedAsAbsent_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("locked keyring") << Fault::locked;
        QTest::newRow("bus not up yet") << Fault::busDown;
    }
    void readErrorIsNotRememberedAsAbsent()
    {
        QFETCH(Fault, fault);
        FakeSecretBackend backend;
        backend.items.insert(account, storedKey);
        backend.readFault = fault;
        Keychain keychain(backend);

        QCOMPARE(keychain.get(account), std::nullopt);
        const SecretReadResult failed = keychain.fetch(account);
        QCOMPARE(failed.status, SecretStatus::error);
        QVERIFY(!failed.errorMessage.isEmpty());
        QCOMPARE(backend.reads.load(), 2); // asked again, not answered from a cache

        // A caller that creates keys on absence keeps the stored one.
        QCOMPARE(loadOrCreateKey(keychain, QByteArray(32, 'x')), std::nullopt);
        QCOMPARE(backend.items.value(account), storedKey);
        // Zero writes shows that the caller stopped at the error, not that a write was tried and
        // failed.
        QCOMPARE(backend.writes.load(), 0);

        // Once the keyring answers, the stored key is found.
        backend.readFault = Fault::none;
        QCOMPARE(loadOrCreateKey(keychain, QByteArray(32, 'x')), storedKey);
        QCOMPARE(keychain.get(account), storedKey);
    }

    void keyIsCreatedOnlyWhenReallyAbsent()
    {
        FakeSecretBackend backend;
        Keychain keychain(backend);
        const QByteArray fresh(32, 'k');
        QCOMPARE(loadOrCreateKey(keychain, fresh), fresh);
        QCOMPARE(backend.items.value(account), fresh);
        // The second candidate differs from the first ('z' against 'k'), so the result shows that
        // the stored key was used and not the one just offered.
        QCOMPARE(loadOrCreateKey(keychain, QByteArray(32, 'z')), fresh);
    }

    void failedWriteReportsFailureAndChangesNothing_data()
    {
        readErrorIsNotRememberedAsAbsent_data();
    }
    void failedWriteReportsFailureAndChangesNothing()
    {
        QFETCH(Fault, fault);
        PrimedKeychain primed;
        // Bound by reference, so both names stand for the members of primed itself and the fault
        // set below reaches the backend this keychain uses.
        auto &[backend, keychain] = primed;

        backend.writeFault = fault;
        QVERIFY(!keychain.set(QByteArray("new"), account));
        QVERIFY(!keychain.setString(QStringLiteral("new"), account));
        // Neither rejected value may show up in a read: the old key is still the answer, in the
        // keychain as in the backend.
        QCOMPARE(keychain.get(account), storedKey);
        QCOMPARE(backend.items.value(account), storedKey);

        // A failed first write of an absent account leaves it absent.
        const QString other = QStringLiteral("device-token");
        QCOMPARE(keychain.get(other), std::nullopt);
        QVERIFY(!keychain.set(QByteArray("t"), other));
        QCOMPARE(keychain.fetch(other).status, SecretStatus::notFound);
    }

    void deleteMakesReadsAnswerAtOnce()
    {
        PrimedKeychain primed;
        auto &[backend, keychain] = primed;

        QVERIFY(keychain.remove(account));
        QVERIFY(!backend.items.contains(account));
        QCOMPARE(keychain.get(account), std::nullopt);
        // Still only the read made while priming: a successful delete is itself remembered as
        // absence, so get() need not ask.
        QCOMPARE(backend.reads.load(), 1);

        QVERIFY(keychain.set(QByteArray("again"), account));
        QCOMPARE(keychain.get(account), QByteArray("again"));
        QCOMPARE(backend.reads.load(), 1);

        // Deleting what is not there is fine.
        QVERIFY(keychain.remove(QStringLiteral("never-written")));
    }

    void failedDeleteDoesNotMarkAbsent_data()
    {
        readErrorIsNotRememberedAsAbsent_data();
    }
    void failedDeleteDoesNotMarkAbsent()
    {
        QFETCH(Fault, fault);
        PrimedKeychain primed;
        auto &[backend, keychain] = primed;

        backend.removeFault = fault;
        QVERIFY(!keychain.remove(account));
        // The item is still stored, and reading says so.
        QCOMPARE(keychain.fetch(account).status, SecretStatus::found);
        QCOMPARE(keychain.get(account), storedKey);
        // One read from priming and one from the fetch() above. After a failed delete the cached
        // value is no longer relied on, so the keyring is asked again; get() then uses that new
        // answer.
        QCOMPARE(backend.reads.load(), 2);
    }

    void stringDecodesUtf8Only_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("ascii token") << QByteArray("abc.def") << std::optional<QString>(QStringLiteral("abc.def"));
        QTest::newRow("multi-byte") << QStringLiteral("ключ 🔑").toUtf8()
                                    << std::optional<QString>(QStringLiteral("ключ 🔑"));
        QTest::newRow("empty") << QByteArray("") << std::optional<QString>(QString());
        // The key contains the byte 0xff, which cannot occur in UTF-8, so there is no string,
        // rather than one with replacement characters.
        QTest::newRow("binary key") << storedKey << std::optional<QString>();
        // 0xc3 opens a two-byte sequence whose second byte is missing.
        QTest::newRow("truncated sequence") << QByteArray("ab\xc3") << std::optional<QString>();
        // Decoded bit by bit, c0 af would give 0x2f, a "/", in two bytes where one is enough;
        // UTF-8 forbids such longer forms.
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << std::optional<QString>();
    }
    void stringDecodesUtf8Only()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, expected);
        FakeSecretBackend backend;
        backend.items.insert(account, bytes);
        Keychain keychain(backend);
        QCOMPARE(keychain.string(account), expected);
    }

    void teamKeyAccountName()
    {
        QCOMPARE(Keychain::teamKeyAccount(QStringLiteral("42"), 3), QStringLiteral("team-key-42-v3"));
    }

    // Eight threads make 1600 calls in all, yet the backend may see one read: threads that arrive
    // while the first read is under way have to share its result.
    void concurrentReadsAskOnce()
    {
        FakeSecretBackend backend;
        backend.items.insert(account, storedKey);
        Keychain keychain(backend);
        std::atomic<int> mismatches = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    // Mismatches are counted and compared after the join, because a failing
                    // QCOMPARE in here would only return from the lambda.
                    if (keychain.get(account) != storedKey)
                        ++mismatches;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
        QCOMPARE(backend.reads.load(), 1);
    }

    // A keyring that never answers (a prompt nobody sees): every kind of
    // request ends at the deadline with an error, the hanging request is
    // cancelled, and once the keyring answers again so does the keychain.
    void unansweredRequestEndsAtTheDeadline()
    {
        FakeSecretBackend backend;
        backend.items.insert(account, storedKey);
        backend.setFault(Fault::noAnswer);
        Keychain keychain(backend, std::chrono::milliseconds(200));

        const SecretReadResult read = keychain.fetch(account);
        QCOMPARE(read.status, SecretStatus::error);
        QCOMPARE(read.errorMessage, Keychain::noAnswerText());
        QVERIFY(keychain.timedOut());
        QVERIFY(!keychain.set(QByteArray("new"), account));
        QVERIFY(!keychain.remove(account));
        // At least one cancel for each of the three requests above: fetch, set and remove.
        QVERIFY(backend.cancels.load() >= 3);
        QCOMPARE(backend.items.value(account), storedKey);

        backend.setFault(Fault::none);
        QCOMPARE(keychain.get(account), storedKey);
        // The timed-out state is not permanent; the answered read has cleared it.
        QVERIFY(!keychain.timedOut());
    }

    // The forms for the main thread: the answer (or the deadline's error)
    // arrives once, on the context's thread, and never after the context went.
    void asyncRequestsAnswerOnTheContextThread_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<SecretStatus>("expected");
        QTest::newRow("answered") << Fault::none << SecretStatus::found;
        QTest::newRow("locked") << Fault::locked << SecretStatus::error;
        QTest::newRow("no answer") << Fault::noAnswer << SecretStatus::error;
    }
    void asyncRequestsAnswerOnTheContextThread()
    {
        QFETCH(Fault, fault);
        QFETCH(SecretStatus, expected);
        FakeSecretBackend backend;
        backend.items.insert(account, storedKey);
        backend.readFault = fault;
        Keychain keychain(backend, std::chrono::milliseconds(300));
        QObject context;
        QList<SecretReadResult> answers;
        QList<QThread *> threads;
        keychain.fetch(account, &context, [&](SecretReadResult result) {
            answers.append(result);
            threads.append(QThread::currentThread());
        });
        // No event loop has run since the call, so even a backend that answers at once must not
        // have reached the callback yet.
        QVERIFY(answers.isEmpty()); // never answered inside the call
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 20000);
        QCOMPARE(answers.at(0).status, expected);
        QCOMPARE(threads.at(0), QThread::currentThread());
        // Only a missed deadline counts as timed out. A locked keyring did answer, though with an
        // error.
        QCOMPARE(keychain.timedOut(), fault == Fault::noAnswer);
        // Waits longer than the 300 ms deadline, so that a second answer, say from the deadline
        // after a real reply, would be caught by the next line.
        QTest::qWait(400);
        QCOMPARE(answers.size(), 1);

        bool written = false;
        bool writeAnswered = false;
        backend.writeFault = fault;
        keychain.set(QByteArray("next"), account, &context, [&](bool ok) {
            written = ok;
            writeAnswered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(writeAnswered, 20000);
        QCOMPARE(written, fault == Fault::none);
    }

    void noCompletionAfterTheContextWent()
    {
        FakeSecretBackend backend;
        backend.readFault = Fault::noAnswer;
        Keychain keychain(backend, std::chrono::milliseconds(200));
        int calls = 0;
        {
            // The context dies at the end of this block, before the event loop has had a chance to
            // deliver anything.
            QObject context;
            keychain.fetch(account, &context, [&](SecretReadResult) { ++calls; });
        }
        // Runs the event loop well past the 200 ms deadline, by which time a completion that
        // ignored the lost context would have been counted.
        QTest::qWait(600);
        QCOMPARE(calls, 0);
    }

    // Quitting while the keyring hangs does not wait for it.
    void closingCancelsTheHangingRequest()
    {
        FakeSecretBackend backend;
        backend.readFault = Fault::noAnswer;
        QObject context;
        int calls = 0;
        {
            // With a deadline of one hour, the block can only end promptly if destroying the
            // keychain cancels the request.
            Keychain keychain(backend, std::chrono::hours(1));
            keychain.fetch(account, &context, [&](SecretReadResult) { ++calls; });
            keychain.fetch(QStringLiteral("device-token"), &context, [&](SecretReadResult) { ++calls; });
            // Waits until the first request is inside the backend, so that the destructor meets
            // one hanging request and one still queued.
            QTRY_COMPARE_WITH_TIMEOUT(backend.reads.load(), 1, 20000);
        }
        QVERIFY(backend.cancels.load() >= 1);
        QCOMPARE(backend.reads.load(), 1); // the queued one was dropped unasked
        // The context is still alive, so a callback posted to it during the shutdown would run
        // here and be counted.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }
};

MIRVANE_TEST_GUILESS_MAIN(KeychainTest)
#include "KeychainTest.moc"
