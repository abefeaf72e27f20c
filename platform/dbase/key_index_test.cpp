#include "platform/dbase/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace platform::dbase {
namespace {

// Entries of `keyLength` bytes of key plus the record number, made by `key(i, bytes)`.
std::vector<uint8_t> entries(size_t keyLength, size_t n,
                             const std::function<void(size_t, uint8_t*)>& key) {
  const size_t es = keyLength + 4;
  std::vector<uint8_t> out(n * es);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = out.data() + i * es;
    key(i, e);
    const auto recno = static_cast<uint32_t>(i + 1);
    e[keyLength] = uint8_t(recno >> 24);
    e[keyLength + 1] = uint8_t(recno >> 16);
    e[keyLength + 2] = uint8_t(recno >> 8);
    e[keyLength + 3] = uint8_t(recno);
  }
  return out;
}

std::vector<std::vector<uint8_t>> walked(const KeyIndex& ix) {
  std::vector<std::vector<uint8_t>> out;
  for (KeyIndex::Pos p = ix.begin(); !ix.atEnd(p); p = ix.next(p))
    out.emplace_back(ix.at(p), ix.at(p) + ix.entrySize());
  return out;
}

std::vector<std::vector<uint8_t>> sortedCopy(const std::vector<uint8_t>& bytes, size_t es) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < bytes.size(); i += es) out.emplace_back(&bytes[i], &bytes[i] + es);
  std::sort(out.begin(), out.end());
  return out;
}

// A build orders its entries as memcmp does, whatever their order and however many bytes the
// keys share: sorted already, in reverse, nearly sorted, random, keys shorter than eight bytes,
// keys that differ only past their eighth byte, one key for every row.
TEST(KeyIndexBuild, OrdersEntriesAsMemcmpDoes) {
  std::mt19937 rng(5);
  struct Case {
    const char* what;
    size_t keyLength;
    size_t n;
    std::function<void(size_t, uint8_t*)> key;
  };
  auto text = [](size_t length, auto make) {
    return [length, make](size_t i, uint8_t* e) {
      std::memset(e, ' ', length);
      const std::string s = make(i);
      std::memcpy(e, s.data(), std::min(length, s.size()));
    };
  };
  const size_t n = 5000;
  const Case cases[] = {
      {"sorted", 15, n, text(15, [](size_t i) { return "P" + std::to_string(100000 + i); })},
      {"reversed", 15, n, text(15, [](size_t i) { return "P" + std::to_string(900000 - i); })},
      {"nearly sorted", 15, n,
       text(15,
            [](size_t i) {
              return i < 4 ? "Z" + std::to_string(i) : "P" + std::to_string(100000 + i);
            })},
      {"random", 10, n, text(10, [&](size_t) { return std::to_string(rng() % 100000); })},
      {"short keys", 2, n, text(2, [&](size_t) { return std::string(1, char('A' + rng() % 26)); })},
      {"shared first eight bytes", 12, n,
       text(12, [&](size_t) { return "ABCDEFGH" + std::to_string(rng() % 1000); })},
      {"one key", 6, n, text(6, [](size_t) { return std::string("SAME"); })},
      {"binary", 8, n,
       [&](size_t, uint8_t* e) {
         for (size_t b = 0; b < 8; ++b) e[b] = uint8_t(rng());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = entries(c.keyLength, c.n, c.key);
    KeyIndex ix(c.keyLength);
    ix.build(bytes);
    EXPECT_EQ(ix.size(), c.n);
    EXPECT_EQ(walked(ix), sortedCopy(bytes, c.keyLength + 4));
    // The leaves stay searchable after a build, sorted input or not.
    const std::vector<uint8_t> probe(bytes.begin() + (c.n / 3) * (c.keyLength + 4),
                                     bytes.begin() + (c.n / 3 + 1) * (c.keyLength + 4));
    const KeyIndex::Pos at = ix.lowerBound(probe.data(), probe.size());
    ASSERT_FALSE(ix.atEnd(at));
    EXPECT_EQ(std::memcmp(ix.at(at), probe.data(), probe.size()), 0);
  }
}

}  // namespace
}  // namespace platform::dbase
