// A strict reader of JSON text (RFC 8259) for the tests of palimor-cli's JSON output, written
// apart from the program's writer: it refuses what a JSON parser refuses (a raw control
// character or an unknown escape in a string, text that is not UTF-8, trailing commas,
// anything behind the value), so that the output is checked, not just read back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palimor::test {

// Turns a text into a tree of values by recursive descent. Parse starts a reader, Value picks the
// form from the next byte and hands over to the function for it, and Members and Elements call
// Value again for what they hold. They all share one position, which only moves forward. A failure
// throws out of the whole descent, so a caller gets a complete tree or none. In each JsonValue,
// Type tells which field counts; the others keep their defaults.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind Type = Kind::Null;
  bool Bool = false;
  std::int64_t Number = 0;  // integers only: the output holds no others
  std::string String;
  std::vector<JsonValue> Array;
  // A list, not a map, so a repeated key is kept too; the lookup by name then gives the first one.
  std::vector<std::pair<std::string, JsonValue>> Members;  // in the text's order

  // The member Name of an object; throws when there is none.
  const JsonValue& operator[](std::string_view Name) const {
    for (const auto& [key, value] : Members) {
      if (key == Name) return value;
    }
    throw std::runtime_error("no member " + std::string(Name));
  }
  bool Has(std::string_view Name) const {
    for (const auto& member : Members) {
      if (member.first == Name) return true;
    }
    return false;
  }
  // Array is empty for every other kind, so indexing one of those throws std::out_of_range, as an
  // index past the end does.
  const JsonValue& operator[](std::size_t Index) const { return Array.at(Index); }
};

class JsonReader {
 public:
  // The one value in Text, with nothing but white space around it; throws
  // std::runtime_error on anything that is not JSON.
  static JsonValue Parse(std::string_view Text) {
    JsonReader reader(Text);
    JsonValue value = reader.Value(0);
    reader.Blanks();
    // Value stops right behind what it read, so "1 2" or "truex" is refused only here.
    if (reader.At != Text.size()) reader.Fail("text behind the value");
    return value;
  }

 private:
  explicit JsonReader(std::string_view Text) : In(Text) {}

  [[noreturn]] void Fail(const std::string& What) const {
    throw std::runtime_error("JSON: " + What + " at " + std::to_string(At));
  }
  bool AtEnd() const { return At >= In.size(); }
  // The end reads as '\0', which no caller accepts, so a cut text ends in a failure without an end
  // check at each step. A real zero byte looks the same; StringText therefore asks AtEnd.
  char Peek() const { return AtEnd() ? '\0' : In[At]; }
  void Blanks() {
    while (!AtEnd() && (In[At] == ' ' || In[At] == '\t' || In[At] == '\n' || In[At] == '\r')) {
      ++At;
    }
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++At;
  }
  void Word(std::string_view Text) {
    if (In.substr(At, Text.size()) != Text) Fail("unknown word");
    At += Text.size();
  }

  JsonValue Value(int Depth) {
    // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 nested arrays
    // pass if the innermost is empty, and a value inside that one is refused.
    if (Depth > 64) Fail("too deep");
    Blanks();
    JsonValue value;
    switch (Peek()) {
      case '{':
        value.Type = JsonValue::Kind::Object;
        Members(value, Depth);
        break;
      case '[':
        value.Type = JsonValue::Kind::Array;
        Elements(value, Depth);
        break;
      case '"':
        value.Type = JsonValue::Kind::String;
        value.String = StringText();
        break;
      case 't':
        Word("true");
        value.Type = JsonValue::Kind::Bool;
        value.Bool = true;
        break;
      case 'f':
        Word("false");
        value.Type = JsonValue::Kind::Bool;
        break;
      case 'n':
        Word("null");
        // Type is already Null by default.
        break;
      default:
        value.Type = JsonValue::Kind::Number;
        value.Number = Integer();
    }
    return value;
  }

