/*
 * Connects the table to its data source in the constructor, so that onCreate can open it and
 * onActivate can return to its first row.
 */
#include "machine/program/customer_info.h"

namespace machine {

CustomerInfoTables::CustomerInfoTables() {
  Table1.setDatabaseName("work");
  Table1.setTableName("job.dbf");
  Table1.setTag(0);
  DataSource1.setTable(&Table1);
}

void CustomerInfoTables::onCreate() {
  if (!Table1.active()) Table1.open();
  if (Table1.isEmpty()) {
    Table1.append();
    Table1.post();
  }
}

void CustomerInfoTables::onActivate() {
  if (Table1.active()) Table1.first();
}

}  // namespace machine
