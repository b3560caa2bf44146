#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirvane {

// A value or the reason there is none. Small stand-in for C++23's
// std::expected, which the toolchain here does not have yet.
template <typename T, typename E>
class Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : m_state(std::in_place_index<1>, std::move(error)) {}
    // Anything that makes an error but not a value (a narrower error type).
    template <typename U>
        requires(std::is_constructible_v<E, U> && !std::is_constructible_v<T, U>
                 && !std::is_same_v<std::remove_cvref_t<U>, E>)
    Expected(U &&error) : m_state(std::in_place_index<1>, E(std::forward<U>(error)))
    {
    }

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

} // namespace mirvane
