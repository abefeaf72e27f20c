#pragma once
// Field, index and link names compare without regard to case, as the engine treats them.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::dataset::detail {

inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace platform::dataset::detail
