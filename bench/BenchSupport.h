// What the benchmarks share: a generated history of realistic clips and a
// reporter that keeps each figure for the ratios printed at the end.
#pragma once

#include "Services/History/HistoryPersistence.h"
#include "Services/History/HistoryStore.h"
#include "Support/Uuid.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace mirvane::bench {

constexpr int kClips = 5000;

// A timer that never fires, and never reports a pending save, so no store
// writes the shared fixture file: the benchmarks measure the store itself.
class IdleTimer final : public OneShotTimer {
public:
    void start(double) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

inline const char *const kWords[] = {"the", "copy", "build", "server", "déjà", "naïve", "release", "merge",
                              "function", "return", "user", "page", "config", "テスト", "value", "error"};

inline QString words(std::mt19937 &rng, qsizetype bytes)
{
    std::uniform_int_distribution<int> pick(0, int(std::size(kWords)) - 1);
    QString text;
    text.reserve(bytes + 16);
    qsizetype written = 0;
    while (written < bytes) {
        if (!text.isEmpty()) {
            text.append(rng() % 11 == 0 ? u'\n' : u' ');
            ++written;
        }
        const char *word = kWords[pick(rng)];
        text.append(QString::fromUtf8(word));
        written += qsizetype(std::strlen(word));
    }
    return text;
}

// Sizes like a real clipboard: most copies are a word or a line (median
// about 20 bytes), some are paragraphs or code, a few are whole files.
inline qsizetype textSize(std::mt19937 &rng, int index)
{
    if (index % 1000 == 500)
        return 100'000 + qsizetype(rng() % 500'000);
    const double r = std::uniform_real_distribution<double>(0, 1)(rng);
    if (r < 0.6)
        return 5 + qsizetype(rng() % 36);
    if (r < 0.9)
        return 40 + qsizetype(rng() % 460);
    return 500 + qsizetype(rng() % 4500);
}

inline QList<ClipItem> realisticHistory(int count)
{
    std::mt19937 rng(20240611);
    QList<ClipItem> items;
    items.reserve(count);
    Timestamp t = 700'000'000.0;
    for (int i = 0; i < count; ++i) {
        t += 1.0 + (rng() % 100000) / 1000.0;
        ClipItem item;
        item.id = uuid::create();
        item.createdAt = t;
        item.sourceApp = QStringLiteral("Editor");
        item.sourceBundleID = QStringLiteral("org.example.editor");
        const unsigned roll = rng() % 100;
        if (roll < 2) {
            item.kind = ClipItem::Kind::image;
            item.imageFileName = HistoryPersistence::imageFileName(item.id);
            item.category = ClipCategory::image;
            item.contentHash = HistoryStore::hash(QByteArray::number(i) + "png");
        } else if (roll < 3) {
            item.kind = ClipItem::Kind::file;
            item.filePaths = QStringList{QStringLiteral("/home/user/Documents/report-%1.pdf").arg(i)};
            item.text = QStringLiteral("report-%1.pdf").arg(i);
            item.category = ClipCategory::file;
            item.contentHash = HistoryStore::hash(("files\n" + item.filePaths->at(0)).toUtf8());
        } else {
            item.kind = ClipItem::Kind::text;
            if (roll < 13) {
                item.text = QStringLiteral("https://www.example.com/articles/%1/some-title?ref=feed").arg(i);
                item.category = ClipCategory::link;
                item.sourceURL = QStringLiteral("https://news.example.org/front/page");
                if (rng() % 2) {
                    item.linkTitle = words(rng, 40);
                    item.linkStatus = LinkStatus::ready;
                    item.linkImageFileName = HistoryPersistence::pageSnapshotFileName(item.id);
                }
            } else {
                item.text = words(rng, textSize(rng, i)) + QString::number(i);
                item.category = ClipCategory::text;
            }
            item.contentHash = HistoryStore::hash(item.text->toUtf8());
        }
        if (rng() % 100 < 3)
            item.isPinned = true;
        if (rng() % 100 < 10)
            item.tags = QStringList{QStringLiteral("work"), QStringLiteral("tag-%1").arg(rng() % 20)};
        if (rng() % 100 < 5)
            item.note = words(rng, 30);
        items.append(item);
    }
    return items;
}

