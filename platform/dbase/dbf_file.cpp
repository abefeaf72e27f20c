/*
 * Turns the bytes of a table header into a DbfHeader and back, and reads and writes single field
 * values in a record buffer. Parsing checks the lengths, descriptors and record count against each
 * other and the file size before it returns, because the field functions index the record by
 * offset and length without further checks. The store functions share formatNumber, storeText and
 * storeNull, and the read functions ask fieldIsNull first where a blank must differ from zero or
 * false. Errors are thrown as DbError. The functions keep no state between calls; the header and
 * the record buffer belong to the caller.
 */
#include "platform/dbase/dbf_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

namespace platform::dbase {

namespace {

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// alignment of p matters: E1 00 gives 225.
uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The bytes are widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] void fail(std::string_view file, const std::string& what) {
  throw DbError("Damaged table " + std::string(file) + ": " + what);
}

// Treats NUL like a blank, since some fields are padded with it. The result is a view into s and
// lives only as long as the text behind it.
std::string_view trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

bool allBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\0') return false;
  return true;
}

std::string fieldLabel(const FieldDef& f) {
  return f.name + " (" + f.type + " " + std::to_string(f.length) + "." +
         std::to_string(f.decimals) + ")";
}

// Blank text gives nullopt; anything else must be a number from end to end. In "12x" from_chars
// stops at the x, so ptr is not at the end and the text is refused.
std::optional<double> parseNumber(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty()) return std::nullopt;
  // from_chars does not accept a leading plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also reads "inf" and "nan", which isfinite turns away here.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
    throw DbError("Not a number: '" + std::string(text) + "'");
  return v;
}

}  // namespace

// Folds only a to z, independent of the locale; bytes above 0x7F must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool validDate(std::string_view d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  const int year = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0');
  const int month = (d[4] - '0') * 10 + (d[5] - '0');
  const int day = (d[6] - '0') * 10 + (d[7] - '0');
  if (month < 1 || month > 12 || day < 1) return false;
  // February is listed with 29 days and the return line narrows it: 19000229 passes the table but
  // fails because 1900 is no leap year, while 20000229 passes both.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] && (month != 2 || day <= 28 || leap);
}

bool isSupportedType(char type) {
  return type == 'C' || type == 'N' || type == 'F' || type == 'L' || type == 'D';
}

