/*
 * Exercises the archive functions on real zip files and checks both what they return or throw and
 * what is left on disk afterwards. The fixture gives each test its own temporary directory with a
 * source and a target folder, and the archives are written beside them. Ordinary archives come
 * from createArchive; the others are built directly with libzip, and some are then patched byte by
 * byte. Refusal tests check the target folder after the throw, and several also list the parent
 * directory, where a leftover temporary file or staging folder would show up.
 */
#include "platform/archive/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using platform::archive::ArchiveError;
using platform::archive::createArchive;
using platform::archive::extractArchive;
using platform::archive::ExtractOptions;
using platform::archive::listEntries;
using platform::archive::removeLeftovers;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable,
    // NUL-terminated buffer.
    std::string pattern = (fs::temp_directory_path() / "archive_test.XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  // Removes the whole tree, so whatever a failed test left behind goes too.
  ~TempDir() { fs::remove_all(path); }
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so callers can open it at once. An existing file is truncated first.
void writeFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two snapshots are equal only if names and bytes both match, whatever order the directory
// iterator uses. Subfolders are not entered; they get a fixed marker as their content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    out[e.path().filename().string()] = e.is_regular_file() ? readFile(e.path()) : "<other>";
  }
  return out;
}

enum class Kind { File, Directory, Symlink, Device };
struct RawEntry {
  std::string name;
  std::string data;
  Kind kind = Kind::File;
};

// Writes an archive the way a hostile or foreign writer might, bypassing createArchive's checks.
void writeRawZip(const fs::path& file, const std::vector<RawEntry>& entries, bool store = false) {
  int code = 0;
  // ZIP_TRUNCATE discards an archive already at this path, so a test can write several in turn
  // under one name.
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // The ASSERT macros need a void function and return only from this helper; the calling test
  // carries on after a failure here.
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (e.kind == Kind::Directory) {
      idx = zip_dir_add(z, e.name.c_str(), 0);
    } else {
      // With 0 as the last argument libzip does not take ownership of the buffer, and it reads the
      // data only in zip_close. The entries must therefore stay alive and unchanged until then.
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(idx, 0) << e.name;
    unsigned mode = e.kind == Kind::Symlink     ? (S_IFLNK | 0777)
                    : e.kind == Kind::Device    ? (S_IFCHR | 0666)
                    : e.kind == Kind::Directory ? (S_IFDIR | 0755)
                                                : (S_IFREG | 0644);
    // For Unix entries the file mode sits in the upper 16 bits of the external attributes: a
    // symlink's 0120777 becomes 0xA1FF0000. This is what marks an entry as a link or device, since
    // its data is added like that of a regular file.
    zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(mode) << 16);
    // Stored entries keep their bytes verbatim in the archive, so a test can find and alter them.
    if (store) zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Overwrites the 32-bit fields at `offset` of every local (PK\3\4) or central (PK\1\2) header.
void patchHeaders(const fs::path& file, const char* signature, size_t offset, uint32_t value) {
  std::string bytes = readFile(file);
  for (size_t pos = bytes.find(signature, 0, 4); pos != std::string::npos;
       pos = bytes.find(signature, pos + 4, 4)) {
    // Zip fields are little-endian, lowest byte first: 0x7fffffff is written as ff ff ff 7f. Bytes
    // are overwritten and not inserted, so the offsets recorded in the archive still hold.
    for (int i = 0; i < 4; ++i) bytes[pos + offset + i] = char((value >> (8 * i)) & 0xff);
  }
  writeFile(file, bytes);
}

class ArchiveTest : public ::testing::Test {
 protected:
  // Has to stay declared before source and target: members are initialized in declaration order,
  // and both paths are built from tmp.path.
  TempDir tmp;
  fs::path source = tmp.path / "source";
  fs::path target = tmp.path / "target";
  void SetUp() override {
    fs::create_directory(source);
    fs::create_directory(target);
  }
  // Sorted because directory_iterator promises no order. Names starting with a dot are included,
  // so hidden temporaries are seen as well.
  std::vector<std::string> parentListing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ArchiveTest, RoundTripStoresFlatNamesAndReplacesOnlyItsOwnFiles) {
  writeFile(source / "PLACE.DBF", std::string(5000, 'p'));
  // The explicit length (3 control bytes + 6 letters = 9) is needed because construction from the
  // bare literal would stop at the leading NUL.
  writeFile(source / "G1", std::string("\0\1\2binary", 9));
  writeFile(source / "empty", "");
  fs::path zip = tmp.path / "job.zip";
  createArchive(zip, {source / "PLACE.DBF", source / "G1", source / "empty"});

  std::vector<std::string> names;
  for (const auto& e : listEntries(zip)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"PLACE.DBF", "G1", "empty"}));
  // Has an independent reader test the archive; the unzip program must be installed for this to
  // pass.
  EXPECT_EQ(std::system(("unzip -tqq '" + zip.string() + "' >/dev/null").c_str()), 0);

  // One file the archive also holds and one it does not: the first must be replaced, the second
  // kept.
  writeFile(target / "G1", "old");
  writeFile(target / "keep.txt", "untouched");
  EXPECT_EQ(extractArchive(zip, target), names);
  EXPECT_EQ(snapshot(target),
            (std::map<std::string, std::string>{{"PLACE.DBF", std::string(5000, 'p')},
                                                {"G1", std::string("\0\1\2binary", 9)},
                                                {"empty", ""},
                                                {"keep.txt", "untouched"}}));
  EXPECT_EQ(parentListing(), (std::vector<std::string>{"job.zip", "source", "target"}));
}

