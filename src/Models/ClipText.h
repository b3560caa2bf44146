#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirvane {

// A clip's text. Most clips are a word or a line and keep the QString they
// were read as. A long one (compactFrom bytes of UTF-8 or more) is kept in
// UTF-8, which takes half the room for the mostly ASCII text long clips
// carry, and becomes a QString again each time it is read. The search reads
// it where it lies (text::CaselessFinder::isInUtf8), and a card only its
// start (left()).
//
// Reads like std::optional<QString>, but every read gives a QString by
// value. Keep it in a local while a view, pointer or iterator into it is in
// use: `QStringView v = *item.text;` would point into a temporary.
class ClipText {
public:
    static constexpr qsizetype compactFrom = 1024;

    ClipText() = default;
    ClipText(std::nullopt_t) {} // NOLINT: reads like std::optional
    ClipText(const QString &text) { assign(text); } // NOLINT
    ClipText(const std::optional<QString> &text) // NOLINT
    {
        if (text)
            assign(*text);
    }
    // Anything a QString is made from (a QStringBuilder, a literal).
    template <typename U,
              std::enable_if_t<std::is_constructible_v<QString, U &&> && !std::is_same_v<std::decay_t<U>, QString>
                                   && !std::is_same_v<std::decay_t<U>, ClipText>,
                               int> = 0>
    ClipText(U &&text) // NOLINT
    {
        assign(QString(std::forward<U>(text)));
    }
    // Text already checked to be UTF-8; a short one becomes a QString.
    static ClipText fromValidUtf8(QByteArray utf8);

    ClipText &operator=(std::nullopt_t)
    {
        m_value = std::monostate();
        return *this;
    }

    bool has_value() const { return m_value.index() != 0; }
    explicit operator bool() const { return has_value(); }

    QString operator*() const;
    QString value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return **this;
    }
    template <typename U>
    QString value_or(U &&fallback) const
    {
        return has_value() ? **this : QString(std::forward<U>(fallback));
    }
    std::optional<QString> toOptional() const
    {
        return has_value() ? std::optional<QString>(**this) : std::nullopt;
    }
    operator std::optional<QString>() const { return toOptional(); } // NOLINT

    // `item.text->size()`: the member is called on a QString made for the
    // call.
    class Arrow {
    public:
        explicit Arrow(QString text) : m_text(std::move(text)) {}
        const QString *operator->() const { return &m_text; }

    private:
        QString m_text;
    };
    Arrow operator->() const { return Arrow(**this); }

    // Holds a text of at least one character (a long one is never empty).
    bool hasContent() const
    {
        return m_value.index() == 2 || (m_value.index() == 1 && !std::get<1>(m_value).isEmpty());
    }
    // The first `units` UTF-16 units, as (**this).left(units); a long text
    // is read only that far.
    QString left(qsizetype units) const;
    // The UTF-8 a long text is held in; null for any other.
    const QByteArray *compactUtf8() const { return std::get_if<QByteArray>(&m_value); }
    // The text in UTF-8, without a conversion when it is held that way.
    QByteArray toUtf8() const;
    // Whether it is held in UTF-8 (for tests and measurements).
    bool isCompact() const { return m_value.index() == 2; }
    void reset() { m_value = std::monostate(); }

    // A text has one form for its content, so equal texts compare as equal
    // forms.
    friend bool operator==(const ClipText &a, const ClipText &b) { return a.m_value == b.m_value; }
    template <typename U, std::enable_if_t<std::is_constructible_v<QString, const U &>, int> = 0>
    friend bool operator==(const ClipText &a, const U &b)
    {
        return a == ClipText(QString(b));
    }
    friend bool operator==(const ClipText &a, const std::optional<QString> &b) { return a == ClipText(b); }

private:
    void assign(const QString &text);

    // Nothing, a short text, or a long text in UTF-8.
    std::variant<std::monostate, QString, QByteArray> m_value;
};

} // namespace mirvane
