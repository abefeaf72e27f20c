/*
 * Writes, lists and unpacks flat zip archives through libzip, building new content under a
 * temporary name beside its destination and renaming it into place. Writing checks the source
 * names, fills a temporary archive, flushes it and renames it over the target. Extraction opens
 * the archive with libzip's consistency check, tests each entry's name, type and size, and unpacks
 * into a staging folder; files move to the destination only after all of them have been written.
 * Both paths first clear leftovers, recognised by the process id in their names. When a step fails
 * after the temporary exists, it is removed before the error leaves.
 */
#include "platform/archive/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "platform/hw/process_state.h"

namespace platform::archive {
namespace fs = std::filesystem;

namespace {

// zip_discard drops pending changes, so an exception while an archive is being built never commits
// it. Committing takes an explicit zip_close followed by release().
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// The result of zip_fclose is dropped here, which suits unwinding only; extractEntry closes the
// handle itself on success to see that result.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Names come from outside: show them without control characters.
std::string printable(std::string_view name) {
  // Bytes are read as unsigned so that those from 0x80 up are not taken for control characters. A
  // name of 130 bytes shows its first 120 and "...".
  std::string out;
  for (unsigned char c : name.substr(0, 120)) out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
  if (name.size() > 120) out += "...";
  return out;
}

// A failed zip_open leaves no handle to ask for a message, only a code. The text is copied before
// zip_error_fini, because the string belongs to the error object.
std::string zipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

// The consistency check refuses an archive that holds one name twice without naming it; the
// archive is read once more without the check to say which.
[[noreturn]] void refuseDuplicate(const fs::path& archive) {
  // This second open can fail too; the loop then does not run and the general message at the end
  // is thrown.
  int code = 0;
  ZipPtr z(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  std::set<std::string> seen;
  for (zip_int64_t i = 0; z && i < zip_get_num_entries(z.get(), 0); ++i) {
    const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (raw && !seen.insert(raw).second) {
      throw ArchiveError("Refused archive " + archive.string() + ": entry \"" + printable(raw) +
                         "\" appears twice");
    }
  }
  throw ArchiveError("Refused archive " + archive.string() + ": an entry name appears twice");
}

ZipPtr openForReading(const fs::path& archive) {
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  // refuseDuplicate does not return, so the test below sees only the other failures.
  if (!z && code == ZIP_ER_EXISTS) refuseDuplicate(archive);
  if (!z) {
    throw ArchiveError("Cannot read archive " + archive.string() + ": " + zipErrorText(code));
  }
  return ZipPtr(z);
}

// Folds ASCII letters only, whatever the locale: "JOB.DBF" equals "job.dbf", while bytes outside
// A-Z and a-z must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Folds the same letters as equalsNoCase, so two names share a key here exactly when that function
// calls them equal. The duplicate check and the search for files to replace rely on this
// agreement.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return out;
}

// Best effort: a failed open or fsync is ignored. Used on a folder as well as a file, since a
// rename lasts only once the folder's own entry is on disk.
void syncPath(const fs::path& p, int flags) {
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// libzip removes an archive that ends up with no entries; a job may legitimately save none.
void writeEmptyArchive(const fs::path& file) {
  // The 18 elements not listed are zero, which makes an end record that counts no entries.
  static constexpr std::array<unsigned char, 22> eocd = {'P', 'K', 5, 6};
  // No O_CREAT: the caller has already made the file with mkstemp.
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0 && ::write(fd, eocd.data(), eocd.size()) == ssize_t(eocd.size());
  // The file is closed even after a failed write, and a failing close counts as a failed write.
  if (fd >= 0) ok = (::close(fd) == 0) && ok;
  if (!ok)
    throw ArchiveError("Cannot write archive " + file.string() + ": " + std::strerror(errno));
}

// Temporary names: "." + archive name + ".new~" + process id + "~XXXXXX" beside an archive being
// written, "." + folder name + ".extract~" + process id + "~XXXXXX" beside a folder being
// extracted into. A program killed in between leaves them; the process id tells when they can go.
constexpr std::string_view kNewMarker = ".new~";
// Separate markers let removeLeftovers require a regular file for one kind and a folder for the
// other.
constexpr std::string_view kExtractMarker = ".extract~";

// mkstemp and mkdtemp need the six X at the very end and overwrite them in place. For "job.zip"
// written by process 1234 the pattern is ".job.zip.new~1234~XXXXXX".
std::string temporaryPattern(const std::string& name, std::string_view marker) {
  // Built by appending: GCC 12 reports a false overlap in "literal" + std::string at -O3.
  return std::string(".")
      .append(name)
      .append(platform::hw::processMarked(marker))
      .append("~XXXXXX");
}

// The process id of a temporary name with `marker`, or 0 when the name is not one. The zip kit
// writes an archive through a temporary file of its own, named after ours with "." and six
// characters added; a program killed while the kit wrote leaves that one too.
pid_t temporaryOwner(const std::string& name, std::string_view marker) {
  if (name.size() < 2 || name[0] != '.') return 0;
  // The last marker counts, because the archive's or folder's own name may contain the same text.
  const size_t at = name.rfind(marker);
  if (at == std::string::npos) return 0;
  const size_t first = at + marker.size();
  const size_t tilde = name.find('~', first);
  if (tilde == std::string::npos || tilde == first) return 0;
  const size_t rest = name.size() - tilde - 1;
  // Six characters after the second tilde are our own name. Thirteen are the kit's: our six, a dot
  // at tilde + 7, and six more.
  if (rest != 6 && !(rest == 13 && name[tilde + 7] == '.')) return 0;
  return platform::hw::processIdOf(std::string_view(name).substr(first, tilde - first));
}

// Carries an entry that passed from checkEntries to extractEntry, which holds the data to the size
// recorded here.
struct CheckedEntry {
  zip_uint64_t index = 0;
  std::string name;
  zip_uint64_t size = 0;
};

// Works from the archive's directory data alone, before anything is written, and throws at the
// first entry that breaks a rule. The result keeps the archive's order.
std::vector<CheckedEntry> checkEntries(zip_t* z, const fs::path& archive,
                                       const ExtractOptions& options) {
  auto refuse = [&](const std::string& name, const std::string& why) {
    return ArchiveError("Refused archive " + archive.string() + ": entry \"" + printable(name) +
                        "\" " + why);
  };
  zip_int64_t count = zip_get_num_entries(z, 0);
  if (count < 0 || zip_uint64_t(count) > options.limits.maxEntries) {
    throw ArchiveError("Refused archive " + archive.string() + ": more than " +
                       std::to_string(options.limits.maxEntries) + " entries");
  }
  std::vector<CheckedEntry> entries;
  std::set<std::string> seen;
  zip_uint64_t total = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    const char* raw = zip_get_name(z, i, ZIP_FL_ENC_RAW);
    if (!raw)
      throw ArchiveError("Cannot read archive " + archive.string() + ": entry without name");
    std::string name = raw;
    // This keeps extraction inside its folder: the name is later joined to a path, and a separator
    // or ".." would lead elsewhere.
    if (!isPlainFileName(name)) throw refuse(name, "is not a plain file name");

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) != 0) {
      throw refuse(name, "has unreadable attributes");
    }
    // Low byte: the MS-DOS attributes (0x10 = directory), set by most writers on any system.
    if (attributes & 0x10) throw refuse(name, "is a directory");
    // Unix writers keep the file mode in the upper 16 bits. A link with mode 0120777 gives type
    // 0120000, not S_IFREG, and is refused; type 0 means the writer recorded none and passes.
    if (opsys == ZIP_OPSYS_UNIX) {
      unsigned mode = attributes >> 16;
      if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG) {
        throw refuse(name, "is not a regular file (link, directory or device)");
      }
    }

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0) throw refuse(name, "cannot be read");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      throw refuse(name, "is encrypted");
    }
    // The 0 asks whether the method can be decompressed, not compressed.
    if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
        !zip_compression_method_supported(st.comp_method, 0)) {
      throw refuse(name, "uses an unsupported compression method");
    }
    // An entry without a recorded size is refused as well, since extractEntry needs the size as
    // its bound.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > options.limits.maxEntrySize) {
      throw refuse(name,
                   "is larger than " + std::to_string(options.limits.maxEntrySize) + " bytes");
    }
    total += st.size;
    if (total > options.limits.maxTotalSize) {
      throw ArchiveError("Refused archive " + archive.string() + ": its entries exceed " +
                         std::to_string(options.limits.maxTotalSize) + " bytes");
    }
    // With replaceCaseVariants, "A.dbf" and "a.dbf" both become "A.DBF", so the second is refused;
    // otherwise both would end up in the folder as variants of each other.
    std::string key = options.replaceCaseVariants ? upper(name) : name;
    if (!seen.insert(key).second) throw refuse(name, "appears twice");
    entries.push_back({i, name, st.size});
  }
  return entries;
}

