/*
 * Turns a sprite's description or an import plan into one complete string, as a text table or as
 * JSON, and only then writes it to standard output. The two entry points at the end fetch the data
 * through DescribeSprite or PlanImport, pick a formatter by the output form and pass its string to
 * Print. A failed write decides the outcome ahead of anything the data says. Error reports go to
 * standard error, so they never mix with the JSON on standard output. The JSON helpers append to a
 * JsonWriter passed by reference, so their calls must follow the order of the members in the
 * output.
 */
#include "cli/InfoAndPlan.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/Json.h"
#include "commands/Describe.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor::cli {

namespace {

// Text right-aligned in a column of Width characters.
std::string Column(const std::string& Text, std::size_t Width) {
  // The comparison comes before the subtraction because both sizes are unsigned and the difference
  // would wrap. Text wider than the column is kept whole and shifts the rest of its line: "640" in
  // 7 gets four spaces, a name of 9 characters gets none.
  return std::string(Width > Text.size() ? Width - Text.size() : 0, ' ') + Text;
}

std::string Column(std::int64_t Value, std::size_t Width) {
  return Column(std::to_string(Value), Width);
}

// The frame number as the bitmaps' names give it: at least three digits.
std::string FrameNumberText(std::size_t Number) {
  std::string digits = std::to_string(Number);
  // The size test keeps 3 - digits.size() from wrapping for long numbers: 7 gives "007", 1234
  // stays "1234".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// Only a count of exactly 1 takes the singular, so zero reads "0 frames".
std::string Counted(std::size_t Count, std::string_view One, std::string_view Many) {
  return std::to_string(Count) + " " + std::string(Count == 1 ? One : Many);
}

// Names, comma-separated, at most MaxListedFiles of them, then "... and N more".
std::string NameList(const std::vector<std::string>& Names) {
  std::string text;
  // With a limit of 2, the names a, b and c would give "a, b, ... and 1 more"; an empty list gives
  // empty text.
  const std::size_t listed = std::min(Names.size(), MaxListedFiles);
  for (std::size_t i = 0; i < listed; ++i) text += (i == 0 ? "" : ", ") + Names[i];
  if (Names.size() > listed) text += ", ... and " + std::to_string(Names.size() - listed) + " more";
  return text;
}

// Writes Text to standard output; a failure of the write is the command's failure, shown as
// the error report.
CommandOutcome Print(const std::string& Text) {
  // A stream reports only that it failed, not why, so errno is cleared first: a value found after
  // the write then stems from the write and not from an earlier call.
  errno = 0;
  // The flush belongs to the test that follows. Without it, text still in the buffer could fail to
  // reach a full disk after success had already been returned.
  std::cout << Text << std::flush;
  if (std::cout) return CommandOutcome::Succeeded;
  // The stream can fail without errno being set; a general input/output error then stands in, so
  // that the report never carries error 0.
  const int error = errno != 0 ? errno : EIO;
  // Clears the failed state, without which later output to the stream would be dropped
  // unattempted.
  std::cout.clear();
  const std::int32_t number = ErrorNumberFor(std::error_code(error, std::generic_category()));
  std::cerr << ErrorReport(ConverterError(number, AppTitle, StandardText(number))) << '\n';
  return CommandOutcome::Failed;
}

// Writes into the object that is already open; the caller begins and ends it.
void ErrorMembers(JsonWriter& Json, const ConverterError& Error) {
  Json.Key("number");
  Json.Number(Error.Number);
  Json.Key("source");
  Json.String(Error.Source);
  Json.Key("description");
  Json.String(Error.Description);
}

void ErrorObject(JsonWriter& Json, const ConverterError& Error) {
  Json.BeginObject();
  ErrorMembers(Json, Error);
  Json.EndObject();
}

// An empty list still gives its key with an empty array, so a reader finds the member in either
// case.
void StringArray(JsonWriter& Json, std::string_view Key, const std::vector<std::string>& Values) {
  Json.Key(Key);
  Json.BeginArray();
  for (const std::string& value : Values) Json.String(value);
  Json.EndArray();
}

void NumberMember(JsonWriter& Json, std::string_view Key, std::int64_t Value) {
  Json.Key(Key);
  Json.Number(Value);
}

// ---- info ----

std::string DescriptionText(const std::string& Sprite, const SpriteDescription& Description) {
  // The header's words end where the columns end: 5 characters for the number, then 7, 7, 7, 8, 8,
  // 10 and 10. A changed width below needs the same change here.
  std::string text = "Frame  Width Height   Rows  Pixels Flagged    Offset  DataSize\n";
  std::size_t pixels = 0, flagged = 0, refused = 0;
  for (const FrameDescription& frame : Description.Frames) {
    text += Column(FrameNumberText(frame.Number), 5) + Column(frame.Width, 7) +
            Column(frame.Height, 7) + Column(static_cast<std::int64_t>(frame.StoredRows), 7) +
            Column(static_cast<std::int64_t>(frame.Pixels), 8) +
            Column(static_cast<std::int64_t>(frame.Flagged), 8) + Column(frame.DataOffset, 10) +
            Column(frame.DataSize, 10) + "\n";
    // The refusal goes on a line of its own under the frame's row. The frame's pixels still count
    // in the totals below, so a refused frame lowers no sum.
    if (frame.Error) {
      text += "       the export refuses it: #" + std::to_string(frame.Error->Number) + " " +
              frame.Error->Description + "\n";
      ++refused;
    }
    pixels += frame.Pixels;
    flagged += frame.Flagged;
  }
  // The closing line reads, for example, "a.spr: 2 frames, 900 bytes; 1 pixel stored, 0 flagged;
  // no auxiliary section", followed by the number of refused frames only when there are any.
  text += Sprite + ": " + Counted(Description.Frames.size(), "frame", "frames") + ", " +
          Counted(static_cast<std::size_t>(Description.FileSize), "byte", "bytes") + "; " +
          Counted(pixels, "pixel", "pixels") + " stored, " + std::to_string(flagged) + " flagged; ";
  if (Description.AuxSections.empty()) {
    text += "no auxiliary section";
  } else {
    text += "an auxiliary section of " + Counted(Description.AuxSections.size(), "part", "parts") +
            " (" + Counted(static_cast<std::size_t>(Description.AuxDataSize), "byte", "bytes") +
            " of data)";
  }
  if (refused > 0) text += "; " + Counted(refused, "frame", "frames") + " the export refuses";
  return text + "\n";
}

// Members appear in the order of the calls. Each section and each frame is an object at the third
// level, which JsonWriter puts on a single line, so the output has one line per frame.
std::string DescriptionJson(const std::string& Sprite, const SpriteDescription& Description) {
  JsonWriter json;
  json.BeginObject();
  json.Key("format");
  json.String("palimor-info");
  NumberMember(json, "version", 1);
  json.Key("sprite");
  json.String(Sprite);
  NumberMember(json, "file_size", Description.FileSize);
  NumberMember(json, "aux_start", Description.AuxStart);
  NumberMember(json, "frame_table_start", Description.FrameTableStart);
  NumberMember(json, "frame_data_start", Description.FrameDataStart);
  json.Key("aux_sections");
  json.BeginArray();
  for (const AuxSection& section : Description.AuxSections) {
    json.BeginObject();
    NumberMember(json, "offset", section.Offset);
    NumberMember(json, "size", section.Size);
    json.EndObject();
  }
  json.EndArray();
  NumberMember(json, "aux_data_size", Description.AuxDataSize);
  json.Key("frames");
  json.BeginArray();
  for (const FrameDescription& frame : Description.Frames) {
    json.BeginObject();
    NumberMember(json, "number", static_cast<std::int64_t>(frame.Number));
    NumberMember(json, "width", frame.Width);
    NumberMember(json, "height", frame.Height);
    NumberMember(json, "left", frame.Left);
    NumberMember(json, "top", frame.Top);
    NumberMember(json, "right", frame.Right);
    NumberMember(json, "bottom", frame.Bottom);
    NumberMember(json, "rows", static_cast<std::int64_t>(frame.StoredRows));
    NumberMember(json, "pixels", static_cast<std::int64_t>(frame.Pixels));
    NumberMember(json, "flagged", static_cast<std::int64_t>(frame.Flagged));
    NumberMember(json, "offset", frame.DataOffset);
    NumberMember(json, "data_size", frame.DataSize);
    NumberMember(json, "stored_bytes", frame.StoredBytes);
    // The member is left out for a frame without an error, so its presence alone marks a frame
    // that the export refuses.
    if (frame.Error) {
      json.Key("error");
      ErrorObject(json, *frame.Error);
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

// ---- import --dry-run ----

std::string_view ActionName(PlannedAction Action) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // one added later. The return behind the switch covers values outside the enumeration.
  switch (Action) {
    case PlannedAction::Replace:
      return "replace";
    case PlannedAction::Unchanged:
      return "unchanged";
    case PlannedAction::Refused:
      return "refused";
    case PlannedAction::NotFound:
      return "not-found";
  }
  return "not-found";
}

std::string_view OutcomeName(PlanOutcome Outcome) {
  switch (Outcome) {
    case PlanOutcome::Import:
      return "import";
    case PlanOutcome::Error:
      return "error";
    case PlanOutcome::Nothing:
      return "nothing";
  }
  return "error";
}

// How RunImport would end after the plan.
CommandOutcome ImportOutcome(const ImportPlan& Plan) {
  // The order of the tests sets the precedence. An error outranks files in other formats, and
  // those outrank the rest: a plan with Outcome Nothing and one such file gives Warned, not
  // NothingDone.
  if (Plan.Outcome == PlanOutcome::Error) return CommandOutcome::Failed;
  if (!Plan.OtherFormats.empty()) return CommandOutcome::Warned;
  return Plan.Outcome == PlanOutcome::Import ? CommandOutcome::Succeeded
                                             : CommandOutcome::NothingDone;
}

// The change a frame's plan names, for its line in the table.
std::string ChangeText(const FramePlan& Frame) {
  switch (Frame.Action) {
    case PlannedAction::Replace:
      // A new size takes precedence over the pixel count, so a replaced frame shows "new size 32 x
      // 16" or "5 pixels", never both.
      if (Frame.NewSize) {
        return "new size " + std::to_string(Frame.Width) + " x " + std::to_string(Frame.Height);
      }
      return Counted(Frame.ChangedPixels, "pixel", "pixels");
    case PlannedAction::Refused:
      // Relies on Error being set for every frame whose action is Refused.
      return "#" + std::to_string(Frame.Error->Number) + " " + Frame.Error->Description;
    case PlannedAction::Unchanged:
    case PlannedAction::NotFound:
      break;
  }
  return {};
}

struct PlanCounts {
  std::size_t Replaced = 0, Unchanged = 0, Refused = 0, NotFound = 0;
};
// Each frame raises the one counter that matches its action, so the four counters add up to the
// number of frames in the plan.
PlanCounts CountsOf(const ImportPlan& Plan) {
  PlanCounts counts;
  for (const FramePlan& frame : Plan.Frames) {
    switch (frame.Action) {
      case PlannedAction::Replace:
        ++counts.Replaced;
        break;
      case PlannedAction::Unchanged:
        ++counts.Unchanged;
        break;
      case PlannedAction::Refused:
        ++counts.Refused;
        break;
      case PlannedAction::NotFound:
        ++counts.NotFound;
        break;
    }
  }
  return counts;
}

std::string PlanText(const std::string& Sprite, const ImportPlan& Plan) {
  std::string text;
  const PlanCounts counts = CountsOf(Plan);
  // The table, header included, appears only if at least one frame has something other than
  // NotFound. With 10 frames and 10 not found, the text starts with the lists below.
  if (counts.NotFound < Plan.Frames.size()) {
    text += "Frame  Action     Change                   Image\n";
    for (const FramePlan& frame : Plan.Frames) {
      // Frames without a pair get no row; the totals line gives their number instead.
      if (frame.Action == PlannedAction::NotFound) continue;
      std::string action(ActionName(frame.Action));
      std::string change = ChangeText(frame);
      // Taking the larger size means resize only pads and never cuts. "unchanged" fills the 9
      // characters exactly, and a long error description in the next column pushes the image name
      // to the right.
      action.resize(std::max<std::size_t>(action.size(), 9), ' ');
      change.resize(std::max<std::size_t>(change.size(), 24), ' ');
      text += Column(FrameNumberText(frame.Number), 5) + "  " + action + "  " + change + " " +
              frame.ImageName + (frame.HasMask ? "" : " (no mask)") + "\n";
    }
  }
  if (!Plan.Skipped.empty()) {
    text +=
        "Skipped, without a frame number before .img.bmp or .img.png: " + NameList(Plan.Skipped) +
        "\n";
  }
  if (!Plan.BeyondLastFrame.empty()) {
    text += "Not looked at, from the first number beyond the last frame on: " +
            NameList(Plan.BeyondLastFrame) + "\n";
  }
  if (!Plan.OtherFormats.empty()) {
    text += "These files would not be imported because they are not BMP or PNG files: " +
            NameList(Plan.OtherFormats) + "\n";
  }
  // The totals are left out when there is nothing to import or the plan has no frames. The number
  // of refused files comes from Plan.Errors, while the other three come from the frames' actions.
  if (Plan.Outcome != PlanOutcome::Nothing && !Plan.Frames.empty()) {
    text += Counted(counts.Replaced, "frame", "frames") + " would change, " +
            std::to_string(counts.Unchanged) + " unchanged, " +
            Counted(Plan.Errors.size(), "file", "files") + " refused, " +
            Counted(counts.NotFound, "frame", "frames") + " without a pair\n";
  }
  switch (Plan.Outcome) {
    case PlanOutcome::Import:
      text += "The import would write " + Sprite + ".\n";
      break;
    case PlanOutcome::Error:
      text += "The import would fail and write nothing.\n";
      break;
    case PlanOutcome::Nothing:
      text += "Nothing to import! No matching files found.\n";
      break;
  }
  return text;
}

// The action decides which members exist. Replace has the change, the size and the picture names;
// Unchanged lacks the change; Refused has the names without a size; NotFound has neither. A reader
// should therefore look at "action" before expecting the others.
void FramePlanObject(JsonWriter& Json, const FramePlan& Frame) {
  Json.BeginObject();
  NumberMember(Json, "number", static_cast<std::int64_t>(Frame.Number));
  Json.Key("action");
  Json.String(ActionName(Frame.Action));
  if (Frame.Action == PlannedAction::Replace) {
    NumberMember(Json, "changed_pixels", static_cast<std::int64_t>(Frame.ChangedPixels));
    Json.Key("new_size");
    Json.Bool(Frame.NewSize);
  }
  if (Frame.Action == PlannedAction::Replace || Frame.Action == PlannedAction::Unchanged) {
    NumberMember(Json, "width", Frame.Width);
    NumberMember(Json, "height", Frame.Height);
    NumberMember(Json, "data_size", Frame.DataSize);
  }
  if (Frame.Action != PlannedAction::NotFound) {
    Json.Key("image");
    Json.String(Frame.ImageName);
    Json.Key("mask");
    // A picture without a mask gets an explicit null, which differs from the missing member of a
    // frame that has no picture at all.
    if (Frame.HasMask) {
      Json.String(Frame.MaskName);
    } else {
      Json.Null();
    }
  }
  if (Frame.Error) {
    Json.Key("error");
    ErrorObject(Json, *Frame.Error);
  }
  Json.EndObject();
}

// Unlike the text form, which shortens its file lists to MaxListedFiles, the arrays here hold
// every name. They are written even when empty; only "error_context" depends on having content.
std::string PlanJson(const std::string& Sprite, const std::string& Folder, const ImportPlan& Plan) {
  JsonWriter json;
  json.BeginObject();
  json.Key("format");
  json.String("palimor-plan");
  NumberMember(json, "version", 1);
  json.Key("sprite");
  json.String(Sprite);
  json.Key("folder");
  json.String(Folder);
  json.Key("outcome");
  json.String(OutcomeName(Plan.Outcome));
  json.Key("frames");
  json.BeginArray();
  for (const FramePlan& frame : Plan.Frames) FramePlanObject(json, frame);
  json.EndArray();
  json.Key("errors");
  json.BeginArray();
  for (const ConverterError& error : Plan.Errors) ErrorObject(json, error);
  json.EndArray();
  if (!Plan.ErrorContext.empty()) {
    json.Key("error_context");
    json.String(Plan.ErrorContext);
  }
  StringArray(json, "other_formats", Plan.OtherFormats);
  StringArray(json, "skipped", Plan.Skipped);
  StringArray(json, "beyond_last_frame", Plan.BeyondLastFrame);
  json.EndObject();
  return json.Text();
}

// The error report the import would show, as the command-line front end shows it.
void ShowPlannedErrors(const ImportPlan& Plan) {
  // Without errors nothing at all goes to standard error, not even an empty line.
  if (Plan.Errors.empty()) return;
  std::cerr << ErrorListReport(Plan.Errors) << '\n';
  if (!Plan.ErrorContext.empty()) std::cerr << Plan.ErrorContext << '\n';
  std::cerr << std::flush;
}

}  // namespace

CommandOutcome ShowSpriteDescription(const std::string& Sprite, OutputForm Form) {
  // Declared outside the try block so that formatting and printing come after it: the handler
  // covers only the reading of the sprite.
  SpriteDescription description;
  try {
    description = DescribeSprite(Sprite);
  } catch (const ConverterError& error) {
    std::cerr << ErrorReport(error) << '\n';
    // The line naming the sprite is added only for errors whose source is AppTitle; others are
    // shown by their report alone.
    if (error.Source == AppTitle) std::cerr << "while loading " << Sprite << '\n';
    std::cerr << std::flush;
    return CommandOutcome::Failed;
  }
  return Print(Form == OutputForm::Json ? DescriptionJson(Sprite, description)
                                        : DescriptionText(Sprite, description));
}

CommandOutcome ShowImportPlan(const std::string& Sprite, const std::string& Folder,
                              OutputForm Form) {
  const ImportPlan plan = PlanImport(Sprite, Folder);
  // The plan is printed and flushed before the errors are shown, so on a terminal that receives
  // both streams the report comes after the table.
  const CommandOutcome printed =
      Print(Form == OutputForm::Json ? PlanJson(Sprite, Folder, plan) : PlanText(Sprite, plan));
  ShowPlannedErrors(plan);
  // A failed write outranks the plan: an import that would succeed still returns Failed if its
  // description could not be written.
  return printed == CommandOutcome::Failed ? printed : ImportOutcome(plan);
}

}  // namespace palimor::cli