TEST_F(ArchiveTest, FailedWriteKeepsThePreviousArchive) {
  writeFile(source / "a", "first");
  fs::path zip = tmp.path / "job.zip";
  createArchive(zip, {source / "a"});
  std::string before = readFile(zip);

  EXPECT_THROW(createArchive(zip, {source / "a", source / "missing"}), ArchiveError);
  // Both paths exist and differ as text, but each ends in "a". The clash is thus about the file
  // name an entry would get, not about equal paths.
  EXPECT_THROW(createArchive(zip, {source / "a", tmp.path / "target" / ".." / "source" / "a"}),
               ArchiveError);  // one name twice
  EXPECT_EQ(readFile(zip), before);
  EXPECT_EQ(parentListing(), (std::vector<std::string>{"job.zip", "source", "target"}));
}

// listEntries throws for an absent file, so an empty list here also shows that createArchive wrote
// a readable archive.
TEST_F(ArchiveTest, ArchiveWithoutEntries) {
  fs::path zip = tmp.path / "none.zip";
  createArchive(zip, {});
  EXPECT_TRUE(listEntries(zip).empty());
  EXPECT_TRUE(extractArchive(zip, target).empty());
}

TEST_F(ArchiveTest, HostileArchivesAreRefusedWithTheFolderUnchanged) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::string renameFrom = {}, renameTo = {};  // byte patch: names libzip itself would refuse
  };
  // Where "ok" comes first, an extractor that wrote entries as it went would overwrite the
  // existing "ok" before reaching the bad one, and the snapshot would differ.
  const std::vector<Case> cases = {
      {"absolute path", {{"ok", "x"}, {"/tmp/evil", "x"}}},
      {"parent folder", {{"ok", "x"}, {"../evil", "x"}}},
      {"folder part", {{"ok", "x"}, {"sub/evil", "x"}}},
      {"backslash folder", {{"ok", "x"}, {"..\\evil", "x"}}},
      {"directory entry", {{"ok", "x"}, {"dir/", "", Kind::Directory}}},
      {"symlink", {{"ok", "x"}, {"link", "/etc/passwd", Kind::Symlink}}},
      {"device", {{"ok", "x"}, {"dev", "", Kind::Device}}},
      {"dot", {{".", "x"}}},
      {"control character", {{"a\nb", "x"}}},
      {"same name twice", {{"okA", "x"}, {"okB", "y"}}, "okB", "okA"},
  };
  writeFile(target / "ok", "previous");
  const auto before = snapshot(target);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path zip = tmp.path / "hostile.zip";
    writeRawZip(zip, c.entries);
    if (!c.renameFrom.empty()) {
      std::string bytes = readFile(zip);
      // Both names have the same length, so no offset shifts. The name stands in the local and in
      // the central header, hence the loop; it ends because the replacement no longer contains the
      // searched text.
      for (size_t pos; (pos = bytes.find(c.renameFrom)) != std::string::npos;) {
        bytes.replace(pos, c.renameTo.size(), c.renameTo);
      }
      writeFile(zip, bytes);
    }
    EXPECT_THROW(extractArchive(zip, target), ArchiveError);
    EXPECT_EQ(snapshot(target), before);
    // The archive itself goes first, so the listing holds only the two folders unless extraction
    // left something behind.
    fs::remove(zip);
    EXPECT_EQ(parentListing(), (std::vector<std::string>{"source", "target"}));
  }
}

