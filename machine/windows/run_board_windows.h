#pragma once
// The small windows around a run: the not-placed list `TForm14`, the manual fiducial alignment
// `TForm310`, the timing window `Tfrm_timing`, and the run's operator on them.

#include <QDialog>
#include <functional>
#include <string>

#include "machine/run/not_placed_list.h"
#include "machine/run/run_operator.h"
#include "platform/widgets/form.h"

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace machine {

class TForm14 : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TForm14(QWidget* parent = nullptr);
  void fill(const NotPlacedList& list);
  QTableWidget* StringGrid1 = nullptr;
  // A double click on a row hands its part number here (the program opens that part's feeders).
  std::function<void(const std::string& partNumber)> openPartFeeders;

 protected:
  void changeEvent(QEvent* e) override;  // deactivation clears the list
};

class TForm310 : public platform::widgets::Form {
  Q_OBJECT
 public:
  // `showJog` shows the jog window without waiting; `closeJog` closes it when showing;
  // `liveVideo` puts the fiducial camera live.
  TForm310(std::function<void()> showJog, std::function<void()> closeJog,
           std::function<void()> liveVideo, QWidget* parent = nullptr);
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // the jog window
  QPushButton* BitBtn3 = nullptr;  // Cancel

 protected:
  void showEvent(QShowEvent* e) override;
  void formClose() override;

 private:
  std::function<void()> closeJog_;
  std::function<void()> liveVideo_;
};

class Tfrm_timing : public platform::widgets::Form {
  Q_OBJECT
 public:
  // timing.dat is written into `folder` at every activation.
  explicit Tfrm_timing(std::string folder, QWidget* parent = nullptr);
  QTableWidget* StringGrid1 = nullptr;
  QPushButton* Button1 = nullptr;  // "Done"
  void FormActivate();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::string folder_;
};

// The run's dialogs as the program's windows, which are created after the run itself and set
// here; the feeder error stays a box until its window joins. The windows the run waits for
// are shown through the UI services by their names (the not-placed list, the feeder system
// of "Fix Feeder and Continue"), which the program registers with the windows.
class QtRunOperator final : public RunOperator {
 public:
  explicit QtRunOperator(platform::hw::UiServices& ui) : ui_(ui), boxes_(ui) {}
  TForm310* manual = nullptr;
  TForm14* notPlaced = nullptr;
  std::function<void(LoadBoardWait&)> showLoadBoard;
  // The feeder system map showing the part's empty or disabled feeders, modally.
  std::function<void(const std::string&)> showFeeders;

  bool manualFiducial() override;
  void loadBoard(LoadBoardWait& wait) override;
  void showNotPlacedList(const NotPlacedList& list, bool modal) override;
  void notPlacedListChanged(const NotPlacedList& list) override;
  FeederErrorChoice feederError(const std::string& message) override {
    return boxes_.feederError(message);
  }
  void showFeederSystem(const std::string& partNumber) override {
    if (showFeeders) ui_.modalDialog(kFeederSystemDialog, partNumber);
  }

 private:
  platform::hw::UiServices& ui_;
  UiRunOperator boxes_;
};

}  // namespace machine
