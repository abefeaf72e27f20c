/*
 * Runs Table against table files in a temporary folder and checks what reaches the file, the event
 * handlers and the attached views. The tests share a fixture whose table is already open on three
 * packages in type order, standing on QFP44. Whether an edit was really stored is judged through a
 * second Table on the same file, because the first one would also show its own pending values.
 * From single moves and posts the tests go on to two tables on one file, text handlers, calculated
 * and lookup fields, data sources, the registry and maintenance.
 */
#include "platform/dataset/table.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/dataset/data_source.h"
#include "platform/dataset/float_format.h"
#include "platform/dataset/table_registry.h"
#include "platform/dataset/test_tables.h"
#include "platform/dbase/field.h"

namespace platform::dataset {
namespace {

using testing::TempAlias;

// The expected rows throughout rest on two orders. By record number they are SOIC8 (1), QFP44 (2)
// and R0603 (3); by the CMPTYPE index they are QFP44, R0603, SOIC8.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.makePackages("CMPLIB.DBF", {{"SOIC8", 0.2}, {"QFP44", 0.5}, {"R0603", 0.06}});
    table.setDatabaseName(folder.alias());
    table.setTableName("CMPLIB.DBF");
    table.setIndexName("CMPTYPE");
    table.open();
  }
  // What another window (another cursor on the same file) reads for a package.
  std::optional<double> storedLength(const std::string& type) {
    // A fresh table is opened for each call, so it sees posted values only. An empty result means
    // that no row has this type, which the tests use to tell a dropped row from a stored one.
    Table other("Other", "Table1");
    other.setDatabaseName(folder.alias());
    other.setTableName("CMPLIB.DBF");
    other.setIndexName("CMPTYPE");
    other.open();
    if (!other.findKey(type)) return std::nullopt;
    return other.fieldByName("PKG_LENGTH").asFloat();
  }

  // Declared before the table so that it is destroyed after it: the table lets go of its file
  // before the folder goes away.
  TempAlias folder;
  Table table{"Tform6", "Table1"};
};

TEST_F(TableTest, MovingPostsAModifiedRowAndCancelsAnUnmodifiedOne) {
  ASSERT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  // QFP44 gets a new length, so next() posts it and goes on to R0603. The edit begun there changes
  // nothing, so prior() cancels it and returns to QFP44.
  table.edit();
  table.fieldByName("PKG_LENGTH").setAsFloat(0.75);
  table.next();
  EXPECT_EQ(table.state(), TableState::Browse);
  EXPECT_EQ(storedLength("QFP44"), 0.75);

  table.edit();  // on R0603, nothing typed
  table.prior();
  EXPECT_EQ(table.state(), TableState::Browse);
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");

  table.insert();
  table.first();  // an untouched new row is dropped
  EXPECT_EQ(table.recordCount(), 3u);
  // The same insert with a type filled in counts as modified, so the look-up posts it first and
  // the count goes from 3 to 4.
  table.insert();
  table.fieldByName("PKG_TYPE").setAsString("BGA100");
  table.findKey(std::string("SOIC8"));  // a key look-up is a move too
  EXPECT_EQ(table.recordCount(), 4u);
  EXPECT_TRUE(storedLength("BGA100").has_value());
}

TEST_F(TableTest, EditOnAnEmptyTableInsertsAndCloseDiscards) {
  folder.makePackages("EMPTY.DBF", {});
  Table empty("Tform6", "Table9");
  empty.setDatabaseName(folder.alias());
  empty.setTableName("EMPTY.DBF");
  empty.open();
  EXPECT_TRUE(empty.isEmpty());
  empty.edit();
  EXPECT_EQ(empty.state(), TableState::Insert);
  empty.fieldByName("PKG_TYPE").setAsString("X");
  empty.close();
  empty.open();
  EXPECT_TRUE(empty.isEmpty());

  // Closing differs from moving: a modified row is thrown away, so the file still holds the 0.5 it
  // was made with.
  table.edit();
  table.fieldByName("PKG_LENGTH").setAsFloat(9);
  table.close();
  EXPECT_EQ(storedLength("QFP44"), 0.5);
}

