/*
 * Checks JSON text with a strict recursive-descent parser and prints it again in compact or pretty
 * form. Reader makes one pass over the bytes and fills a Tree, a flat list of nodes that refer to
 * the input by offset and to each other by index, with the outermost value at node 0. Writer then
 * walks the Tree from node 0 and copies text out of the same input, so the input has to stay alive
 * and unchanged until writing is done. Writer repeats none of the checks, so it may run only on a
 * Tree that Reader accepted.
 */
#include "Models/JsonReformatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Written by hand: the JSON readers at hand (Qt's, and the common C++
// libraries) either read every number as a double or keep no lexeme of it,
// and the reformatted text has to show each number exactly as the user wrote
// it. The reader keeps byte ranges into the input; the writers copy from them.
namespace mirvane::jsonreformatter {
namespace {

// The kinds from null to number need no conversion on output, so Writer copies their lexeme in one
// shared branch; string, array and object have their own.
enum class Kind : std::uint8_t { null, boolTrue, boolFalse, number, string, array, object };

// One value or one object key. 32 bits are enough for offsets and indexes because parse() refuses
// input of 2^31 - 1 bytes or more, and a node takes up at least one byte of input.
struct Node {
    Kind kind = Kind::null;
    bool escaped = false;      // strings: holds a backslash
    std::uint32_t begin = 0;   // scalars: the lexeme (strings: between the quotes)
    std::uint32_t length = 0;
    std::uint32_t first = 0;   // containers: first index in Tree::kids
    std::uint32_t count = 0;   // containers: elements, or members (two kids each)
};

// Nodes stand in order of appearance, a container before its contents. A container owns one
// contiguous run of kids, and inner runs are stored before outer ones. For [[1],2] the nodes are
// the outer array 0, the inner array 1, then the numbers 2 and 3; kids is 2, 1, 3, with the inner
// array at first 0, count 1 and the outer at first 1, count 2.
struct Tree {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> kids;
};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p, or -1.
int hex4(const char *p)
{
    // The four bytes are read without a bounds check, so callers make sure that they exist. The
    // largest result is 0xFFFF, so -1 cannot be mistaken for a value.
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexValue(p[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// A parsing method starts with m_p on the first byte of its construct and, on success, leaves it
// just past the last one. A failure is passed straight up with m_p and the tree left as they are,
// so a Reader serves for a single read.
class Reader {
public:
    Reader(QByteArrayView input, Tree &tree) : m_p(input.data()), m_begin(input.data()), m_end(input.data() + input.size()), m_tree(tree) {}

    bool read()
    {
        skipSpace();
        if (!value(0))
            return false;
        skipSpace();
        // Text left over after the value makes the whole input invalid, as in "1 2".
        return m_p == m_end;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && isJsonSpace(*m_p))
            ++m_p;
    }

    std::uint32_t offset(const char *p) const { return std::uint32_t(p - m_begin); }

    bool literal(const char *word, std::size_t n, Kind kind)
    {
        // The length is tested first so that memcmp stays inside the input. What follows the word
        // is left to the caller: in [truex] the x is neither a comma nor the closing bracket, and
        // the array fails.
        if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_tree.nodes.push_back(Node{kind, false, offset(m_p), std::uint32_t(n), 0, 0});
        m_p += n;
        return true;
    }

    // Follows the grammar without computing a value, so neither the size nor the precision of a
    // number is limited.
    bool number()
    {
        const char *start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        // A leading zero ends the integer part. For 012 only the 0 is taken, and the caller then
        // fails on the 1.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            // A point needs digits on both sides: 1. fails here, and .5 has already failed at the
            // first digit test.
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        m_tree.nodes.push_back(Node{Kind::number, false, offset(start), std::uint32_t(m_p - start), 0, 0});
        return true;
    }

    // A UTF-8 sequence starting at m_p (a byte >= 0x80): strict, no
    // surrogates, no overlong forms.
    bool utf8Sequence()
    {
        // The lead byte gives the length of the sequence and the lowest code point that needs this
        // length. 0xC0 and 0xC1 could only start overlong forms, and bytes from 0xF5 up only
        // values past 0x10FFFF, so they are refused at once.
        const auto b0 = static_cast<unsigned char>(*m_p);
        int extra;
        char32_t min;
        char32_t c;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1, min = 0x80, c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2, min = 0x800, c = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3, min = 0x10000, c = b0 & 0x07;
        } else {
            return false;
        }
        // The sequence takes extra + 1 bytes. With two bytes left of a three-byte form the test is
        // 2 <= 2, and it fails as cut off.
        if (m_end - m_p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(m_p[i]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        // Some bad sequences have a valid lead byte: E0 80 80 decodes to 0, below 0x800; ED A0 80
        // to the surrogate 0xD800; F4 90 80 80 to 0x110000.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        m_p += extra + 1;
        return true;
    }

    // Checks a string without decoding it; the node covers the raw bytes between the quotes.
    // unescape() relies on the checks made here and does not repeat them. Surrogate escapes are
    // checked for their form only, so an unpaired one is accepted.
    bool string()
    {
        ++m_p; // the opening quote
        const char *start = m_p;
        bool escaped = false;
        while (true) {
            // Plain ASCII runs are the common case.
            while (m_p < m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_p;
            }
            if (m_p == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8Sequence())
                    return false;
                continue;
            }
            // A backslash.
            escaped = true;
            if (m_end - m_p < 2)
                return false;
            switch (m_p[1]) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                m_p += 2;
                break;
            case 'u':
                // The length test has to come first, because hex4 reads m_p[2] to m_p[5].
                if (m_end - m_p < 6 || hex4(m_p + 2) < 0)
                    return false;
                m_p += 6;
                break;
            default:
                return false;
            }
        }
        m_tree.nodes.push_back(Node{Kind::string, escaped, offset(start), std::uint32_t(m_p - start), 0, 0});
        ++m_p; // the closing quote
        return true;
    }

    bool container(int depth, bool isObject)
    {
        // The outermost container has depth 0, so 512 nested levels pass and the 513th fails. The
        // limit also bounds the recursion of Writer::value, which follows the same nesting.
        if (depth >= kMaxDepth)
            return false;
        ++m_p; // the opening bracket
        const std::size_t self = m_tree.nodes.size();
        m_tree.nodes.push_back(Node{isObject ? Kind::object : Kind::array, false, 0, 0, 0, 0});
        // m_scratch is a stack shared by the open containers, and the entries from mark upward
        // belong to this one. They cannot go into Tree::kids yet: nested containers append their
        // runs there first and would split this one.
        const std::size_t mark = m_scratch.size();
        const char close = isObject ? '}' : ']';
        skipSpace();
        // With the empty container handled apart, the loop can demand an element after every
        // comma. [1,] fails because ] starts no value, and {"a":1,} because a key must follow.
        if (m_p < m_end && *m_p == close) {
            ++m_p;
        } else {
            while (true) {
                skipSpace();
                if (isObject) {
                    if (m_p == m_end || *m_p != '"')
                        return false;
                    m_scratch.push_back(std::uint32_t(m_tree.nodes.size()));
                    if (!string())
                        return false;
                    skipSpace();
                    if (m_p == m_end || *m_p != ':')
                        return false;
                    ++m_p;
                    skipSpace();
                }
                // The value's own node is the next one pushed, and its contents come after it, so
                // the index is known before parsing.
                m_scratch.push_back(std::uint32_t(m_tree.nodes.size()));
                if (!value(depth + 1))
                    return false;
                skipSpace();
                if (m_p == m_end)
                    return false;
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != close)
                    return false;
                ++m_p;
                break;
            }
        }
        const std::size_t n = m_scratch.size() - mark;
        // The reference is taken only now because parsing the contents adds nodes, which can move
        // the whole vector.
        Node &node = m_tree.nodes[self];
        node.first = std::uint32_t(m_tree.kids.size());
        // For {"a":1,"b":2} there are four scratch entries, two keys and two values, and count is
        // 2.
        node.count = std::uint32_t(isObject ? n / 2 : n);
        m_tree.kids.insert(m_tree.kids.end(), m_scratch.begin() + std::ptrdiff_t(mark), m_scratch.end());
        m_scratch.resize(mark);
        return true;
    }

    bool value(int depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return container(depth, true);
        case '[':
            return container(depth, false);
        case '"':
            return string();
        case 't':
            return literal("true", 4, Kind::boolTrue);
        case 'f':
            return literal("false", 5, Kind::boolFalse);
        case 'n':
            return literal("null", 4, Kind::null);
        default:
            // number() accepts only a minus sign or a digit as its first byte, so stray
            // punctuation or a byte order mark fails there.
            return number();
        }
    }

