#pragma once
// The part library's production index as another dBase program leaves it, for the tests of the
// start: besides our two tags a descending, a unique, a FOR, an UPPER() and a STR()+LEFT() tag,
// and one whose key is a function this engine does not know, its keys made here as that program
// makes them. And what another program's reader (Perl's XBase, walk_production_index.pl) says
// of each tag. Needs WALK_PRODUCTION_INDEX, the walker's path.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine/data/fresh_installation_test.h"
#include "platform/dbase/mdx_file.h"
#include "platform/dbase/table.h"

namespace machine::testing {

// The start's box for the one tag of that index this program cannot keep up to date.
inline constexpr const char* kOtherProgramsTagNamed =
    "The index of SKULIB.DBF holds tags of another program that this program cannot keep up "
    "to date: SNDX (SOUNDEX(PKG_VALUE)+SKU_NBR: ";

// A four-character sound code of dBase's kind: the first letter, then the digits of the
// consonants that follow, neighbours of one digit once, padded with 0. The engine lacks it.
inline std::string soundex(std::string text) {
  static const char* kDigits = "01230120022455012623010202";
  std::string out;
  char last = 0;
  for (char ch : text) {
    const char c = char(std::toupper(static_cast<unsigned char>(ch)));
    if (c < 'A' || c > 'Z') continue;
    const char digit = kDigits[c - 'A'];
    if (out.empty()) {
      out += c;
    } else if (digit != '0' && digit != last) {
      out += digit;
    }
    if (c != 'H' && c != 'W') last = digit;
    if (out.size() == 4) break;
  }
  if (out.empty()) return "    ";
  out.resize(4, '0');
  return out;
}

// The part library's production index as another dBase program leaves it: our two tags, a
// descending, a unique, a FOR, an UPPER() and a STR()+LEFT() tag, and one whose key is a
// function this engine does not know, its keys made here as that program makes them.
inline void writeOtherProgramsIndex(const std::filesystem::path& table) {
  const std::string bytes = readFileBytes(table);
  const size_t header = size_t(uint8_t(bytes[8])) | size_t(uint8_t(bytes[9])) << 8;
  const size_t length = size_t(uint8_t(bytes[10])) | size_t(uint8_t(bytes[11])) << 8;
  const uint32_t rows = uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8;
  auto record = [&](uint32_t recno) {
    return reinterpret_cast<const uint8_t*>(bytes.data() + header + size_t(recno - 1) * length);
  };
  const auto fields = platform::dbase::Cursor::openFile(table)->fields();
  auto text = [&](uint32_t recno, const char* name) {
    for (const auto& f : fields)
      if (f.name == name)
        return std::string(reinterpret_cast<const char*>(record(recno)) + f.offset, f.length);
    return std::string();
  };
  platform::dbase::TagInfo sound("SNDX", "SOUNDEX(PKG_VALUE)+SKU_NBR", "", false, false);
  sound.carried = true;
  sound.keyType = 'C';
  sound.keyLength = 4 + 15;
  for (uint32_t r = 1; r <= rows; ++r)
    sound.entries.emplace_back(soundex(text(r, "PKG_VALUE")) + text(r, "SKU_NBR"), r);
  std::sort(sound.entries.begin(), sound.entries.end());
  const std::vector<platform::dbase::TagInfo> tags = {
      {"PARTNBR", "SKU_NBR", "", false, false},
      {"PKG_TYPE", "PKG_TYPE", "", false, false},
      {"IDDESC", "ID1", "", false, true},
      {"VALUE", "PKG_VALUE", "", true, false},
      {"PLACING", "SKU_NBR", "PLACE", false, false},
      sound,
      {"UPKG", "UPPER(PKG_TYPE)", "", false, false},
      {"IDPKG", "STR(ID1,5)+LEFT(PKG_TYPE,4)", "", false, false},
  };
  const std::vector<uint8_t> mdx =
      platform::dbase::buildMdx(table.filename().string(), fields, tags, rows, record);
  std::ofstream(platform::dbase::findSibling(table, "MDX"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(mdx.data()), std::streamsize(mdx.size()));
}

// What another program's reader says of every tag: one line per tag name.
inline std::map<std::string, std::string> walkTags(const std::filesystem::path& table) {
  const std::string command = "perl '" WALK_PRODUCTION_INDEX "' '" + table.string() + "' 2>&1";
  std::map<std::string, std::string> lines;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[1024];
    while (std::fgets(buf, sizeof buf, p)) {
      std::string line(buf);
      const size_t space = line.find(' '), colon = line.find(':');
      if (space != std::string::npos && colon != std::string::npos && colon > space)
        lines[line.substr(space + 1, colon - space - 1)] = line;
    }
    ::pclose(p);
  }
  return lines;
}

}  // namespace machine::testing
