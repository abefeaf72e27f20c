/*
 * Builds, reads and compares the multi-tag index file that accompanies a dBase table. Writing goes
 * through buildMdx, which evaluates the key expressions over the records, sorts the entries, lays
 * out one header block and B-tree per tag in memory and fills in the file header last; writeMdx
 * then swaps the result into place. Reading goes through parseTags, which turns the tag table and
 * tag headers into TagInfo descriptions without touching the trees. Tags marked as carried are not
 * evaluated: readCarriedEntries must first fetch their entries from the old file, so that buildMdx
 * can lay them out again.
 */
#include "platform/dbase/mdx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/expression.h"
#include "platform/dbase/replacement_files.h"

namespace platform::dbase {
namespace {

// Tree and header pointers in the file count in these 512-byte pages, while space is handed out in
// blocks of two, so consecutive blocks start at pages 4, 6, 8 and so on.
constexpr size_t kPage = 512;
constexpr size_t kBlockPages = 2;
constexpr size_t kBlock = kPage * kBlockPages;
constexpr size_t kHeaderPages = 4;  // file header and tag table
constexpr size_t kTagTableOffset = 544;
constexpr size_t kTagEntry = 32;
constexpr size_t kTagSlots = 48;  // as the header announces them
constexpr size_t kMaxTags = (kHeaderPages * kPage - kTagTableOffset) / kTagEntry;  // 47 fit
constexpr size_t kExprOffset = 24;
constexpr size_t kExprSize = 220;
constexpr size_t kForFlagOffset = 246;
constexpr size_t kForOffset = 512;
constexpr size_t kNodeHeader = 8;
constexpr size_t kMaxTagName = 10;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get16(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string errnoText() {
  return std::strerror(errno);
}

// ---- key encodings of the file ----

std::string bcdNumber(double v) {
  // The result has 12 bytes: an exponent byte biased by 0x34, a byte with sign and digit count,
  // then up to 20 decimal digits packed two to a byte. For -12.5 the digits are 125 and the
  // exponent is 1, which gives 0x36, 0x8C, 0x12, 0x50 and then zeros. Zero and non-finite values
  // keep the bare 0x34.
  std::string out(12, '\0');
  out[0] = 0x34;
  if (v == 0 || !std::isfinite(v)) return out;
  char buf[64];
  // The scientific form without a precision gives the shortest digits that read back as the same
  // double, so binary noise such as 0.1000000000000000055 does not enter the key.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = 0;
  // from_chars rejects a leading plus sign, which to_chars does write, so it is stepped over; a
  // minus is accepted as it is.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits.size() > 20) digits.resize(20);
  out[0] = static_cast<char>(0x34 + exp10 + 1);
  // The count sits above the two low bits. At its limit of 20 it gives 0x50, which stays clear of
  // the sign bit 0x80.
  out[1] = static_cast<char>((digits.size() << 2) | (v < 0 ? 0x80 : 0));
  for (size_t i = 0; i < digits.size(); ++i) {
    auto d = static_cast<uint8_t>(digits[i] - '0');
    // Even positions fill the high half of a byte and odd ones the low half, so an odd digit count
    // leaves a zero in the last low half.
    out[2 + i / 2] = static_cast<char>(static_cast<uint8_t>(out[2 + i / 2]) | (i % 2 ? d : d << 4));
  }
  return out;
}

// Turns a date of eight digits into its Julian day number; short, blank or non-numeric text gives
// 0 and so sorts before real dates. For 20000101, a is 1, yy is 6799 and mm is 10, and the sum
// comes to 2451545.
double julianDay(std::string_view yyyymmdd) {
  int y = 0, m = 0, d = 0;
  if (yyyymmdd.size() < 8) return 0;
  auto num = [&](size_t at, size_t n, int& v) {
    auto [p, ec] = std::from_chars(yyyymmdd.data() + at, yyyymmdd.data() + at + n, v);
    // from_chars stops quietly at the first character that is no digit, so the end pointer must be
    // checked too, or a part such as "1 " would pass as 1.
    return ec == std::errc() && p == yyyymmdd.data() + at + n;
  };
  if (!num(0, 4, y) || !num(4, 2, m) || !num(6, 2, d) || m < 1 || m > 12 || d < 1 || d > 31)
    return 0;
  // January and February count as months 10 and 11 of the year before. The leap day then falls at
  // the end of the counted year and needs no special case.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Inverse of KeyExpression::encodeNumber; a null counts as 0, as dBase indexes a blank number.
double decodeNumber(const std::string& key) {
  // The key holds the double with its high byte first, changed so that plain byte order is numeric
  // order: positive values have the sign bit flipped, negative ones have the whole pattern
  // inverted. A set top bit therefore marks a positive number. 1.0 arrives as BFF0 followed by
  // zeros and becomes 3FF0 again; -1.0 arrives as 400F followed by FF bytes and inverts to BFF0.
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && i < key.size(); ++i)
    bits = (bits << 8) | static_cast<uint8_t>(key[i]);
  if (bits == 0) return 0;
  bits = (bits & (uint64_t{1} << 63)) ? bits ^ (uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

// Sorting moves these small records while the key bytes stay where they are in TagBuild::keys;
// `at` keeps the link between the two.
struct Item {
  uint32_t at = 0;  // the key's place in its tag's keys
  uint32_t recno = 0;
  double number = 0;  // order of numeric and date keys
};

// One tag on its way into the file. keyLength must be set before the first add, because it fixes
// the stride of `keys`.
struct TagBuild {
  TagInfo info;
  char keyType = 'C';
  size_t keyLength = 0;
  bool plainField = false;
  std::vector<Item> items;
  std::vector<char> keys;  // every item's key as stored in the file, keyLength bytes each

  // The pointer is good until the next add, which may move the buffer. writeTree holds on to such
  // pointers, so it must run after the last entry is in.
  const char* key(const Item& item) const { return keys.data() + size_t(item.at) * keyLength; }
  // Adds an entry whose key is `bytes`, cut or padded with blanks to the key length.
  void add(std::string_view bytes, uint32_t recno, double number) {
    // The item count doubles as the key's index, which holds while items and keys grow together.
    // Once buildMdx has erased duplicates from items, the two no longer match and nothing may be
    // added.
    const size_t at = items.size();
    keys.insert(keys.end(), bytes.begin(), bytes.begin() + std::min(bytes.size(), keyLength));
    keys.resize((at + 1) * keyLength, ' ');
    items.push_back(Item{static_cast<uint32_t>(at), recno, number});
  }
};

// An item is a 4-byte number followed by the key, rounded up to a multiple of 4 so that the next
// number is aligned: a key of 10 bytes gives 16, one of 8 gives 12.
size_t itemLength(size_t keyLength) {
  return (keyLength + 4 + 3) / 4 * 4;
}
// One slot stays free for the pointer that follows the last item, which walkTree uses to tell
// leaves from inner nodes. With 16-byte items, 1016 / 16 gives 63 slots and so 62 keys.
size_t maxKeys(size_t itemLen) {
  return (kBlock - kNodeHeader) / itemLen - 1;
}

// The limit of 10 characters leaves room for the closing NUL in the 11-byte name area of a tag
// entry. The cast matters because isalnum is undefined for negative char values.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > kMaxTagName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

class FileImage {
 public:
  FileImage() : bytes_(kHeaderPages * kPage, 0) {}
  // Appends one zeroed block; returns its first page number.
  uint32_t addBlock() {
    size_t page = bytes_.size() / kPage;
    bytes_.resize(bytes_.size() + kBlock, 0);
    return static_cast<uint32_t>(page);
  }
  // The pointer is lost as soon as addBlock grows the image, so fetch it again after adding
  // blocks.
  uint8_t* at(uint32_t page) { return bytes_.data() + size_t(page) * kPage; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes the tag's B-tree bottom-up, leaves full, and returns the root page.
uint32_t writeTree(FileImage& file, const TagBuild& tag) {
  // As an example, 100 entries with 10-byte keys give leaves of 62 and 38 items, and above them a
  // root with two children and one key.
  const size_t itemLen = itemLength(tag.keyLength);
  const size_t perNode = maxKeys(itemLen);
  struct Child {
    uint32_t page;
    const char* lastKey;
  };
  std::vector<Child> level;
  size_t i = 0;
  // The body runs at least once, so a tag without entries still gets one empty leaf as its root.
  do {
    uint32_t page = file.addBlock();
    size_t n = std::min(perNode, tag.items.size() - i);
    uint8_t* node = file.at(page);
    put32(node, static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
      uint8_t* item = node + kNodeHeader + k * itemLen;
      put32(item, tag.items[i + k].recno);
      std::memcpy(item + 4, tag.key(tag.items[i + k]), tag.keyLength);
    }
    // The null key of an empty leaf is not read later, since that leaf is then the sole node and
    // the loop below does not run.
    level.push_back({page, n ? tag.key(tag.items[i + n - 1]) : nullptr});
    i += n;
  } while (i < tag.items.size());
  while (level.size() > 1) {
    std::vector<Child> up;
    for (size_t c = 0; c < level.size();) {
      // An inner node has one child more than it has keys, because the last child's pointer goes
      // into the slot that maxKeys keeps free.
      size_t n = std::min(perNode + 1, level.size() - c);
      // With 62 keys per node and 64 children, the first node takes 62 instead of 63 and the
      // second gets 2.
      if (level.size() - c - n == 1) --n;  // never leave a last node with a single child
      uint32_t page = file.addBlock();
      uint8_t* node = file.at(page);
      put32(node, static_cast<uint32_t>(n - 1));
      for (size_t k = 0; k < n; ++k) {
        uint8_t* item = node + kNodeHeader + k * itemLen;
        put32(item, level[c + k].page);
        // The last child is stored without a key; its highest key is passed up instead and
        // separates this node from the next one on the level above.
        if (k + 1 < n) std::memcpy(item + 4, level[c + k].lastKey, tag.keyLength);
      }
      up.push_back({page, level[c + n - 1].lastKey});
      c += n;
    }
    level = std::move(up);
  }
  return level.front().page;
}

// Three bytes in local time: the year counted from 1900, so that 2024 is stored as 124, then month
// and day counted from 1.
void stampDate(uint8_t* p) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  p[0] = static_cast<uint8_t>(tm.tm_year);
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(tm.tm_mday);
}

// The new content is written and flushed under another name first, and rename then swaps it in as
// one step. A reader sees either the old index or the complete new one.
void writeAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path fresh = replacementPath(target);
  writeNewFile(fresh, target, bytes);
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    // The message is put together before unlink, which could overwrite errno.
    std::string msg = "Cannot replace " + target.string() + ": " + errnoText();
    ::unlink(fresh.c_str());
    throw DbError(msg);
  }
  std::filesystem::path dir = target.parent_path();
  // Flushing the directory makes the rename itself last through a crash. The new file is already
  // in place by now, so a failure here is not reported.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// NUL-ended text inside a fixed area; nullopt when the area holds no NUL or a control byte.
std::optional<std::string> fixedText(const uint8_t* p, size_t size) {
  const void* end = std::memchr(p, 0, size);
  if (!end) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(end) - p);
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return s;
}

// Strips blanks from both ends; text made of blanks alone becomes empty, which callers take as no
// expression or no condition.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t n = s.find_first_not_of(' ');
  return n == std::string::npos ? std::string() : s.substr(n);
}

}  // namespace

namespace {

// Reads the tag table, then each tag's header through `block(page, name)`, which returns a view
// of at most one block from that page on (shorter at the end of the file) or throws.
template <typename BlockAt>
std::vector<TagInfo> parseTags(const uint8_t* data, size_t size, const std::string& name,
                               BlockAt block) {
  auto damaged = [&](const std::string& why) -> DbError {
    return DbError("Production index file " + name + " is damaged: " + why);
  };
  // The checks run from the outside in: each size or count is confirmed before it is used to reach
  // further into the data.
  if (size < kTagTableOffset) throw damaged("it is shorter than its header");
  const uint32_t blockBytes = get16(data + 22);
  if (data[26] != kTagEntry) throw damaged("tag entries of " + std::to_string(data[26]) + " bytes");
  if (blockBytes == 0 || blockBytes % kPage != 0 || blockBytes > 32768)
    throw damaged("block size " + std::to_string(blockBytes));
  const uint32_t inUse = get16(data + 28);
  // A slot count of 0 in byte 25 sets no limit of its own; kMaxTags applies in either case.
  if (inUse > kMaxTags || (data[25] != 0 && inUse > data[25]))
    throw damaged(std::to_string(inUse) + " tags in use");
  if (kTagTableOffset + size_t(inUse) * kTagEntry > size) throw damaged("its tag table is cut off");

  std::vector<TagInfo> tags;
  for (uint32_t t = 0; t < inUse; ++t) {
    const uint8_t* entry = data + kTagTableOffset + t * kTagEntry;
    // The 11 bytes hold 10 characters and a NUL, so a name that fills the area without a NUL is
    // rejected.
    auto tagName = fixedText(entry + 4, 11);
    if (!tagName || !validName(trimmed(*tagName)))
      throw damaged("tag " + std::to_string(t + 1) + " has no valid name");
    TagInfo info;
    info.name = trimmed(*tagName);
    for (const TagInfo& other : tags)
      if (other.name == info.name) throw damaged("tag " + info.name + " appears twice");
    const uint32_t page = get32(entry);
    if (page < kHeaderPages)
      throw damaged("the header of tag " + info.name + " lies inside the file header");
    // The view is good until the next call of block, since readMdxTags serves each one from the
    // same buffer. What is kept in info is therefore copied out.
    std::span<const uint8_t> head = block(page);
    if (head.size() < kForOffset)
      throw damaged("the header of tag " + info.name + " lies outside the file");
    const char keyType = static_cast<char>(head[9]);
    if (keyType != 'C' && keyType != 'N' && keyType != 'D')
      throw damaged("tag " + info.name + " has key type " + std::to_string(head[9]));
    auto expression = fixedText(head.data() + kExprOffset, kExprSize);
    if (!expression || trimmed(*expression).empty())
      throw damaged("tag " + info.name + " has no readable key expression");
    info.expression = trimmed(*expression);
    // The FOR condition lies in the second page of the tag's block, so a block cut short at the
    // end of the file may not contain it.
    if (head[kForFlagOffset] == 1 && head.size() >= kForOffset + kExprSize) {
      auto cond = fixedText(head.data() + kForOffset, kExprSize);
      if (!cond) throw damaged("tag " + info.name + " has an unreadable FOR condition");
      info.filter = trimmed(*cond);
    }
    info.descending = (head[8] & 0x08) != 0;
    // buildMdx records uniqueness in both places; either one is enough here.
    info.unique = (head[8] & 0x40) != 0 || head[23] != 0;
    info.keyType = keyType;
    info.keyLength = static_cast<uint16_t>(get16(head.data() + 12));
    tags.push_back(std::move(info));
  }
  return tags;
}

}  // namespace

std::vector<TagInfo> parseMdxTags(const uint8_t* data, size_t size, const std::string& name) {
  return parseTags(data, size, name, [&](uint32_t page) {
    // The product is taken in 64 bits, as a damaged page number could wrap around in 32 and point
    // back into the file.
    const uint64_t at = uint64_t{page} * kPage;
    if (at >= size) return std::span<const uint8_t>();
    return std::span<const uint8_t>(data + at, std::min<uint64_t>(kBlock, size - at));
  });
}

std::vector<TagInfo> readMdxTags(const std::filesystem::path& mdx) {
  std::ifstream in(mdx, std::ios::binary);
  if (!in) throw DbError("Cannot open production index file " + mdx.string());
  std::error_code ec;
  const uint64_t fileSize = std::filesystem::file_size(mdx, ec);
  if (ec) throw DbError("Cannot read production index file " + mdx.string() + ": " + ec.message());
  // Only the header pages and the tag headers are needed, not the trees.
  auto readAt = [&](uint64_t at, std::vector<uint8_t>& out) {
    // The request is cut to what the file holds, so a short read below means a real error and not
    // the end of the file. A start past the end yields an empty buffer, which parseTags reports as
    // outside the file.
    out.resize(at >= fileSize ? 0 : std::min<uint64_t>(out.size(), fileSize - at));
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!in) throw DbError("Cannot read production index file " + mdx.string());
  };
  std::vector<uint8_t> header(kHeaderPages * kPage);
  readAt(0, header);
  std::vector<uint8_t> blockBuf;
  return parseTags(header.data(), header.size(), mdx.string(), [&](uint32_t page) {
    // readAt may have shrunk the buffer for the previous tag, so it is brought back to a full
    // block before each read.
    blockBuf.assign(kBlock, 0);
    readAt(uint64_t{page} * kPage, blockBuf);
    return std::span<const uint8_t>(blockBuf.data(), blockBuf.size());
  });
}

namespace {

// The entries of one tag's tree, leaves left to right. A node is a leaf when the pointer after
// its last item is 0; an inner node's items point at its children and that last pointer at its
// last child. Throws DbError on a tree that leaves the file, reaches a node twice or is deeper
// than any real one.
void walkTree(std::span<const uint8_t> file, uint32_t blockBytes, uint32_t page, size_t keyLength,
              size_t itemLen, int depth, std::vector<bool>& seen,
              std::vector<std::pair<std::string, uint32_t>>& out) {
  // Together with the `seen` check this bounds the recursion on damaged data.
  if (depth > 24) throw DbError("tree too deep");
  const uint64_t at = uint64_t{page} * kPage;
  if (page < kHeaderPages || at + blockBytes > file.size()) throw DbError("node outside the file");
  // Each node is reached once: a tree that loops or shares nodes is damaged.
  if (seen[page]) throw DbError("tree reaches a node twice");
  seen[page] = true;
  const uint8_t* node = file.data() + at;
  const uint32_t n = get32(node);
  // The writer's free slot is counted here as well: with blocks of 1024 bytes and items of 16 this
  // gives 63, where maxKeys gives 62.
  const size_t slots = (blockBytes - kNodeHeader) / itemLen;
  if (n > slots) throw DbError("node with too many keys");
  // A node that uses every slot has no room for a trailing pointer and counts as a leaf; testing
  // that first keeps the read inside the block.
  const bool leaf = n == slots || get32(node + kNodeHeader + n * itemLen) == 0;
  if (leaf) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* item = node + kNodeHeader + k * itemLen;
      out.emplace_back(std::string(reinterpret_cast<const char*>(item + 4), keyLength),
                       get32(item));
    }
  } else {
    // The loop includes n itself, because the trailing pointer is the last child.
    for (uint32_t k = 0; k <= n; ++k)
      walkTree(file, blockBytes, get32(node + kNodeHeader + k * itemLen), keyLength, itemLen,
               depth + 1, seen, out);
  }
}

}  // namespace

