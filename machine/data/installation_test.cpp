/*
 * Checks how the home folder is chosen, how installation.ini is parsed and written, and how an
 * Installation resolves paths and job records. The environment is passed in as a map, so the
 * variables of the machine running the tests do not matter. Paths such as /inst are made up and
 * need not exist; only the last test writes to disk, in a temporary folder of its own.
 */
#include "machine/data/installation.h"
#include "machine/data/program_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>

namespace machine {
namespace {
namespace fs = std::filesystem;

// The lambda keeps its own copy of the map, so the lookup stays valid after the argument is gone.
// A name not in the map reads as unset.
EnvironmentLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Installation, HomeResolutionOrder) {
  struct Case {
    std::optional<fs::path> option;
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  // Each case gives a winner and mostly a lower choice that must lose: with HARNWICK_HOME and
  // XDG_DATA_HOME both set, the result is /env/h with no program folder added. The relative
  // XDG_DATA_HOME must be skipped, not joined to anything.
  const Case cases[] = {
      {fs::path("/opt/h"), {{"HARNWICK_HOME", "/env"}, {"HOME", "/home/u"}}, "/opt/h"},
      {std::nullopt, {{"HARNWICK_HOME", "/env/h"}, {"XDG_DATA_HOME", "/x"}}, "/env/h"},
      {std::nullopt, {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/harnwick"},
      {std::nullopt,
       {{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/harnwick"},
      {std::nullopt, {{"HOME", "/home/u"}}, "/home/u/.local/share/harnwick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    EXPECT_EQ(resolveInstallationHome(c.option, envOf(c.env)), c.expected);
  }
  // With nothing to go by, no folder is guessed.
  EXPECT_THROW(resolveInstallationHome(std::nullopt, envOf({})), InstallationError);
}

TEST(Installation, OlderProgramHasItsOwnVariableAndFolder) {
  // Has to be in place before the lookups, since resolveInstallationHome asks for the running
  // program's profile at each call.
  ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
  // HARNWICK_HOME is set here as a decoy: this program must pass over it and fall through to HOME.
  const auto env = envOf({{"HARNWICK_HOME", "/h"}, {"HOME", "/home/u"}});
  EXPECT_EQ(resolveInstallationHome(std::nullopt, env), "/home/u/.local/share/tessarund");
  EXPECT_EQ(resolveInstallationHome(std::nullopt, envOf({{"TESSARUND_HOME", "/t"}})), "/t");
  EXPECT_EQ(resolveInstallationHome(fs::path("/o"), env), "/o");
  // Written as try and catch because the message matters too: it must name this program's
  // variable, not the other's.
  try {
    resolveInstallationHome(std::nullopt, envOf({}));
    ADD_FAILURE() << "resolved";
  } catch (const InstallationError& e) {
    EXPECT_NE(std::string(e.what()).find("TESSARUND_HOME"), std::string::npos);
  }
}

TEST(Installation, HomeOption) {
  // The program's name comes first, as in a real argument list, and is passed over like other
  // arguments that do not match.
  EXPECT_EQ(homeOptionFromArgs({"Harnwick", "--home", "/a"}), fs::path("/a"));
  EXPECT_EQ(homeOptionFromArgs({"Harnwick", "--home=/b"}), fs::path("/b"));
  EXPECT_EQ(homeOptionFromArgs({"Harnwick", "-platform", "offscreen"}), std::nullopt);
  // A missing value and an empty one are both refused, so neither can end as the working
  // directory.
  EXPECT_THROW(homeOptionFromArgs({"Harnwick", "--home"}), InstallationError);
  EXPECT_THROW(homeOptionFromArgs({"Harnwick", "--home="}), InstallationError);
}

TEST(Installation, ReadsKeysIgnoresUnknownAndResolvesInsideHome) {
  // The text mixes what the parser must put up with: "  SYSTEM = sys \r\n" has blanks, capitals
  // and a Windows line end, and must still give "sys". The unknown key must not stop the lines
  // after it from being read.
  InstallationSettings s = parseInstallationIni(
      "# comment\n"
      "  SYSTEM = sys \r\n"
      "work=jobs/current\n"
      "wrkindex=/var/lib/idx\n"
      "colour=blue\n"
      "\n"
      "com1=/dev/ttyUSB0\n"
      "exchange=/media/floppy\n"
      "PortBus=Real\n");
  Installation inst("/inst", s);
  EXPECT_EQ(inst.aliasFolder("system"), fs::path("/inst/sys"));
  EXPECT_EQ(inst.aliasFolder("WORK"), fs::path("/inst/jobs/current"));
  EXPECT_EQ(inst.aliasFolder("WrkIndex"), fs::path("/var/lib/idx"));
  // No jobs line was given, so this and COM2 below show that keys left out keep their defaults.
  EXPECT_EQ(inst.jobsFolder(), fs::path("/inst/work0"));
  EXPECT_EQ(inst.exchangeFolder(), fs::path("/media/floppy"));
  EXPECT_EQ(inst.workfileCfg(), fs::path("/inst/sys/workfile.cfg"));
  // The default lamps folder is ".", which must vanish when joined to the home.
  EXPECT_EQ(inst.lampBitmap(true), fs::path("/inst/led_on.bmp"));
  EXPECT_EQ(inst.serialDevice("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(inst.serialDevice("com2"), "/dev/ttyS1");
  EXPECT_EQ(inst.portBus(), PortBusKind::Real);
  EXPECT_THROW(inst.aliasFolder("other"), InstallationError);
  EXPECT_THROW(inst.serialDevice("COM3"), InstallationError);
}

// Archives inside the installation are recorded relative to its jobs folder and read back from
// it; others keep their full path, also when only a prefix of the name matches.
TEST(Installation, JobRecordsAreRelativeInsideTheInstallation) {
  struct Case {
    const char* jobs;
    const char* archive;
    const char* record;
  };
  // The third archive is inside the installation but beside the jobs folder, hence the "..". The
  // fifth shares only the letters "/inst" with the home and must keep its full path, and the last
  // has its jobs folder outside.
  const Case cases[] = {{"work0", "/inst/work0/A.zip", "A.zip"},
                        {"work0", "/inst/work0/sub/B.zip", "sub/B.zip"},
                        {"work0", "/inst/other/C.zip", "../other/C.zip"},
                        {"work0", "/elsewhere/D.zip", "/elsewhere/D.zip"},
                        {"work0", "/inst2/work0/E.zip", "/inst2/work0/E.zip"},
                        {"/shared/jobs", "/shared/jobs/F.zip", "/shared/jobs/F.zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    InstallationSettings s;
    s.jobsFolder = c.jobs;
    const Installation inst("/inst", s);
    EXPECT_EQ(inst.jobRecord(c.archive), c.record);
    // Reading the record back must give the very archive it was made from, so both directions are
    // held to one table.
    EXPECT_EQ(inst.jobArchive(c.record), fs::path(c.archive));
  }
  // An empty record means no archive, and must not turn into the jobs folder.
  EXPECT_EQ(Installation("/inst", {}).jobArchive(""), fs::path());
}

TEST(Installation, BadValuesNameTheirLine) {
  // In order: no value, a plain step outside, a step outside hidden behind "a/", an unknown port
  // bus word, and a line without '='.
  const char* bad[] = {
      "system=\n", "work=../outside\n", "jobs=a/../../outside\n", "portbus=maybe\n", "just words\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      // The comment put in front makes the bad line the second, which shows that skipped lines are
      // counted too.
      parseInstallationIni(std::string("# first\n") + text);
      ADD_FAILURE() << "accepted";
    } catch (const InstallationError& e) {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

// Guards the pair of writer and parser: a key spelled differently in one of them would be ignored
// without an error, and a default the parser refuses would throw.
TEST(Installation, DefaultsRoundTrip) {
  InstallationSettings s = parseInstallationIni(formatInstallationIni({}));
  InstallationSettings d;
  EXPECT_EQ(s.systemFolder, d.systemFolder);
  EXPECT_EQ(s.workFolder, d.workFolder);
  EXPECT_EQ(s.workIndexFolder, d.workIndexFolder);
  EXPECT_EQ(s.jobsFolder, d.jobsFolder);
  EXPECT_EQ(s.lampsFolder, d.lampsFolder);
  EXPECT_EQ(s.exchangeFolder, fs::path("exchange"));
  EXPECT_EQ(s.com1, d.com1);
  EXPECT_EQ(s.com2, d.com2);
  EXPECT_EQ(s.portBus, d.portBus);
  // The writer leaves these values empty, so the parser has to accept an empty value for them.
  EXPECT_TRUE(s.tuningProgram.empty());
  EXPECT_TRUE(s.tuningFolder.empty());
  EXPECT_TRUE(Installation("/inst", s).tuningProgram().empty());
}

TEST(Installation, TuningToolIsOptional) {
  const InstallationSettings s =
      parseInstallationIni("tuning=/opt/board/tune\ntuningfolder=tools\n");
  const Installation inst("/inst", s);
  // An absolute path is kept as given, while the relative "tools" is taken from the home.
  EXPECT_EQ(inst.tuningProgram(), fs::path("/opt/board/tune"));
  EXPECT_EQ(inst.tuningFolder(), fs::path("/inst/tools"));
  const InstallationSettings none = parseInstallationIni("tuning=\ntuningfolder=\n");
  EXPECT_TRUE(Installation("/inst", none).tuningProgram().empty());
  // Compares the settings and not the resolved paths, so "tools" must come back still relative.
  const InstallationSettings back = parseInstallationIni(formatInstallationIni(s));
  EXPECT_EQ(back.tuningProgram, s.tuningProgram);
  EXPECT_EQ(back.tuningFolder, s.tuningFolder);
}

TEST(Installation, NewInstallationKeepsWhatExists) {
  std::string pattern = (fs::temp_directory_path() / "installation_test.XXXXXX").string();
  // mkdtemp replaces the X's in the buffer it is given, which is why the pattern is a string that
  // can be changed.
  fs::path home = ::mkdtemp(pattern.data());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next call. It differs from the default machine.ini, so an overwrite would show.
  std::ofstream(home / "machine.ini") << "SYSTEM\n1\n";

  Installation inst = writeDefaultInstallation(home, {"PLACE.DBF", "G1"});
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(home / "machine.ini"), "SYSTEM\n1\n");
  EXPECT_EQ(read(inst.workfileCfg()), "PLACE.DBF\nG1\n");
  EXPECT_TRUE(fs::is_directory(inst.workFolder()));
  EXPECT_TRUE(fs::is_directory(inst.workIndexFolder()));
  EXPECT_TRUE(fs::is_directory(inst.jobsFolder()));
  EXPECT_TRUE(fs::is_directory(inst.exchangeFolder()));
  // Also shows that the installation.ini just written can be loaded again.
  EXPECT_EQ(loadInstallation(home).portBus(), PortBusKind::Simulated);
  // Reached even when a check above fails, since EXPECT does not leave the test.
  fs::remove_all(home);
}

}  // namespace
}  // namespace machine
