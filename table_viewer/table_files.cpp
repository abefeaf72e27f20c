#include "table_viewer/table_files.h"

#include <algorithm>
#include <cctype>

namespace table_viewer {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void sortByName(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lowerAscii(a), lb = lowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
}

}  // namespace

bool isDbaseFileName(const std::string& name) {
  return name.size() > 4 && lowerAscii(name.substr(name.size() - 4)) == ".dbf";
}

std::vector<std::string> listTableFiles(const fs::path& folder, FileFilter filter) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) continue;
    std::string name = entry.path().filename().string();
    if (filter == FileFilter::DbaseFiles && !isDbaseFileName(name)) continue;
    names.push_back(std::move(name));
  }
  sortByName(names);
  return names;
}

std::vector<std::string> listSubfolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
  }
  sortByName(names);
  return names;
}

}  // namespace table_viewer
