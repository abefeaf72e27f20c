#pragma once
// The small parts table both table-viewer test programs work on.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbase/table.h"

namespace table_viewer::testing {

// NAME and QTY, tagged on both unless `tagged` is false, rows in the order given; `deleted` rows
// (1-based) are marked deleted.
inline void makeParts(const std::filesystem::path& file,
                      const std::vector<std::pair<std::string, int>>& rows,
                      const std::vector<uint32_t>& deleted = {}, bool tagged = true) {
  namespace db = platform::dbase;
  std::vector<db::IndexDef> tags;
  if (tagged)
    for (const char* column : {"NAME", "QTY"}) {
      db::IndexDef tag;
      tag.name = tag.expression = column;
      tags.push_back(tag);
    }
  db::createTable(file, {{"NAME", 'C', 10}, {"QTY", 'N', 5}}, tags);
  db::Cursor c(file);
  c.open();
  for (const auto& [name, qty] : rows) {
    c.append();
    c.setString("NAME", name);
    c.setInt("QTY", qty);
    c.post();
  }
  for (uint32_t recno : deleted) {
    c.gotoRecord(recno);
    c.deleteRecord();
  }
}

}  // namespace table_viewer::testing
