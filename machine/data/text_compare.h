#pragma once
// Table, file and key names of the system compare without regard to ASCII case, the way
// the original's file system and engine did; other bytes compare as they are.

#include <string_view>

namespace machine {

inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

}  // namespace machine
