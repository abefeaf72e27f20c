#include "platform/hw/detached_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>


namespace platform::hw {
namespace {

namespace fs = std::filesystem;

// A script that records its working folder and its arguments, then ends.
struct Tool {
  fs::path dir = fs::temp_directory_path() / ("detached_" + std::to_string(getpid()));
  fs::path program = dir / "tool";
  fs::path work = dir / "work";
  Tool() {
    fs::create_directories(work);
    std::ofstream(program) << "#!/bin/sh\npwd > ran.txt\necho \"$#\" >> ran.txt\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  ~Tool() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // What the tool wrote, once it has (it runs on its own; no timing is asserted).
  std::string result() {
    const fs::path out = work / "ran.txt";
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(out);
      std::string pwd, args;
      if (std::getline(in, pwd) && std::getline(in, args)) return pwd + "|" + args;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "never ran";
  }
};

TEST(StartDetached, RunsInItsFolderWithoutArguments) {
  Tool tool;
  EXPECT_EQ(startDetached(tool.program, tool.work), std::nullopt);
  EXPECT_EQ(tool.result(), fs::canonical(tool.work).string() + "|0");
}

TEST(StartDetached, FailuresAreReported) {
  Tool tool;
  const auto missing = startDetached(tool.dir / "none", tool.work);
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("cannot start"), std::string::npos);
  const auto noFolder = startDetached(tool.program, tool.dir / "nowhere");
  ASSERT_TRUE(noFolder.has_value());
  EXPECT_NE(noFolder->find("cannot enter"), std::string::npos);
  // A name with shell syntax is a file name, nothing more.
  const auto shell = startDetached(tool.program.string() + "; touch x", tool.work);
  EXPECT_TRUE(shell.has_value());
  EXPECT_FALSE(fs::exists(tool.work / "x"));
  EXPECT_TRUE(startDetached("", tool.work).has_value());
}

}  // namespace
}  // namespace platform::hw
