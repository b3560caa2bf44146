#pragma once

#include "Models/MarkdownConverter.h"

#include <QByteArray>

#include <optional>

namespace mirvane::RtfReader {

// Reads RTF into formatted text: groups, bold and italic (\b, \i, \plain),
// paragraph and line breaks (\par, \line, a backslash before a line end) as
// line feeds, tabs, Unicode escapes (\uN with \ucN fallback skipping), hex
// escapes (\'hh) in the document's code page, HYPERLINK fields as links.
// Font, colour and style tables, document information, pictures and other
// ignorable (\*) destinations are skipped. Nothing when the bytes do not
// start an RTF document.
//
// Written here because Qt has no RTF importer; only the text and the three
// attributes the Markdown conversion reads are kept.
std::optional<FormattedText> read(const QByteArray &rtf);

} // namespace mirvane::RtfReader
