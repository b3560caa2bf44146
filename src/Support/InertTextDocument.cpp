#include "Support/InertTextDocument.h"

#include <QImage>

namespace mirvane {

InertTextDocument::InertTextDocument(QObject *parent) : QTextDocument(parent)
{
    // QTextDocument::resource() asks the provider when loadResource() gives
    // nothing; an empty one keeps an application-wide default out as well.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

QVariant InertTextDocument::loadResource(int type, const QUrl &)
{
    // Given no image, laying the document out would read the named file
    // itself; a blank pixel stands in for every image.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return {};
}

} // namespace mirvane