TEST_F(TableTest, EventsRunInOrderAndARaisingEventLeavesTheTableAsItWas) {
  std::vector<std::string> log;
  auto logger = [&](const char* name) { return [&log, name](Table&) { log.push_back(name); }; };
  table.setBeforeInsert(logger("beforeInsert"));
  table.setOnNewRecord([&](Table& t) {
    log.push_back("newRecord");
    // A value set inside this handler is a default and does not mark the row as modified;
    // otherwise merely moving off a new row would store it.
    t.fieldByName("SPEED").setAsFloat(1);
  });
  table.setBeforePost(logger("beforePost"));
  table.setAfterPost(logger("afterPost"));
  table.setAfterScroll(logger("afterScroll"));
  table.setBeforeDelete(logger("beforeDelete"));
  table.setAfterDelete(logger("afterDelete"));

  table.insert();
  EXPECT_FALSE(table.modified()) << "defaults alone do not make a row worth keeping";
  EXPECT_EQ(table.fieldByName("SPEED").asFloat(), 1);
  table.fieldByName("PKG_TYPE").setAsString("A1");
  table.post();
  table.deleteRecord();
  // Neither the insert nor the post fires afterScroll here; the one entry comes from the delete,
  // after afterDelete.
  EXPECT_EQ(log, (std::vector<std::string>{"beforeInsert", "newRecord", "beforePost", "afterPost",
                                           "beforeDelete", "afterDelete", "afterScroll"}));

  // A refusing before-post keeps the pending row, also when a move asked for the post.
  table.first();
  const uint32_t row = table.recordNumber();
  table.setBeforePost([](Table&) { throw std::runtime_error("refused"); });
  table.edit();
  table.fieldByName("PKG_LENGTH").setAsFloat(7);
  // The post runs before the cursor moves, so the refusal leaves state, row and typed value as
  // they were. Once the handler is removed, the same pending 7 can still be posted.
  EXPECT_THROW(table.next(), std::runtime_error);
  EXPECT_EQ(table.state(), TableState::Edit);
  EXPECT_EQ(table.recordNumber(), row);
  EXPECT_EQ(table.fieldByName("PKG_LENGTH").asFloat(), 7);
  table.setBeforePost(nullptr);  // removed at run time
  table.post();
  EXPECT_EQ(storedLength(table.fieldByName("PKG_TYPE").asString()), 7);

  table.setBeforeInsert([](Table&) { throw std::runtime_error("no inserts"); });
  EXPECT_THROW(table.insert(), std::runtime_error);
  EXPECT_EQ(table.state(), TableState::Browse);
  EXPECT_EQ(table.recordNumber(), row);
  table.setBeforeInsert(nullptr);
  // This handler raises later than the before-insert one, with the insert already under way, and
  // the table must still come back to Browse.
  table.setOnNewRecord([](Table&) { throw std::runtime_error("bad defaults"); });
  EXPECT_THROW(table.insert(), std::runtime_error);
  EXPECT_EQ(table.state(), TableState::Browse);

  table.setBeforeDelete([](Table&) { throw std::runtime_error("keep it"); });
  EXPECT_THROW(table.deleteRecord(), std::runtime_error);
  EXPECT_EQ(table.recordCount(), 3u);
}

TEST_F(TableTest, ABeforePostHandlerMayCancelAndRaise) {
  // The duplicate check of the part library: cancel the edit, then raise.
  table.setBeforePost([](Table& t) {
    // Because the handler cancels before raising, the table ends in Browse with the old 0.5. A
    // handler that only raises leaves the row pending in Edit.
    t.cancel();
    throw std::runtime_error("Duplicate");
  });
  table.edit();
  table.fieldByName("PKG_LENGTH").setAsFloat(3);
  EXPECT_THROW(table.post(), std::runtime_error);
  EXPECT_EQ(table.state(), TableState::Browse);
  EXPECT_EQ(storedLength("QFP44"), 0.5);
}

