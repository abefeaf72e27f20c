// dbviewer: views, edits, re-indexes and packs the dBase tables of any folder.
//   dbviewer [folder]      the folder to start in (default: the current folder)

#include <QApplication>
#include <QCommandLineParser>

#include "platform/widgets/qt_ui_services.h"
#include "table_viewer/viewer_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("dbviewer");

  QCommandLineParser parser;
  parser.setApplicationDescription("Views and maintains the dBase tables of a folder.");
  parser.addHelpOption();
  parser.addPositionalArgument("folder", "The folder to start in (default: the current folder).");
  parser.process(app);

  platform::widgets::QtUiServices ui;
  table_viewer::TForm1 form(ui);
  ui.setParentWindow(&form);
  const QStringList args = parser.positionalArguments();
  if (!args.isEmpty()) form.setFolder(args.first().toStdString());
  form.show();
  const int rc = QApplication::exec();
  ui.shutdown();
  return rc;
}
