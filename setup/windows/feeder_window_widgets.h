/*
 * Gives widgets their object names as they are made, binds edit boxes to a table field, and
 * colours buttons that serve as panels.
 */
#pragma once
// The small builders the feeder windows share.

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

namespace platform::dataset {
class DataSource;
}
namespace platform::widgets {
class DbEdit;
}

namespace setup::feeder_widgets {

QPushButton* button(QWidget* parent, const char* name, const QString& caption);
platform::widgets::DbEdit* dbEdit(platform::dataset::DataSource& source, const char* name,
                                  const char* field);
void colourPanel(QPushButton* p, QColor c);

}  // namespace setup::feeder_widgets
