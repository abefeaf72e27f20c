#pragma once
// The fiducial alignment windows over their module (setup/alignment): TForm8 "Fiducial
// Alignment Setup" with its three pages, TForm10 "Assembly Global Fiducial Locations.", the
// panel array dialog TForm140 and the offsets dialog Tfrm_offsets.

#include <QDialog>
#include <functional>

#include "setup/alignment/alignment_setup.h"
#include "platform/widgets/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace platform::widgets {
class DbGrid;
}

namespace setup {

// What the windows ask of the rest of the program: the jog panel shown or closed, whether it
// shows, the main window's own panel table closed, the place table to translate.
struct AlignmentHooks {
  std::function<void()> showJogPanel;
  std::function<void()> closeJogPanel;
  std::function<bool()> jogPanelShowing;
  std::function<void()> closeMainPanelTable;
  std::function<platform::dataset::Table&()> placeTable;
};

class TForm140 : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TForm140(AlignmentSetup& form8, QWidget* parent = nullptr);
};

class Tfrm_offsets : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_offsets(AlignmentSetup& form8, QWidget* parent = nullptr);
  // Shown modally with the boxes reset; OK copies them into the window's state.
  bool run();
  QLineEdit* txt_row = nullptr;
  QLineEdit* txt_offsetY = nullptr;
  QLineEdit* txt_col = nullptr;
  QLineEdit* txt_offsetX = nullptr;

 private:
  AlignmentSetup& form8_;
};

class TForm8 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TForm8(AlignmentSetup& form, machine::MachineContext& context, AlignmentHooks hooks,
         QWidget* parent = nullptr);
  AlignmentSetup& data() { return form_; }
  QPushButton* button(const QString& caption) const;
  QTabWidget* pages() const { return pages_; }
  // Opens on the alignment page while untranslated, on the panels once translated.
  int showModalOnJobPage();
  void setUnits(bool inches);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void formClose() override;

 private:
  QPushButton* addButton(QWidget* page, const QString& caption, std::function<void()> action);
  void activate();
  void refreshAlignmentButtons(bool untranslated);
  void showRelocation();

  AlignmentSetup& form_;
  machine::MachineContext& ctx_;
  AlignmentHooks hooks_;
  QTabWidget* pages_ = nullptr;
  std::vector<QPushButton*> buttons_;
  std::vector<QPushButton*> alignGets_;
  QPushButton* translate_ = nullptr;
  QPushButton* relocate_ = nullptr;
  QRadioButton* visionOn_ = nullptr;
  std::array<QLabel*, 4> relocateLabels_{};
  QLabel* angleLabel_ = nullptr;
  TForm140* form140_ = nullptr;
  Tfrm_offsets* offsets_ = nullptr;
  int lastPage_ = 0;
};

class TForm10 : public platform::widgets::Form {
  Q_OBJECT
 public:
  TForm10(AlignmentSetup& form, AlignmentHooks hooks, QWidget* parent = nullptr);
  // Shown modally, or without modality (the caller goes on) where the program does so.
  void showGlobalList();
  QPushButton* button(const QString& caption) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void formClose() override;

 private:
  AlignmentSetup& form_;
  AlignmentHooks hooks_;
  std::vector<QPushButton*> buttons_;
  QPushButton* untranslate_ = nullptr;
  QRadioButton* visionOn_ = nullptr;
};

}  // namespace setup
