// The About box: the program's identity, and Readme.txt from the program's folder or from
// the installed data folder beside it, or a shorter box without it.
#include "app/frmAbout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <filesystem>
#include <string>

#include "WindowTestSupport.h"
#include "app/AppIdentity.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WriteBytes;

TEST(frmAboutTest, ShowsTheReadmeWhenThereIsOne) {
  const std::string text = "Palimor read-me\nSecond line\n";
#ifdef _WIN32
  constexpr bool CaseBlindNames = true;
#else
  constexpr bool CaseBlindNames = false;
#endif
  const struct {
    const char* Name;
    const char* Readme;  // inside the temporary folder, the program being in bin; empty: none
    bool BuiltProgram;   // the folder of the built programs, where the build copies Readme.txt
    bool Shown;
  } rows[] = {
      {"none", "", false, false},
      {"beside the program", "bin/Readme.txt", false, true},
      {"installed", "share/palimor/Readme.txt", false, true},
      // Names compare as the file system compares them: as written, or on Windows without
      // regard to case.
      {"other case", "bin/readme.txt", false, CaseBlindNames},
      {"build folder", "", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TempFolder temp;
    fs::create_directories(temp.Path("bin"));
    fs::create_directories(temp.Path("share/palimor"));
    if (*row.Readme) WriteBytes(temp.Path(row.Readme), {text.begin(), text.end()});
    const QString folder = row.BuiltProgram ? QCoreApplication::applicationDirPath()
                                            : QString::fromStdString(temp.Path("bin"));

    frmAbout about(nullptr, folder);
    about.show();
    EXPECT_EQ(about.windowTitle(), "About Palimor");
    EXPECT_EQ(about.findChild<QLabel*>("lblTitle")->text(), "Palimor Version 1.0 (Build 7)");
    EXPECT_FALSE(about.findChild<QLabel*>("lblDescription")->text().isEmpty());
    EXPECT_TRUE(about.findChild<QLabel*>("lblAuthor")
                    ->text()
                    .startsWith("Copyright (c) 2026 The Palimor developers"));
    auto* txtRead = about.findChild<QPlainTextEdit*>("txtRead");
    EXPECT_EQ(txtRead->isVisible(), row.Shown);
    EXPECT_EQ(about.size(), row.Shown ? QSize(361, 289) : QSize(361, 72));
    if (row.Shown && !row.BuiltProgram) {
      EXPECT_EQ(txtRead->toPlainText().toStdString(), text);
    }
    if (row.BuiltProgram) {
      // Readme.txt's title names the full version of the project() line.
      EXPECT_TRUE(
          txtRead->toPlainText().startsWith(QStringLiteral("Palimor %1\n").arg(VersionText)))
          << txtRead->toPlainText().left(40).toStdString();
      EXPECT_TRUE(about.grab().save(PALIMOR_GRAB_FOLDER "/frmAbout.png"));
    }
  }
}

}  // namespace
}  // namespace palimor
