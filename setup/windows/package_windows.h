#pragma once
// The package library's windows: the package editor `TForm1` (with the glue-dot markers on its
// preview), the lead definition table `Tfrm_lead` and the inventory editor `Tfrm_inventory`.
// Each shows what its plain unit (setup/packages) holds and passes the operator's actions on.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "setup/packages/inventory_editor.h"
#include "setup/packages/lead_definition.h"
#include "setup/packages/package_editor.h"
#include "platform/widgets/form.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace platform::widgets {
class DbComboBox;
class DbEdit;
class DbGrid;
class DbNavigator;
}  // namespace platform::widgets

namespace setup {

class Tfrm_lead;

// A glue dot on the preview: a red circle named "Dot" + its number, dragged with the mouse.
class GlueDotShape : public QWidget {
  Q_OBJECT
 public:
  GlueDotShape(int number, QWidget* form);
  int number() const { return number_; }

 signals:
  void pressed(GlueDotShape* shape, Qt::MouseButton button, QPoint at);
  void moved(GlueDotShape* shape, QPoint at);
  void released(GlueDotShape* shape);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int number_;
  bool dragging_ = false;
};

// Image1 and Image2: a raster picture shown as it is.
class RasterView : public QWidget {
 public:
  RasterView(const RasterImage& image, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  const RasterImage& image_;
};

class TForm1 : public platform::widgets::Form {
  Q_OBJECT
 public:
  // The glue "Z Up Delay" box as the program's profile says.
  TForm1(machine::MainTables& tables, platform::hw::UiServices& ui, bool hasGlue,
         QWidget* parent = nullptr);
  ~TForm1() override;

  PackageEditor& logic() { return logic_; }
  void setLeadWindow(Tfrm_lead* lead) { lead_ = lead; }
  // The window's geometry changed: imageBounds follows Image1.
  ImageBounds image1Bounds() const;
  GlueDotShape* marker(int number) const;
  QAction* action(const QString& caption) const;
  QPushButton* button(const QString& caption) const;

  QTabWidget* PageControl1 = nullptr;
  RasterView* Image1 = nullptr;
  RasterView* Image2 = nullptr;
  QLineEdit* txt_package_type = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  platform::widgets::DbEdit* DBEdit5 = nullptr;  // PKG_TYPE
  platform::widgets::DbComboBox* DBComboBox_noz_number = nullptr;
  platform::widgets::DbComboBox* DBComboBox3 = nullptr;  // LEAD_TYPE
  platform::widgets::DbGrid* DBGrid1 = nullptr;          // glue dots
  platform::widgets::DbNavigator* DBNavigator2 = nullptr;
  platform::widgets::DbEdit* DBEdit4 = nullptr;  // "Z Up Delay"
  std::vector<QLabel*> unitLabels;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // Closing saves, whichever way the window closes.
  void formClose() override;
  void changeEvent(QEvent* e) override;

 private:
  void activated();
  void showState();  // caption, labels, preview, markers
  void syncMarkers();
  void pageChanged(int index);
  void lookUpPackage();
  void shapePressed(GlueDotShape* shape, Qt::MouseButton button, QPoint at);
  void shapeMoved(GlueDotShape* shape, QPoint at);
  void shapeReleased(GlueDotShape* shape);
  PackageEditor logic_;
  QPointer<Tfrm_lead> lead_;
  std::map<int, GlueDotShape*> shapes_;
  QPoint dragStart_;
  int shownPage_ = 0;
  std::vector<QAction*> actions_;
  std::vector<QPushButton*> buttons_;
};

class Tfrm_lead : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_lead(QWidget* parent = nullptr);
  // The package editor exists after this window; it hands over its logic when it is made.
  void attach(PackageEditor& editor);
  LeadDefinition* logic() { return logic_.get(); }

  platform::widgets::DbGrid* DBGrid1 = nullptr;
  platform::widgets::DbGrid* DBGrid2 = nullptr;
  platform::widgets::DbNavigator* DBNavigator1 = nullptr;
  // Adds and deletes the lead rows of DBGrid1 (bound with it while the window is active).
  platform::widgets::DbNavigator* leadNavigator = nullptr;
  QPushButton* Button1 = nullptr;  // "Duplicate First Row"
  QPushButton* BitBtn1 = nullptr;  // "Vision Processor "
  QRadioButton* selectedType = nullptr;
  QRadioButton* allTypes = nullptr;

 protected:
  void changeEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void activated();
  void deactivated();
  std::unique_ptr<LeadDefinition> logic_;
  PackageEditor* editor_ = nullptr;
  bool active_ = false;
};

class Tfrm_inventory : public platform::widgets::Form {
  Q_OBJECT
 public:
  // `exchangeFolder`: where the file dialogs start.
  Tfrm_inventory(machine::MainTables& tables, platform::hw::UiServices& ui,
                 std::filesystem::path exchangeFolder, QWidget* parent = nullptr);
  InventoryEditor& logic() { return logic_; }
  QAction* action(const QString& caption) const;
  const std::filesystem::path& exchangeFolder() const { return exchangeFolder_; }

  // The file dialogs; tests put their own choice here.
  std::function<std::optional<std::filesystem::path>()> chooseImport;
  std::function<std::optional<std::filesystem::path>()> chooseExport;

  platform::widgets::DbGrid* DBGrid1 = nullptr;
  platform::widgets::DbNavigator* DBNavigator1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  InventoryEditor logic_;
  machine::MainTables& tables_;
  std::filesystem::path exchangeFolder_;
  std::vector<QAction*> actions_;
};

}  // namespace setup
