#pragma once
// In-memory index of one tag: fixed-size entries (encoded key followed by the record number,
// big-endian) kept sorted in leaves of a two-level B+-tree, so that one memcmp orders two entries
// and an insert or erase moves only one leaf's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dbase {

class KeyIndex {
 public:
  struct Pos {
    size_t leaf = 0;
    size_t slot = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
  };

  explicit KeyIndex(size_t keyLength = 0);
  size_t keyLength() const { return keyLength_; }
  size_t entrySize() const { return keyLength_ + 4; }
  size_t size() const { return size_; }
  uint64_t version() const { return version_; }

  // Replaces the contents by these entries (any order).
  void build(std::vector<uint8_t> entries);
  void insert(const uint8_t* entry);
  bool erase(const uint8_t* entry);

  Pos begin() const { return Pos{0, 0}; }
  Pos end() const { return Pos{leaves_.size(), 0}; }
  bool atEnd(Pos p) const { return p.leaf >= leaves_.size(); }
  // Steps; prev from begin() gives end().
  Pos next(Pos p) const;
  Pos prev(Pos p) const;
  const uint8_t* at(Pos p) const { return leaves_[p.leaf].data() + p.slot * entrySize(); }
  static uint32_t recnoOf(const uint8_t* entry, size_t keyLength);

  // First entry whose first `len` bytes compare >= probe (len <= entrySize()).
  Pos lowerBound(const uint8_t* probe, size_t len) const;
  // First entry whose first `len` bytes compare > probe.
  Pos upperBound(const uint8_t* probe, size_t len) const;

  static void makeEntry(std::string& out, const std::string& key, uint32_t recno);

 private:
  size_t leafCount(size_t leaf) const { return leaves_[leaf].size() / entrySize(); }
  template <bool Upper>
  Pos bound(const uint8_t* probe, size_t len) const;

  void rebuildLasts();
  void refreshLast(size_t leaf);

  size_t keyLength_;
  size_t size_ = 0;
  uint64_t version_ = 0;
  std::vector<std::vector<uint8_t>> leaves_;  // never an empty leaf
  std::vector<uint8_t> lasts_;  // the last entry of every leaf, side by side: a compact top level
};

}  // namespace platform::dbase
