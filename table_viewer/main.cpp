// dbviewer: views, edits, re-indexes and packs the dBase tables of any folder.
//   dbviewer [folder]      the folder to start in (default: the current folder)

#include <QApplication>
#include <QCommandLineParser>

#include "platform/dbase/table.h"
#include "platform/widgets/application.h"
#include "platform/widgets/qt_ui_services.h"
#include "table_viewer/viewer_window.h"

int main(int argc, char** argv) {
  platform::widgets::Application app(argc, argv);
  QApplication::setApplicationName("dbviewer");

  QCommandLineParser parser;
  parser.setApplicationDescription("Views and maintains the dBase tables of a folder.");
  parser.addHelpOption();
  parser.addPositionalArgument("folder", "The folder to start in (default: the current folder).");
  parser.process(app);

  platform::widgets::QtUiServices ui;
  table_viewer::TForm1 form(ui);
  ui.setParentWindow(&form);
  // A table whose production index is damaged opens without it; the user is told.
  platform::dbase::setNoticeHandler([&ui](const std::string& message) { ui.showMessage(message); });
  const QStringList args = parser.positionalArguments();
  if (!args.isEmpty()) form.setFolder(args.first().toStdString());
  form.show();
  const int rc = QApplication::exec();
  platform::dbase::setNoticeHandler(nullptr);
  ui.shutdown();
  return rc;
}
