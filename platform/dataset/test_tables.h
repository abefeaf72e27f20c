#pragma once
// Temporary tables for the tests of the data-aware layers: a folder under an alias of its own,
// removed afterwards, and a small parts table to work on.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbase/alias.h"
#include "platform/dbase/table.h"

namespace platform::dataset::testing {

class TempAlias {
 public:
  TempAlias() {
    static std::atomic<int> serial{0};
    const int n = serial++;
    alias_ = "dstest" + std::to_string(n);
    path_ = std::filesystem::temp_directory_path() /
            ("dataset_test_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    platform::dbase::setAlias(alias_, path_);
  }
  ~TempAlias() {
    platform::dbase::removeAlias(alias_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempAlias(const TempAlias&) = delete;
  TempAlias& operator=(const TempAlias&) = delete;

  const std::string& alias() const { return alias_; }
  const std::filesystem::path& path() const { return path_; }

  // A table of packages: PKG_TYPE C 20 (tag CMPTYPE), PKG_LENGTH N 10.4, SPEED N 8.4,
  // PLACE L, NOZ N 3.0 (tag NOZ), with the given (type, length) rows.
  void makePackages(const std::string& file,
                    const std::vector<std::pair<std::string, double>>& rows) const {
    using platform::dbase::FieldDef;
    std::vector<FieldDef> fields{{"PKG_TYPE", 'C', 20, 0, 0},
                                 {"PKG_LENGTH", 'N', 10, 4, 0},
                                 {"SPEED", 'N', 8, 4, 0},
                                 {"PLACE", 'L', 1, 0, 0},
                                 {"NOZ", 'N', 3, 0, 0}};
    platform::dbase::createTable(
        path_ / file, fields,
        {{"CMPTYPE", "PKG_TYPE", "", false, false}, {"NOZ", "NOZ", "", false, false}});
    fill(file, [&](platform::dbase::Cursor& c) {
      int noz = static_cast<int>(rows.size());
      for (const auto& [type, length] : rows) {
        c.append();
        c.setString("PKG_TYPE", type);
        c.setDouble("PKG_LENGTH", length);
        c.setInt("NOZ", noz--);
        c.post();
      }
    });
  }

  // Lead rows: ID1 N 4.0, PKG_TYPE C 20, ROW N 2.0 (tag CMPTYPE on PKG_TYPE+ID1 order).
  void makeLeads(const std::string& file,
                 const std::vector<std::pair<std::string, int>>& rows) const {
    using platform::dbase::FieldDef;
    std::vector<FieldDef> fields{
        {"ID1", 'N', 4, 0, 0}, {"PKG_TYPE", 'C', 20, 0, 0}, {"ROW", 'N', 2, 0, 0}};
    platform::dbase::createTable(path_ / file, fields, {{"CMPTYPE", "PKG_TYPE", "", false, false}});
    fill(file, [&](platform::dbase::Cursor& c) {
      int id = 1;
      for (const auto& [type, row] : rows) {
        c.append();
        c.setInt("ID1", id++);
        c.setString("PKG_TYPE", type);
        c.setInt("ROW", row);
        c.post();
      }
    });
  }

  template <typename F>
  void fill(const std::string& file, F f) const {
    platform::dbase::Cursor c(platform::dbase::TableLocation{alias_, file});
    c.open();
    f(c);
    c.close();
  }

 private:
  std::string alias_;
  std::filesystem::path path_;
};

}  // namespace platform::dataset::testing
