#include "Models/MarkdownConverter.h"

#include "Models/RtfReader.h"
#include "Support/InertTextDocument.h"
#include "Support/Text.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QTextFragment>

#include <algorithm>

namespace mirvane {

void appendRun(FormattedText &text, const FormattedRun &run)
{
    if (run.text.isEmpty())
        return;
    if (!text.isEmpty() && text.last().sameAttributes(run))
        text.last().text += run.text;
    else
        text.append(run);
}

namespace MarkdownConverter {

namespace {

char32_t codePointAt(QStringView s, qsizetype i)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    return c.unicode();
}

char32_t codePointBefore(QStringView s, qsizetype end)
{
    const QChar c = s.at(end - 1);
    if (c.isLowSurrogate() && end >= 2 && s.at(end - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(end - 2), c);
    return c.unicode();
}

qsizetype units(char32_t c)
{
    return QChar::requiresSurrogates(c) ? 2 : 1;
}

// Length, in UTF-16 units, of the blanks and line breaks at the start.
qsizetype leadingBlankLength(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size()) {
        const char32_t c = codePointAt(s, i);
        if (!text::isWhitespaceOrNewline(c))
            break;
        i += units(c);
    }
    return i;
}

// Length, in UTF-16 units, of the blanks and line breaks at the end.
qsizetype trailingBlankLength(QStringView s)
{
    qsizetype end = s.size();
    while (end > 0) {
        const char32_t c = codePointBefore(s, end);
        if (!text::isWhitespaceOrNewline(c))
            break;
        end -= units(c);
    }
    return s.size() - end;
}

// The address as a Markdown link destination: blanks, line breaks and
// parentheses are percent-encoded, so an address holding a space or a ")"
// stays one link.
QString linkDestination(const QString &address)
{
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size();) {
        const char32_t c = codePointAt(address, i);
        const qsizetype n = units(c);
        if (c == U'(' || c == U')' || text::isWhitespaceOrNewline(c) || c < 0x20) {
            const QByteArray utf8 = address.mid(i, n).toUtf8();
            for (const char byte : utf8)
                out += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += QStringView(address).mid(i, n);
        }
        i += n;
    }
    return out;
}

bool isBold(const QTextCharFormat &format)
{
    return format.fontWeight() >= QFont::DemiBold;
}

// A table cell's place, for blocks inside a table.
struct CellPlace {
    const QTextTable *table = nullptr;
    int row = -1;
    int column = -1;
};

CellPlace cellOf(const QTextBlock &block)
{
    const QTextTable *table = QTextCursor(block).currentTable();
    if (!table)
        return {};
    const QTextTableCell cell = table->cellAt(block.position());
    return {table, cell.row(), cell.column()};
}

// What stands between two blocks: a tab between the cells of one table row,
// so each row stays one line; a blank between the paragraphs of one cell; a
// line feed everywhere else.
QString blockSeparator(const QTextBlock &previous, const QTextBlock &block)
{
    const CellPlace before = cellOf(previous);
    const CellPlace here = cellOf(block);
    if (here.table && here.table == before.table && here.row == before.row)
        return here.column == before.column ? QStringLiteral(" ") : QStringLiteral("\t");
    return QStringLiteral("\n");
}

// The empty block the document keeps before or after a table; it stands for
// no line of the text.
bool isTableMargin(const QTextBlock &block)
{
    if (block.length() > 1 || cellOf(block).table)
        return false;
    return (block.previous().isValid() && cellOf(block.previous()).table)
        || (block.next().isValid() && cellOf(block.next()).table);
}

// The Markdown marker of a list item ("- " or "1. "), indented four blanks
// for each level of nesting; nothing for a block outside a list.
QString listMarker(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return {};
    const QTextListFormat format = list->format();
    const QString indent(4 * std::max(0, format.indent() - 1), u' ');
    switch (format.style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare:
        return indent + QStringLiteral("- ");
    default:
        return indent + QString::number(list->itemNumber(block) + 1) + QStringLiteral(". ");
    }
}

} // namespace

QString markdown(const FormattedText &text)
{
    // Runs that read the same are joined first, so bold text split by some
    // other attribute does not come out as "**a****b**".
    FormattedText runs;
    for (const FormattedRun &run : text)
        appendRun(runs, run);

    QString result;
    for (const FormattedRun &run : runs) {
        const QStringView s(run.text);
        const qsizetype lead = leadingBlankLength(s);
        if (lead == s.size()) {
            result += run.text;
            continue;
        }
        const qsizetype trail = trailingBlankLength(s);
        QString core = s.mid(lead, s.size() - lead - trail).toString();
        if (run.italic)
            core = u'_' + core + u'_';
        if (run.bold)
            core = QStringLiteral("**") + core + QStringLiteral("**");
        if (run.link)
            core = u'[' + core + QStringLiteral("](") + linkDestination(*run.link) + u')';
        result += s.first(lead);
        result += core;
        result += s.last(trail);
    }
    return result;
}

std::optional<FormattedText> importHTML(const QByteArray &html)
{
    if (html.isEmpty())
        return std::nullopt;
    InertTextDocument document;
    document.setHtml(QString::fromUtf8(html));
    FormattedText runs;
    bool hasText = false;
    QTextBlock previous;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (isTableMargin(block))
            continue;
        if (previous.isValid()) {
            // The block break carries the attributes of the text before it.
            FormattedRun lineFeed = runs.isEmpty() ? FormattedRun{} : runs.last();
            lineFeed.text = blockSeparator(previous, block);
            appendRun(runs, lineFeed);
        }
        previous = block;
        appendRun(runs, FormattedRun{listMarker(block)});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString piece = fragment.text();
            piece.replace(QChar::LineSeparator, u'\n');
            piece.remove(QChar::ObjectReplacementCharacter);
            if (piece.isEmpty())
                continue;
            hasText = true;
            const QTextCharFormat format = fragment.charFormat();
            FormattedRun run{piece, isBold(format), format.fontItalic(), std::nullopt};
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                run.link = format.anchorHref();
            appendRun(runs, run);
        }
    }
    if (!hasText)
        return std::nullopt;
    return runs;
}

std::optional<QString> markdownFromHTML(const QByteArray &html)
{
    if (const auto runs = importHTML(html))
        return markdown(*runs);
    return std::nullopt;
}

std::optional<QString> markdownFromRTF(const QByteArray &rtf)
{
    if (const auto runs = RtfReader::read(rtf))
        return markdown(*runs);
    return std::nullopt;
}

} // namespace MarkdownConverter

} // namespace mirvane
