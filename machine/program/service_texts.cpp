/*
 * Builds the texts behind the table list and the About box. The build's version string is brought
 * to four numbers, which feed both the version text and the About label, but a fixed text in the
 * program profile takes precedence in each. The table list is read afresh from the registered
 * tables on every call, so it shows which are open at that moment.
 */
#include "machine/program/service_texts.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "machine/data/program_profile.h"
#include "platform/dataset/table.h"
#include "platform/dataset/table_registry.h"

#ifndef HARNWICK_VERSION
#define HARNWICK_VERSION ""
#endif

namespace machine {

std::optional<std::string> fourPartVersion(std::string_view v) {
  std::string out;
  int parts = 0;
  while (true) {
    const size_t dot = v.find('.');
    const std::string_view part = v.substr(0, dot);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character that is no digit, so the end check refuses "2b"; the
    // empty check refuses "1..2" and a trailing dot. A number too large for unsigned comes back as
    // an error, not a wrapped value.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 0xFFFF)
      return std::nullopt;
    out += (parts ? "." : "") + std::to_string(value);
    if (++parts > 4) return std::nullopt;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  for (; parts < 4; ++parts) out += ".0";
  return out;
}

std::string versionNumber() {
  return fourPartVersion(HARNWICK_VERSION).value_or("");
}

void versionText(std::string& text) {
  if (const std::string_view fixed = programProfile().fixedVersionText; !fixed.empty()) {
    text = fixed;
    return;
  }
  const std::string number = versionNumber();
  if (!number.empty()) text = "Version " + number + "\n\n";
}

std::vector<std::string> tableListLines() {
  std::vector<std::string> lines;
  for (const platform::dataset::Table* t : platform::dataset::registeredTables()) {
    lines.push_back(t->ownerName() + "  " + t->databaseName() + "   " + t->name() + "   " +
                    t->tableName() + "    " + std::to_string(t->tag()) + "    " +
                    (t->active() ? "Open" : "Closed"));
  }
  // A sorted list box: without regard to case.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    // tolower is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  return lines;
}

AboutBox aboutBox(const TmachineOptions& options) {
  AboutBox box;
  const std::string number = versionNumber();
  // The version once, after its own caption.
  box.versionLabel = "Version: " + number;
  if (const std::string_view fixed = programProfile().fixedVersionText; !fixed.empty()) {
    box.versionLabel = fixed;
  }
  box.laserAlign = options.hasLaser;
  // The option records an absence, so zero means the camera is there.
  box.finePitchCamera = options.noFinePitch == 0;
  box.glue = options.hasGlue;
  box.conveyer = options.hasConveyor;
  return box;
}

}  // namespace machine
