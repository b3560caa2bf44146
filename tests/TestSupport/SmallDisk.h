#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace mirvane::testsupport {

// A folder whose disk can be made full or read-only on request, for the
// storage failures a user meets. Run as root it is a small tmpfs of its own:
// full means a ballast file took every free block, read-only a read-only
// remount. Otherwise the process may not grow a file (RLIMIT_FSIZE, SIGXFSZ
// ignored, so writes fail with EFBIG), and there is no read-only case.
class SmallDisk {
public:
    SmallDisk()
    {
        m_path = m_dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(m_path);
        if (::geteuid() == 0)
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
    }
    ~SmallDisk()
    {
        restore();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString path() const { return m_path; }
    bool isTmpfs() const { return m_mounted; }

    // From now on nothing more fits.
    void fill()
    {
        if (m_mounted) {
            QFile ballast(ballastPath());
            if (ballast.open(QIODevice::WriteOnly)) {
                const QByteArray block(4096, 'b');
                while (ballast.write(block) == block.size() && ballast.flush()) {
                }
            }
            return;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_limit;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }

    // Only a tmpfs of our own can be remounted; false otherwise.
    bool makeReadOnly()
    {
        return m_mounted
            && ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Room and writes again.
    void restore()
    {
        if (m_mounted) {
            ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT, "size=1m");
            QFile::remove(ballastPath());
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
        }
    }

private:
    QString ballastPath() const { return m_path + QStringLiteral("/.ballast"); }

    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    rlimit m_limit{};
};

} // namespace mirvane::testsupport
