#pragma once
// Job archives: a job is saved as one zip archive of the work files that `workfile.cfg` names
// and opened by extracting such an archive into the work folder.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/archive.h"

namespace machine {

class JobArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// workfile.cfg: one work-folder file name per line; at most 40 lines are read and at most 20
// characters of each. Line ends may be LF or CR LF; empty lines name nothing.
std::vector<std::string> parseWorkfileList(std::string_view text);
// Throws JobArchiveError when the file cannot be read.
std::vector<std::string> readWorkfileList(const std::filesystem::path& workfileCfg);

using MessageSink = std::function<void(const std::string&)>;

// Writes `archive` from the listed files of `workFolder`, each under its own name. A listed file
// that is missing is reported through `showMessage` as "File " + path + " is missing!!!"
// (except the reference images "A1", "A2", "Comp" and "R1", which a job may lack) and left out.
// The previous archive stays as it was until the new one is complete. Throws JobArchiveError
// for a listed name that is not a plain file name, or when the archive cannot be written.
void saveJobArchive(const std::filesystem::path& archive, const std::filesystem::path& workFolder,
                    const std::vector<std::string>& names, const MessageSink& showMessage);

// Extracts every entry of `archive` into `workFolder`, replacing files of the same name, and
// returns the archive's path as text; returns "" for an archive without entries. An archive
// that is not readable, holds anything but plain file names of regular files, or exceeds the
// limits is refused with JobArchiveError and the work folder is left as it was. Every holder
// in this process of a table of `workFolder` lets go meanwhile and then takes up the file that
// stands under its name, so that no part of the program goes on reading a replaced table.
std::string extractJob(const std::filesystem::path& archive,
                       const std::filesystem::path& workFolder,
                       const platform::archive::ExtractLimits& limits = {});

}  // namespace machine
