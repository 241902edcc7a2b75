// A small writer of JSON text for the machine-readable forms of palimor-cli's output: objects
// and arrays, strings, integers and booleans, members and elements of the two outer levels on
// lines of their own and deeper ones on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palimor::cli {

// Text as a JSON string, quotes included: '"' and '\' escaped, the control characters below
// 0x20 as \b, \f, \n, \r, \t or \u00XX, other characters as they are (UTF-8 stays UTF-8).
// A byte that is not part of a well-formed UTF-8 sequence (a name on a system whose names
// are bytes) becomes U+FFFD, so that the text is always valid JSON.
std::string JsonString(std::string_view Text);

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the object at hand.
  void Key(std::string_view Name);
  void String(std::string_view Value);
  void Number(std::int64_t Value);
  void Bool(bool Value);
  void Null();

  // The text so far, with a line end once the outermost value is complete.
  const std::string& Text() const { return Out; }

 private:
  struct Level {
    bool Inline = false;  // members or elements on one line
    bool Empty = true;
  };
  // What comes in front of a value: the separator and line break its container calls for,
  // nothing behind a key.
  void BeginValue();
  void Open(char Bracket);
  void Close(char Bracket);

  std::string Out;
  std::vector<Level> Levels;
  bool AfterKey = false;
};

}  // namespace palimor::cli
