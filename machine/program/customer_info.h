#pragma once
// The data of the "Customer Information" window `TForm7`: job.dbf of the work alias, whose row 1
// holds the customer information and row 2 the job's archive.

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace machine {

inline constexpr const char* kCustomerInfoWindowName = "Form7";
inline constexpr const char* kZipCodeMask = "00000\\-9999;1;_";
inline constexpr const char* kTelephoneMask = "!\\(999\\)000-0000;1;_";

class CustomerInfoTables {
 public:
  CustomerInfoTables();

  platform::dataset::Table Table1{kCustomerInfoWindowName, "Table1"};  // job.dbf, Tag 0
  platform::dataset::DataSource DataSource1{"DataSource1"};

  // The window's creation: an empty job.dbf gets one row so the edits have a row to show.
  void onCreate();
  // Each activation shows row 1.
  void onActivate();
};

}  // namespace machine