TEST_F(TableTest, TwoTablesOnOneFileSeeEachOthersPosts) {
  Table second("TForm1", "Table1");
  second.setDatabaseName(folder.alias());
  // The name in lower case must lead to the same file, or neither table would see the other's
  // posts.
  second.setTableName("cmplib.dbf");
  second.setIndexName("CMPTYPE");
  second.open();

  table.edit();
  table.fieldByName("PKG_LENGTH").setAsFloat(1.25);
  table.post();
  // The second table stands on QFP44 too and shows the new length without being moved or reopened.
  EXPECT_EQ(second.fieldByName("PKG_LENGTH").asFloat(), 1.25);

  second.insert();
  second.fieldByName("PKG_TYPE").setAsString("AAA");
  second.post();
  // AAA sorts before QFP44, so first() finds the other table's new row. Both tables then stand on
  // it, which sets up the clash below.
  table.first();
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "AAA");

  // A row held by one window's edit cannot be edited by the other: the engine's error reaches
  // the caller and the table stays browsing.
  table.edit();
  EXPECT_THROW(second.edit(), platform::dbase::DbError);
  EXPECT_EQ(second.state(), TableState::Browse);
}

// A view reads one row other than the current one: the table stands on it for the read and then
// is where it was, at either end too, with no scroll event; a pending row or a row that went
// away refuses the read and leaves the table as it was.
TEST_F(TableTest, VisitingOneRowLeavesTheTableWhereItWas) {
  int scrolls = 0;
  table.setAfterScroll([&](Table&) { ++scrolls; });
  const uint32_t soic8 = 1;  // the first record written
  struct Where {
    const char* name;
    std::function<void(Table&)> go;
  };
  // Past the end is the hard case: the table already stands on SOIC8, so only the eof flag
  // distinguishes its position from the visited row. Before the start checks the bof flag in the
  // same way.
  const std::vector<Where> places{{"first", [](Table& t) { t.first(); }},
                                  {"past the end",
                                   [](Table& t) {
                                     t.last();
                                     t.next();
                                   }},
                                  {"before the start", [](Table& t) {
                                     t.first();
                                     t.prior();
                                   }}};
  for (const Where& w : places) {
    SCOPED_TRACE(w.name);
    w.go(table);
    const uint32_t recno = table.recordNumber();
    const bool bof = table.bof(), eof = table.eof();
    // Going to the place fires scroll events of its own, so the count starts again just before the
    // visit.
    scrolls = 0;
    std::string seen;
    table.visitRow(soic8, [&] { seen = table.fieldByName("PKG_TYPE").asString(); });
    EXPECT_EQ(seen, "SOIC8");
    EXPECT_EQ(table.recordNumber(), recno);
    EXPECT_EQ(table.bof(), bof);
    EXPECT_EQ(table.eof(), eof);
    EXPECT_EQ(scrolls, 0);
  }

  table.first();
  table.edit();
  EXPECT_THROW(table.visitRow(soic8, [] {}), DatasetError);
  EXPECT_EQ(table.state(), TableState::Edit);
  table.cancel();

  // The last row by type is SOIC8, record 1. Once it is deleted its number leads nowhere, and the
  // failed visit must not disturb the row the table moved to.
  table.last();
  const uint32_t gone = table.recordNumber();
  table.deleteRecord();
  const uint32_t after = table.recordNumber();
  EXPECT_ANY_THROW(table.visitRow(gone, [] {}));
  EXPECT_EQ(table.recordNumber(), after);
}

