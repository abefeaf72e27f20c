/*
 * Copies whole tables without a cursor. readTableImage loads a file into memory and keeps the rows
 * not marked deleted, matchRecords checks those rows strictly and lays them out again for another
 * field list, and writeTableImage turns an image into a new file. Rows travel as raw record bytes
 * with the deletion flag at index 0, so the field offsets must belong to the same layout as the
 * bytes they are used on. Failures surface as DbError, and matchRecords adds the row number to
 * errors found in a row.
 */
#include "platform/dbase/batch_copy.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string_view>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/replacement_files.h"

namespace platform::dbase {

namespace {

bool numeric(char type) {
  return type == 'N' || type == 'F';
}

// N and F are interchangeable because both are read and stored as numbers; other types must match
// exactly.
bool sameType(char a, char b) {
  return a == b || (numeric(a) && numeric(b));
}

// dBase writes a number as an optional sign, digits and a decimal point, padded with blanks:
// never an exponent.
bool plainNumber(std::string_view raw) {
  // The explicit length of 2 keeps the NUL in the set, so NUL padding is stripped like blanks.
  // After that "-12.50" passes, while "1E5", "1 2" and a lone "." are refused.
  const size_t b = raw.find_first_not_of(std::string_view(" \0", 2));
  if (b == std::string_view::npos) return true;  // blank
  const size_t e = raw.find_last_not_of(std::string_view(" \0", 2));
  std::string_view t = raw.substr(b, e - b + 1);
  if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : t) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c == '.' && !point)
      point = true;
    else
      return false;
  }
  return digit;
}

// What the engine reads leniently in its own tables, an import refuses: a logical byte that
// is no truth value (read as False), a number field dBase filled with '*' because the number
// did not fit (read as blank), and a number in a form dBase never writes (read as its value).
void checkValue(const FieldDef& f, const uint8_t* record) {
  const std::string raw(reinterpret_cast<const char*>(record + f.offset), f.length);
  // The set holds 11 characters, the last a NUL, hence the explicit length. Blank, '?' and NUL
  // pass here as a value not filled in.
  if (f.type == 'L' && std::string_view(" ?TtFfYyNn\0", 11).find(raw[0]) == std::string::npos)
    throw DbError("Field " + f.name + " holds no logical value: '" + raw + "'");
  // Tested before plainNumber, which would also refuse the '*' but with the less telling message.
  if (numeric(f.type) && raw.find('*') != std::string::npos)
    throw DbError("Field " + f.name + " holds a number that did not fit: '" + raw + "'");
  if (numeric(f.type) && !plainNumber(raw))
    throw DbError("Field " + f.name + " holds no number: '" + raw + "'");
}

// A row is live (blank) or deleted ('*'); any other first byte is no row dBase wrote, and
// taking it as live would import what may be a deleted or damaged row.
void checkDeletionFlag(uint8_t flag) {
  if (flag == ' ') return;
  // A printable flag is shown as itself, any other as its number: 0 gives "byte 0".
  const std::string shown = flag >= 0x20 && flag < 0x7f ? std::string(1, char(flag))
                                                        : "byte " + std::to_string(unsigned(flag));
  throw DbError("The deletion flag is neither blank nor '*': '" + shown + "'");
}

}  // namespace

TableImage readTableImage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DbError("Cannot open " + file.string());
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const std::string name = file.filename().string();
  const DbfHeader header = parseDbfHeader(bytes.data(), bytes.size(), bytes.size(), name);
  // Computed in size_t so that the product does not wrap at the width of the header's own fields.
  // With a header of 129 bytes and 3 records of 22 the file needs 195 bytes; more than that is
  // accepted.
  const size_t need =
      size_t(header.headerLength) + size_t(header.recordCount) * header.recordLength;
  if (bytes.size() < need) throw DbError("Table " + name + " is cut short");
  TableImage image;
  image.fields = header.fields;
  for (uint32_t r = 0; r < header.recordCount; ++r) {
    const uint8_t* rec = bytes.data() + header.headerLength + size_t(r) * header.recordLength;
    // Only '*' is skipped. A row with any other odd flag stays in the image, so that matchRecords
    // can report it.
    if (rec[0] == '*') continue;
    image.rows.emplace_back(rec, rec + header.recordLength);
  }
  return image;
}

