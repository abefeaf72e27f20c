// The text and number rules of the expression language.
#include "platform/dbase/expression_nodes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace platform::dbase::expr {

bool isBlank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// Locale-independent: a Qt program sets the C locale from the environment, which would change
// what strtod accepts.
std::optional<double> parseNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == 0)) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  if (!s.empty() && s.size() <= 15 &&
      std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t whole = 0;  // the usual case, without the decimal conversion
    for (char c : s) whole = whole * 10 + (c - '0');
    return static_cast<double>(whole);
  }
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || std::isnan(v)) return std::nullopt;
  return v;
}

// VAL(): the leading number of the text, 0 when there is none.
double leadingNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t n = 0;
  while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  if (n < s.size() && s[n] == '.') {
    ++n;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  }
  double v = 0;
  if (n > 0) std::from_chars(s.data(), s.data() + n, v, std::chars_format::fixed);
  return neg ? -v : v;
}

// Rounds the decimal text of v half away from zero to `dec` places, as dBase does on the
// number it shows, not on the nearest binary fraction (2.5 -> 3, 1.005 -> 1.01).
// Writes |v| rounded to `dec` places (with its sign) into buf and returns the length.
size_t formatFixed(double v, int dec, char* buf, size_t cap) {
  if (std::fabs(v) < 1e15 && v == std::trunc(v) && cap >= 32 + static_cast<size_t>(dec)) {
    // Whole numbers, the usual case, without the decimal conversion.
    auto res = std::to_chars(buf, buf + cap, static_cast<int64_t>(v));
    size_t n = static_cast<size_t>(res.ptr - buf);
    if (dec > 0) {
      buf[n++] = '.';
      for (int i = 0; i < dec; ++i) buf[n++] = '0';
    }
    return n;
  }
  char digits[400];
  auto res = std::to_chars(digits, digits + sizeof digits, std::fabs(v), std::chars_format::fixed);
  const size_t n = static_cast<size_t>(res.ptr - digits);
  const char* dot = static_cast<const char*>(std::memchr(digits, '.', n));
  const size_t intLen = dot ? static_cast<size_t>(dot - digits) : n;
  const size_t fracLen = dot ? n - intLen - 1 : 0;
  // all := integer digits and `dec` fraction digits, one spare place in front for a carry.
  char all[400 + 256];
  size_t len = 1;
  all[0] = '0';
  std::memcpy(all + len, digits, intLen);
  len += intLen;
  for (int i = 0; i < dec; ++i)
    all[len++] = static_cast<size_t>(i) < fracLen ? digits[intLen + 1 + i] : '0';
  if (static_cast<size_t>(dec) < fracLen && digits[intLen + 1 + dec] >= '5') {
    size_t i = len - 1;
    while (all[i] == '9') all[i--] = '0';
    ++all[i];
  }
  size_t from = all[0] == '0' ? 1 : 0;
  bool zero = std::all_of(all + from, all + len, [](char c) { return c == '0'; });
  size_t out = 0;
  if (v < 0 && !zero && out < cap) buf[out++] = '-';
  for (size_t i = from; i < len && out < cap; ++i) {
    if (dec > 0 && i == len - static_cast<size_t>(dec) && out < cap) buf[out++] = '.';
    if (out < cap) buf[out++] = all[i];
  }
  return out;
}

void strOf(const Value& v, size_t len, int dec, std::string& out) {
  if (v.null) {
    out.assign(len, ' ');
    return;
  }
  char buf[700];
  for (int d = dec; d >= 0; --d) {
    size_t n = formatFixed(v.number, d, buf, sizeof buf);
    if (n <= len) {
      out.assign(len - n, ' ');
      out.append(buf, n);
      return;
    }
  }
  out.assign(len, '*');
}

void upperInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
void lowerInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
void trimRight(std::string& s) {
  size_t n = s.find_last_not_of(' ');
  s.resize(n == std::string::npos ? 0 : n + 1);
}
void trimLeft(std::string& s) {
  size_t n = s.find_first_not_of(' ');
  s.erase(0, n == std::string::npos ? s.size() : n);
}

// Text comparison as if the shorter side were padded with blanks: trailing blanks never matter,
// and the order agrees with the blank-padded index keys. Bytes compare unsigned.
int compareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  if (int c = std::memcmp(a.data(), b.data(), n)) return c < 0 ? -1 : 1;
  std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  int sign = a.size() > n ? 1 : -1;
  for (char ch : rest) {
    auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return u > ' ' ? sign : -sign;
  }
  return 0;
}

}  // namespace platform::dbase::expr