TEST_F(ArchiveTest, SizeLimitsAreCheckedBeforeAnythingIsWritten) {
  fs::path zip = tmp.path / "big.zip";
  ExtractOptions small;
  // Each archive below breaks one limit only: 1001 bytes against 1000 per entry, 800 + 800 = 1600
  // against 1500 in total, and 3 entries against 2.
  small.limits = {.maxEntrySize = 1000, .maxTotalSize = 1500, .maxEntries = 2};

  writeRawZip(zip, {{"a", std::string(1001, 'a')}});
  EXPECT_THROW(extractArchive(zip, target, small), ArchiveError);
  writeRawZip(zip, {{"a", std::string(800, 'a')}, {"b", std::string(800, 'b')}});
  EXPECT_THROW(extractArchive(zip, target, small), ArchiveError);
  writeRawZip(zip, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  EXPECT_THROW(extractArchive(zip, target, small), ArchiveError);

  // A header that claims 2 GiB is refused by the default limits without inflating anything.
  writeRawZip(zip, {{"a", "tiny"}});
  // The uncompressed size is at offset 22 of a local header and at offset 24 of a central one.
  // Both are patched so that the two headers agree on the false size.
  patchHeaders(zip, "PK\3\4", 22, 0x7fffffffu);
  patchHeaders(zip, "PK\1\2", 24, 0x7fffffffu);
  EXPECT_THROW(extractArchive(zip, target), ArchiveError);
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(ArchiveTest, DamagedEntryAfterGoodOnesLeavesTheFolderUnchanged) {
  fs::path zip = tmp.path / "damaged.zip";
  writeRawZip(zip, {{"good", "fine data"}, {"bad", "0123456789"}}, /*store=*/true);
  // Flip one data byte of the second (stored) entry: its CRC no longer matches.
  std::string bytes = readFile(zip);
  // The first match is the entry's data, found as plain text only because the entry is stored.
  // Sizes and headers stay valid, so the damage shows only when the data is read.
  bytes[bytes.find("0123456789")] = 'X';
  writeFile(zip, bytes);
  writeFile(target / "good", "previous");

  EXPECT_THROW(extractArchive(zip, target), ArchiveError);
  EXPECT_EQ(snapshot(target), (std::map<std::string, std::string>{{"good", "previous"}}));
  // The staging folder must be gone as well, although extraction had already begun.
  EXPECT_EQ(parentListing(), (std::vector<std::string>{"damaged.zip", "source", "target"}));
}

TEST_F(ArchiveTest, NotAZipFile) {
  writeFile(tmp.path / "text.zip", "just text, no archive");
  EXPECT_THROW(listEntries(tmp.path / "text.zip"), ArchiveError);
  EXPECT_THROW(extractArchive(tmp.path / "text.zip", target), ArchiveError);
  EXPECT_THROW(listEntries(tmp.path / "absent.zip"), ArchiveError);
}

TEST_F(ArchiveTest, CaseVariantsAreReplacedWhenAsked) {
  fs::path zip = tmp.path / "job.zip";
  writeRawZip(zip, {{"place.dbf", "new"}});
  writeFile(target / "PLACE.DBF", "old");
  ExtractOptions options;
  options.replaceCaseVariants = true;
  extractArchive(zip, target, options);
  // Exactly one file may remain, under the archive's spelling; a second key "PLACE.DBF" would mean
  // the old one survived.
  EXPECT_EQ(snapshot(target), (std::map<std::string, std::string>{{"place.dbf", "new"}}));
}

TEST_F(ArchiveTest, ANameTwiceIsRefusedByName) {
  fs::path zip = tmp.path / "twice.zip";
  writeRawZip(zip, {{"PLACE.DBX", "x"}, {"PLACE.DBF", "y"}});
  std::string bytes = readFile(zip);
  // Index 8 is the final X of "PLACE.DBX". Each pass removes one match, so the loop ends once the
  // headers all say "PLACE.DBF".
  for (size_t pos; (pos = bytes.find("PLACE.DBX")) != std::string::npos;) bytes[pos + 8] = 'F';
  writeFile(zip, bytes);
  try {
    extractArchive(zip, target);
    // Reached only if nothing was thrown. The try block is written out because the message is
    // checked, not just the exception type.
    ADD_FAILURE() << "extracted";
  } catch (const ArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("entry \"PLACE.DBF\" appears twice"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_empty(target));
}

// What a program killed while it wrote or extracted an archive leaves behind goes before the
// next write or extraction there; what a running program has in hand stays.
TEST_F(ArchiveTest, LeftoversOfGoneProgramsAreRemoved) {
  const std::string gone = "99999999";  // above any process id the kernel gives
  // The test's own process id stands for a program that is still running.
  const std::string live = std::to_string(::getpid());
  writeFile(tmp.path / (".job.zip.new~" + gone + "~a1B2c3"), "partial");
  writeFile(tmp.path / (".job.zip.new~" + live + "~a1B2c3"), "in hand");
  // The zip kit's own temporary beside ours, from a program killed while the kit wrote.
  writeFile(tmp.path / (".old.zip.new~" + gone + "~a1B2c3.Qx7pLm"), "partial");
  writeFile(tmp.path / (".old.zip.new~" + live + "~a1B2c3.Qx7pLm"), "in hand");
  fs::create_directory(tmp.path / (".target.extract~" + gone + "~Zz9Yy8"));
  // A file inside makes the folder non-empty, so removing it has to be recursive.
  writeFile(tmp.path / (".target.extract~" + gone + "~Zz9Yy8") / "PLACE.DBF", "half");
  fs::create_directory(tmp.path / (".target.extract~" + live + "~Zz9Yy8"));
  // Resembles a temporary name but lacks the part after the second "~", so it must be left alone.
  writeFile(tmp.path / ".notes.new~12", "not ours");
  writeFile(source / "a", "data");
  createArchive(tmp.path / "job.zip", {source / "a"});
  EXPECT_EQ(parentListing(),
            (std::vector<std::string>{".job.zip.new~" + live + "~a1B2c3",
                                      ".notes.new~12", ".old.zip.new~" + live + "~a1B2c3.Qx7pLm",
                                      ".target.extract~" + live + "~Zz9Yy8", "job.zip", "source",
                                      "target"}));
  // Extraction has to clear the same directory, since the staging folder goes beside the target,
  // which is in tmp.path.
  writeFile(tmp.path / (".job.zip.new~" + gone + "~a1B2c3"), "partial");
  extractArchive(tmp.path / "job.zip", target);
  EXPECT_FALSE(fs::exists(tmp.path / (".job.zip.new~" + gone + "~a1B2c3")));
  // The dead program's files are already gone, and those of the live process must be neither
  // removed nor counted.
  EXPECT_EQ(removeLeftovers(tmp.path), 0);
}

TEST_F(ArchiveTest, AnArchiveKeepsThePermissionsOfTheOneItReplaces) {
  writeFile(source / "a", "data");
  const fs::path zip = tmp.path / "job.zip";
  // umask returns the previous mask, kept here so it can be put back after the second write.
  const mode_t mask = ::umask(022);
  createArchive(zip, {source / "a"});
  struct stat st {};
  ASSERT_EQ(::stat(zip.c_str(), &st), 0);
  // 0666 with the bits of mask 022 taken away gives 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // a new archive: as the mask leaves it
  ::chmod(zip.c_str(), 0664);
  ::umask(077);
  createArchive(zip, {source / "a"});
  ::umask(mask);
  ASSERT_EQ(::stat(zip.c_str(), &st), 0);
  // Under mask 077 a new file would get 0600, so 0664 can only come from the archive that was
  // replaced.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

}  // namespace
