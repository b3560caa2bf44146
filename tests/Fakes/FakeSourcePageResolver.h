#pragma once

#include "Platform/SourcePageResolver.h"

#include <QSemaphore>

#include <atomic>

namespace mirvane::fakes {

// Reads the page address from one made-up source type; can be held back to
// stand for a browser that does not answer.
class FakeSourcePageResolver final : public SourcePageResolver {
public:
    static inline const QString sourceType = QStringLiteral("test/x-source-page");

    QStringList sourceTypes() const override { return {sourceType}; }
    std::optional<QString> pageAddress(const QString &, const QHash<QString, QByteArray> &formats) const override
    {
        ++calls;
        if (holdBack)
            gate.acquire();
        const auto it = formats.constFind(sourceType);
        if (it == formats.constEnd() || it->isEmpty())
            return std::nullopt;
        return QString::fromUtf8(*it);
    }
    // Lets every held-back call finish.
    void release() const { gate.release(1000); }

    bool holdBack = false;
    mutable std::atomic<int> calls{0};
    mutable QSemaphore gate;
};

} // namespace mirvane::fakes
