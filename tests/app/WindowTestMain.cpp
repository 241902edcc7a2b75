// The window tests run in one QApplication on Qt's offscreen platform unless another one
// is asked for, so that they need no display. The settings that the window keeps go to a
// temporary folder, never to the user's own.
//
// --scale=FACTOR runs them as on a screen scaled by FACTOR (QT_SCALE_FACTOR, which wine
// would not pass on from the environment).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstring>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scale=", 8) == 0) qputenv("QT_SCALE_FACTOR", argv[i] + 8);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Tests close the main window (Exit, Escape) and go on.
  QApplication::setQuitOnLastWindowClosed(false);
  const QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  return RUN_ALL_TESTS();
}