DbfHeader parseDbfHeader(const uint8_t* data, size_t size, uint64_t fileSize,
                         std::string_view fileName) {
  if (size < 32 || fileSize < 32) fail(fileName, "shorter than its 32-byte header");
  DbfHeader h;
  h.version = data[0];
  h.year = data[1];
  h.month = data[2];
  h.day = data[3];
  h.recordCount = get32(data + 4);
  h.headerLength = get16(data + 8);
  h.recordLength = get16(data + 10);
  h.mdxFlag = data[kMdxFlagOffset];
  h.unfinishedWrite = data[kUnfinishedWriteOffset];
  h.languageDriver = data[29];
  h.backlink = hasBacklink(h.version);
  // The smallest header is 65 bytes: the fixed part, one descriptor and the end mark.
  if (h.headerLength < 32 + 32 + 1)
    fail(fileName,
         "header length " + std::to_string(h.headerLength) + " leaves no room for a field");
  if (h.headerLength > fileSize)
    fail(fileName,
         "header length " + std::to_string(h.headerLength) + " beyond the end of the file");
  // From here on, data may be read at any position below headerLength. The loop over the
  // descriptors depends on that.
  if (size < h.headerLength) fail(fileName, "header truncated");
  if (h.recordLength < 2) fail(fileName, "record length " + std::to_string(h.recordLength));

  size_t pos = 32;
  // Fields start at 1 because byte 0 of a record is its deletion flag. The sum is kept in 32 bits
  // so that it can pass 0xFFFF and be caught below instead of wrapping.
  uint32_t offset = 1;
  std::set<std::string> names;
  bool terminated = false;
  while (pos < h.headerLength) {
    // The end mark is looked for before the bounds check, since it is a single byte and need not
    // have 32 bytes after it.
    if (data[pos] == kFieldTerminator) {
      terminated = true;
      break;
    }
    if (pos + 32 > h.headerLength) fail(fileName, "field descriptors run past the header length");
    const uint8_t* d = data + pos;
    FieldDef f;
    // A name ends at the first NUL or after 11 bytes. It is stored in upper case, so the duplicate
    // check below also catches names that differ only in case.
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name = upperAscii(std::string_view(reinterpret_cast<const char*>(d), n));
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    size_t index = (pos - 32) / 32 + 1;
    if (f.name.empty()) fail(fileName, "field " + std::to_string(index) + " has no name");
    f.type = static_cast<char>(d[11]);
    f.length = d[16];
    f.decimals = d[17];
    if (!isSupportedType(f.type)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", unsigned{d[11]});
      const std::string shown = (d[11] >= 32 && d[11] < 127)
                                    ? "'" + std::string(1, f.type) + "' (" + hex + ")"
                                    : std::string(hex);
      throw DbError("Unsupported field type " + shown + " of field " + f.name + " in " +
                    std::string(fileName));
    }
    bool ok = f.length > 0;
    switch (f.type) {
      case 'L':
        ok = f.length == 1;
        break;
      case 'D':
        ok = f.length == 8;
        break;
      case 'N':
      case 'F':
        // Decimals need room for the point and at least one digit before it. N 5.3 passes because
        // 4 is less than 5 and can hold 0.000; N 4.3 is refused.
        ok = ok && f.length <= 32 && (f.decimals == 0 || f.decimals + 1 < f.length);
        break;
      default:
        break;
    }
    if (f.type != 'N' && f.type != 'F') f.decimals = 0;
    if (!ok) fail(fileName, "field " + fieldLabel(f) + " has an impossible size");
    if (!names.insert(f.name).second) fail(fileName, "field " + f.name + " appears twice");
    f.offset = static_cast<uint16_t>(offset);
    // This family stores each field's position as well. It must agree with the running sum,
    // because the sum is what locates the field.
    if (h.backlink && get32(d + 12) != offset)
      fail(fileName, "field " + f.name + " is placed at " + std::to_string(get32(d + 12)) +
                         ", not after the fields before it (" + std::to_string(offset) + ")");
    offset += f.length;
    if (offset > 0xFFFF) fail(fileName, "fields longer than a record can be");
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (!terminated) fail(fileName, "no end mark after the field descriptors");
  if (h.fields.empty()) fail(fileName, "no fields");
  // A header length that disagrees with the descriptors would shift every record read and
  // written; such a file is damaged, whatever its records look like.
  const size_t expected = pos + 1 + (h.backlink ? kBacklinkLength : 0);
  // At this point pos stands on the end mark. Six fields give 32 + 192 = 224, so 225 bytes are
  // expected, or 488 with a backlink area.
  if (h.headerLength != expected)
    fail(fileName, "header length " + std::to_string(h.headerLength) + " does not match its " +
                       std::to_string(h.fields.size()) + " field descriptors (" +
                       std::to_string(expected) + ")");
  if (offset != h.recordLength)
    fail(fileName, "record length " + std::to_string(h.recordLength) +
                       " does not match its fields (" + std::to_string(offset) + ")");
  // Computed in 64 bits, as a damaged count such as 0xFFFFFFFF times the record length would wrap
  // in 32 bits and seem to fit. Bytes after the last record are allowed.
  uint64_t needed = uint64_t{h.headerLength} + uint64_t{h.recordCount} * h.recordLength;
  if (needed > fileSize)
    fail(fileName, "record count " + std::to_string(h.recordCount) + " beyond the end of the file");
  h.raw.assign(data, data + h.headerLength);
  return h;
}

// Starts from the raw bytes if there are any and writes the known values over them. It also
// updates headerLength and recordLength in h, so the caller's header matches the bytes returned.
std::vector<uint8_t> encodeDbfHeader(DbfHeader& h) {
  if (h.fields.empty()) throw DbError("A table needs at least one field");
  const size_t tail = h.backlink ? kBacklinkLength : 0;
  // Number of descriptors in the raw header: 225 bytes give (225 - 33) / 32 = 6. The size test
  // keeps the unsigned subtraction from wrapping when raw is empty.
  const size_t rawFields = h.raw.size() >= 33 + tail ? (h.raw.size() - 33 - tail) / 32 : 0;
  // Count, types, lengths and decimals must match the raw descriptors, but names are not compared.
  // With an empty raw the counts differ, so a table of this family cannot be made from nothing.
  if (h.backlink) {
    // That family's descriptors carry more than ours; only the layout as read is written back.
    bool same = rawFields == h.fields.size();
    for (size_t i = 0; same && i < rawFields; ++i) {
      const uint8_t* d = &h.raw[32 + 32 * i];
      same = d[11] == uint8_t(h.fields[i].type) && d[16] == h.fields[i].length &&
             d[17] == h.fields[i].decimals;
    }
    if (!same) throw DbError("A table with a backlink area cannot take other fields here");
  }
  size_t headerLength = 32 + 32 * h.fields.size() + 1 + tail;
  if (headerLength > 0xFFFF) throw DbError("Too many fields");
  h.headerLength = static_cast<uint16_t>(headerLength);
  uint32_t recordLength = 1;
  for (const FieldDef& f : h.fields) recordLength += f.length;
  if (recordLength > 0xFFFF) throw DbError("Record too long");
  h.recordLength = static_cast<uint16_t>(recordLength);
  std::vector<uint8_t> out(headerLength, 0);
  // A header read from a file keeps the bytes other writers put there (reserved bytes, flags of
  // the descriptors, the backlink area).
  if (!h.raw.empty()) {
    std::memcpy(out.data(), h.raw.data(), 32);
    // The smaller count bounds the copy when fields were added or dropped; descriptors beyond it
    // start as zeros.
    std::memcpy(out.data() + 32, h.raw.data() + 32, 32 * std::min(rawFields, h.fields.size()));
    if (tail)
      std::memcpy(out.data() + headerLength - tail, h.raw.data() + h.raw.size() - tail, tail);
  }
  out[0] = h.version;
  out[1] = h.year;
  out[2] = h.month;
  out[3] = h.day;
  put32(&out[4], h.recordCount);
  put16(&out[8], h.headerLength);
  put16(&out[10], h.recordLength);
  // In the backlink family these two bytes have other uses, so they keep what raw held.
  if (!h.backlink) {
    out[kMdxFlagOffset] = h.mdxFlag;
    out[kUnfinishedWriteOffset] = h.unfinishedWrite;
  }
  out[29] = h.languageDriver;
  for (size_t i = 0; i < h.fields.size(); ++i) {
    const FieldDef& f = h.fields[i];
    uint8_t* d = &out[32 + 32 * i];
    // All 11 name bytes are cleared and at most 10 are copied, so the name always ends in a NUL
    // and no rest of a longer old name shows behind it.
    std::memset(d, 0, 11);
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = f.length;
    d[17] = f.decimals;
  }
  out[32 + 32 * h.fields.size()] = kFieldTerminator;
  return out;
}

void stampToday(DbfHeader& h) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year already counts from 1900, as the header does, so 2026 is stored as 126; tm_mon counts
  // from 0 and needs the 1 added.
  h.year = static_cast<uint8_t>(tm.tm_year);
  h.month = static_cast<uint8_t>(tm.tm_mon + 1);
  h.day = static_cast<uint8_t>(tm.tm_mday);
}

