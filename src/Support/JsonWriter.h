#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QStringView>

// Compact JSON text in the form the program's files use: no white space,
// UTF-8, every "/" inside a string written as "\/", control characters
// escaped, integral numbers without a fraction or exponent.
namespace mirvane::jsonwriter {

void appendCompact(QByteArray &out, const QJsonValue &value);
// A JSON string literal, quotes included.
void appendString(QByteArray &out, QStringView text);
// The same for a text already in UTF-8.
void appendUtf8String(QByteArray &out, QByteArrayView utf8);
// A JSON number; whole numbers without fraction or exponent, others in the
// shortest form that reads back exactly.
void appendNumber(QByteArray &out, double number);
QByteArray compact(const QJsonValue &value);

} // namespace mirvane::jsonwriter
