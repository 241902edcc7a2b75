/*
 * Builds JSON by appending to one string, while a stack of open containers decides on commas, line
 * breaks and indentation. Keys, values and opening brackets all pass through BeginValue first; Key
 * then sets AfterKey so that its value follows without a separator. Callers must pair each Begin
 * with its End and give every key a value, which is checked only by an assert on closing.
 */
#include "cli/Json.h"

#include <cassert>

namespace palimor::cli {

namespace {

// Containers this deep (the outermost is 1) and deeper are written on one line.
constexpr std::size_t InlineDepth = 3;

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts at Text[At], 0 when there is none:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::size_t SequenceLength(std::string_view Text, std::size_t At) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[At + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // The length test must come first, as it keeps byte(1) inside the text: a lead byte 0xE2 at the
  // very end returns 0 unread.
  if (At + length > Text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view Text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c >= 0x80) {
      const std::size_t length = SequenceLength(Text, i);
      // A malformed sequence costs only one byte, so good text behind it survives: 0xE2 followed
      // by "A" gives U+FFFD and then "A".
      out += length == 0 ? ReplacementCharacter : Text.substr(i, length);
      i += length == 0 ? 1 : length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          constexpr char digits[] = "0123456789abcdef";
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

void JsonWriter::BeginValue() {
  // The key has already placed the comma and line break for this member, so its value only uses up
  // the flag.
  if (AfterKey) {
    AfterKey = false;
    return;
  }
  if (Levels.empty()) return;
  Level& level = Levels.back();
  if (!level.Empty) Out += ',';
  if (level.Inline) {
    if (!level.Empty) Out += ' ';
  } else {
    Out += '\n';
    Out.append(2 * Levels.size(), ' ');
  }
  level.Empty = false;
}

void JsonWriter::Open(char Bracket) {
  BeginValue();
  Out += Bracket;
  // The size is taken before the push, hence the 1 added: with two containers open the new one is
  // the third and is written inline.
  Levels.push_back({Levels.size() + 1 >= InlineDepth, true});
}

void JsonWriter::Close(char Bracket) {
  assert(!Levels.empty() && !AfterKey);
  const Level level = Levels.back();
  Levels.pop_back();
  // An empty container closes directly behind its opening bracket, as "[]". Otherwise the
  // indentation uses the stack after the pop, which lines the bracket up with the line that opened
  // it.
  if (!level.Inline && !level.Empty) {
    Out += '\n';
    Out.append(2 * Levels.size(), ' ');
  }
  Out += Bracket;
  if (Levels.empty()) Out += '\n';
}

void JsonWriter::BeginObject() {
  Open('{');
}
void JsonWriter::EndObject() {
  Close('}');
}
void JsonWriter::BeginArray() {
  Open('[');
}
void JsonWriter::EndArray() {
  Close(']');
}

void JsonWriter::Key(std::string_view Name) {
  BeginValue();
  Out += JsonString(Name);
  Out += ": ";
  AfterKey = true;
}

void JsonWriter::String(std::string_view Value) {
  BeginValue();
  Out += JsonString(Value);
}

void JsonWriter::Number(std::int64_t Value) {
  BeginValue();
  Out += std::to_string(Value);
}

void JsonWriter::Bool(bool Value) {
  BeginValue();
  Out += Value ? "true" : "false";
}

void JsonWriter::Null() {
  BeginValue();
  Out += "null";
}

}  // namespace palimor::cli