// The generated history written to a temporary support folder, from which
// stores are opened.
struct HistoryFixture {
    QTemporaryDir dir;
    HistoryPersistence persistence{dir.path()};
    QList<ClipItem> items = realisticHistory(kClips);
    QByteArray bytes = HistoryPersistence::encode(items).value();

    HistoryFixture()
    {
        persistence.write(bytes);
        const double meanText = double(bytes.size()) / kClips;
        std::fprintf(stderr, "history.json: %lld bytes for %d clips (%.0f bytes per record)\n",
                     static_cast<long long>(bytes.size()), kClips, meanText);
    }

    std::unique_ptr<HistoryStore> store(int limit) const
    {
        return std::make_unique<HistoryStore>(persistence, [limit] { return limit; }, SystemClock::instance(),
                                              std::make_unique<IdleTimer>());
    }
};

// Keeps each benchmark's time per iteration (ns) for the ratio summary; with
// --benchmark_repetitions the median of the repetitions.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    // CPU time per iteration (ns): of the process for benchmarks that
    // measure it (MeasureProcessCPUTime), else of the benchmark's thread.
    std::map<std::string, double> cpuNanoseconds;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = run.run_name.str();
            const double perIteration = run.real_accumulated_time * 1e9 / double(run.iterations);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = perIteration;
            else if (run.run_type == Run::RT_Iteration) {
                nanoseconds[name] = perIteration;
                cpuNanoseconds[name] = run.cpu_accumulated_time * 1e9 / double(run.iterations);
            }
        }
        for (const auto &[name, value] : medians)
            nanoseconds[name] = value;
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> medians;
};

// The program the desktop benchmarks launch (MIRVANE_BINARY); empty when not set.
inline QString programBinary()
{
    return qEnvironmentVariable("MIRVANE_BINARY");
}

// Runs this process's event loop until `done` or the timeout.
inline void spin(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A fresh home for one launch of the program: its data, settings and
// runtime folders, a history of `clips` clips, and settings without the
// splash.
struct ProgramHome {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    ProgramHome(int clips, bool onboardingDone)
    {
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString dir = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), dir);
        }
        if (clips > 0)
            support().write(HistoryPersistence::encode(realisticHistory(clips)).value());
        QDir().mkpath(home.filePath(QStringLiteral("XDG_CONFIG_HOME/Mirvane")));
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("showSplash"), false);
        settings.setValue(QStringLiteral("onboardingCompleted"), onboardingDone);
    }
    HistoryPersistence support() const
    {
        return HistoryPersistence(home.filePath(QStringLiteral("XDG_DATA_HOME/Mirvane")));
    }
    QString settingsPath() const
    {
        return home.filePath(QStringLiteral("XDG_CONFIG_HOME/Mirvane/Mirvane.conf"));
    }
};

// A figure in kB from /proc/<process>/status ("VmRSS:", "VmHWM:"), or -1.
inline long long statusKilobytes(const char *field, const QString &process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Context switches of one thread so far, from its status file.
inline long long threadSwitches(const QString &statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    long long total = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

// Context switches of every thread of a process so far: each is a wake-up
// (or a preemption, rare when idle).
inline long long contextSwitches(const QString &process = QStringLiteral("self"))
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += threadSwitches(tasks.filePath(task + QStringLiteral("/status")));
    return total;
}

// Prints "what: a / b" for two recorded benchmarks, when both ran.
inline void printRatio(const RecordingReporter &reporter, const char *what, const std::string &name,
                       const std::string &baseline, const char *goal)
{
    const auto &t = reporter.nanoseconds;
    const auto a = t.find(name);
    const auto b = t.find(baseline);
    if (a == t.end() || b == t.end())
        return;
    std::printf("%-44s %8.2fx  (goal %s)\n", what, a->second / b->second, goal);
}

// Prints one recorded benchmark's time in microseconds, when it ran.
inline void printMicroseconds(const RecordingReporter &reporter, const char *what, const std::string &name,
                              const char *goal)
{
    const auto a = reporter.nanoseconds.find(name);
    if (a != reporter.nanoseconds.end())
        std::printf("%-44s %8.1f us (goal %s)\n", what, a->second / 1000.0, goal);
}

} // namespace mirvane::bench
