/*
 * Turns a double into display text by working on its decimal digits as a string. formatFloat()
 * splits the picture into prefix, placeholders and suffix, rounds the value scaled by the number
 * of decimal places, prints it as a whole number and cuts the digits where the point belongs. An
 * empty picture goes to shortestFloat() instead, as does a value that is not finite once
 * placeholders are found.
 */
#include "platform/dataset/float_format.h"

#include <cmath>
#include <cstdio>

namespace platform::dataset {

std::string shortestFloat(double value) {
  if (value == 0) return "0";  // also -0
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string formatFloat(std::string_view picture, double value) {
  if (picture.empty()) return shortestFloat(value);
  const size_t first = picture.find_first_of("#0.");
  // A picture without a placeholder is fixed text, and the value does not appear.
  if (first == std::string_view::npos) return std::string(picture);
  const size_t last = picture.find_last_of("#0.");
  const std::string_view prefix = picture.substr(0, first);
  const std::string_view core = picture.substr(first, last - first + 1);
  const std::string_view suffix = picture.substr(last + 1);

  const size_t dot = core.find('.');
  const std::string_view intPic = core.substr(0, dot);
  const std::string_view fracPic =
      dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  int intMin = 0;
  bool thousands = false;
  for (char c : intPic) {
    if (c == '0') ++intMin;
    if (c == ',') thousands = true;
  }
  int fracMin = 0, fracMax = 0;
  for (char c : fracPic) {
    if (c == '0') ++fracMin, ++fracMax;
    if (c == '#') ++fracMax;
  }

  if (!std::isfinite(value)) return shortestFloat(value);
  // Halves away from zero: scale, round, and print the integer digits exactly.
  const double scale = std::pow(10.0, fracMax);
  const double magnitude = std::round(std::fabs(value) * scale);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", magnitude);
  std::string digits = buf;
  // The padding leaves at least one integer digit to cut off: 0.05 with two places gives "5",
  // which becomes "005" and splits into "0" and "05".
  if (static_cast<int>(digits.size()) <= fracMax)
    digits.insert(0, static_cast<size_t>(fracMax + 1 - static_cast<int>(digits.size())), '0');
  std::string intDigits = digits.substr(0, digits.size() - static_cast<size_t>(fracMax));
  std::string fracDigits = digits.substr(digits.size() - static_cast<size_t>(fracMax));
  while (static_cast<int>(fracDigits.size()) > fracMin && fracDigits.back() == '0')
    fracDigits.pop_back();

  size_t lead = intDigits.find_first_not_of('0');
  intDigits = lead == std::string::npos ? std::string() : intDigits.substr(lead);
  if (static_cast<int>(intDigits.size()) < intMin)
    intDigits.insert(0, static_cast<size_t>(intMin) - intDigits.size(), '0');
  if (thousands) {
    // Going from the right keeps the lower positions valid: "1234567" gets a comma at 4, then at
    // 1.
    for (int i = static_cast<int>(intDigits.size()) - 3; i > 0; i -= 3)
      intDigits.insert(static_cast<size_t>(i), 1, ',');
  }

  // The sign depends on the rounded magnitude, so -0.00004 with four places has no minus.
  const bool negative = value < 0 && magnitude != 0;
  std::string out = negative ? "-" : "";
  out += prefix;
  out += intDigits;
  if (!fracDigits.empty()) out += '.' + fracDigits;
  out += suffix;
  return out;
}

}  // namespace platform::dataset