// Without a carried tag the file is not opened at all. If it cannot be opened, the byte vector
// stays empty and carriedEntriesFrom returns without changing the tags.
void readCarriedEntries(const std::filesystem::path& mdx, std::vector<TagInfo>& tags) {
  if (std::none_of(tags.begin(), tags.end(), [](const TagInfo& t) { return t.carried; })) return;
  std::ifstream in(mdx, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  carriedEntriesFrom(bytes.data(), bytes.size(), tags);
}

// Unlike parseTags, this does not report a damaged file: a tag whose header or tree does not fit
// ends up without entries, and the other tags are still tried.
void carriedEntriesFrom(const uint8_t* data, size_t size, std::vector<TagInfo>& tags) {
  const std::span<const uint8_t> bytes(data, size);
  if (bytes.size() < kHeaderPages * kPage) return;
  const uint32_t blockBytes = get16(bytes.data() + 22);
  const uint32_t inUse = get16(bytes.data() + 28);
  if (blockBytes == 0 || blockBytes % kPage != 0 || blockBytes > 32768 || inUse > kMaxTags) return;
  for (TagInfo& tag : tags) {
    if (!tag.carried) continue;
    tag.entries.clear();
    for (uint32_t t = 0; t < inUse; ++t) {
      const uint8_t* entry = bytes.data() + kTagTableOffset + t * kTagEntry;
      auto name = fixedText(entry + 4, 11);
      if (!name || !equalsNoCase(trimmed(*name), tag.name)) continue;
      const uint64_t head = uint64_t{get32(entry)} * kPage;
      if (head + kPage > bytes.size()) break;
      const uint8_t* h = bytes.data() + head;
      const size_t keyLength = get16(h + 12);
      // A stored item length below what the key needs, zero included, is raised to that minimum,
      // so the division in walkTree and its key reads stay within bounds.
      const size_t itemLen = std::max<size_t>(get16(h + 18), itemLength(keyLength));
      // The key length must equal the one in the tag's description, which buildMdx later relies on
      // when it lays out the entries.
      if (keyLength == 0 || keyLength != tag.keyLength || itemLen + kNodeHeader > blockBytes) break;
      std::vector<std::pair<std::string, uint32_t>> found;
      std::vector<bool> seen(bytes.size() / kPage + 1, false);
      try {
        // The walk collects into `found`, and the tag receives it after the whole tree has been
        // read, so a tree that fails halfway leaves no partial list behind.
        walkTree(bytes, blockBytes, get32(h), keyLength, itemLen, 0, seen, found);
        tag.entries = std::move(found);
      } catch (const DbError&) {
        // A tree that cannot be walked is carried as a description alone.
      }
      break;
    }
  }
}

// The image is complete in memory before anything is written, so an invalid tag or expression
// throws while the old index is still untouched.
void writeMdx(const std::filesystem::path& mdx, const std::string& dbfFileName,
              const std::vector<FieldDef>& fields, const std::vector<TagInfo>& tags,
              uint32_t recordCount, const std::function<const uint8_t*(uint32_t recno)>& record) {
  writeAtomically(mdx, buildMdx(dbfFileName, fields, tags, recordCount, record));
}

bool sameIndexFile(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.size() < kHeaderPages * kPage) return false;
  // The header's two dates say when the file was written, not what it holds.
  auto differs = [&](size_t from, size_t to) {
    return std::memcmp(a.data() + from, b.data() + from, to - from) != 0;
  };
  // The ranges leave out bytes 1 to 3 and 44 to 46, where buildMdx stamps the dates. The size test
  // above keeps the comparisons inside both buffers.
  return !differs(0, 1) && !differs(4, 44) && !differs(47, a.size());
}