    const char *m_p;
    const char *m_begin;
    const char *m_end;
    Tree &m_tree;
    std::vector<std::uint32_t> m_scratch;
};

// Encodes surrogates as well, which utf8Sequence() refuses in input; ordering keys need that for a
// lone one. 0xE9 takes the two-byte branch and becomes C3 A9.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The body of a string with its escapes resolved, for writing (forWriting:
// characters that must stay escaped keep an escape) or for ordering keys
// (every escape resolved; a lone surrogate as its own three bytes).
void unescape(const char *p, const char *end, std::string &out, bool forWriting)
{
    static constexpr char kHex[] = "0123456789abcdef";
    while (p < end) {
        const char *run = p;
        while (p < end && *p != '\\')
            ++p;
        out.append(run, std::size_t(p - run));
        if (p == end)
            break;
        // string() has accepted this escape, so p[1] and, after a u, the four hex digits are
        // present.
        const char e = p[1];
        if (e != 'u') {
            if (!forWriting) {
                switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: out += e; break;
                }
            } else if (e == '/') {
                out += '/';
            } else {
                out.append(p, 2);
            }
            p += 2;
            continue;
        }
        char32_t c = char32_t(hex4(p + 2));
        const char *next = p + 6;
        if (c >= 0xD800 && c <= 0xDBFF && end - next >= 6 && next[0] == '\\' && next[1] == 'u') {
            const int low = hex4(next + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + char32_t(low - 0xDC00);
                next += 6;
            }
        }
        if (forWriting) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                out.append(p, 6); // a lone surrogate stays as it was written
            } else if (c < 0x20 || c == '"' || c == '\\') {
                switch (c) {
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                default:
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                }
            } else {
                appendUtf8(out, c);
            }
        } else {
            appendUtf8(out, c);
        }
        p = next;
    }
}