void extractEntry(zip_t* z, const CheckedEntry& e, const fs::path& target,
                  const fs::path& archive) {
  auto damaged = [&](const std::string& why) {
    return ArchiveError("Damaged archive " + archive.string() + ": entry \"" + printable(e.name) +
                        "\" " + why);
  };
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, e.index, 0));
  if (!in) throw damaged(std::string("cannot be opened: ") + zip_strerror(z));
  // O_EXCL and O_NOFOLLOW make an existing file or link an error instead of writing through it.
  // The staging folder starts empty, so no name should be taken.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw ArchiveError("Cannot write " + target.string() + ": " + std::strerror(errno));
  std::array<char, 65536> buffer;
  zip_uint64_t written = 0;
  try {
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) throw damaged(std::string("cannot be read: ") + zip_file_strerror(in.get()));
      if (n == 0) break;
      written += zip_uint64_t(n);
      // The declared size was checked against the limits; never write past it.
      if (written > e.size) throw damaged("holds more data than it declares");
      const char* p = buffer.data();
      zip_int64_t left = n;
      // write may accept fewer bytes than asked or be interrupted by a signal, so it is repeated
      // until the block is through.
      while (left > 0) {
        ssize_t w = ::write(fd, p, size_t(left));
        if (w < 0) {
          if (errno == EINTR) continue;
          throw ArchiveError("Cannot write " + target.string() + ": " + std::strerror(errno));
        }
        p += w;
        left -= w;
      }
    }
    if (written != e.size) throw damaged("holds less data than it declares");
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      fd = -1;
      throw ArchiveError("Cannot write " + target.string() + ": " + std::strerror(errno));
    }
    fd = -1;
  } catch (...) {
    // The part-written file stays for the caller, which removes the whole staging folder.
    if (fd >= 0) ::close(fd);
    throw;
  }
  // release() keeps the deleter from closing the handle a second time, and the code it would have
  // dropped is checked here.
  int rc = zip_fclose(in.release());
  if (rc != 0) throw damaged("fails its check: " + zipErrorText(rc));
}

