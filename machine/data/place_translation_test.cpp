// The translation of a job's place rows, whole or absent after a kill and never applied twice:
// a second program translating a large job is killed at random moments, and after each kill
// the next translation leaves every row translated exactly once and the job marked translated.

#include "machine/data/place_translation.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "machine/data/held_note.h"
#include "machine/data/table_schema.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"

extern char** environ;

namespace machine {
namespace {

namespace fs = std::filesystem;
using platform::dbase::Cursor;

std::pair<double, double> testMap(double x, double y) {
  const double a = 10 * std::acos(-1.0) / 180;
  return {(x - 5) * std::cos(a) - (y - 3) * std::sin(a),
          (x - 5) * std::sin(a) + (y - 3) * std::cos(a)};
}
const AlignmentMarks kMarks = {1, 2, 3, 4, 0, 0, 7, 8};

void createFromSchema(const fs::path& folder, const char* table) {
  const TableSchema* schema = findTableSchema("work", table);
  ASSERT_NE(schema, nullptr) << table;
  std::vector<platform::dbase::FieldDef> fields;
  for (const FieldSpec& f : schema->fields)
    fields.push_back({f.name, f.type, uint8_t(f.length), uint8_t(f.decimals), 0});
  std::vector<platform::dbase::IndexDef> tags;
  for (const TagSpec& t : schema->tags) tags.push_back({t.name, t.expression, "", false, false});
  platform::dbase::createTable(folder / schema->fileName, fields, tags);
}

// Row r of the taught job: X, Y, and a local fiducial on every third row.
struct Taught {
  double x, y, cx, cy;
  bool fiducial;
};
Taught taughtRow(int r) {
  return {1 + (r % 400) * 0.0125, 2 + (r / 400) * 0.05, 3 + r % 7 * 0.1, 4 - r % 5 * 0.1,
          r % 3 == 0};
}

class PlaceTranslation : public ::testing::Test {
 protected:
  void makeJob(int rows) {
    createFromSchema(dir.path(), "PLACE.DBF");
    createFromSchema(dir.path(), "align.DBF");
    {
      auto place = Cursor::openFile(dir / "PLACE.DBF", {"", "", platform::dbase::OpenMode::Exclusive});
      for (int r = 0; r < rows; ++r) {
        const Taught t = taughtRow(r);
        place->append();
        place->setDouble("X", t.x);
        place->setDouble("Y", t.y);
        place->setString("REF", "R" + std::to_string(r));
        if (t.fiducial) {
          place->setDouble("CX1", t.cx);
          place->setDouble("CY1", t.cy);
          place->setBool("FIDUCIAL", true);
        }
        place->post();
      }
      auto align = Cursor::openFile(dir / "align.DBF");
      align->append();
      align->setBool("TRANSLATED", false);
      align->post();
    }
    rows_ = rows;
    for (const auto& e : fs::directory_iterator(dir.path()))
      fs::copy_file(e.path(), pristine / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  void restoreJob() {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(pristine.path()))
      fs::copy_file(e.path(), dir / e.path().filename());
  }

  bool translated() {
    auto align = Cursor::openFile(dir / "align.DBF");
    return align->getBool("TRANSLATED");
  }

  // Every row translated exactly once (the file holds 4 decimals) and the alignment row done.
  void expectTranslatedOnce(const std::string& when) {
    ASSERT_TRUE(translated()) << when;
    {
      auto align = Cursor::openFile(dir / "align.DBF");
      for (size_t i = 0; i < kMarks.size(); ++i)
        EXPECT_EQ(align->getDouble(kAlignmentMarkColumns[i]), kMarks[i]) << when;
    }
    auto place = Cursor::openFile(dir / "PLACE.DBF");
    int r = 0, wrong = 0;
    for (place->first(); !place->eof(); place->next(), ++r) {
      const Taught t = taughtRow(r);
      const auto [x, y] = testMap(t.x, t.y);
      auto [cx, cy] = t.fiducial ? testMap(t.cx, t.cy) : std::pair{0.0, 0.0};
      if (std::fabs(place->getDouble("X") - x) > 6e-5 || std::fabs(place->getDouble("Y") - y) > 6e-5 ||
          std::fabs(place->getDouble("CX1") - cx) > 6e-5 ||
          std::fabs(place->getDouble("CY1") - cy) > 6e-5 ||
          place->getString("REF") != "R" + std::to_string(r))
        ++wrong;
    }
    EXPECT_EQ(r, rows_) << when;
    EXPECT_EQ(wrong, 0) << when;
  }

  // Starts the probe; after it says it is ready, waits `delay` and kills it (a negative delay
  // lets it finish), or kills it as soon as `killNow` says so. Returns what it printed.
  std::string runProbe(std::chrono::microseconds delay, const std::function<bool()>& killNow = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string file = (dir / "PLACE.DBF").string();
    std::string program = PLACE_TRANSLATION_PROBE;
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[256];
    while (text.find("ready\n") == std::string::npos) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    int status = 0;
    bool reaped = false;
    if (killNow) {
      while (!reaped && !killNow()) reaped = waitpid(pid, &status, WNOHANG) == pid;
      if (!reaped) kill(pid, SIGKILL);
    } else if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      kill(pid, SIGKILL);
    }
    for (;;) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    close(out[0]);
    if (!reaped) waitpid(pid, &status, 0);
    return text;
  }