TEST_F(TableTest, SwitchingTheIndexKeepsTheRow) {
  table.last();  // SOIC8 by type; NOZ numbers 3, 2, 1 in physical order
  ASSERT_EQ(table.fieldByName("PKG_TYPE").asString(), "SOIC8");
  // By NOZ the order is R0603 (1), QFP44 (2), SOIC8 (3). The row stays SOIC8, but prior() now
  // gives QFP44, where the type order would give R0603.
  table.setIndexName("NOZ");
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "SOIC8");
  table.prior();
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  table.setIndexName("");
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  table.first();
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "SOIC8");
  // A failed switch must leave the current row alone as well.
  EXPECT_THROW(table.setIndexName("NOSUCH"), platform::dbase::DbError);
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "SOIC8");
}

TEST_F(TableTest, KeysRangesLocateAndBookmarks) {
  EXPECT_TRUE(table.findKey(std::string("R0603")));
  const Bookmark mark = table.bookmark();
  // A miss keeps the table on R0603.
  EXPECT_FALSE(table.findKey(std::string("NONE")));
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "R0603");
  table.findNearest(std::string("R"));
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "R0603");

  // The end bound takes in keys that begin with it: R0603 sorts after the bare R and still belongs
  // to the range, so two rows remain and SOIC8 is left out.
  table.setRange(std::string("Q"), std::string("R"));
  EXPECT_EQ(table.recordCount(), 2u);
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  table.cancelRange();
  EXPECT_EQ(table.recordCount(), 3u);

  EXPECT_TRUE(table.locate("PKG_LENGTH", 0.2));
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "SOIC8");
  EXPECT_TRUE(
      table.locate("PKG_TYPE", std::string("qfp"), {.caseInsensitive = true, .partialKey = true}));
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  // Without the options the comparison is exact in case and length, so qfp misses and the scan
  // puts the table back on QFP44.
  EXPECT_FALSE(table.locate("PKG_TYPE", std::string("qfp")));
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  EXPECT_THROW(table.locate("NOFIELD", 1.0), DatasetError);

  table.gotoBookmark(mark);
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "R0603");
  table.last();
  table.next();
  EXPECT_TRUE(table.eof());
  // Past the end the table still stands on SOIC8, so the first step back reaches R0603 and the
  // second QFP44. Leaving the end is not counted as a step.
  EXPECT_EQ(table.moveBy(-2), -2);
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
}

TEST_F(TableTest, FilterTextAppliesWhileFiltered) {
  // Setting the text alone hides nothing; the count stays 3 until filtering is switched on.
  table.setFilter("PKG_TYPE = 'QFP44'");
  EXPECT_EQ(table.recordCount(), 3u);
  table.setFiltered(true);
  EXPECT_EQ(table.recordCount(), 1u);
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "QFP44");
  table.setFiltered(false);
  EXPECT_EQ(table.recordCount(), 3u);
}

