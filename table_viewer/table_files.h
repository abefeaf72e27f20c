#pragma once
// The folder side of the viewer: which files a folder offers as tables and which folders lie
// below it. dBase files carry ".dbf" in any case (tables copied from other systems are often
// upper case), so the table filter ignores case.

#include <filesystem>
#include <string>
#include <vector>

namespace table_viewer {

enum class FileFilter {
  DbaseFiles,  // "*.dbf", without regard to case
  AllFiles,    // "*.*"
};

// The filter texts of the file-type choice, in the order of FileFilter.
inline constexpr const char* kFilterNames[] = {"Data Base Files (*.dbf)", "All files (*.*)"};

// True when the file name ends in ".dbf" in any case.
bool isDbaseFileName(const std::string& name);

// The regular files of `folder` that pass the filter, by name without regard to case.
// Throws std::filesystem::filesystem_error when the folder cannot be read.
std::vector<std::string> listTableFiles(const std::filesystem::path& folder,
                                        FileFilter filter = FileFilter::DbaseFiles);

// The folders directly inside `folder`, by name without regard to case; unreadable entries are
// left out.
std::vector<std::string> listSubfolders(const std::filesystem::path& folder);

}  // namespace table_viewer