// The view points into the record buffer and covers the full width, padding included. Changing the
// buffer changes what the view shows.
std::string_view fieldBytes(const FieldDef& f, const uint8_t* record) {
  return std::string_view(reinterpret_cast<const char*>(record + f.offset), f.length);
}

bool fieldIsNull(const FieldDef& f, const uint8_t* record) {
  std::string_view b = fieldBytes(f, record);
  switch (f.type) {
    case 'L':
      return b[0] == ' ' || b[0] == '?' || b[0] == '\0';
    case 'N':
    case 'F':
      // The length 3 is given because a view made from the bare literal would end at the NUL and
      // lose the star.
      return b.find_first_not_of(std::string_view(" \0*", 3)) == std::string_view::npos;
    case 'D':
      return allBlank(b) || b == "00000000";
    default:
      return allBlank(b);
  }
}

std::string fieldDate(const FieldDef& f, const uint8_t* record) {
  if (fieldIsNull(f, record)) return {};
  std::string text = fieldText(f, record);
  if (!validDate(text)) throw DbError("Field " + f.name + " holds no valid date: '" + text + "'");
  return text;
}

std::string fieldText(const FieldDef& f, const uint8_t* record) {
  std::string_view b = fieldBytes(f, record);
  // In a C field leading blanks are part of the text and only the padding at the end goes. Other
  // types are trimmed on both sides because numbers are stored right-aligned.
  if (f.type == 'C') {
    size_t e = b.size();
    while (e > 0 && (b[e - 1] == ' ' || b[e - 1] == '\0')) --e;
    return std::string(b.substr(0, e));
  }
  return std::string(trimBlanks(b));
}

