#pragma once

#include <QList>
#include <QStringView>

#include <cstddef>
#include <optional>

// Helpers for enumerations described by a constant table of rows, each row a
// struct whose first members are `value` (the case) and `raw` (its stored
// string value, a UTF-16 literal), in declaration order.
namespace mirvane::enumtable {

template <typename Row, std::size_t N>
QList<decltype(Row::value)> allCases(const Row (&rows)[N])
{
    QList<decltype(Row::value)> out;
    out.reserve(N);
    for (const Row &r : rows)
        out.append(r.value);
    return out;
}

template <typename Row, std::size_t N>
std::optional<decltype(Row::value)> fromRaw(const Row (&rows)[N], QStringView raw)
{
    for (const Row &r : rows) {
        if (raw == QStringView(r.raw))
            return r.value;
    }
    return std::nullopt;
}

// The row of a case, for tables listed in declaration order.
template <typename Row, std::size_t N>
const Row &row(const Row (&rows)[N], decltype(Row::value) value)
{
    return rows[static_cast<std::size_t>(value)];
}

} // namespace mirvane::enumtable
