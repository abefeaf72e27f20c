/*
 * Builds a form that edits the motion configuration table one record at a time. The axis label,
 * the edits and the navigator all share the table's DataSource1, so a move with the navigator
 * changes the axis and its values together. The widgets get the address of the caller's data
 * source, so the table has to outlive the window.
 */
#include "machine/windows/motion_config_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "machine/program/motion_config_table.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_text.h"

namespace machine {

using platform::widgets::NavButton;

Tfrm_motion_config::Tfrm_motion_config(MotionConfigTable& table, QWidget* parent)
    : Form(parent) {
  setObjectName(kMotionConfigWindowName);
  setWindowTitle("Dialog");
  auto* page = new QVBoxLayout(this);
  page->addWidget(new QLabel("Motion System Configuration Table", this));
  auto* grid = new QGridLayout;
  page->addLayout(grid);
  grid->addWidget(new QLabel("Current Axis:", this), 0, 0);
  CurrentAxis = new platform::widgets::DbText(this);
  CurrentAxis->setDataSource(&table.DataSource1);
  CurrentAxis->setDataField("AXIS");
  grid->addWidget(CurrentAxis, 0, 1);
  // Each field name serves three times below: as the bound column, in the object name and as the
  // key for edit().
  const std::pair<const char*, const char*> fields[] = {
      {"Velocity:", "VEL"},     {"Accel:", "ACC"},         {"KP:", "KP"},
      {"KI:", "KI"},            {"KD:", "KD"},             {"IL:", "IL"},
      {"KVFF:", "KVFF"},        {"High Limit:", "HI_LIMIT"}, {"Low Limit:", "LO_LIMIT"},
      {"Scale:", "SCALE"},      {"Max Error:", "MAX_ERROR"}, {"Jerk:", "JERK"}};
  // Row 0 holds the axis, so VEL lands in row 1 and JERK in row 12.
  int row = 1;
  for (const auto& [caption, field] : fields) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    auto* e = new platform::widgets::DbEdit(this);
    e->setObjectName(QString("DBEdit_") + field);
    e->setDataSource(&table.DataSource1);
    e->setDataField(field);
    grid->addWidget(e, row, 1);
    // edit() looks up with at(), so a name not in the list above throws std::out_of_range.
    edits_[field] = e;
    ++row;
  }
  DBNavigator1 = new platform::widgets::DbNavigator(this);
  DBNavigator1->setDataSource(&table.DataSource1);
  DBNavigator1->setVisibleButtons({NavButton::First, NavButton::Prior, NavButton::Next,
                                   NavButton::Last, NavButton::Edit, NavButton::Post});
  page->addWidget(DBNavigator1);
  Done = new QPushButton("Done", this);
  // Push buttons in a dialog are auto-default, so Enter in an edit could otherwise press Done and
  // close the window.
  Done->setAutoDefault(false);
  page->addWidget(Done);
  connect(Done, &QPushButton::clicked, this, [this] { accept(); });
}

}  // namespace machine
