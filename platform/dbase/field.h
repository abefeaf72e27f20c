#pragma once
// Field descriptions and the error type shared by every part of the dBase engine.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::dbase {

struct FieldDef {
  std::string name;  // upper case as stored, at most 10 characters
  char type = 'C';   // 'C' character, 'N' numeric, 'F' float, 'L' logical, 'D' date
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint16_t offset = 0;  // byte offset inside the record buffer; byte 0 is the deletion flag
};

// Every engine failure (bad file, unknown alias, locked record, bad expression) is one of these;
// the text names the file, field or tag involved.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A record another cursor or program holds: "Record N of TABLE" + kLockedBy + who holds it
// ("another user" in this program, the other program's name and id, or "another program").
inline constexpr const char* kLockedBy = " is locked by ";

}  // namespace platform::dbase