TEST_F(TableTest, TextHandlersRoundTrip) {
  bool inchUnits = false;
  Field& length = table.fieldByName("PKG_LENGTH");
  // The stored number is in inches and the handlers convert it unless inchUnits is set. They hold
  // the flag by reference, so flipping it changes the display at once and leaves the field
  // untouched.
  length.setOnGetText([&](const Field& f, bool) {
    return shortestFloat(inchUnits ? f.asFloat() : f.asFloat() * 25.4);
  });
  length.setOnSetText([&](Field& f, const std::string& text) {
    const double v = std::stod(text);
    f.setAsFloat(inchUnits ? v : v / 25.4);
  });
  Field& speed = table.fieldByName("SPEED");
  speed.setOnGetText([](const Field& f, bool) { return formatFloat("0.00", f.asFloat() * 100); });
  speed.setOnSetText([](Field& f, const std::string& text) {
    // std::stod throws on an empty text, so an emptied box is read as 0.00.
    f.setAsFloat(std::stod(text.empty() ? "0.00" : text) / 100);
  });
  Field& place = table.fieldByName("PLACE");  // stored true means "do not place"
  place.setOnGetText([](const Field& f, bool) { return f.asBoolean() ? "No" : "Yes"; });
  place.setOnSetText([](Field& f, const std::string& t) {
    f.setAsBoolean(!(t == "Yes" || t == "y" || t == "Y"));
  });

  table.edit();
  // 25.4 divided by 25.4 stores 1.0, which the get handler multiplies back to 25.4.
  length.setText("25.4");
  EXPECT_DOUBLE_EQ(length.asFloat(), 1.0);
  EXPECT_EQ(length.displayText(), "25.4");
  speed.setText("");
  EXPECT_EQ(speed.displayText(), "0.00");
  speed.setText("50");
  EXPECT_DOUBLE_EQ(speed.asFloat(), 0.5);
  // The handler accepts Yes, y and Y exactly. The lower-case yes is none of them, so true is
  // stored and No is shown.
  place.setText("yes");
  EXPECT_TRUE(place.asBoolean());
  EXPECT_EQ(place.displayText(), "No");
  place.setText("Y");
  EXPECT_EQ(place.displayText(), "Yes");
  table.post();
  inchUnits = true;
  EXPECT_EQ(length.displayText(), "1");
  table.close();  // fields and their handlers outlive a close
  table.open();
  // The field keeps its address over a close and reopen, so references such as length remain
  // usable.
  EXPECT_EQ(&table.fieldByName("PKG_LENGTH"), &length);
  inchUnits = false;
  EXPECT_EQ(length.displayText(), "25.4");
  inchUnits = true;

  length.setOnGetText(nullptr);  // back to the display format
  // The format shapes displayText only; text() gives the plain number for editing.
  length.setDisplayFormat("#.0000");
  EXPECT_EQ(length.displayText(), "1.0000");
  EXPECT_EQ(length.text(), "1");
  length.setOnSetText(nullptr);
  table.edit();
  // With no set handler the field parses the text itself: abc is refused, while an empty text
  // makes it null.
  EXPECT_THROW(length.setText("abc"), DatasetError);
  length.setText("");
  EXPECT_TRUE(length.isNull());
}

TEST_F(TableTest, FieldsNeedAnEditStateAndNameMissingFields) {
  EXPECT_THROW(table.fieldByName("PKG_TYPE").setAsString("X"), DatasetError);
  EXPECT_THROW(table.fieldByName("NOPE"), DatasetError);
  // Field names are found whatever their case, and both look-ups give the same object.
  EXPECT_EQ(table.findField("pkg_type"), &table.fieldByName("PKG_TYPE"));
}

TEST_F(TableTest, CalculatedAndLookupFields) {
  table.close();
  table.setIndexName("");
  Field& rNbr = table.addCalculatedField("rNbr", FieldType::Integer);
  // The calculated field may be written inside this handler; the same call from outside it throws,
  // as checked below.
  table.setOnCalcFields([](Table& t) { t.fieldByName("rNbr").setAsInteger(t.recordNumber()); });
  table.open();
  table.last();
  EXPECT_EQ(rNbr.asInteger(), 3);
  EXPECT_THROW(rNbr.setAsInteger(1), DatasetError);
  table.setOnCalcFields(nullptr);
  EXPECT_TRUE(rNbr.isNull());

  folder.makeLeads("RLEADS.DBF", {{"QFP44", 1}, {"GONE", 2}});
  Table leads("Tform6", "Table2");
  leads.setDatabaseName(folder.alias());
  leads.setTableName("RLEADS.DBF");
  Field& name = leads.addLookupField("PartType", FieldType::String, 20,
                                     {&table, "PKG_TYPE", "PKG_TYPE", "PKG_LENGTH"});
  leads.open();
  // The table is put on record 1 while the lead's match is record 2, so a lookup that forgot to
  // restore the position would show.
  table.first();
  EXPECT_EQ(name.asFloat(), 0.5);
  EXPECT_EQ(table.recordNumber(), 1u) << "a lookup does not move the looked-up table";
  leads.next();
  // GONE matches no package, and the lookup field then reads as null instead of raising.
  EXPECT_TRUE(name.isNull());
}

