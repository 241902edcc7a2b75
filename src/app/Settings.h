// What the window keeps between runs: one settings file of the user's, an INI file on every
// system (~/.config/Palimor/Palimor.ini on Linux, %APPDATA%\Palimor\Palimor.ini on
// Windows), and the names of its keys, all of them here.
#pragma once

#include <QSettings>
#include <QString>

#include "common/ConverterError.h"

namespace palimor {

// The sprite file and the bitmap folder that the window worked with last, as full paths
// in the system's form.
inline constexpr const char* SpriteFileKey = "SpriteFile";
inline constexpr const char* BitmapFolderKey = "BitmapFolder";
// The format that the export writes, as chosen last: "bmp" or "png".
inline constexpr const char* ExportFormatKey = "ExportFormat";

// The program's settings file, opened for one use. An INI file on Windows too, where Qt's
// native form is the registry, so that a test can redirect it (QSettings::setPath).
class ProgramSettings final : public QSettings {
 public:
  ProgramSettings()
      : QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8(AppTitle),
                  QString::fromUtf8(AppTitle)) {}
};

}  // namespace palimor
