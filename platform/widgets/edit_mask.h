#pragma once
// Input masks of the bound edit boxes, in the toolkit syntax the windows were written with:
// "mask;save literals;blank character", for example "00000\-9999;1;_" (five digits, a "-"
// stored with them, four optional digits) or "!\(999\)000-0000;1;_".
//
// Mask characters: 0 digit, 9 optional digit, # optional digit or sign, L letter, l optional
// letter, A letter or digit, a optional letter or digit, C any character, c optional any
// character; > upper case and < lower case for what follows (<> neither); \ makes the next
// character a literal; ! aligns the typed characters of optional places to the right, so that
// missing ones become leading blanks of the stored text (otherwise trailing). Every other
// character is a literal. Plain C++ so it can be tested without a display.

#include <string>
#include <string_view>
#include <vector>

namespace platform::widgets {

class EditMask {
 public:
  EditMask() = default;
  explicit EditMask(std::string_view spec);

  bool empty() const { return slots_.empty(); }
  bool saveLiterals() const { return saveLiterals_; }
  char blank() const { return blank_; }
  // Places of the edit, literals included.
  size_t length() const { return slots_.size(); }

  // The same mask in the line edit's own input-mask syntax, for typing.
  std::string qtInputMask() const;
  // The text shown for a stored value: one character per place, the blank character where
  // nothing is stored.
  std::string display(std::string_view stored) const;
  // The stored value for a shown text (one character per place, blanks where nothing was
  // typed). An edit with nothing typed stores "". Throws std::invalid_argument when a required
  // place is empty or holds a character its place does not take.
  std::string stored(std::string_view shown) const;

 private:
  struct Slot {
    char kind = 0;  // mask character, or 0 for a literal
    char literal = 0;
    char caseMode = 0;  // '>', '<' or 0
  };
  static bool required(char kind);
  static bool accepts(char kind, char c);
  std::vector<Slot> slots_;
  bool saveLiterals_ = true;
  bool rightAlign_ = false;
  char blank_ = '_';
};

}  // namespace platform::widgets
