#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace mirvane {

// A stretch of formatted text with the attributes the Markdown conversion
// reads: bold and italic font traits and a link address.
struct FormattedRun {
    QString text;
    bool bold = false;
    bool italic = false;
    std::optional<QString> link;

    bool operator==(const FormattedRun &) const = default;
    bool sameAttributes(const FormattedRun &other) const
    {
        return bold == other.bold && italic == other.italic && link == other.link;
    }
};

// Formatted text as its runs, in order.
using FormattedText = QList<FormattedRun>;

// Appends text with the given attributes, extending the last run when its
// attributes are the same.
void appendRun(FormattedText &text, const FormattedRun &run);

// Formatted text (HTML, RTF) to Markdown for pasting.
namespace MarkdownConverter {

// HTML bytes (UTF-8) to Markdown; nothing when the import yields no text.
std::optional<QString> markdownFromHTML(const QByteArray &html);
// RTF bytes to Markdown; nothing when the bytes are not RTF.
std::optional<QString> markdownFromRTF(const QByteArray &rtf);

// Formatted text to Markdown; never fails. Each run's text keeps its leading
// and trailing blanks and line breaks outside the markers; the rest is
// wrapped innermost first: "_…_" when italic, "**…**" when bold, "[…](address)"
// when a link. Adjacent runs with the same attributes are written as one.
QString markdown(const FormattedText &text);

// HTML bytes (UTF-8) imported as formatted text through Qt's rich text
// importer: block breaks and line breaks become line feeds; images are left
// out. Nothing when the import yields no text.
std::optional<FormattedText> importHTML(const QByteArray &html);

} // namespace MarkdownConverter

} // namespace mirvane
