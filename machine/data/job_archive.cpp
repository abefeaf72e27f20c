/*
 * Packs the work files a list names into one zip archive and unpacks such an archive over the work
 * folder. The list text becomes names, saveJobArchive turns each name into a path on disk, and the
 * paths go to the archive library in a single call. Opening runs in the other direction, with the
 * table registry wrapped around the extraction. Errors of the archive library leave here as
 * JobArchiveError with a line for the operator in front.
 */
#include "machine/data/job_archive.h"
#include "machine/data/text_compare.h"

#include <fstream>
#include <sstream>

#include "platform/dataset/table_registry.h"

namespace machine {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxWorkfileLines = 40;
constexpr size_t kMaxWorkfileName = 20;

// Jobs made on a case-insensitive system may spell a name differently from the file on disk.
fs::path findWorkFile(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path exact = folder / name;
  if (fs::is_regular_file(exact, ec)) return exact;
  // Reached only when the exact spelling is absent, so an exact match wins over a case variant. A
  // folder that cannot be opened yields an end iterator, and the file then counts as missing.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (equalsNoCase(e.path().filename().string(), name) && e.is_regular_file(ec)) return e.path();
  }
  return {};
}

}  // namespace

std::vector<std::string> parseWorkfileList(std::string_view text) {
  std::vector<std::string> names;
  size_t lines = 0;
  while (!text.empty() && lines < kMaxWorkfileLines) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its LF. Without the npos case, end + 1 would wrap to 0 and the same
    // line would be taken again.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Counted before the empty check: blank lines use up the 40 as well.
    ++lines;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, kMaxWorkfileName);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

std::vector<std::string> readWorkfileList(const fs::path& workfileCfg) {
  std::ifstream in(workfileCfg, std::ios::binary);
  if (!in) throw JobArchiveError("Cannot read the work file list " + workfileCfg.string());
  std::string text(64 * 1024, '\0');  // 40 short lines; the rest is never read
  in.read(text.data(), std::streamsize(text.size()));
  // A file shorter than the buffer sets the stream's fail bit, which is normal here. Cutting to
  // gcount drops the NUL fill, which would otherwise be parsed as a name.
  text.resize(size_t(in.gcount()));
  return parseWorkfileList(text);
}

void saveJobArchive(const fs::path& archive, const fs::path& workFolder,
                    const std::vector<std::string>& names, const MessageSink& showMessage) {
  std::vector<fs::path> files;
  for (const auto& name : names) {
    // Names are checked before anything is written, so one bad name anywhere in the list leaves
    // the previous archive untouched.
    if (!platform::archive::isPlainFileName(name)) {
      throw JobArchiveError("The work file list names \"" + name +
                            "\", which is not a plain file name");
    }
    fs::path file = findWorkFile(workFolder, name);
    if (!file.empty()) {
      files.push_back(file);
    } else if (name != "A1" && name != "A2" && name != "Comp" && name != "R1") {
      if (showMessage) showMessage("File " + (workFolder / name).string() + " is missing!!!");
    }
  }
  try {
    platform::archive::createArchive(archive, files);
  } catch (const platform::archive::ArchiveError& e) {
    throw JobArchiveError(std::string("The job was not saved.\n") + e.what());
  }
}

std::string extractJob(const fs::path& archive, const fs::path& workFolder,
                       const platform::archive::ExtractLimits& limits) {
  platform::archive::ExtractOptions options;
  options.limits = limits;
  options.replaceCaseVariants = true;
  try {
    bool extracted = false;
    platform::dataset::withFolderFree(workFolder, [&] {
      // The result is carried out through the flag because the extraction has to run inside the
      // callback, while the tables are let go.
      extracted = !platform::archive::extractArchive(archive, workFolder, options).empty();
    });
    if (!extracted) return {};
  } catch (const platform::archive::ArchiveError& e) {
    throw JobArchiveError(std::string("The job was not opened; the work tables are unchanged.\n") +
                          e.what());
  }
  return archive.string();
}

}  // namespace machine
