/*
 * Stacks a button per job editor and ties each to a function, supplied by the caller, that shows
 * the editor; a click passes it to runJobHubEditor with the machine context. buttons_ and editors_
 * grow together, so the same index gives a button and its editor. A button without a function is
 * disabled until one is given.
 */
#include "machine/windows/job_hub_window.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "machine/data/program_profile.h"
#include "platform/widgets/error_report.h"

namespace machine {

TForm15::TForm15(MachineContext& context, std::function<void()> showJobInformation, QWidget* parent)
    : Form(parent), ctx_(context) {
  setObjectName("Form15");
  setWindowTitle("Program");
  // A window placed once is not centred on its owner when shown.
  if (!programProfile().centredDialogs) move(80, 60);
  // addEditor puts its buttons in layout(), so the layout has to exist first.
  new QVBoxLayout(this);
  // The place table and the alignment window are given by the program once they exist; the
  // feeder system map joins when it is built.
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
  editors_.push_back(editor);
  connectEditor(b, editor, std::move(show));
  return b;
}

void TForm15::connectEditor(QPushButton* b, JobHubEditor editor, std::function<void()> show) {
  // Drops the earlier click connection, so a second call replaces the function instead of running
  // both.
  b->disconnect(this);
  b->setEnabled(static_cast<bool>(show));
  if (!show) return;
  connect(b, &QPushButton::clicked, this, [this, editor, show] {
    platform::widgets::guarded([&] { runJobHubEditor(ctx_, editor, show); });
  });
}

void TForm15::setEditor(JobHubEditor editor, std::function<void()> show) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (editors_[i] == editor) connectEditor(buttons_[i], editor, show);
  }
}

void TForm15::setFeederEditor(std::function<void()> show) {
  QPushButton* b = button("Feeder Editor");
  if (!b || !show) return;
  b->setEnabled(true);
  connect(b, &QPushButton::clicked, this, [this, show] {
    platform::widgets::guarded([&] { runJobHubEditor(ctx_, JobHubEditor::FeederEditor, show); });
  });
}

// Compares the full caption, so rewording "Feeder Editor" in the constructor alone would make
// setFeederEditor return without doing anything.
QPushButton* TForm15::button(const QString& caption) const {
  for (QPushButton* b : buttons_) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

}  // namespace machine
