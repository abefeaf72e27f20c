// A second program for the locking tests: opens a table the way another process of the
// installation would and reports through its exit code (0 done, 3 refused by the engine).
//   lock_probe hold <file> shared|exclusive   open, print "ready", wait for stdin to close
//   lock_probe open <file> shared|exclusive   open and close at once
//   lock_probe append <file> <count> <prefix> append rows with CODE prefix + n
//   lock_probe edit <file> <recno>            try to edit one record
//   lock_probe lock <file> <recno>            edit one record, print "ready", wait for stdin to
//                                             close

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/dbase/table.h"

using namespace platform::dbase;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1];
  const std::filesystem::path file = argv[2];
  try {
    if (what == "hold" || what == "open") {
      OpenOptions o;
      o.mode =
          argc > 3 && std::string(argv[3]) == "exclusive" ? OpenMode::Exclusive : OpenMode::Shared;
      auto c = Cursor::openFile(file, o);
      if (what == "hold") {
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
      }
      return 0;
    }
    if (what == "append" && argc > 4) {
      auto c = Cursor::openFile(file);
      const int count = std::atoi(argv[3]);
      for (int i = 0; i < count; ++i) {
        c->append();
        c->setString("CODE", std::string(argv[4]) + std::to_string(i));
        c->post();
      }
      return 0;
    }
    if ((what == "edit" || what == "lock") && argc > 3) {
      auto c = Cursor::openFile(file);
      c->gotoRecord(static_cast<uint32_t>(std::atoi(argv[3])));
      c->edit();
      if (what == "lock") {
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
      }
      c->cancel();
      return 0;
    }
  } catch (const DbError& e) {
    std::cerr << e.what() << std::endl;
    return 3;
  }
  return 2;
}
