/*
 * Checks the table layouts and starting rows as plain data, without opening a table. The lists
 * written out here are a second statement of what the programs need, so a table, column or key
 * dropped from the schema fails by name. Columns are tested against dBase limits, tags and default
 * rows against the columns they refer to, and the workfile list against its own size limits.
 */
#include "machine/data/table_schema.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <regex>
#include <set>

namespace machine {
namespace {

// Matches the exact spelling, unlike findTableSchema, so a tag or default row that names a column
// in lower case counts as unknown. The result points into the table's own field list.
const FieldSpec* field(const TableSchema& t, const std::string& name) {
  for (const auto& f : t.fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

TEST(TableSchema, EveryTableTheProgramsOpenIsThere) {
  const char* system[] = {"SYSSET.DBF", "CMPLIB.DBF",     "RLEADS.DBF",   "SKULIB.DBF",
                          "VISION.DBF", "glue.dbf",       "NozLoc.DBF",   "MOTION.DBF",
                          "FPCAM.DBF",  "cameraParm.DBF", "FIDTYPES.DBF", "retry.DBF",
                          "FEEDER2.DBF"};
  const char* work[] = {"PLACE.DBF",   "PANEL.DBF", "OFFSET.DBF", "ASSEMBLY.DBF", "FEEDER2.DBF",
                        "REPEATS.DBF", "align.DBF", "job.dbf",    "FIDTYPES.DBF"};
  for (const char* name : system) EXPECT_NE(findTableSchema("SYSTEM", name), nullptr) << name;
  for (const char* name : work) EXPECT_NE(findTableSchema("work", name), nullptr) << name;
  EXPECT_NE(findTableSchema("work", "assembly.dbf"), nullptr);
  // The lookups above prove that nothing is missing; the count, 13 + 9 = 22, proves that nothing
  // is there twice or without being listed here. A new table must be added to one of the two
  // lists.
  EXPECT_EQ(tableSchemas().size(), std::size(system) + std::size(work));
}

TEST(TableSchema, FieldsAreValidDbaseColumns) {
  for (const auto& t : tableSchemas()) {
    std::set<std::string> names;
    for (const auto& f : t.fields) {
      SCOPED_TRACE(t.alias + "/" + t.fileName + " " + f.name);
      EXPECT_TRUE(std::regex_match(f.name, std::regex("[A-Z][A-Z0-9_]{0,9}")));
      EXPECT_TRUE(names.insert(f.name).second) << "duplicate column";
      switch (f.type) {
        case 'C':
          EXPECT_TRUE(f.length >= 1 && f.length <= 254 && f.decimals == 0);
          break;
        case 'N':
        case 'F':
          // The point and one digit before it take two places of the width: length 10 allows up to
          // 8 decimals, and length 6 with 5 decimals fails because 6 - 2 = 4.
          EXPECT_TRUE(f.length >= 1 && f.length <= 20 && f.decimals >= 0 &&
                      (f.decimals == 0 || f.decimals <= f.length - 2));
          break;
        case 'L':
          EXPECT_TRUE(f.length == 1 && f.decimals == 0);
          break;
        case 'D':
          EXPECT_TRUE(f.length == 8 && f.decimals == 0);
          break;
        default:
          ADD_FAILURE() << "type " << f.type;
      }
    }
  }
}

TEST(TableSchema, TagsNameExistingFields) {
  for (const auto& t : tableSchemas()) {
    std::set<std::string> tags;
    for (const auto& tag : t.tags) {
      SCOPED_TRACE(t.fileName + " " + tag.name);
      EXPECT_TRUE(std::regex_match(tag.name, std::regex("[A-Z][A-Z0-9_]{0,9}")));
      EXPECT_TRUE(tags.insert(tag.name).second);
      // Every identifier of the key expression that is not a function call names a column.
      std::regex word("[A-Za-z_][A-Za-z0-9_]*(\\s*\\()?");
      for (std::sregex_iterator it(tag.expression.begin(), tag.expression.end(), word), end;
           it != end; ++it) {
        // Group 1 matches only when a parenthesis follows the word. In UPPER(NAME), "UPPER(" is
        // skipped as a function and NAME must be a column.
        if ((*it)[1].matched) continue;
        EXPECT_NE(field(t, it->str()), nullptr) << it->str();
      }
    }
  }
}

TEST(TableSchema, StartUpUpgradesFindTheirFieldsLast) {
  // The upgrades look at the last column alone to tell whether a table is up to date. A column
  // placed after JERK or OFFSET would make them take a current table for an old one.
  EXPECT_EQ(findTableSchema("system", "MOTION.DBF")->fields.back().name, "JERK");
  EXPECT_EQ(findTableSchema("work", "ASSEMBLY.DBF")->fields.back().name, "OFFSET");
}

TEST(TableSchema, DefaultRowsFitTheirColumns) {
  for (const auto& d : defaultRows()) {
    const TableSchema* t = findTableSchema(d.alias, d.fileName);
    ASSERT_NE(t, nullptr) << d.fileName;
    for (const auto& row : d.rows) {
      for (const auto& [name, value] : row.values) {
        SCOPED_TRACE(d.alias + "/" + d.fileName + " " + name);
        const FieldSpec* f = field(*t, name);
        ASSERT_NE(f, nullptr);
        if (auto s = std::get_if<std::string>(&value)) {
          // Text is accepted for 'C' columns only, so a default row cannot fill a 'D' column.
          EXPECT_EQ(f->type, 'C');
          EXPECT_LE(int(s->size()), f->length);
        } else if (auto n = std::get_if<double>(&value)) {
          ASSERT_TRUE(f->type == 'N' || f->type == 'F');
          char text[64];
          // snprintf returns the length of the whole text even when the buffer cuts it, so the
          // width check holds for large numbers too. Sign and point count: -0.08 with 4 decimals
          // is "-0.0800", 7 characters.
          int len = std::snprintf(text, sizeof text, "%.*f", f->decimals, *n);
          EXPECT_LE(len, f->length);
          // With 2 decimals, 0.125 gives 12.5 against the rounded 13 and fails, while 0.25 gives
          // 25 and passes. The comparison allows a few units in the last place, so binary noise in
          // the product does no harm.
          EXPECT_DOUBLE_EQ(std::round(*n * std::pow(10, f->decimals)),
                           *n * std::pow(10, f->decimals))
              << "needs more decimals";
        } else {
          EXPECT_EQ(f->type, 'L');
        }
      }
    }
  }
}

TEST(TableSchema, DefaultRowsHoldWhatStartUpAndHomingRead) {
  // Alias and file must be spelled as in defaultRows; a misspelling gives an empty set, not an
  // error. Repeated keys collapse in the set and go unnoticed.
  auto keys = [](const char* alias, const char* file, const char* keyField) {
    std::set<std::string> out;
    for (const auto& d : defaultRows()) {
      if (d.alias != alias || d.fileName != file) continue;
      for (const auto& row : d.rows) {
        for (const auto& [name, value] : row.values) {
          if (name == keyField) out.insert(std::get<std::string>(value));
        }
      }
    }
    return out;
  };
  auto settings = keys("system", "SYSSET.DBF", "ID");
  for (const char* k : {"CAMOFF", "SYSFIDUCIAL", "HEADHGT", "BRDBASE", "BRDTHICK", "TRASHCORD",
                        "PARKHEAD", "LASERSET", "CAM2COORDS", "LAZOFF", "LASERANGLE", "GLUEOFF"}) {
    // Further settings may exist, so only presence is checked here; the sets below must match
    // exactly.
    EXPECT_TRUE(settings.count(k)) << k;
  }
  EXPECT_EQ(keys("system", "MOTION.DBF", "AXIS"), (std::set<std::string>{"X", "Y", "Z", "T"}));
  EXPECT_EQ(keys("system", "retry.DBF", "TYPE"),
            (std::set<std::string>{"ELECTRIC", "STICK", "TRAY", "LASER", "VISION"}));
  EXPECT_EQ(keys("system", "FIDTYPES.DBF", "OBJ_REF"),
            (std::set<std::string>{"SF", "FP1", "CALA", "CALB", "CALDOT", "CALGRID", "CALCR"}));
  // R1 is absent on purpose: ensureRejectMarkRow adds that row at the first activation.
  EXPECT_EQ(keys("work", "FIDTYPES.DBF", "OBJ_REF"),
            (std::set<std::string>{"G1", "G2", "A1", "A2", "C"}));
}

TEST(TableSchema, WorkfileListFitsItsFormat) {
  auto names = defaultWorkfileNames();
  EXPECT_LE(names.size(), 40u);
  std::set<std::string> seen;
  for (const auto& n : names) {
    EXPECT_LE(n.size(), 20u) << n;
    EXPECT_TRUE(seen.insert(n).second) << n;
  }
  for (const char* n : {"PLACE.DBF", "PLACE.MDX", "job.dbf", "align.DBF", "G1", "Comp", "R1"}) {
    EXPECT_TRUE(seen.count(n)) << n;
  }
  EXPECT_FALSE(seen.count("job.MDX"));  // a table without tags has no index file
}

}  // namespace
}  // namespace machine