// "/data/job/" has an empty last component, so it becomes "/data/job". Without this, the parent
// folder would be the folder itself and staging would land inside it.
fs::path normalFolder(const fs::path& folder) {
  fs::path p = fs::absolute(folder).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p;
}

}  // namespace

// The callback only names the owning process, with 0 for anything that is not one of our
// temporaries; removeOwnerless acts on that answer.
int removeLeftovers(const fs::path& folder) {
  return platform::hw::removeOwnerless(folder, [](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    if (entry.is_regular_file(ec)) return temporaryOwner(name, kNewMarker);
    if (entry.is_directory(ec)) return temporaryOwner(name, kExtractMarker);
    return pid_t(0);
  });
}

// Both slashes are refused, so a name written with Windows separators fails too. The limit of 255
// counts bytes, not characters.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void createArchive(const fs::path& archive, const std::vector<fs::path>& files) {
  std::set<std::string> names;
  for (const auto& f : files) {
    std::string name = f.filename().string();
    std::error_code ec;
    if (!isPlainFileName(name) || !fs::is_regular_file(f, ec)) {
      throw ArchiveError("Cannot add " + f.string() + " to an archive: not a regular file");
    }
    // Entries are stored under the bare file name, so "a/x.dbf" and "b/x.dbf" collide. This is
    // found before any file is created.
    if (!names.insert(name).second) {
      throw ArchiveError("Cannot add " + f.string() + " to an archive: the name " + name +
                         " is there already");
    }
  }

  // Made absolute so that a bare "job.zip" still has a parent folder. The temporary goes there
  // too, which keeps the final rename within one folder.
  fs::path target = fs::absolute(archive);
  removeLeftovers(target.parent_path());
  std::string pattern =
      target.parent_path() / temporaryPattern(target.filename().string(), kNewMarker);
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    throw ArchiveError("Cannot write archive " + target.string() + ": " + std::strerror(errno));
  }
  // A saved job keeps the permissions of the archive it replaces; a new one follows the mask
  // (the temporary file is created private).
  const mode_t mode = platform::hw::replacementMode(target);
  const bool modeSet = ::fchmod(fd, mode) == 0;
  ::close(fd);
  fs::path temp = pattern;
  if (!modeSet) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw ArchiveError("Cannot write archive " + target.string() + ": " + std::strerror(errno));
  }
  try {
    if (files.empty()) {
      writeEmptyArchive(temp);
    } else {
      int code = 0;
      // ZIP_TRUNCATE starts from nothing instead of reading the empty file mkstemp left.
      ZipPtr z(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
      if (!z) {
        throw ArchiveError("Cannot write archive " + target.string() + ": " + zipErrorText(code));
      }
      for (const auto& f : files) {
        // Start 0 and length 0 mean the whole file. Its contents are read only at zip_close, so
        // the source must stay in place until then.
        zip_source_t* src = zip_source_file(z.get(), f.c_str(), 0, 0);
        if (!src) throw ArchiveError("Cannot add " + f.string() + ": " + zip_strerror(z.get()));
        zip_int64_t idx = zip_file_add(z.get(), f.filename().c_str(), src, 0);
        if (idx < 0) {
          // zip_file_add takes over the source only when it succeeds.
          zip_source_free(src);
          throw ArchiveError("Cannot add " + f.string() + ": " + zip_strerror(z.get()));
        }
        // Puts a regular file's mode in the upper 16 bits, where checkEntries looks for it, and
        // leaves the directory bit clear.
        zip_file_set_external_attributes(z.get(), zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(S_IFREG | 0644) << 16);
        zip_set_file_compression(z.get(), zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
      }
      // Compression and writing happen here, so an unreadable source shows up now. After a failure
      // the handle is still ours: its message can be read and ZipPtr discards it.
      if (zip_close(z.get()) != 0) {
        throw ArchiveError("Cannot write archive " + target.string() + ": " +
                           zip_strerror(z.get()));
      }
      (void)z.release();  // zip_close freed it
    }
    // The contents are flushed before the rename, so that the final name does not reach the disk
    // ahead of its data; the folder is flushed after it.
    syncPath(temp, O_RDONLY);
    fs::rename(temp, target);
    syncPath(target.parent_path(), O_RDONLY | O_DIRECTORY);
  } catch (const fs::filesystem_error& e) {
    // The error_code form does not throw, so a failed cleanup cannot replace the error being
    // reported.
    std::error_code ec;
    fs::remove(temp, ec);
    throw ArchiveError("Cannot write archive " + target.string() + ": " + e.what());
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

// Names are returned as stored, without the rules of checkEntries; use extractArchive's result for
// names that passed them.
std::vector<Entry> listEntries(const fs::path& archive) {
  ZipPtr z = openForReading(archive);
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!raw || zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0) {
      throw ArchiveError("Cannot read archive " + archive.string() + ": " + zip_strerror(z.get()));
    }
    // The size is the declared, uncompressed one, or 0 when the archive records none.
    out.push_back({raw, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
  return out;
}

// Needs an existing folder, and returns the names in archive order. Options and limits are applied
// before the staging folder is made.
std::vector<std::string> extractArchive(const fs::path& archive, const fs::path& folderIn,
                                        const ExtractOptions& options) {
  fs::path folder = normalFolder(folderIn);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw ArchiveError("Cannot extract into " + folder.string() + ": not a folder");
  }
  ZipPtr z = openForReading(archive);
  std::vector<CheckedEntry> entries = checkEntries(z.get(), archive, options);

  // What each entry will replace: refuse before anything moves when that is not a plain file.
  std::vector<std::vector<fs::path>> replaced(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    for (const auto& d : fs::directory_iterator(folder)) {
      std::string existing = d.path().filename().string();
      // With "JOB.DBF" in the folder and an entry "job.dbf", the old file is a variant and is
      // listed for removal. An exact match is not listed, because the rename replaces it.
      bool same = existing == entries[i].name;
      bool variant =
          options.replaceCaseVariants && !same && equalsNoCase(existing, entries[i].name);
      if (!same && !variant) continue;
      // A link to a folder passes: renaming over it replaces the link, not what it points to.
      if (d.is_directory(ec) && !d.is_symlink(ec)) {
        throw ArchiveError("Cannot extract " + archive.string() + ": " + d.path().string() +
                           " is a folder");
      }
      if (variant) replaced[i].push_back(d.path());
    }
  }

  // Staging lies beside the folder, not in it, so unfinished files never appear among the folder's
  // own.
  removeLeftovers(folder.parent_path());
  std::string pattern =
      folder.parent_path() / temporaryPattern(folder.filename().string(), kExtractMarker);
  if (!::mkdtemp(pattern.data())) {
    throw ArchiveError("Cannot extract into " + folder.string() + ": " + std::strerror(errno));
  }
  fs::path staging = pattern;
  std::vector<std::string> names;
  try {
    for (const auto& e : entries) extractEntry(z.get(), e, staging / e.name, archive);
    // Everything is on disk: from here on only renames within one file system.
    for (size_t i = 0; i < entries.size(); ++i) {
      // Variants go only now, when the replacement is fully written and needs just a rename.
      for (const auto& old : replaced[i]) fs::remove(old);
      fs::rename(staging / entries[i].name, folder / entries[i].name);
      names.push_back(entries[i].name);
    }
    syncPath(folder, O_RDONLY | O_DIRECTORY);
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(staging, ec);
    throw ArchiveError("Cannot extract into " + folder.string() + ": " + e.what());
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
  fs::remove_all(staging, ec);
  return names;
}

}  // namespace platform::archive
