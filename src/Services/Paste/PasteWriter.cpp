/*
 * Turns a stored clip into the set of formats that goes on the clipboard. The clip's kind picks
 * one of three builders; the paste mode and the link setting matter only to the text one. A
 * builder collects everything in memory first, and the clipboard is touched only once that has
 * succeeded. Text passes through two stages: the base text is settled, with links cleaned or
 * resolved, and then the mode adds rich formats or replaces the text with Markdown.
 */
#include "Services/Paste/PasteWriter.h"

#include "Models/LinkCleaner.h"
#include "Models/MarkdownConverter.h"
#include "Services/History/HistoryStore.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

namespace mirvane::PasteWriter {

namespace {

QString absoluteString(const QUrl &url)
{
    return QString::fromUtf8(url.toEncoded());
}

ClipboardContent fileContent(const ClipItem &item)
{
    ClipboardContent content;
    for (const QUrl &url : item.fileURLs()) {
        if (QFileInfo::exists(url.toLocalFile()))
            content.fileURLs.append(url);
    }
    // The stored paths, one per line, stand in only when no file is left. If one of three files is
    // gone, the other two go out as references and no text is set.
    if (content.fileURLs.isEmpty())
        content.text = item.filePaths.value_or(QStringList()).join(u'\n');
    return content;
}

std::optional<ClipboardContent> imageContent(const ClipItem &item, const HistoryStore &store)
{
    const auto png = store.imageData(item);
    if (!png || png->isEmpty())
        return std::nullopt;
    ClipboardContent content;
    content.formats.append({mime::png, *png});
    // TIFF too, for applications that take nothing else, when Qt can write it.
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        // A PNG that cannot be decoded gives a null image; its bytes are then still offered as
        // PNG, just without the TIFF.
        const QImage image = QImage::fromData(*png, "PNG");
        QByteArray tiff;
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&buffer, "TIFF"))
            content.formats.append({mime::tiff, tiff});
    }
    return content;
}

ClipboardContent textContent(const ClipItem &item, const HistoryStore &store, PasteMode mode, bool cleanLinks)
{
    QString text = item.text.value_or(QString());
    const std::optional<QUrl> link = item.linkURL();
    // Either the setting or the mode is enough to clean a link. Otherwise a link is rewritten only
    // when the clip has a resolved address; failing that, the text goes out exactly as stored.
    if (link && (cleanLinks || mode == PasteMode::cleanLink))
        text = absoluteString(linkcleaner::clean(*link));
    else if (link && item.resolvedURL)
        text = absoluteString(*link);

    ClipboardContent content;
    content.text = text;
    switch (mode) {
    case PasteMode::original:
        // The rich formats are stored apart from the text, so they would not show a later edit or
        // the link address chosen above.
        if (!item.editedAt && !link) {
            if (auto rich = store.richTypes(item); rich && !rich->isEmpty()) {
                for (auto it = rich->constBegin(); it != rich->constEnd(); ++it)
                    content.formats.append({it.key(), it.value()});
            }
        }
        break;
    case PasteMode::plainText:
    case PasteMode::cleanLink:
        break;
    case PasteMode::markdown:
        // Links are cleaned here even when cleanLinks is false. A clip titled "Docs" gives
        // "[Docs](address)"; one without a title gives the bare address.
        if (link) {
            const QString address = absoluteString(linkcleaner::clean(*link));
            content.text = item.linkTitle ? QStringLiteral("[") + *item.linkTitle + QStringLiteral("](") + address
                                                + QStringLiteral(")")
                                          : address;
        } else if (!item.editedAt) {
            // Without rich formats, or without a conversion, the plain text set above remains.
            if (auto rich = store.richTypes(item)) {
                if (auto converted = markdown(*rich))
                    content.text = *converted;
            }
        }
        break;
    }
    return content;
}

} // namespace

std::optional<QString> markdown(const RichData &rich)
{
    if (rich.contains(mime::html))
        return MarkdownConverter::markdownFromHTML(rich.value(mime::html));
    if (rich.contains(mime::rtf))
        return MarkdownConverter::markdownFromRTF(rich.value(mime::rtf));
    return std::nullopt;
}

std::optional<ClipboardContent> content(const ClipItem &item, const HistoryStore &store, PasteMode mode,
                                        bool cleanLinks)
{
    switch (item.kind) {
    case ClipItem::Kind::file:
        return fileContent(item);
    case ClipItem::Kind::image:
        return imageContent(item, store);
    case ClipItem::Kind::text:
        return textContent(item, store, mode, cleanLinks);
    }
    return std::nullopt;
}

std::optional<qint64> write(const ClipItem &item, const HistoryStore &store, PasteMode mode, bool cleanLinks,
                            Clipboard &pasteboard)
{
    auto built = content(item, store, mode, cleanLinks);
    if (!built)
        return std::nullopt;
    return pasteboard.write(*built);
}

} // namespace mirvane::PasteWriter
