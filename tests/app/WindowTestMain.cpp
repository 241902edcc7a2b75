// The window tests run in one QApplication on Qt's offscreen platform unless another one
// is asked for, so that they need no display. "--scale-factor=2" runs them with the screen's
// pixels twice as large, as QT_SCALE_FACTOR does (which wine does not pass on).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstring>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  constexpr const char* ScaleOption = "--scale-factor=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], ScaleOption, std::strlen(ScaleOption)) == 0) {
      qputenv("QT_SCALE_FACTOR", argv[i] + std::strlen(ScaleOption));
    }
  }
  QApplication app(argc, argv);
  // The settings that the windows keep go into INI files in a folder of this run's own, on
  // every system, never into the user's.
  QApplication::setOrganizationName(QStringLiteral("Palimor"));
  QApplication::setApplicationName(QStringLiteral("palimor_window_tests"));
  const QTemporaryDir settings;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // Tests close the main window (Exit, Escape) and go on.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