std::vector<uint8_t> buildMdx(const std::string& dbfFileName, const std::vector<FieldDef>& fields,
                              const std::vector<TagInfo>& tags, uint32_t recordCount,
                              const std::function<const uint8_t*(uint32_t recno)>& record) {
  if (tags.size() > kMaxTags)
    throw DbError("A production index holds at most " + std::to_string(kMaxTags) + " tags, not " +
                  std::to_string(tags.size()));
  std::vector<TagBuild> builds;
  for (const TagInfo& t : tags) {
    TagBuild b;
    b.info = t;
    if (!validName(t.name))
      throw DbError("Tag name '" + t.name + "' is not 1 to 10 letters, digits or '_'");
    for (const TagBuild& other : builds)
      if (equalsNoCase(other.info.name, t.name)) throw DbError("Tag " + t.name + " appears twice");
    // At most 219 characters fit, since the 220-byte area needs its last byte as the NUL that
    // fixedText looks for.
    if (t.expression.size() >= kExprSize || t.filter.size() >= kExprSize)
      throw DbError("The expression of tag " + t.name + " is longer than " +
                    std::to_string(kExprSize - 1));
    if (t.carried) {
      // The length test makes sure that maxKeys is at least 1; with 0 the leaf loop in writeTree
      // would not advance. The longest key it admits has 504 bytes: an item of 508, two of which
      // fill the 1016 bytes after the node header.
      if ((t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D') || t.keyLength == 0 ||
          itemLength(t.keyLength) + kNodeHeader + itemLength(t.keyLength) > kBlock)
        throw DbError("Tag " + t.name + " has no key type and length to carry");
      b.keyType = t.keyType;
      b.keyLength = t.keyLength;
      // Entries of rows the table no longer has would lead other readers past its end.
      for (const auto& [key, recno] : t.entries)
        if (recno >= 1 && recno <= recordCount && key.size() == t.keyLength) b.add(key, recno, 0);
      // Carried entries keep the order in which the old tree held them, with no sorting or removal
      // of duplicates, as their keys cannot be compared by a number here.
      builds.push_back(std::move(b));
      continue;
    }
    auto key = KeyExpression::compile(t.expression, fields);
    std::unique_ptr<FilterExpression> cond;
    if (!trimmed(t.filter).empty()) cond = FilterExpression::compile(t.filter, fields);
    b.keyType = key->type();
    // Numeric keys take the 12 bytes of bcdNumber, whatever length the expression reports.
    b.keyLength = b.keyType == 'N' ? 12 : key->length();
    for (const FieldDef& f : fields)
      if (equalsNoCase(f.name, trimmed(t.expression))) b.plainField = true;
    b.items.reserve(recordCount);
    b.keys.reserve(size_t(recordCount) * b.keyLength);
    std::string k;
    for (uint32_t r = 1; r <= recordCount; ++r) {
      const uint8_t* rec = record(r);
      // A null record or one that fails the FOR condition gets no entry, so a tag can hold fewer
      // entries than the table has rows.
      if (!rec || (cond && !cond->matches(rec))) continue;
      k.clear();
      key->evaluate(rec, k);
      if (b.keyType == 'N') {
        // The number is kept for sorting because the stored bytes do not sort numerically: 1
        // starts with 0x35 0x04 and -1 with 0x35 0x84, which would put 1 first.
        const double number = decodeNumber(k);
        b.add(bcdNumber(number), r, number);
      } else if (b.keyType == 'D') {
        const double number = julianDay(k);
        char bytes[8];
        const uint64_t bits = std::bit_cast<uint64_t>(number);
        // Low byte first, so these bytes do not sort by date either and the comparison uses the
        // day number.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
        b.add(std::string_view(bytes, 8), r, number);
      } else {
        b.add(k, r, 0);
      }
    }
    const bool numeric = b.keyType != 'C';
    // Character keys compare as unsigned bytes, as the file orders them.
    auto compareKeys = [&](const Item& x, const Item& y) {
      return numeric ? (x.number < y.number   ? -1
                        : x.number > y.number ? 1
                                              : 0)
                     : std::memcmp(b.key(x), b.key(y), b.keyLength);
    };
    // Descending order reverses the keys but not the ties: equal keys stay in ascending record
    // order, which makes the order total and the resulting file repeatable.
    auto cmp = [&](const Item& x, const Item& y) {
      int c = compareKeys(x, y);
      if (t.descending) c = -c;
      return c != 0 ? c < 0 : x.recno < y.recno;
    };
    // Rows added in key order give their items in order already: one pass tells.
    if (!std::is_sorted(b.items.begin(), b.items.end(), cmp))
      std::sort(b.items.begin(), b.items.end(), cmp);
    if (t.unique) {
      auto same = [&](const Item& x, const Item& y) { return compareKeys(x, y) == 0; };
      // std::unique keeps the first of each run, which is the lowest record number: of records 3
      // and 7 with the same key, 3 stays. The dropped keys remain in the buffer, so the `at`
      // values still hold.
      b.items.erase(std::unique(b.items.begin(), b.items.end(), same), b.items.end());
    }
    builds.push_back(std::move(b));
  }

  FileImage file;
  std::vector<uint32_t> headerPages;
  for (const TagBuild& b : builds) {
    // The header block comes before its tree, but its contents must wait until the root is known.
    // With the 100 entries from the writeTree example, a first tag has its header at page 4,
    // leaves at 6 and 8 and the root at 10.
    uint32_t head = file.addBlock();
    headerPages.push_back(head);
    uint32_t root = writeTree(file, b);
    // Covers the tag's header block and tree, 8 pages in that example, and must be taken before
    // the next tag adds blocks.
    uint32_t pages = static_cast<uint32_t>(file.bytes().size() / kPage) - head;
    uint8_t* h = file.at(head);
    put32(h + 0, root);
    put32(h + 4, pages);
    h[8] = static_cast<uint8_t>((b.plainField ? 0x10 : 0) | (b.info.descending ? 0x08 : 0) |
                                (b.info.unique ? 0x40 : 0));
    h[9] = static_cast<uint8_t>(b.keyType);
    put16(h + 12, static_cast<uint32_t>(b.keyLength));
    put16(h + 14, static_cast<uint32_t>(maxKeys(itemLength(b.keyLength))));
    put16(h + 16, b.keyType == 'D' ? 1 : 0);
    put16(h + 18, static_cast<uint32_t>(itemLength(b.keyLength)));
    h[23] = b.info.unique ? 0x40 : 0;
    // The area is already zeroed, so the text needs no NUL of its own.
    std::memcpy(h + kExprOffset, b.info.expression.data(), b.info.expression.size());
    std::string cond = trimmed(b.info.filter);
    if (!cond.empty()) {
      h[kForFlagOffset] = 1;
      std::memcpy(h + kForOffset, cond.data(), cond.size());
    }
  }

  // Fetched after the last addBlock, since growing the image may move it.
  uint8_t* fh = file.at(0);
  fh[0] = 2;
  stampDate(fh + 1);
  std::string stem = std::filesystem::path(dbfFileName).stem().string();
  // Cut to 16 characters so that the copy to offset 4 ends before the fields at offset 20.
  stem = upperAscii(stem.substr(0, 16));
  std::memcpy(fh + 4, stem.data(), stem.size());
  put16(fh + 20, kBlockPages);
  put16(fh + 22, kBlock);
  fh[24] = 1;
  fh[25] = kTagSlots;
  fh[26] = kTagEntry;
  put16(fh + 28, static_cast<uint32_t>(builds.size()));
  put32(fh + 32, static_cast<uint32_t>(file.bytes().size() / kPage));
  stampDate(fh + 44);
  // The tag table also threads the tags into a tree ordered by name (slots counted from 1).
  std::vector<uint8_t> less(builds.size(), 0), more(builds.size(), 0), parent(builds.size(), 0);
  // Slot 1 is the root, and later tags walk down from it to a free link, where 0 means none. For
  // the names B, A, C the root gets less 2 and more 3, and both children get parent 1.
  for (size_t i = 1; i < builds.size(); ++i) {
    size_t at = 0;
    for (;;) {
      // A reference, so that the assignment below stores the new slot directly in the link that
      // was found empty.
      uint8_t& next = builds[i].info.name < builds[at].info.name ? less[at] : more[at];
      if (next == 0) {
        next = static_cast<uint8_t>(i + 1);
        parent[i] = static_cast<uint8_t>(at + 1);
        break;
      }
      at = next - 1u;
    }
  }
  for (size_t i = 0; i < builds.size(); ++i) {
    uint8_t* e = fh + kTagTableOffset + i * kTagEntry;
    put32(e, headerPages[i]);
    std::string n = upperAscii(builds[i].info.name);
    std::memcpy(e + 4, n.data(), n.size());
    e[15] = builds[i].plainField ? 0x10 : 0x00;
    e[16] = less[i];
    e[17] = more[i];
    e[18] = parent[i];
    e[20] = static_cast<uint8_t>(builds[i].keyType);
  }
  return file.bytes();
}

// Leaves `fresh` complete and flushed to disk, or removes it and throws; `target` supplies the
// permissions and the error text and is not written to.
void writeNewFile(const std::filesystem::path& fresh, const std::filesystem::path& target,
                  const std::vector<uint8_t>& bytes) {
  const std::string tmpl = fresh.string();
  const mode_t mode = replacementMode(target);
  // The file starts out accessible to its owner alone and gets its final mode after the content is
  // in.
  int fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw DbError("Cannot create a new index file beside " + target.string() + ": " + errnoText());
  auto fail = [&](const std::string& what) {
    // errno is read before close and unlink can change it.
    std::string msg = what + " " + tmpl + ": " + errnoText();
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw DbError(msg);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked, so the loop goes on from `done`; a signal before
    // any byte is a retry, and a result of 0 counts as failure so that the loop cannot spin.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("Cannot write");
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("Cannot write");
  // close can still report a delayed write error. The `fail` helper is not used here because it
  // would close the descriptor a second time.
  if (::close(fd) != 0) {
    std::string msg = "Cannot write " + tmpl + ": " + errnoText();
    ::unlink(tmpl.c_str());
    throw DbError(msg);
  }
}

}  // namespace platform::dbase