  void Members(JsonValue& Object, int Depth) {
    Expect('{');
    Blanks();
    if (Peek() == '}') {
      ++At;
      return;
    }
    for (;;) {
      Blanks();
      // After a comma this demands a quote, so the '}' behind a trailing comma fails here.
      std::string key = StringText();
      Blanks();
      Expect(':');
      Object.Members.emplace_back(std::move(key), Value(Depth + 1));
      Blanks();
      if (Peek() == '}') {
        ++At;
        return;
      }
      Expect(',');
    }
  }

  void Elements(JsonValue& Array, int Depth) {
    Expect('[');
    Blanks();
    if (Peek() == ']') {
      ++At;
      return;
    }
    for (;;) {
      // A ']' behind a comma reaches Integer through Value and fails as "not a value".
      Array.Array.push_back(Value(Depth + 1));
      Blanks();
      if (Peek() == ']') {
        ++At;
        return;
      }
      Expect(',');
    }
  }

  // An integer as JSON writes it: an optional minus, no leading zeros, no fraction or
  // exponent (which the output never holds).
  std::int64_t Integer() {
    const bool negative = Peek() == '-';
    if (negative) ++At;
    if (Peek() < '0' || Peek() > '9') Fail("not a value");
    // A lone 0 passes, as does -0, which gives 0; 01 and -01 do not.
    if (Peek() == '0' && At + 1 < In.size() && In[At + 1] >= '0' && In[At + 1] <= '9') {
      Fail("leading zero");
    }
    std::int64_t value = 0;
    while (Peek() >= '0' && Peek() <= '9') value = 10 * value + (In[At++] - '0');
    if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') Fail("not an integer");
    return negative ? -value : value;
  }

  // Reads exactly four digits, four bits each, high digit first: 20AC gives 0x20AC. On a bad digit
  // At still points to it, so the message names its offset.
  unsigned Hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i, ++At) {
      const char c = Peek();
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return value;
  }

  // Splits the code into groups of six bits behind a lead byte that tells the length: 0x20AC
  // becomes E2 82 AC. Surrogates must be joined or refused before the call, as nothing here checks
  // for them.
  static void AppendUtf8(std::string& Out, unsigned Code) {
    if (Code < 0x80) {
      Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
      Out += static_cast<char>(0xC0 | (Code >> 6));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Out += static_cast<char>(0xE0 | (Code >> 12));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (Code >> 18));
      Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }

  // One UTF-8 character of the string's raw text, checked, copied to Out.
  void RawCharacter(std::string& Out) {
    const auto lead = static_cast<unsigned char>(In[At]);
    std::size_t length = 1;
    unsigned code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      Fail("not UTF-8");
    }
    // Must come before the loop, since indexing a string_view checks no bounds.
    if (At + length > In.size()) Fail("cut UTF-8");
    for (std::size_t i = 1; i < length; ++i) {
      const auto c = static_cast<unsigned char>(In[At + i]);
      if ((c & 0xC0) != 0x80) Fail("not UTF-8");
      code = (code << 6) | (c & 0x3F);
    }
    // The smallest code that needs each length, indexed by length. It refuses overlong forms: E0
    // 80 80 decodes to 0, below 0x800. The range checks behind it refuse ED A0 80 (0xD800, a
    // surrogate) and F4 90 80 80 (0x110000).
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("not UTF-8");
    }
    Out.append(In.substr(At, length));
    At += length;
  }

  std::string StringText() {
    Expect('"');
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("unended string");
      const char c = In[At];
      if (c == '"') {
        ++At;
        return out;
      }
      // Checked here because RawCharacter takes any byte below 0x80. The cast matters where char
      // is signed: bytes from 0x80 up would be negative and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character");
      if (c != '\\') {
        RawCharacter(out);
        continue;
      }
      ++At;
      const char escape = Peek();
      // Steps on even when the text ends at the backslash; the '\0' from Peek then falls to the
      // default case and fails.
      ++At;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xD800 && code <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("lone surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            Fail("lone surrogate");
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }

  // Not owned, but the values hold copies, so the text need only live until Parse returns.
  std::string_view In;
  std::size_t At = 0;
};

}  // namespace palimor::test
