#pragma once
// The job hub "Program" (`TForm15`): one button per editor of the job.

#include <QDialog>
#include <functional>

#include "machine/program/job_hub.h"
#include "platform/widgets/form.h"

class QPushButton;

namespace machine {

class MachineContext;

class TForm15 : public platform::widgets::Form {
  Q_OBJECT
 public:
  // `showJobInformation` shows the customer information window modal.
  TForm15(MachineContext& context, std::function<void()> showJobInformation,
          QWidget* parent = nullptr);
  QPushButton* button(const QString& caption) const;
  // Gives an editor's button its window once that window exists.
  void setEditor(JobHubEditor editor, std::function<void()> show);
  // "Feeder Editor" shows the feeder system map through `show`.
  void setFeederEditor(std::function<void()> show);

 private:
  QPushButton* addEditor(const QString& caption, JobHubEditor editor, std::function<void()> show);
  MachineContext& ctx_;
  void connectEditor(QPushButton* b, JobHubEditor editor, std::function<void()> show);
  std::vector<QPushButton*> buttons_;
  std::vector<JobHubEditor> editors_;
};

}  // namespace machine
