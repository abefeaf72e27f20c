// A second program for the crash tests: edits records that span a page boundary, one after
// another, until it is killed, and reports each post once it has returned.
//   post_probe <file> <first generation> <seed> [exclusive]
// Every character field of an edited record is filled with the record's new generation number
// (10 digits, repeated), so a record that is half one generation and half another shows. After
// each post it prints "<recno> <generation>" on one line; "ready" once the table is open.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/dbase/table.h"

using namespace platform::dbase;

namespace {

void say(const std::string& line) {
  std::string out = line + "\n";
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(1, p, left);
    if (n <= 0) std::exit(4);
    p += n;
    left -= size_t(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  try {
    OpenOptions options;
    if (argc > 4 && std::string(argv[4]) == "exclusive") options.mode = OpenMode::Exclusive;
    auto c = Cursor::openFile(argv[1], options);
    const auto& fields = c->fields();
    const size_t rl = c->recordLength();
    const uint64_t headerLength = 32 + 32 * fields.size() + 1;
    std::vector<uint32_t> spanning;
    for (uint32_t r = 1; r <= c->physicalCount(); ++r) {
      const uint64_t at = headerLength + uint64_t(r - 1) * rl;
      if (at / 4096 != (at + rl - 1) / 4096) spanning.push_back(r);
    }
    if (spanning.empty()) return 2;
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[3])));
    uint64_t generation = std::strtoull(argv[2], nullptr, 10);
    say("ready");
    for (;; ++generation) {
      const uint32_t recno = spanning[random() % spanning.size()];
      char digits[16];
      std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(generation));
      c->gotoRecord(recno);
      c->edit();
      for (size_t f = 0; f < fields.size(); ++f) {
        std::string text;
        while (text.size() < fields[f].length) text += digits;
        c->setString(f, text.substr(0, fields[f].length));
      }
      c->post();
      say(std::to_string(recno) + " " + std::to_string(generation));
    }
  } catch (const DbError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
