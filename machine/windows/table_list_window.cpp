/*
 * Shows a read-only style list dialog whose rows are fetched again at each showing, so nothing is
 * kept between two showings.
 */
#include "machine/windows/table_list_window.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "machine/program/service_texts.h"

namespace machine {

TForm19::TForm19(QWidget* parent) : Form(parent) {
  setObjectName("Form19");
  setWindowTitle("Data Base List");
  // CustomizeWindowHint drops the default title-bar buttons; only the hints named here come back.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* page = new QVBoxLayout(this);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  page->addWidget(ListBox1);
  resize(640, 420);
}

void TForm19::rebuild() {
  ListBox1->clear();
  for (const std::string& line : tableListLines()) ListBox1->addItem(QString::fromStdString(line));
}

void TForm19::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  rebuild();
}

}  // namespace machine
