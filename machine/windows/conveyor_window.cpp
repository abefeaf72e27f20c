/*
 * Builds a small form whose buttons each run one call on the panel, which holds the thickness text
 * and does the work. Typing keeps the panel's text in step with the field, so a command needs no
 * reading of widgets. The status button calls back to the window's creator, and "DONE" closes the
 * dialog.
 */
#include "machine/windows/conveyor_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/widgets/error_report.h"

namespace machine {

using platform::widgets::guarded;

Tfrm_conveyer::Tfrm_conveyer(FeederNetwork& network, platform::hw::Clock& clock,
                             std::function<void()> showStatus, QWidget* parent)
    : Form(parent), panel_(network, clock), showStatus_(std::move(showStatus)) {
  setObjectName("frm_conveyer");
  setWindowTitle("Conveyer Test");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Boar Thickness:", this), 0, 0);
  txt_thickness = new QLineEdit(QString::fromStdString(panel_.thicknessText), this);
  txt_thickness->setObjectName("txt_thickness");
  grid->addWidget(txt_thickness, 0, 1);
  // Runs at each keystroke, so the panel may hold half-typed or empty text; nothing is checked
  // here.
  connect(txt_thickness, &QLineEdit::textChanged, this,
          [this](const QString& t) { panel_.thicknessText = t.toStdString(); });

  auto button = [this, grid](const char* name, const char* caption, int row, int column,
                             std::function<void()> run) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // In a dialog, Enter would otherwise press an auto-default button, and typing a thickness
    // could start a conveyor command.
    b->setAutoDefault(false);
    grid->addWidget(b, row, column);
    // `run` is captured by copy because the parameter is gone by the time of a click.
    connect(b, &QPushButton::clicked, this, [run] { guarded(run); });
    return b;
  };
  Button1 = button("Button1", "Home Conveyer", 1, 0, [this] { panel_.homeConveyer(); });
  Button2 = button("Button2", "Set Board Thickness", 1, 1, [this] { panel_.setBoardThickness(); });
  btn_load = button("btn_load", "Load A Board", 2, 0, [this] { panel_.loadBoard(); });
  btn_abort = button("btn_abort", "Abort", 2, 1, [this] { panel_.abort(); });
  btn_status = button("btn_status", "Status", 3, 0, [this] {
    // Calling an empty std::function throws, so without a callback the click does nothing.
    if (showStatus_) showStatus_();
  });
  btn_close = button("btn_close", "DONE", 3, 1, [this] { accept(); });
}

}  // namespace machine
