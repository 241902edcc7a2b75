// Palimor: exports the frames of a Civilization II: Test of Time sprite file as bitmap
// pairs and imports edited pairs back, in one small window.
#include <QApplication>

#include "app/AppIdentity.h"
#include "app/Dialogs.h"
#include "app/QtSupport.h"
#include "app/frmMain.h"
#include "common/ConverterError.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(palimor::AppTitle));
  QApplication::setApplicationVersion(QString::fromUtf8(palimor::VersionText));
  QGuiApplication::setDesktopFileName(QStringLiteral("palimor"));
  QApplication::setWindowIcon(palimor::AppIcon());

  palimor::QtDialogs boxes;
  palimor::frmMain window(boxes);
  // The arguments without Qt's own options. On Windows they come from the wide command line,
  // so that every name arrives as given, whatever the 8-bit code page that argv is in.
  window.OpenStartPaths(QCoreApplication::arguments().mid(1));
  window.show();
  return QApplication::exec();
}