TEST_F(TableTest, DisabledControlsHoldNotificationsUntilTheLastEnable) {
  DataSource source;
  source.setTable(&table);
  int changes = 0;
  FunctionLink link;
  link.onDataChanged = [&](const Field*) { ++changes; };
  link.setDataSource(&source);

  // Disabling is counted: two calls need two enables, so the move made in between is not told
  // after the first.
  table.disableControls();
  table.disableControls();
  table.next();
  table.enableControls();
  EXPECT_EQ(changes, 0);
  table.enableControls();
  EXPECT_GT(changes, 0);

  source.setEnabled(false);  // the views hear once that they now show nothing
  // Reset after the disable, because that step notifies by itself.
  changes = 0;
  table.next();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(source.state(), TableState::Inactive);
}

TEST_F(TableTest, DataSourceTellsStateChangesAndPendingInputIsStoredBeforeAPost) {
  DataSource source;
  source.setTable(&table);
  std::vector<TableState> states;
  source.setOnStateChange([&] { states.push_back(source.state()); });
  FunctionLink typing;  // an edit box whose text is stored only when asked
  typing.onUpdateData = [&] {
    // The check is needed because setting a field in Browse throws, and a view may be asked for
    // its input then.
    if (table.state() != TableState::Browse) table.fieldByName("SPEED").setAsFloat(0.25);
  };
  typing.setDataSource(&source);

  table.edit();
  // The typed 0.25 has to reach the field before the table decides between posting and cancelling;
  // asked later, the row would look untouched and be dropped.
  table.next();  // the typed text makes the row modified, so the move posts it
  table.close();
  EXPECT_EQ(states,
            (std::vector<TableState>{TableState::Edit, TableState::Browse, TableState::Inactive}));
  table.open();
  table.findKey(std::string("QFP44"));
  EXPECT_EQ(table.fieldByName("SPEED").asFloat(), 0.25);
}

TEST_F(TableTest, EngineErrorsReachTheCaller) {
  Table missing("Tform6", "Table3");
  missing.setDatabaseName(folder.alias());
  missing.setTableName("NOSUCH.DBF");
  EXPECT_THROW(missing.open(), platform::dbase::DbError);
  EXPECT_FALSE(missing.active());
  EXPECT_THROW(table.setTableName("OTHER.DBF"), DatasetError);

  table.edit();
  // The engine refuses this number for NOZ, and the edit stays open so that another value can be
  // given.
  EXPECT_THROW(table.fieldByName("NOZ").setAsFloat(123456), platform::dbase::DbError);
  EXPECT_EQ(table.state(), TableState::Edit);
}

TEST_F(TableTest, RegistryListsEveryTableInCreationOrder) {
  auto later = std::make_unique<Table>("TForm5", "Table1");
  std::vector<std::string> names;
  for (Table* t : registeredTables())
    if (t == &table || t == later.get()) names.push_back(t->ownerName() + "." + t->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Tform6.Table1", "TForm5.Table1"}));
  Table* gone = later.get();
  later.reset();
  // The pointer is compared as an address only; its table no longer exists.
  for (Table* t : registeredTables()) EXPECT_NE(t, gone);
}

TEST_F(TableTest, MaintenanceKeepsTheOpenState) {
  table.deleteRecord();
  // pack() is called on a closed table and must leave it closed, while the two later operations
  // start from an open table and must leave it open.
  table.close();
  EXPECT_EQ(table.pack(), 0);
  EXPECT_FALSE(table.active());
  table.open();
  EXPECT_EQ(table.recordCount(), 2u);
  table.regenIndexes();
  EXPECT_TRUE(table.active());
  table.emptyTable();
  EXPECT_TRUE(table.active());
  EXPECT_TRUE(table.isEmpty());
}

}  // namespace
}  // namespace platform::dataset
