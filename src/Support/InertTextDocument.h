#pragma once

#include <QTextDocument>

namespace mirvane {

// A text document for HTML and RTF that comes from outside the program (the
// clipboard, a peer, a server). A plain QTextDocument reads every stylesheet
// and image the markup names, straight from the file system: "@import
// url(file:///dev/zero)" exhausts memory and a FIFO blocks the parsing thread
// for good. This one never loads anything: every stylesheet it asks for is
// missing, every image a blank pixel, and it has no resource provider to
// fall back on.
class InertTextDocument final : public QTextDocument {
    Q_OBJECT
public:
    explicit InertTextDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

} // namespace mirvane
