// The older program carries its vision code inside: the program as built loads no vision
// library, while the layers below it stay shared libraries.

#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <string>

namespace {

std::string librariesOf(const std::string& program) {
  std::string out;
  FILE* p = popen(("ldd '" + program + "' 2>&1").c_str(), "r");
  if (!p) return "cannot run ldd";
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  if (pclose(p) != 0) out += "\nldd failed";
  return out;
}

TEST(OlderProgram, LoadsNoVisionLibrary) {
  const std::string libraries = librariesOf(TESSARUND_PROGRAM);
  ASSERT_EQ(libraries.find("ldd failed"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libvision"), std::string::npos) << libraries;
  // The check sees the program's own shared layers, so it looks at the right list.
  EXPECT_NE(libraries.find("libdbase.so"), std::string::npos) << libraries;
  EXPECT_NE(libraries.find("libQt6Widgets"), std::string::npos) << libraries;
}

}  // namespace
