/*
 * Turns RTF bytes into runs of text that carry bold, italic and a link. read() checks the opening
 * bytes and hands the buffer to a Reader, which walks it once from front to back: braces save and
 * restore the group's state, backslashes lead to control words and symbols, and other bytes gather
 * until they have to be decoded. Gathered bytes are flushed before the style, destination or code
 * page changes, since they are decoded and styled with the values in force at that moment. The
 * group's destination decides whether text goes to the result, to a field's instruction or
 * nowhere.
 */
#include "Models/RtfReader.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace mirvane::RtfReader {

namespace {

enum class Destination {
    text,             // document text
    skipped,          // a table, picture or other destination without text
    fieldInstruction, // the instruction of a field, e.g. HYPERLINK "…"
};

// The part of the reader's state that is limited to a group: an opening brace puts a copy on the
// stack and the matching closing brace brings it back, so in {\b x} y only x is bold. Code page,
// field instructions and the fallback count live in Reader instead.
struct GroupState {
    bool bold = false;
    bool italic = false;
    int unicodeSkip = 1; // fallback bytes after each \uN
    Destination destination = Destination::text;
    // Groups inside a field inherit the index, which is how the instruction group and the result
    // group reach the same entry. It is -1 outside any field.
    qsizetype field = -1; // index into the reader's field instructions
    std::optional<QString> link;
};

// Destinations whose content is never text.
const QSet<QByteArray> &skippedDestinations()
{
    static const QSet<QByteArray> words = {
        "fonttbl",   "colortbl",       "stylesheet",        "info",       "pict",        "header",
        "headerl",   "headerr",        "headerf",           "footer",     "footerl",     "footerr",
        "footerf",   "footnote",       "listtable",         "listoverridetable",         "revtbl",
        "rsidtbl",   "generator",      "xmlnstbl",          "filetbl",    "themedata",   "colorschememapping",
        "latentstyles", "datastore",   "object",            "nonshppict", "shppict",     "mmathPr",
        "pgdsctbl",  "operator",       "author",            "title",      "subject",     "keywords",
        "comment",   "doccomm",        "company",           "bkmkstart",  "bkmkend",     "template",
    };
    return words;
}

// Control words that stand for one character.
const QHash<QByteArray, QString> &characterWords()
{
    // Rows end in a line feed and cells in a tab, so a row with the cells a and b comes out as a,
    // tab, b, tab, line feed.
    static const QHash<QByteArray, QString> words = {
        {"par", QStringLiteral("\n")},       {"line", QStringLiteral("\n")},     {"sect", QStringLiteral("\n")},
        {"page", QStringLiteral("\n")},      {"row", QStringLiteral("\n")},      {"tab", QStringLiteral("\t")},
        {"cell", QStringLiteral("\t")},      {"emdash", QStringLiteral("\u2014")}, {"endash", QStringLiteral("\u2013")},
        {"bullet", QStringLiteral("\u2022")}, {"lquote", QStringLiteral("\u2018")}, {"rquote", QStringLiteral("\u2019")},
        {"ldblquote", QStringLiteral("\u201C")}, {"rdblquote", QStringLiteral("\u201D")},
        {"emspace", QStringLiteral("\u2003")}, {"enspace", QStringLiteral("\u2002")},
        {"qmspace", QStringLiteral("\u2005")},
    };
    return words;
}

// A converter from a Windows code page number to Unicode, through ICU.
struct ConverterDeleter {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// Tries the names in order and returns the first converter ICU can open. Code page 932, for
// example, is tried as windows-932, cp932 and ibm-932; if none of them opens, windows-1252 is
// taken. The result is null only when that fails as well.
Converter openCodePage(int codePage)
{
    QList<QByteArray> names;
    if (codePage == 10000)
        names << "macintosh";
    else if (codePage == 65001)
        names << "UTF-8";
    names << "windows-" + QByteArray::number(codePage) << "cp" + QByteArray::number(codePage)
          << "ibm-" + QByteArray::number(codePage) << "windows-1252";
    for (const QByteArray &name : names) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter *converter = ucnv_open(name.constData(), &status);
        if (U_SUCCESS(status) && converter)
            return Converter(converter);
    }
    return nullptr;
}

// The address of a HYPERLINK field instruction: HYPERLINK "address" or
// HYPERLINK address, with \l "anchor" read as "#anchor"; nothing for other fields.
std::optional<QString> hyperlinkTarget(const QString &instruction)
{
    const QString trimmed = instruction.trimmed();
    if (!trimmed.startsWith(QLatin1StringView("HYPERLINK"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString rest = trimmed.mid(9);
    bool anchorSwitch = false;
    qsizetype i = 0;
    // Walks over white space and switches up to the first argument, which is the answer; nothing
    // after it is read. HYPERLINK \l "top" sets anchorSwitch at the switch and then returns #top.
    while (i < rest.size()) {
        if (rest.at(i).isSpace()) {
            ++i;
            continue;
        }
        if (rest.at(i) == u'\\' && i + 1 < rest.size()) {
            anchorSwitch = rest.at(i + 1) == u'l';
            i += 2;
            continue;
        }
        QString argument;
        if (rest.at(i) == u'"') {
            // Without a closing quote the argument runs to the end of the instruction, as a length
            // of -1 makes mid() take the rest.
            const qsizetype close = rest.indexOf(u'"', i + 1);
            argument = rest.mid(i + 1, close < 0 ? -1 : close - i - 1);
        } else {
            qsizetype end = i;
            while (end < rest.size() && !rest.at(end).isSpace())
                ++end;
            argument = rest.mid(i, end - i);
        }
        if (argument.isEmpty())
            return std::nullopt;
        return anchorSwitch ? u'#' + argument : argument;
    }
    return std::nullopt;
}

// Keeps a reference to the input, which must outlive the reader. run() uses up the input, so one
// object serves for one document.
class Reader {
public:
    explicit Reader(const QByteArray &rtf) : m_in(rtf) {}

    FormattedText run()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in.at(m_pos);
            if (c == '{') {
                ++m_pos;
                flushBytes();
                // Groups nested deeper than any document needs keep their
                // parent's state, so hostile input cannot grow the stack.
                if (m_stack.size() < maxDepth)
                    m_stack.append(m_state);
                else
                    ++m_overflowDepth;
                m_skipBytes = 0;
            } else if (c == '}') {
                ++m_pos;
                // The pending bytes belong to the group that is closing, so they need its style
                // and destination before the outer state comes back.
                flushBytes();
                // The innermost open groups are the ones that were not saved, so their closing
                // braces are counted off before anything is taken from the stack. A surplus
                // closing brace with an empty stack leaves the state as it is.
                if (m_overflowDepth > 0)
                    --m_overflowDepth;
                else if (!m_stack.isEmpty())
                    m_state = m_stack.takeLast();
                m_skipBytes = 0;
            } else if (c == '\\') {
                ++m_pos;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                ++m_pos; // line ends in the source are not text
            } else {
                ++m_pos;
                textByte(c);
            }
        }
        flushBytes();
        return m_out;
    }

private:
    // Reads what follows a backslash: a single non-letter is a control symbol, while letters form
    // a control word with an optional number. In \b0 x the word is b, the parameter is 0, the
    // space is dropped and x is text.
    void controlSequence()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in.at(m_pos);
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in.at(m_pos)) && m_pos - start < 32)
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        std::optional<qint64> parameter;
        if (m_pos < m_in.size() && (m_in.at(m_pos) == '-' || isDigit(m_in.at(m_pos)))) {
            const qsizetype numberStart = m_pos;
            ++m_pos;
            // At most 11 characters are taken, sign included, which cannot overflow qint64. A lone
            // minus is no number and leaves the parameter empty.
            while (m_pos < m_in.size() && isDigit(m_in.at(m_pos)) && m_pos - numberStart < 11)
                ++m_pos;
            bool ok = false;
            const qint64 value = m_in.mid(numberStart, m_pos - numberStart).toLongLong(&ok);
            if (ok)
                parameter = value;
        }
        if (m_pos < m_in.size() && m_in.at(m_pos) == ' ')
            ++m_pos; // the delimiter belongs to the control word
        controlWord(word, parameter);
    }

    void controlSymbol(char c)
    {
        if (c == '\'') {
            // A byte in the document's code page, as two hex digits.
            const QByteArray hex = m_in.mid(m_pos, 2);
            bool ok = false;
            const uint value = hex.toUInt(&ok, 16);
            m_pos += hex.size();
            // textByte() only stores the byte, so the two halves of a double-byte character,
            // written as \'82\'a0, reach the converter together. During a fallback the whole
            // escape counts as one byte.
            if (ok && hex.size() == 2)
                textByte(char(value));
            return;
        }
        if (consumeFallbackByte())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textByte(c);
            break;
        case '~':
            emitText(QStringLiteral("\u00A0"));
            break;
        case '_':
            emitText(QStringLiteral("\u2011"));
            break;
        case '\n':
        case '\r':
            emitText(QStringLiteral("\n")); // a backslash before a line end is a paragraph break
            break;
        case '*':
            m_ignorableNext = true;
            break;
        default:
            break; // \- (optional hyphen), \| and others show nothing
        }
    }

    void controlWord(const QByteArray &word, std::optional<qint64> parameter)
    {
        const bool ignorable = m_ignorableNext;
        m_ignorableNext = false;
        // Comes before the fallback check, because the length has to be honoured even inside a
        // fallback or the raw bytes would be parsed as RTF. The jump stops at the end of the
        // input, and a missing or negative length skips nothing.
        if (word == "bin") {
            // Raw binary data of the given length follows; never text.
            flushBytes();
            m_pos = std::min<qsizetype>(m_in.size(), m_pos + std::max<qint64>(0, parameter.value_or(0)));
            return;
        }
        if (word == "u") {
            flushBytes();
            qint64 value = parameter.value_or(0);
            if (value < 0)
                value += 65536;
            if (value >= 0 && value <= 0xFFFF)
                emitText(QString(QChar(char16_t(value))));
            m_skipBytes = m_state.unicodeSkip;
            return;
        }
        // A control word inside a fallback counts as one byte and is not carried out.
        if (consumeFallbackByte())
            return;
        flushBytes();
        // Checked before the ignorable flag, because the instruction is commonly written as
        // \*\fldinst and would be skipped otherwise. Inside a skipped group it stays skipped.
        if (word == "fldinst") {
            m_state.destination =
                m_state.destination == Destination::skipped ? Destination::skipped : Destination::fieldInstruction;
            return;
        }
        if (ignorable || skippedDestinations().contains(word)) {
            m_state.destination = Destination::skipped;
            return;
        }
        if (word == "ansicpg" && parameter) {
            m_codePage = int(*parameter);
            m_converter.reset();
            return;
        }
        if (word == "mac" || word == "pc" || word == "pca") {
            m_codePage = word == "mac" ? 10000 : word == "pc" ? 437 : 850;
            m_converter.reset();
            return;
        }
        if (word == "uc") {
            m_state.unicodeSkip = int(std::clamp<qint64>(parameter.value_or(1), 0, 16));
            return;
        }
        if (word == "b") {
            m_state.bold = parameter.value_or(1) != 0;
            return;
        }
        if (word == "i") {
            m_state.italic = parameter.value_or(1) != 0;
            return;
        }
        if (word == "plain") {
            m_state.bold = false;
            m_state.italic = false;
            return;
        }
        if (word == "field") {
            // The instruction text is kept outside the group state, because its group closes, and
            // that state is lost, before the result group reads it.
            m_state.field = m_fields.size();
            m_fields.append(QString());
            return;
        }
        if (word == "fldrslt") {
            if (m_state.field >= 0) {
                // The instruction has to be read by now, so it must stand before the result. The
                // link then holds until the group closes. If the instruction is no hyperlink, a
                // link inherited from an outer field stays in place.
                if (const auto target = hyperlinkTarget(m_fields.at(m_state.field)))
                    m_state.link = target;
            }
            return;
        }
        if (const auto it = characterWords().constFind(word); it != characterWords().constEnd())
            emitText(*it);
    }

    // After \uN the next bytes of the fallback are dropped.
    bool consumeFallbackByte()
    {
        if (m_skipBytes <= 0)
            return false;
        --m_skipBytes;
        return true;
    }

    void textByte(char byte)
    {
        if (consumeFallbackByte())
            return;
        m_bytes.append(byte);
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        const QByteArray bytes = std::exchange(m_bytes, QByteArray());
        if (m_state.destination == Destination::skipped)
            return;
        output(decode(bytes));
    }

    QString decode(const QByteArray &bytes)
    {
        if (!m_converter)
            m_converter = openCodePage(m_codePage);
        if (!m_converter)
            return QString::fromLatin1(bytes);
        ucnv_reset(m_converter.get());
        QString out(bytes.size() * 2 + 4, Qt::Uninitialized);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(m_converter.get(), reinterpret_cast<UChar *>(out.data()),
                                             int32_t(out.size()), bytes.constData(), int32_t(bytes.size()), &status);
        // When the conversion fails, the bytes are read as Latin-1, one character for each byte,
        // so the text is kept in some form.
        if (U_FAILURE(status))
            return QString::fromLatin1(bytes);
        out.truncate(length);
        return out;
    }

    // Text from a control word or symbol: after the bytes before it.
    void emitText(const QString &text)
    {
        flushBytes();
        output(text);
    }

    void output(const QString &text)
    {
        switch (m_state.destination) {
        case Destination::text:
            appendRun(m_out, FormattedRun{text, m_state.bold, m_state.italic, m_state.link});
            break;
        case Destination::fieldInstruction:
            if (m_state.field >= 0)
                m_fields[m_state.field] += text;
            break;
        case Destination::skipped:
            break;
        }
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static constexpr qsizetype maxDepth = 512;

    const QByteArray &m_in;
    qsizetype m_pos = 0;
    qsizetype m_overflowDepth = 0;
    GroupState m_state;
    QList<GroupState> m_stack;
    QByteArray m_bytes; // text bytes not yet decoded
    int m_skipBytes = 0;
    bool m_ignorableNext = false;
    int m_codePage = 1252;
    Converter m_converter;
    QList<QString> m_fields;
    FormattedText m_out;
};

} // namespace

std::optional<FormattedText> read(const QByteArray &rtf)
{
    qsizetype start = 0;
    while (start < rtf.size() && (rtf.at(start) == ' ' || rtf.at(start) == '\t' || rtf.at(start) == '\r' ||
                                  rtf.at(start) == '\n'))
        ++start;
    // Whatever follows these five bytes is not looked at, so {\rtf and {\rtf1 both pass.
    if (!rtf.mid(start, 5).startsWith("{\\rtf"))
        return std::nullopt;
    Reader reader(rtf);
    return reader.run();
}

} // namespace mirvane::RtfReader