// The offsets in `fields` must already be set, as layoutFields does, because they decide where
// each value is written and how long a record is.
std::vector<uint8_t> matchRecords(const TableImage& source, const std::vector<FieldDef>& fields) {
  std::map<std::string, const FieldDef*> from;
  for (const FieldDef& f : source.fields) from[upperAscii(f.name)] = &f;
  std::vector<std::pair<const FieldDef*, const FieldDef*>> pairs;  // (target, source)
  for (const FieldDef& f : fields) {
    auto it = from.find(upperAscii(f.name));
    if (it == from.end()) throw DbError("Field " + f.name + " is missing from the table");
    if (!sameType(it->second->type, f.type)) {
      throw DbError("Field " + f.name + " has type " + std::string(1, it->second->type) +
                    " instead of " + std::string(1, f.type));
    }
    pairs.push_back({&f, it->second});
    // Matched names are taken out, so whatever remains after the loop is a source field that the
    // target lacks.
    from.erase(it);
  }
  if (!from.empty()) throw DbError("Field " + from.begin()->first + " is not a field of the table");

  // Starts at 1 for the deletion flag. Fields of 10, 10 and 1 bytes at offsets 1, 11 and 21 give a
  // record of 22.
  size_t length = 1;
  for (const FieldDef& f : fields) length = std::max<size_t>(length, f.offset + f.length);
  std::vector<uint8_t> out;
  out.reserve(source.rows.size() * length);
  std::vector<uint8_t> rec(length);
  // Counts the rows of the image from 1. Rows left out as deleted are not counted, so this can be
  // lower than the record number in the file.
  size_t row = 0;
  for (const auto& src : source.rows) {
    ++row;
    // One buffer serves all rows, so it is blanked each time; this also writes the blank deletion
    // flag of a live row.
    std::fill(rec.begin(), rec.end(), uint8_t(' '));
    try {
      checkDeletionFlag(src[0]);
    } catch (const DbError& e) {
      throw DbError(std::string(e.what()) + " (row " + std::to_string(row) + ")");
    }
    for (const auto& [to, fromField] : pairs) {
      const uint8_t* s = src.data();
      try {
        checkValue(*fromField, s);
        if (fieldIsNull(*fromField, s)) {
          storeNull(*to, rec.data());
        } else if (numeric(to->type)) {
          storeNumber(*to, rec.data(), fieldNumber(*fromField, s).value_or(0));
        } else if (to->type == 'L') {
          storeBool(*to, rec.data(), fieldBool(*fromField, s).value_or(false));
        } else {
          const std::string text = fieldText(*fromField, s);
          // The value is measured, not the field: a wider source field is fine as long as its text
          // fits.
          if (text.size() > to->length) {
            throw DbError("Value '" + text + "' does not fit field " + to->name);
          }
          if (to->type == 'D') {
            storeDate(*to, rec.data(), text);
          } else {
            storeText(*to, rec.data(), text);
          }
        }
      } catch (const DbError& e) {
        throw DbError(std::string(e.what()) + " (row " + std::to_string(row) + ")");
      }
    }
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

// The rows are written byte for byte, so they must already have the record layout that
// image.fields describes.
void writeTableImage(const std::filesystem::path& target, const TableImage& image) {
  DbfHeader header;
  header.fields = image.fields;
  header.recordCount = uint32_t(image.rows.size());
  stampToday(header);
  std::vector<uint8_t> bytes = encodeDbfHeader(header);
  for (const auto& r : image.rows) bytes.insert(bytes.end(), r.begin(), r.end());
  bytes.push_back(kEndMark);
  const std::filesystem::path tmp = replacementPath(target);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them as
    // well as the flush.
    if (!out.flush()) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw DbError("Cannot write " + tmp.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw DbError("Cannot write " + target.string() + ": " + ec.message());
  }
}

}  // namespace platform::dbase