  platform::dbase::testing::TestFolder dir, pristine;
  int rows_ = 0;
};

TEST_F(PlaceTranslation, TranslatesEveryRowOnceAndMarksTheJob) {
  makeJob(300);
  translatePlaceFile(dir / "PLACE.DBF", testMap, kMarks);
  expectTranslatedOnce("after one translation");
  EXPECT_EQ(finishInterruptedTranslation(dir.path()), 0);
  // Nothing is left beside the tables.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

// A note whose place rows are not the translated ones (the job was opened anew, or the kill
// came before the rename) is dropped and the job stays untranslated; a note of a running
// program is left alone.
TEST_F(PlaceTranslation, ANoteThatDoesNotMatchThePlaceRowsIsDropped) {
  makeJob(20);
  {
    std::ofstream note(dir / (".PLACE.DBF.translation~" + std::to_string(0x7ffffff0)));
    note << "rows 20 0123456789abcdef\nBA1X 1\nBA1Y 2\nBA2X 3\nBA2Y 4\nGF1X 0\nGF1Y 0\nGF2X 7\n"
            "GF2Y 8\nend\n";
  }
  {
    std::ofstream cut(dir / (".PLACE.DBF.translation~" + std::to_string(0x7ffffff1)));
    cut << "rows 20 0123";
  }
  // Notes named by the writer's id alone: one whose id a process has that started before the
  // note was written may be that process's and is left alone; one written before that process
  // started is not.
  const fs::path running = dir / (".PLACE.DBF.translation~" + std::to_string(::getppid()));
  std::ofstream(running) << "rows 20 0\n";
  const fs::path older = dir / (".PLACE.DBF.translation~" + std::to_string(::getpid()));
  std::ofstream(older) << "rows 20 0\n";
  fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  EXPECT_EQ(finishInterruptedTranslation(dir.path()), 3);
  EXPECT_FALSE(translated());
  EXPECT_TRUE(fs::exists(running));
  EXPECT_FALSE(fs::exists(older));
}

std::vector<fs::path> notesIn(const fs::path& folder) {
  std::vector<fs::path> notes;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(".PLACE.DBF.translation~", 0) == 0)
      notes.push_back(e.path());
  return notes;
}

// A translation killed after its place rows and before its alignment row, whose note names a
// process id that a running process has by now (as after a reboot): the note is the dead
// translation's all the same, and the next start, or the next translation, finishes it. A note
// its writer still holds is left alone, whatever its name says.
TEST_F(PlaceTranslation, ANoteOfADeadTranslationIsFinishedWhateverProcessHasItsIdNow) {
  makeJob(3000);
  for (const bool byStart : {true, false}) {
    SCOPED_TRACE(byStart ? "the next start" : "the next translation");
    fs::path note;
    for (int attempt = 0; attempt < 30 && note.empty(); ++attempt) {
      restoreJob();
      struct stat before {};
      ASSERT_EQ(::stat((dir / "PLACE.DBF").c_str(), &before), 0);
      // Killed the moment the place table has been replaced, the note still there.
      runProbe(std::chrono::microseconds(-1), [&] {
        struct stat now {};
        return ::stat((dir / "PLACE.DBF").c_str(), &now) == 0 && now.st_ino != before.st_ino &&
               !notesIn(dir.path()).empty();
      });
      const auto notes = notesIn(dir.path());
      if (notes.size() == 1 && !translated()) note = notes[0];
    }
    ASSERT_FALSE(note.empty()) << "no kill fell between the place rows and the alignment row";
    // The writer's id becomes that of a process that runs.
    const std::string name = note.filename().string();
    const size_t id = name.find('~') + 1;
    const fs::path reused =
        dir / (name.substr(0, id) + std::to_string(::getppid()) + name.substr(name.find('~', id)));
    fs::rename(note, reused);
    if (byStart) {
      EXPECT_EQ(finishInterruptedTranslation(dir.path()), 1);
    } else {
      translatePlaceFile(dir / "PLACE.DBF", testMap, kMarks);
    }
    expectTranslatedOnce("after the dead translation's note");
    EXPECT_TRUE(notesIn(dir.path()).empty());
  }

  // Held by a running translation (here this process) the note stays, its writer's id gone.
  {
    HeldNote held(dir.path(), "PLACE.DBF", ".translation", "rows 0 0\n");
    const fs::path gone =
        dir / (".PLACE.DBF.translation~" + std::to_string(0x7ffffff0) + "~abcdef");
    fs::rename(held.path(), gone);
    EXPECT_EQ(finishInterruptedTranslation(dir.path()), 0);
    EXPECT_TRUE(fs::exists(gone));
    held.release();
    EXPECT_EQ(finishInterruptedTranslation(dir.path()), 1);
    EXPECT_FALSE(fs::exists(gone));
  }
}

TEST_F(PlaceTranslation, AKilledTranslationIsFinishedOrAbsentAndNeverAppliedTwice) {
  makeJob(5000);
  // How long a whole translation takes here, to kill within it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NE(runProbe(std::chrono::microseconds(-1)).find("done"), std::string::npos);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  expectTranslatedOnce("unkilled probe");

  std::mt19937 random(20261217);
  int finishedByProbe = 0, untranslatedAfterKill = 0, finishedFromNote = 0;
  for (int round = 0; round < 10; ++round) {
    restoreJob();
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, long(whole.count() * 0.9))(random));
    const std::string said = runProbe(delay);
    const std::string when = "round " + std::to_string(round) + ", killed after " +
                             std::to_string(delay.count()) + " us";
    if (said.find("done") != std::string::npos) ++finishedByProbe;
    bool note = false;
    for (const auto& e : fs::directory_iterator(dir.path()))
      note = note || e.path().filename().string().rfind(".PLACE.DBF.translation~", 0) == 0;
    const bool before = translated();
    if (!before && !note) ++untranslatedAfterKill;
    if (!before && note) ++finishedFromNote;
    // The next translation, as the operator presses the button again.
    finishInterruptedTranslation(dir.path());
    if (!translated()) translatePlaceFile(dir / "PLACE.DBF", testMap, kMarks);
    expectTranslatedOnce(when);
    if (HasFailure()) break;
  }
  std::printf("kills: %d finished by the probe, %d untranslated, %d with a note\n",
              finishedByProbe, untranslatedAfterKill, finishedFromNote);
}

}  // namespace
}  // namespace machine