// fieldNumber and fieldBool call each other, but only for types the other one handles itself, so
// the calls end after one step.
std::optional<double> fieldNumber(const FieldDef& f, const uint8_t* record) {
  if (fieldIsNull(f, record)) return std::nullopt;
  if (f.type == 'L') {
    auto b = fieldBool(f, record);
    if (!b) return std::nullopt;
    return *b ? 1.0 : 0.0;
  }
  try {
    return parseNumber(fieldBytes(f, record));
  } catch (const DbError&) {
    // parseNumber does not know the field, so its error is replaced by one that names it.
    throw DbError("Field " + f.name + " holds no number: '" + fieldText(f, record) + "'");
  }
}

std::optional<bool> fieldBool(const FieldDef& f, const uint8_t* record) {
  if (fieldIsNull(f, record)) return std::nullopt;
  if (f.type == 'L') {
    char c = static_cast<char>(record[f.offset]);
    // Another character that is not blank, such as F or N, reads as false and is no error.
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
  }
  if (f.type == 'N' || f.type == 'F') return fieldNumber(f, record).value_or(0) != 0;
  std::string t = upperAscii(fieldText(f, record));
  return t == "T" || t == "Y" || t == "TRUE" || t == "YES";
}

namespace {

// The value rounded to `decimals` places, half away from zero, from its shortest decimal form
// (so 2.5 gives 3 and 1.005 gives 1.01, as the value reads, not as its binary neighbour rounds).
std::string roundedText(double value, int decimals) {
  // Fixed notation of a double can need over 300 characters, for very large and very small values
  // alike; 400 hold the longest.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t dot = s.find('.');
  std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  // Only the first dropped digit decides. It has to be read before the resize below cuts it off or
  // pads the fraction with zeros.
  bool up = frac.size() > size_t(decimals) && frac[size_t(decimals)] >= '5';
  frac.resize(size_t(decimals), '0');
  std::string digits = whole + frac;
  // The carry runs over whole and fraction as one string. For -9.96 with one decimal the digits 99
  // become 00, then 100, and the point set from the right gives -10.0.
  if (up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  std::string out = digits.substr(0, digits.size() - size_t(decimals));
  if (decimals > 0) out.append(".").append(digits, digits.size() - size_t(decimals));
  // A value that rounds to zero keeps no sign.
  if (negative && digits.find_first_not_of('0') != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

std::string formatNumber(const FieldDef& f, double value) {
  if (!std::isfinite(value))
    throw DbError("Field " + f.name + " cannot hold a value that is not finite");
  std::string text = roundedText(value, f.decimals);
  // The width is checked after rounding and includes sign and point: 999999.5 in an N 6.0 field
  // becomes 1000000 and is refused, never cut.
  if (text.size() > f.length)
    throw DbError("Value " + text + " does not fit field " + fieldLabel(f));
  return std::string(f.length - text.size(), ' ') + text;
}

void storeText(const FieldDef& f, uint8_t* record, std::string_view raw) {
  size_t n = std::min<size_t>(raw.size(), f.length);
  std::memcpy(record + f.offset, raw.data(), n);
  std::memset(record + f.offset + n, ' ', f.length - n);
}

void storeNumber(const FieldDef& f, uint8_t* record, double value) {
  switch (f.type) {
    case 'N':
    case 'F': {
      // The text is made before the record is touched, so a value that is refused leaves the field
      // as it was.
      std::string t = formatNumber(f, value);
      std::memcpy(record + f.offset, t.data(), f.length);
      return;
    }
    case 'L':
      storeBool(f, record, value != 0);
      return;
    case 'C': {
      char buf[64];
      int n = std::snprintf(buf, sizeof buf, "%.15g", value);
      if (n > static_cast<int>(f.length))
        throw DbError("Value " + std::string(buf) + " does not fit field " + fieldLabel(f));
      storeText(f, record, std::string_view(buf, static_cast<size_t>(n)));
      return;
    }
    default:
      throw DbError("Field " + f.name + " is a date, not a number");
  }
}

void storeBool(const FieldDef& f, uint8_t* record, bool value) {
  if (f.type == 'L') {
    record[f.offset] = value ? 'T' : 'F';
  } else if (f.type == 'N' || f.type == 'F') {
    storeNumber(f, record, value ? 1 : 0);
  } else if (f.type == 'C') {
    storeText(f, record, value ? "T" : "F");
  } else {
    throw DbError("Field " + f.name + " is a date, not a logical");
  }
}

void storeDate(const FieldDef& f, uint8_t* record, std::string_view d) {
  // An empty date clears the field whatever its type, as this comes before the type check.
  if (d.empty()) return storeNull(f, record);
  if (!validDate(d))
    throw DbError("Not a date (YYYYMMDD) for field " + f.name + ": '" + std::string(d) + "'");
  if (f.type != 'D' && f.type != 'C') throw DbError("Field " + f.name + " is not a date");
  storeText(f, record, d);
}

// Blanks are what fieldIsNull takes for null in all supported types, so no separate marker is
// needed.
void storeNull(const FieldDef& f, uint8_t* record) {
  std::memset(record + f.offset, ' ', f.length);
}

void storeParsed(const FieldDef& f, uint8_t* record, std::string_view text) {
  switch (f.type) {
    case 'C':
      storeText(f, record, text);
      return;
    case 'D':
      storeDate(f, record, trimBlanks(text));
      return;
    case 'L': {
      std::string t = upperAscii(trimBlanks(text));
      // Blank text means null, not false.
      if (t.empty()) return storeNull(f, record);
      if (t == "T" || t == "Y" || t == "TRUE" || t == "YES") return storeBool(f, record, true);
      if (t == "F" || t == "N" || t == "FALSE" || t == "NO") return storeBool(f, record, false);
      throw DbError("Not a logical value for field " + f.name + ": '" + std::string(text) + "'");
    }
    default: {
      std::optional<double> v;
      // Only the parsing is inside the try. An error from storeNumber below already names the
      // field and says that the value does not fit, so it passes through unchanged.
      try {
        v = parseNumber(text);
      } catch (const DbError&) {
        throw DbError("Not a number for field " + f.name + ": '" + std::string(text) + "'");
      }
      if (!v) return storeNull(f, record);
      storeNumber(f, record, *v);
    }
  }
}

}  // namespace platform::dbase
