// Shared pieces of the window tests: scripted message boxes and file dialog, small sprite
// files built byte by byte, and a runner for palimor-cli.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "common/ByteIO.h"

// Readable texts in the failure messages of GoogleTest.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QStringList& Texts, std::ostream* Out) {
  *Out << '{';
  for (const QString& text : Texts) *Out << " \"" << text.toStdString() << '"';
  *Out << " }";
}

namespace palimor::test {

// Answers the boxes from a script and records what they showed, one line each:
// "question: TEXT" or "warning: TEXT".
class FakeDialogs final : public Dialogs {
 public:
  bool AskYesNo(QWidget*, const QString& Text) override {
    Shown.append(QStringLiteral("question: ") + Text);
    return YesNoAnswer;
  }
  Answer AskYesNoCancel(QWidget*, const QString& Text) override {
    Shown.append(QStringLiteral("question: ") + Text);
    return YesNoCancelAnswer;
  }
  void ShowWarning(QWidget*, const QString& Text) override {
    Shown.append(QStringLiteral("warning: ") + Text);
  }
  std::optional<QString> ChooseFile(QWidget*, const QStringList& Filters, const QString&,
                                    const QString& DefaultSuffix) override {
    ShownFilters = Filters;
    ShownSuffix = DefaultSuffix;
    return ChosenFile;
  }

  QStringList Shown;
  bool YesNoAnswer = true;
  Answer YesNoCancelAnswer = Answer::Yes;
  std::optional<QString> ChosenFile;  // nothing: the user cancels the file dialog
  QStringList ShownFilters;
  QString ShownSuffix;
};

// A sprite file without an auxiliary section and with Count frames of 4 x 3 pixels, each
// holding one stored row of two pixels that differ from frame to frame (67 bytes a frame).
inline std::vector<std::uint8_t> MakeSprite(int Count) {
  constexpr std::int32_t FrameSize = 45 + 22;
  std::vector<std::uint8_t> out;
  AppendInt32(out, 0);                     // AuxStart: no auxiliary section
  AppendInt32(out, 12);                    // FrameTableStart
  AppendInt32(out, 12 + 4 * (Count + 1));  // FrameDataStart
  for (int k = 0; k <= Count; ++k) AppendInt32(out, k * FrameSize);  // FrameOffsets
  for (int k = 0; k < Count; ++k) {
    for (int i = 0; i < 16; ++i) AppendUInt8(out, 0);  // LeadBytes
    AppendInt32(out, 4);                               // Width
    AppendInt32(out, 3);                               // Height
    AppendInt32(out, 1);                               // Left
    AppendInt32(out, 1);                               // Top
    AppendInt32(out, 3);                               // Right
    AppendInt32(out, 2);                               // Bottom: one row, frame row 1
    AppendUInt8(out, 253);                             // Marker
    AppendInt32(out, 22);                              // DataSize: 8 + 4 + 10
    AppendInt32(out, 2);                               // row: Offset, one transparent pixel
    AppendInt32(out, 4);                               //      Length, two pixels
    AppendUInt16(out, static_cast<std::uint16_t>(0x801F + 0x421 * k));  // flagged
    AppendUInt16(out, static_cast<std::uint16_t>(0x03E0 + k));
    for (int i = 0; i < 10; ++i) AppendUInt8(out, 0);  // Trailer
  }
  return out;
}

// Runs palimor-cli with Arguments, no terminal attached; returns its exit status.
inline int RunCli(const std::vector<std::string>& Arguments) {
  const auto quote = [](const std::string& Text) {
    std::string quoted = "'";
    for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  std::string command = quote(PALIMOR_CLI);
  for (const std::string& argument : Arguments) command += " " + quote(argument);
  command += " </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace palimor::test
