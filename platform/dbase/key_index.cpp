/*
 * Keeps entries sorted across leaves and finds them with two binary searches: one over lasts_,
 * which holds a copy of each leaf's last entry, and one inside the leaf it picks. Every change to
 * a leaf must therefore be followed by refreshLast, or by rebuildLasts when leaves are added or
 * removed, or searches go to the wrong leaf. Positions are plain leaf and slot numbers, so a
 * build, insert or erase can leave an older one on another entry; version_ moves with each such
 * change.
 */
#include "platform/dbase/key_index.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace platform::dbase {

namespace {
constexpr size_t kLeafFill = 256;  // entries per leaf after a build or a split
constexpr size_t kLeafMax = 512;

// memcmp order, with the first eight bytes compared as one integer: most look-up steps are
// decided there without a library call.
inline int compareBytes(const uint8_t* a, const uint8_t* b, size_t len) {
  if (len >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    // The swap makes the first byte the most significant on a little-endian machine. Unswapped,
    // bytes 01 00 would load as a smaller number than 00 02, the reverse of memcmp order.
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    return len == 8 ? 0 : std::memcmp(a + 8, b + 8, len - 8);
  }
  return std::memcmp(a, b, len);
}
}  // namespace

KeyIndex::KeyIndex(size_t keyLength) : keyLength_(keyLength) {}

uint32_t KeyIndex::recnoOf(const uint8_t* entry, size_t keyLength) {
  const uint8_t* p = entry + keyLength;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void KeyIndex::makeEntry(std::string& out, const std::string& key, uint32_t recno) {
  out = key;
  // High byte first, so that entries with equal keys follow their record numbers under memcmp: 1
  // ends in 00 01, 256 in 01 00.
  out.push_back(static_cast<char>(recno >> 24));
  out.push_back(static_cast<char>(recno >> 16));
  out.push_back(static_cast<char>(recno >> 8));
  out.push_back(static_cast<char>(recno));
}

void KeyIndex::build(std::vector<uint8_t> entries) {
  const size_t es = entrySize();
  const size_t n = entries.size() / es;
  const uint8_t* base = entries.data();
  // Rows are mostly added in key order (a job's rows, a library's parts), so a tag's entries
  // often come sorted already: one pass tells, and then they go straight into the leaves.
  bool sorted = true;
  // Strictly ascending only: two identical entries send the build down the sorting path, which
  // also handles them.
  for (size_t i = 1; i < n && sorted; ++i)
    sorted = std::memcmp(base + (i - 1) * es, base + i * es, es) < 0;
  leaves_.clear();
  if (sorted) {
    for (size_t i = 0; i < n; i += kLeafFill) {
      const size_t count = std::min(kLeafFill, n - i);
      leaves_.emplace_back(base + i * es, base + (i + count) * es);
    }
    size_ = n;
    ++version_;
    rebuildLasts();
    return;
  }
  // Ordered by the first eight bytes as one integer (a radix sort, byte by byte from the last,
  // skipping bytes every entry shares), then entries that share those bytes by memcmp.
  struct Item {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t prefix = 0;
    // Entries shorter than eight bytes are padded with zeros at the end; a 2-byte key gives 6-byte
    // entries and two zero bytes.
    for (size_t b = 0; b < 8; ++b) prefix = (prefix << 8) | (b < es ? base[i * es + b] : 0);
    items[i] = Item{prefix, static_cast<uint32_t>(i)};
  }
  std::vector<Item> spare(n);
  for (int shift = 0; shift < 64; shift += 8) {
    size_t counts[256] = {};
    for (const Item& item : items) ++counts[(item.prefix >> shift) & 0xFF];
    // When one byte value accounts for all n entries, this pass would copy them in the same order.
    if (std::find(std::begin(counts), std::end(counts), n) != std::end(counts)) continue;
    size_t sum = 0;
    // Turns the counts into start offsets: 3, 0, 2 become 0, 3, 3.
    for (size_t& c : counts) sum += std::exchange(c, sum);
    // Items are placed front to back, so equal bytes keep the order of the earlier passes; the
    // whole sort depends on that.
    for (const Item& item : items) spare[counts[(item.prefix >> shift) & 0xFF]++] = item;
    items.swap(spare);
  }
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && items[j].prefix == items[i].prefix) ++j;
    if (j - i > 1)
      std::sort(items.begin() + i, items.begin() + j, [&](const Item& a, const Item& b) {
        return std::memcmp(base + size_t(a.index) * es, base + size_t(b.index) * es, es) < 0;
      });
    i = j;
  }
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = items[i].index;
  for (size_t i = 0; i < n; i += kLeafFill) {
    size_t count = std::min(kLeafFill, n - i);
    std::vector<uint8_t> leaf(count * es);
    for (size_t j = 0; j < count; ++j) std::memcpy(&leaf[j * es], base + order[i + j] * es, es);
    leaves_.push_back(std::move(leaf));
  }
  size_ = n;
  ++version_;
  rebuildLasts();
}

