// Our files read by an independent reader of the distribution, and its files read by us.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

namespace platform::dbase {
namespace {

using testing::TestFolder;

const std::string kPython = "/usr/bin/python3";
const std::string kScript = std::string(DBASE_TESTDATA) + "/dbf_interop.py";

bool pythonReadersInstalled() {
  std::string cmd = kPython + " -c 'import dbf, dbfread' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string runScript(const std::string& what, const std::filesystem::path& file) {
  std::string cmd = kPython + " " + kScript + " " + what + " '" + file.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run " + cmd;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int status = pclose(p);
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

TEST(Interop, OurFilesReadFieldByFieldByDbfread) {
  if (!pythonReadersInstalled()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
  TestFolder dir;
  const auto file = dir / "OURS.DBF";
  createTable(file, {{"NAME", 'C', 10, 0, 0},
                     {"QTY", 'N', 6, 0, 0},
                     {"X", 'N', 10, 4, 0},
                     {"F", 'F', 12, 3, 0},
                     {"OK", 'L', 1, 0, 0},
                     {"WHEN", 'D', 8, 0, 0}});
  {
    auto c = Cursor::openFile(file);
    c->append();
    c->setString("NAME", "R1");
    c->setInt("QTY", 42);
    c->setDouble("X", -1.5);
    c->setDouble("F", 3.25);
    c->setBool("OK", true);
    c->setDate("WHEN", "20261217");
    c->post();
    c->append();
    c->setString("NAME", std::string("\xff\x01"
                                     "ab",
                                     4));
    c->post();
    c->append();
    c->setString("NAME", "GONE");
    c->setInt("QTY", 0);
    c->setBool("OK", false);
    c->post();
    c->deleteRecord();
  }
  EXPECT_EQ(runScript("read", file),
            "live|NAME=5231;QTY=42.000000;X=-1.500000;F=3.250000;OK=T;WHEN=20261217\n"
            "live|NAME=ff016162;QTY=null;X=null;F=null;OK=null;WHEN=null\n"
            "deleted|NAME=474f4e45;QTY=0.000000;X=null;F=null;OK=F;WHEN=null\n");
}

TEST(Interop, FilesWrittenByPythonDbfReadByUs) {
  if (!pythonReadersInstalled()) GTEST_SKIP() << "python3-dbf / python3-dbfread not installed";
  TestFolder dir;
  const auto file = dir / "THEIRS.DBF";
  ASSERT_EQ(runScript("write", file), "");
  auto c = Cursor::openFile(file);
  ASSERT_EQ(c->physicalCount(), 3u);
  EXPECT_EQ(c->recordCount(), 2u);
  EXPECT_EQ(c->getString("NAME"), "R1");
  EXPECT_EQ(c->getInt("QTY"), 42);
  EXPECT_DOUBLE_EQ(c->getDouble("X"), -1.5);
  EXPECT_TRUE(c->getBool("OK"));
  EXPECT_EQ(c->getDate("WHEN"), "20261217");
  c->next();
  EXPECT_EQ(c->getString("NAME"), std::string("\xff\x01"
                                              "ab",
                                              4));
  for (const char* f : {"QTY", "X", "OK", "WHEN"}) EXPECT_TRUE(c->isNull(f)) << f;
  c->next();
  EXPECT_TRUE(c->eof());
  EXPECT_FALSE(c->bookmarkValid(Bookmark{3}));  // the deleted row
  // And what we then write into their file, they still read.
  c->gotoRecord(1);
  c->edit();
  c->setDouble("X", 2.25);
  c->post();
  c.reset();
  EXPECT_NE(runScript("read", file).find("X=2.250000"), std::string::npos);
}

}  // namespace
}  // namespace platform::dbase
