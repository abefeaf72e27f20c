#pragma once
// The .DBF file layout (dBase III/IV without memo): a 32-byte header, 32-byte field
// descriptors ended by 0x0D, fixed-length records each led by its deletion flag (' ' or '*'),
// and an end mark 0x1A after the last record. Text is raw 8-bit bytes, never transcoded.
// Also the encoding of single field values inside a record buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbase/field.h"

namespace platform::dbase {

inline constexpr uint8_t kDbfVersion = 0x03;  // dBase III/IV without memo
inline constexpr uint8_t kFieldTerminator = 0x0D;
inline constexpr uint8_t kEndMark = 0x1A;
inline constexpr size_t kMdxFlagOffset = 28;
// dBase IV's "incomplete transaction" byte: set by a program before its first write to the table
// and cleared when the last program that has the table open closes it with its production index
// written, so a 1 found when nobody has the table open means the index may not describe the rows.
inline constexpr size_t kUnfinishedWriteOffset = 14;

struct DbfHeader {
  uint8_t version = kDbfVersion;
  uint8_t year = 0;  // last update: years since 1900
  uint8_t month = 1;
  uint8_t day = 1;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t mdxFlag = 0;
  uint8_t unfinishedWrite = 0;  // byte 14; not used for the backlink family
  uint8_t languageDriver = 0;
  std::vector<FieldDef> fields;
  // The header as read from the file: a rewrite (pack, empty) keeps every byte of it that it
  // does not have to change, so bytes other writers keep there survive.
  std::vector<uint8_t> raw;
  // Version 0x30 to 0x32: field descriptors carry their displacement and a 263-byte backlink area
  // follows the descriptors; byte 28 holds that family's own flags, not the production index flag.
  bool backlink = false;
};

inline constexpr size_t kBacklinkLength = 263;
inline bool hasBacklink(uint8_t version) {
  return version == 0x30 || version == 0x31 || version == 0x32;
}

// Parses and checks a header. `data` holds at least the first `size` bytes of the file (the whole
// header once its length is known); `fileSize` is the file's length. Everything that would let a
// reader step outside the file (header or record length, field count, offsets, record count) is a
// DbError naming `fileName`.
DbfHeader parseDbfHeader(const uint8_t* data, size_t size, uint64_t fileSize,
                         std::string_view fileName);
// The bytes of a header for these fields (headerLength and recordLength are computed). A header
// read from a file keeps its other bytes; one with a backlink area cannot take other fields.
std::vector<uint8_t> encodeDbfHeader(DbfHeader& header);
// Today's date into the header's last-update bytes.
void stampToday(DbfHeader& header);

// Field values inside a record buffer. Blank N/F/L/D fields are null (distinct from 0 / false);
// so are what other writers store for "no value": a number of only '*' (one that did not fit) and
// the date 00000000. A C field counts as null when it is all blanks.
bool fieldIsNull(const FieldDef& f, const uint8_t* record);
std::string_view fieldBytes(const FieldDef& f, const uint8_t* record);
std::string fieldText(const FieldDef& f, const uint8_t* record);  // trailing blanks trimmed
// Numeric value of a N/F field (or text that holds a number); nullopt when null; throws DbError
// when the stored text is no number.
std::optional<double> fieldNumber(const FieldDef& f, const uint8_t* record);
std::optional<bool> fieldBool(const FieldDef& f, const uint8_t* record);
// "YYYYMMDD" of a D field; "" when null; throws DbError naming the field when it holds no date.
std::string fieldDate(const FieldDef& f, const uint8_t* record);
bool validDate(std::string_view yyyymmdd);

// dBase's numeric text: right-aligned, fixed decimals. Throws DbError (naming the field) when
// the value is not finite or does not fit the width.
std::string formatNumber(const FieldDef& f, double value);
void storeText(const FieldDef& f, uint8_t* record, std::string_view raw);  // pads / truncates
void storeNumber(const FieldDef& f, uint8_t* record, double value);
void storeBool(const FieldDef& f, uint8_t* record, bool value);
void storeDate(const FieldDef& f, uint8_t* record, std::string_view yyyymmdd);  // checked
void storeNull(const FieldDef& f, uint8_t* record);
// Parses text for the field's type and stores it ("" = null).
void storeParsed(const FieldDef& f, uint8_t* record, std::string_view text);

bool isSupportedType(char type);
// Case-insensitive comparison of names (ASCII).
bool equalsNoCase(std::string_view a, std::string_view b);
std::string upperAscii(std::string_view s);

}  // namespace platform::dbase
