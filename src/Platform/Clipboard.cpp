/*
 * Turns raw clipboard bytes into text and addresses. The two free functions work on bytes alone;
 * the reader's methods ask types() once, request only targets on offer through data(), and move to
 * the next target when one cannot be read. No state is kept between calls.
 */
#include "Platform/Clipboard.h"

#include <QStringDecoder>

namespace mirvane {

QString decodeBrowserText(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        text = QStringDecoder(QStringDecoder::Utf16).decode(bytes); // reads and drops the mark
    else if (bytes.contains('\0'))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    else
        text = QString::fromUtf8(bytes);
    // Removes terminators and stray NULs from all three branches.
    text.remove(QChar(u'\0'));
    return text;
}

QList<QUrl> urlsFromList(const QByteArray &list)
{
    QList<QUrl> urls;
    // GTK file managers end the list with a NUL byte, as a C string; a NUL
    // anywhere else still spoils its line.
    const QByteArray body = list.endsWith('\0') ? list.chopped(1) : list;
    const QList<QByteArray> lines = body.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also takes off the carriage return of a CRLF line end.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (i == 0 && (line == "copy" || line == "cut"))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // A bare word can parse as a relative URL, so a scheme is required too.
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

QList<QUrl> ClipboardReader::urls()
{
    const QStringList offered = types();
    for (const QString &type : {mime::uriList, mime::gnomeCopiedFiles}) {
        if (!offered.contains(type))
            continue;
        if (auto list = data(type)) {
            // A list without a usable address counts as a miss, so the file manager format still
            // gets its turn.
            if (auto found = urlsFromList(*list); !found.isEmpty())
                return found;
        }
    }
    return {};
}

std::optional<QString> ClipboardReader::text()
{
    const QStringList offered = types();
    for (const char *utf8 : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
        const QString type = QString::fromLatin1(utf8);
        if (offered.contains(type)) {
            // An empty answer still counts as read and gives an empty string, not nothing.
            if (auto bytes = data(type))
                return QString::fromUtf8(*bytes);
        }
    }
    const QString latin1 = QStringLiteral("STRING");
    if (offered.contains(latin1)) {
        if (auto bytes = data(latin1))
            return QString::fromLatin1(*bytes);
    }
    return std::nullopt;
}

} // namespace mirvane
