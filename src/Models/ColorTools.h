#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace mirvane {

// A colour in sRGB: each component from 0 to 1, `a` being the opacity.
struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    bool operator==(const RGBA &) const = default;
};

// Reading colours written as text (hex, rgb()/rgba(), hsl()/hsla(), three
// plain numbers) and writing them back in canonical forms. Pure functions;
// numbers are always read and written the C way, whatever the user's locale.
namespace colortools {

// One number read from inside parentheses.
struct Component {
    double value = 0;
    bool isPercent = false;
};

// Nothing for a text that is no readable colour. Every value returned is
// finite with all components within 0 to 1.
std::optional<RGBA> parse(const QString &text);

// "#RRGGBB", or "#RRGGBBAA" when the colour is translucent; upper case.
QString hex(const RGBA &color);
// "rgb(255, 128, 0)", or "rgba(255, 128, 0, 0.50)" when translucent.
QString rgbString(const RGBA &color);
// "hsl(30, 100%, 50%)"; the opacity is not written.
QString hslString(const RGBA &color);

// The building blocks, exposed for tests.
namespace detail {
std::optional<RGBA> parseHex(const QString &digits);
std::optional<QList<Component>> components(const QString &t);
// A C-locale floating-point number covering the whole text, never NaN.
std::optional<double> readNumber(QStringView s);
QString wrapped(const QString &t);
double clamp(double x);
int byte(double x);
} // namespace detail

} // namespace colortools
} // namespace mirvane
