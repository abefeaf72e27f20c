#pragma once
// "Motion System Configuration Table" `Tfrm_motion_config`: the per-axis parameters of
// MOTION.DBF in data-aware edits over the program's motion configuration table. Whoever opens
// it reloads the motion parameters when it closes.

#include <QDialog>
#include <map>
#include <string>
#include "platform/widgets/form.h"

class QPushButton;

namespace platform::widgets {
class DbEdit;
class DbNavigator;
class DbText;
}  // namespace platform::widgets

namespace machine {

class MotionConfigTable;

class Tfrm_motion_config : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_motion_config(MotionConfigTable& table, QWidget* parent = nullptr);

  // The edit of a field ("VEL", "JERK", ...).
  platform::widgets::DbEdit* edit(const std::string& field) const { return edits_.at(field); }

  platform::widgets::DbText* CurrentAxis = nullptr;
  platform::widgets::DbNavigator* DBNavigator1 = nullptr;
  QPushButton* Done = nullptr;

 private:
  std::map<std::string, platform::widgets::DbEdit*> edits_;
};

}  // namespace machine