void KeyIndex::rebuildLasts() {
  const size_t es = entrySize();
  lasts_.resize(leaves_.size() * es);
  for (size_t i = 0; i < leaves_.size(); ++i) refreshLast(i);
}

void KeyIndex::refreshLast(size_t leaf) {
  const size_t es = entrySize();
  // Needs a leaf with at least one entry and a lasts_ already sized for it.
  std::memcpy(&lasts_[leaf * es], leaves_[leaf].data() + leaves_[leaf].size() - es, es);
}

// With Upper, entries equal to the probe count as before it. For keys A, B, B, C and probe B, the
// lower bound is slot 1 and the upper bound slot 3.
template <bool Upper>
KeyIndex::Pos KeyIndex::bound(const uint8_t* probe, size_t len) const {
  const size_t es = entrySize();
  auto before = [&](const uint8_t* entry) {
    int c = compareBytes(entry, probe, len);
    return Upper ? c <= 0 : c < 0;
  };
  // The first leaf whose last entry is not before the probe holds the bound.
  size_t lo = 0, hi = leaves_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (before(lasts_.data() + mid * es))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == leaves_.size()) return end();
  const auto& leaf = leaves_[lo];
  size_t a = 0, b = leaf.size() / es;
  while (a < b) {
    size_t mid = (a + b) / 2;
    if (before(leaf.data() + mid * es))
      a = mid + 1;
    else
      b = mid;
  }
  return Pos{lo, a};
}

KeyIndex::Pos KeyIndex::lowerBound(const uint8_t* probe, size_t len) const {
  return bound<false>(probe, len);
}

KeyIndex::Pos KeyIndex::upperBound(const uint8_t* probe, size_t len) const {
  return bound<true>(probe, len);
}

KeyIndex::Pos KeyIndex::next(Pos p) const {
  if (atEnd(p)) return p;
  // Stepping off the last leaf gives {leaves_.size(), 0}, which equals end().
  if (++p.slot >= leafCount(p.leaf)) return Pos{p.leaf + 1, 0};
  return p;
}

KeyIndex::Pos KeyIndex::prev(Pos p) const {
  if (atEnd(p)) {
    if (leaves_.empty()) return end();
    return Pos{leaves_.size() - 1, leafCount(leaves_.size() - 1) - 1};
  }
  if (p.slot > 0) return Pos{p.leaf, p.slot - 1};
  if (p.leaf == 0) return end();
  return Pos{p.leaf - 1, leafCount(p.leaf - 1) - 1};
}

void KeyIndex::insert(const uint8_t* entry) {
  const size_t es = entrySize();
  ++version_;
  ++size_;
  if (leaves_.empty()) {
    leaves_.emplace_back(entry, entry + es);
    rebuildLasts();
    return;
  }
  Pos p = lowerBound(entry, es);
  // The entry sorts after all others, so it goes one past the last slot of the last leaf instead
  // of into a leaf that does not exist.
  if (atEnd(p)) p = Pos{leaves_.size() - 1, leafCount(leaves_.size() - 1)};
  auto& leaf = leaves_[p.leaf];
  leaf.insert(leaf.begin() + static_cast<std::ptrdiff_t>(p.slot * es), entry, entry + es);
  if (leaf.size() / es > kLeafMax) {
    // A split happens at 513 entries: 256 stay and 257 move to the new leaf. The leaves behind it
    // shift by one, hence the full rebuild of lasts_.
    size_t half = leaf.size() / es / 2;
    std::vector<uint8_t> upper(leaf.begin() + static_cast<std::ptrdiff_t>(half * es), leaf.end());
    leaf.resize(half * es);
    leaves_.insert(leaves_.begin() + static_cast<std::ptrdiff_t>(p.leaf + 1), std::move(upper));
    rebuildLasts();
  } else {
    refreshLast(p.leaf);
  }
}

bool KeyIndex::erase(const uint8_t* entry) {
  const size_t es = entrySize();
  Pos p = lowerBound(entry, es);
  // The whole entry has to match, record number included; otherwise nothing changes, the version
  // included.
  if (atEnd(p) || std::memcmp(at(p), entry, es) != 0) return false;
  auto& leaf = leaves_[p.leaf];
  auto first = leaf.begin() + static_cast<std::ptrdiff_t>(p.slot * es);
  leaf.erase(first, first + static_cast<std::ptrdiff_t>(es));
  // An empty leaf has no last entry to copy, and prev would compute slot -1 in it, so it is
  // removed at once.
  if (leaf.empty()) {
    leaves_.erase(leaves_.begin() + static_cast<std::ptrdiff_t>(p.leaf));
    rebuildLasts();
  } else {
    refreshLast(p.leaf);
  }
  --size_;
  ++version_;
  return true;
}

}  // namespace platform::dbase
