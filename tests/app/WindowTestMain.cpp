// The window tests run in one QApplication on Qt's offscreen platform unless another one
// is asked for, so that they need no display. --scale-factor=N shows every window at N
// pixels to the pixel of its layout (QT_SCALE_FACTOR, which wine would not pass on).
#include <gtest/gtest.h>

#include <QApplication>
#include <string_view>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string_view scaleOption = "--scale-factor=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(scaleOption)) {
      qputenv("QT_SCALE_FACTOR", QByteArray(argument.substr(scaleOption.size()).data()));
    }
  }
  QApplication app(argc, argv);
  // Tests close the main window (Exit, Escape) and go on.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
