#include "machine/windows/job_hub_window.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "platform/widgets/error_report.h"

namespace machine {

TForm15::TForm15(MachineContext& context, std::function<void()> showJobInformation, QWidget* parent)
    : QDialog(parent), ctx_(context) {
  setObjectName("Form15");
  setWindowTitle("Program");
  new QVBoxLayout(this);
  // The place table, the feeder system map and the alignment window join as they are built.
  addEditor("Component Placement Editor", JobHubEditor::PlacementEditor, {});
  addEditor("Feeder Editor", JobHubEditor::FeederEditor, {});
  addEditor("Board Alignment - Fiducial Setup", JobHubEditor::BoardAlignment, {});
  addEditor("Job Information", JobHubEditor::JobInformation, std::move(showJobInformation));
}

QPushButton* TForm15::addEditor(const QString& caption, JobHubEditor editor,
                                std::function<void()> show) {
  auto* b = new QPushButton(caption);
  layout()->addWidget(b);
  buttons_.push_back(b);
  if (!show) {
    b->setEnabled(false);
    return b;
  }
  connect(b, &QPushButton::clicked, this, [this, editor, show] {
    platform::widgets::guarded([&] { runJobHubEditor(ctx_, editor, show); });
  });
  return b;
}

void TForm15::setFeederEditor(std::function<void()> show) {
  QPushButton* b = button("Feeder Editor");
  if (!b || !show) return;
  b->setEnabled(true);
  connect(b, &QPushButton::clicked, this, [this, show] {
    platform::widgets::guarded([&] { runJobHubEditor(ctx_, JobHubEditor::FeederEditor, show); });
  });
}

QPushButton* TForm15::button(const QString& caption) const {
  for (QPushButton* b : buttons_) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

}  // namespace machine
