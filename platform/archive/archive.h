#pragma once
// Zip archives of flat folders: create one from a list of files, list its entries, extract it
// into a folder. Archives handed to `extractArchive` are outside input: only plain file names
// of regular files within the size limits are accepted, and a refused archive leaves the target
// folder untouched.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::archive {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Entry {
  std::string name;
  std::uint64_t size = 0;  // uncompressed, as the archive declares it
};

struct ExtractLimits {
  std::uint64_t maxEntrySize = 256ull << 20;
  std::uint64_t maxTotalSize = 1ull << 30;
  std::size_t maxEntries = 1000;
};

struct ExtractOptions {
  ExtractLimits limits;
  // Archives written on case-insensitive systems may spell a name differently from the file
  // already in the folder ("place.dbf" over "PLACE.DBF"); with this set the old spelling is
  // removed so the folder keeps one file per name.
  bool replaceCaseVariants = false;
};

// True for a name that may stand in an archive and in a folder: not empty, not "." or "..",
// no '/' or '\\', no control characters, at most 255 bytes.
bool isPlainFileName(std::string_view name);

// Writes `archive` holding each file under its own file name (no folders, no comment). The
// archive is written beside the target under a temporary name and renamed over it, so a failure
// leaves any previous archive as it was; it keeps the previous archive's permissions (a new one
// follows the file mode mask). Throws ArchiveError for a missing or non-regular file,
// two files of one name, or a write failure.
void createArchive(const std::filesystem::path& archive,
                   const std::vector<std::filesystem::path>& files);

// The entries in archive order. Throws ArchiveError when the file is not a readable zip archive.
std::vector<Entry> listEntries(const std::filesystem::path& archive);

// Removes from `folder` the temporary archives and extraction folders that a program killed while
// it wrote or extracted an archive left behind; never those of a program that still runs. Returns
// how many went. Writing and extracting do this themselves for their own folder first.
int removeLeftovers(const std::filesystem::path& folder);

// Checks every entry (plain name, regular file, not encrypted, supported compression, sizes
// within the limits, no name twice), then extracts all of them into a staging folder beside
// `folder` and moves them in, replacing files of the same name. Nothing in `folder` changes when
// the archive is refused or damaged. Returns the names extracted, in archive order.
std::vector<std::string> extractArchive(const std::filesystem::path& archive,
                                        const std::filesystem::path& folder,
                                        const ExtractOptions& options = {});

}  // namespace platform::archive
