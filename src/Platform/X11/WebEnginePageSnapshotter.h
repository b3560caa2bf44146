#pragma once

#include "Platform/PageSnapshotter.h"

#include <QSet>
#include <QString>

namespace mirvane {

// Pages for link previews on QtWebEngine. Nothing of the web engine starts
// until the first page is made. Each page has its own off-the-record profile
// (no disk cache, no cookies kept, nothing shared) and a request guard that
// lets only http and https requests to public addresses through: the page,
// every redirect and every subresource. A copied address can never make the
// program fetch a page from this computer or the local network.
//
// The application must set Qt::AA_ShareOpenGLContexts before it creates its
// QApplication.
class WebEnginePageSnapshotter final : public PageSnapshotter {
public:
    WebEnginePageSnapshotter() = default;

    std::unique_ptr<SnapshotPage> createPage(QSize size) override;

    // Tests only: lets requests to exactly this host text (an address literal
    // such as "127.0.0.1") through the guard. Names that resolve to the same
    // address are still refused.
    void allowHostForTesting(const QString &host);

private:
    QSet<QString> hostsAllowedForTesting;
};

} // namespace mirvane
