#pragma once
// Number texts of the data-aware views: the shortest general form used where no display format
// is given, and the small picture syntax of display formats ("#.0000", "0.00", "#,##0.0").

#include <string>
#include <string_view>

namespace platform::dataset {

// Up to 15 significant digits, no trailing zeros ("0.1", "25.4", "1e+20").
std::string shortestFloat(double value);

// A picture: '0' is a digit always shown, '#' a digit shown only when significant, '.' the
// decimal point, ',' anywhere before it asks for thousands separators; characters before the
// first and after the last placeholder are copied. The value is rounded (halves away from zero)
// to the number of places after the point, so "#.0000" shows 0.5 as ".5000" and "0.0" shows
// 2.25 as "2.3". An empty picture gives shortestFloat.
std::string formatFloat(std::string_view picture, double value);

}  // namespace platform::dataset
