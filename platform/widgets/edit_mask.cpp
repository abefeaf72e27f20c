/*
 * Parses a mask into one slot per place and converts text between its stored and shown forms. The
 * constructor fills slots_ and the three options; the other methods only read them. display and
 * stored are opposite directions over the same slots, while qtInputMask rewrites the slots in Qt's
 * letters so a line edit can restrict typing.
 */
#include "platform/widgets/edit_mask.h"

#include <cctype>
#include <stdexcept>

namespace platform::widgets {

namespace {
bool isMaskChar(char c) {
  switch (c) {
    case '0':
    case '9':
    case '#':
    case 'L':
    case 'l':
    case 'A':
    case 'a':
    case 'C':
    case 'c':
      return true;
    default:
      return false;
  }
}
}  // namespace

EditMask::EditMask(std::string_view spec) {
  // The mask ends at the first ';' that is not escaped.
  size_t end = 0;
  for (; end < spec.size(); ++end) {
    // Steps over the escaped character. A backslash at the very end pushes end past the size,
    // which is why it is clamped before substr.
    if (spec[end] == '\\') {
      ++end;
      continue;
    }
    if (spec[end] == ';') break;
  }
  const std::string_view mask = spec.substr(0, std::min(end, spec.size()));
  if (end < spec.size()) {
    std::string_view rest = spec.substr(end + 1);
    const size_t semi = rest.find(';');
    const std::string_view save = rest.substr(0, semi);
    // Only a section that is exactly "0" drops the literals; a missing, empty or different one
    // keeps them.
    saveLiterals_ = !(save.size() == 1 && save[0] == '0');
    if (semi != std::string_view::npos && semi + 1 < rest.size()) blank_ = rest[semi + 1];
  }
  char caseMode = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '\\' && i + 1 < mask.size()) {
      slots_.push_back({0, mask[++i], 0});
    } else if (c == '!') {
      rightAlign_ = true;
    } else if (c == '<' && i + 1 < mask.size() && mask[i + 1] == '>') {
      caseMode = 0;
      ++i;
    } else if (c == '>' || c == '<') {
      // Stays in force for the input places that follow, until another case sign or "<>".
      caseMode = c;
    } else if (isMaskChar(c)) {
      slots_.push_back({c, 0, caseMode});
    } else {
      slots_.push_back({0, c, 0});
    }
  }
}

bool EditMask::required(char kind) {
  return kind == '0' || kind == 'L' || kind == 'A' || kind == 'C';
}

bool EditMask::accepts(char kind, char c) {
  // The character class functions are undefined for negative values, which a plain char above 127
  // can have.
  const auto u = static_cast<unsigned char>(c);
  switch (kind) {
    case '0':
    case '9':
      return std::isdigit(u);
    case '#':
      return std::isdigit(u) || c == '+' || c == '-';
    case 'L':
    case 'l':
      return std::isalpha(u);
    case 'A':
    case 'a':
      return std::isalnum(u);
    default:
      return c != '\0';
  }
}

// Qt's digit letters are the other way round: its 9 is required and its 0 optional. So
// "00000\-9999;1;_" becomes "99999-0000;_".
std::string EditMask::qtInputMask() const {
  if (slots_.empty()) return {};
  std::string out;
  char caseMode = 0;
  for (const Slot& s : slots_) {
    if (s.kind == 0) {
      // Characters with a meaning in Qt masks need a backslash to stay literals.
      static const std::string special = "AaNnXx90Dd#HhBb><!\\[]{};";
      if (special.find(s.literal) != std::string::npos) out += '\\';
      out += s.literal;
      continue;
    }
    if (s.caseMode != caseMode) {
      // Written only where the case mode changes; '!' is Qt's sign for ending case conversion.
      out += s.caseMode ? s.caseMode : '!';
      caseMode = s.caseMode;
    }
    switch (s.kind) {
      case '0':
        out += '9';
        break;
      case '9':
        out += '0';
        break;
      case '#':
        out += '#';
        break;
      case 'L':
        out += 'A';
        break;
      case 'l':
        out += 'a';
        break;
      case 'A':
        out += 'N';
        break;
      case 'a':
        out += 'n';
        break;
      case 'C':
        out += 'X';
        break;
      default:
        out += 'x';
        break;
    }
  }
  out += ';';
  out += blank_;
  return out;
}

std::string EditMask::display(std::string_view stored) const {
  std::string out;
  size_t next = 0;  // read position in `stored` when literals are not stored
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (s.kind == 0) {
      out += s.literal;
      if (saveLiterals_) ++next;
      continue;
    }
    // With saved literals a slot's index is also its position in the stored text. Otherwise next
    // counts input places only: for "\(000\)>LL;0;*" and "123AB", the first L is slot 5 but reads
    // position 3.
    const size_t at = saveLiterals_ ? i : next++;
    const char c = at < stored.size() ? stored[at] : ' ';
    out += c == ' ' ? blank_ : c;
  }
  return out;
}

std::string EditMask::stored(std::string_view shown) const {
  // One run after another of input places between literals; each run keeps its typed
  // characters together, aligned as the mask says.
  std::string out;
  bool anyTyped = false;
  bool incomplete = false;
  size_t i = 0;
  while (i < slots_.size()) {
    if (slots_[i].kind == 0) {
      if (saveLiterals_) out += slots_[i].literal;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < slots_.size() && slots_[end].kind != 0) ++end;
    std::string typed;
    size_t requiredCount = 0;
    for (size_t k = i; k < end; ++k) {
      const char c = k < shown.size() ? shown[k] : blank_;
      if (required(slots_[k].kind)) ++requiredCount;
      // Blanks are left out of typed, so a gap inside a run closes up and the padding goes to one
      // side.
      if (c == blank_ || c == ' ') continue;
      if (!accepts(slots_[k].kind, c))
        throw std::invalid_argument("Invalid input value: '" + std::string(1, c) + "'");
      typed += c;
    }
    if (!typed.empty()) anyTyped = true;
    const size_t width = end - i;
    std::string run = typed;
    // "12_" in a run of three places becomes " 12" when right-aligned and "12 " otherwise. The run
    // keeps its full width, so later places do not shift.
    if (rightAlign_)
      run.insert(0, width - typed.size(), ' ');
    else
      run.append(width - typed.size(), ' ');
    // Compares counts for the whole run, not which of its places were filled.
    if (typed.size() < requiredCount) incomplete = true;
    out += run;
    i = end;
  }
  // Tested before incomplete, so that a cleared edit stores "" even when the mask has required
  // places.
  if (!anyTyped) return {};
  if (incomplete)
    throw std::invalid_argument("Invalid input value. Use escape key to abandon changes");
  return out;
}

}  // namespace platform::widgets