class Writer {
public:
    Writer(const char *input, const Tree &tree, Style style) : m_in(input), m_tree(tree), m_pretty(style == Style::pretty) {}

    // Moves the result out of m_out, so a Writer is good for one call. The reserved size is an
    // estimate, and the string grows past it when indentation needs more.
    std::string write(std::size_t sizeHint)
    {
        m_out.reserve(m_pretty ? sizeHint + sizeHint / 2 : sizeHint);
        value(0, 0);
        return std::move(m_out);
    }

private:
    void newline(int depth)
    {
        m_out += '\n';
        m_out.append(std::size_t(depth) * 2, ' ');
    }

    void string(const Node &n)
    {
        m_out += '"';
        // Without a backslash the bytes can go out unchanged, since string() has refused raw
        // control characters and malformed UTF-8.
        if (n.escaped)
            unescape(m_in + n.begin, m_in + n.begin + n.length, m_out, true);
        else
            m_out.append(m_in + n.begin, n.length);
        m_out += '"';
    }

    bool keyLess(std::uint32_t a, std::uint32_t b)
    {
        const Node &x = m_tree.nodes[a];
        const Node &y = m_tree.nodes[b];
        if (!x.escaped && !y.escaped) {
            // UTF-8 byte order is code point order.
            const int c = std::memcmp(m_in + x.begin, m_in + y.begin, std::min(x.length, y.length));
            // When one key is the beginning of the other the shorter goes first, so a comes before
            // ab.
            return c != 0 ? c < 0 : x.length < y.length;
        }
        m_keyA.clear();
        m_keyB.clear();
        unescape(m_in + x.begin, m_in + x.begin + x.length, m_keyA, false);
        unescape(m_in + y.begin, m_in + y.begin + y.length, m_keyB, false);
        // char may be signed, and bytes from 0x80 up would then sort before ASCII without the
        // casts.
        return std::lexicographical_compare(m_keyA.begin(), m_keyA.end(), m_keyB.begin(), m_keyB.end(),
                                            [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
    }

    void value(std::uint32_t index, int depth)
    {
        const Node &n = m_tree.nodes[index];
        switch (n.kind) {
        case Kind::string:
            string(n);
            return;
        case Kind::array: {
            m_out += '[';
            for (std::uint32_t i = 0; i < n.count; ++i) {
                if (i > 0)
                    m_out += ',';
                if (m_pretty)
                    newline(depth + 1);
                value(m_tree.kids[n.first + i], depth + 1);
            }
            // An empty container gets no line break and stays [] or {}.
            if (m_pretty && n.count > 0)
                newline(depth);
            m_out += ']';
            return;
        }
        case Kind::object: {
            m_out += '{';
            // Holds member numbers, so sorting leaves the tree untouched. For {"b":1,"a":2} kids
            // is 1, 2, 3, 4 and sorting gives the order 1, 0. The first member written then starts
            // at kids[0 + 2 * 1], which is node 3, the key a.
            std::vector<std::uint32_t> order(n.count);
            for (std::uint32_t i = 0; i < n.count; ++i)
                order[i] = i;
            if (m_pretty) {
                std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                    return keyLess(m_tree.kids[n.first + 2 * a], m_tree.kids[n.first + 2 * b]);
                });
            }
            for (std::uint32_t i = 0; i < n.count; ++i) {
                if (i > 0)
                    m_out += ',';
                if (m_pretty)
                    newline(depth + 1);
                const std::uint32_t member = n.first + 2 * order[i];
                string(m_tree.nodes[m_tree.kids[member]]);
                m_out += m_pretty ? ": " : ":";
                value(m_tree.kids[member + 1], depth + 1);
            }
            if (m_pretty && n.count > 0)
                newline(depth);
            m_out += '}';
            return;
        }
        default:
            m_out.append(m_in + n.begin, n.length);
            return;
        }
    }

    const char *m_in;
    const Tree &m_tree;
    bool m_pretty;
    std::string m_out;
    // Scratch for keyLess(), kept between calls so that comparisons reuse the capacity.
    std::string m_keyA;
    std::string m_keyB;
};

bool parse(QByteArrayView json, Tree &tree)
{
    if (json.size() >= qsizetype(std::numeric_limits<std::int32_t>::max()))
        return false;
    // One node per eight bytes is only a starting guess; both vectors grow when the input is
    // denser.
    tree.nodes.reserve(std::size_t(json.size() / 8) + 1);
    tree.kids.reserve(std::size_t(json.size() / 8) + 1);
    return Reader(json, tree).read();
}

} // namespace

std::optional<QByteArray> reformat(QByteArrayView json, Style style)
{
    Tree tree;
    if (!parse(json, tree))
        return std::nullopt;
    const std::string out = Writer(json.data(), tree, style).write(std::size_t(json.size()));
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Costs a full parse, tree included, but writes nothing. Empty or blank input is not valid, since
// a value is required.
bool isValid(QByteArrayView json)
{
    Tree tree;
    return parse(json, tree);
}

} // namespace mirvane::jsonreformatter
