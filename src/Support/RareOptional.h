#pragma once

#include <QSharedData>

#include <optional>
#include <type_traits>
#include <utility>

namespace mirvane {

// An optional value kept out of line, for fields most values leave empty:
// one pointer when empty instead of the whole value. Copies share the value
// until one of them changes it (as Qt's containers do), so copying a record
// costs a reference count per present field. Reads like std::optional and
// converts to and from it.
template <typename T>
class RareOptional {
public:
    using value_type = T;

    RareOptional() = default;
    RareOptional(std::nullopt_t) {} // NOLINT: reads like std::optional
    RareOptional(const T &value) : m_box(new Box{value}) {} // NOLINT
    RareOptional(T &&value) : m_box(new Box{std::move(value)}) {} // NOLINT
    RareOptional(const std::optional<T> &value) // NOLINT
    {
        if (value)
            m_box = new Box{*value};
    }
    RareOptional(std::optional<T> &&value) // NOLINT
    {
        if (value)
            m_box = new Box{std::move(*value)};
    }
    // Anything a T is made from (a string literal for a QString).
    template <typename U,
              std::enable_if_t<std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T>
                                   && !std::is_same_v<std::decay_t<U>, RareOptional>
                                   && !std::is_same_v<std::decay_t<U>, std::optional<T>>
                                   && !std::is_same_v<std::decay_t<U>, std::nullopt_t>,
                               int> = 0>
    RareOptional(U &&value) : m_box(new Box{T(std::forward<U>(value))}) // NOLINT
    {
    }

    RareOptional &operator=(std::nullopt_t)
    {
        m_box.reset();
        return *this;
    }

    bool has_value() const { return bool(m_box); }
    explicit operator bool() const { return has_value(); }

    const T &operator*() const { return m_box->value; }
    const T *operator->() const { return &m_box->value; }
    // Writing through these first makes the value this copy's own.
    T &operator*() { return m_box.data()->value; }
    T *operator->() { return &m_box.data()->value; }

    const T &value() const
    {
        if (!m_box)
            throw std::bad_optional_access();
        return m_box->value;
    }
    template <typename U>
    T value_or(U &&fallback) const
    {
        return m_box ? m_box->value : T(std::forward<U>(fallback));
    }

    void reset() { m_box.reset(); }
    template <typename... Args>
    T &emplace(Args &&...args)
    {
        m_box = new Box{T(std::forward<Args>(args)...)};
        return m_box.data()->value;
    }

    std::optional<T> toOptional() const { return m_box ? std::optional<T>(m_box->value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); } // NOLINT: passes where an optional is taken

    friend bool operator==(const RareOptional &a, const RareOptional &b)
    {
        if (a.m_box == b.m_box)
            return true;
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_box->value == b.m_box->value);
    }
    friend bool operator==(const RareOptional &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_box->value == *b);
    }
    friend bool operator==(const RareOptional &a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const RareOptional &a, const T &b) { return a.has_value() && a.m_box->value == b; }

private:
    struct Box : QSharedData {
        explicit Box(T v) : value(std::move(v)) {}
        Box(const Box &) = default;
        T value;
    };
    QSharedDataPointer<Box> m_box;
};

} // namespace mirvane
