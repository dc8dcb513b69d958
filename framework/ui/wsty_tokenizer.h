#pragma once
// The token reader of the wsty style-sheet language.
#include <cstdint>
#include <string>

namespace vell::io {
class InputStream;
}

namespace vell::wul::wsty {

enum TokenKind : std::int32_t {
  End = 0,
  Invalid = 1,
  Space = 2,
  Comment = 3,
  Punct = 4,
  Identifier = 5,
  Number = 6,
  String = 7,
  Auto = 8,
  None = 9,
  Position = 10,
};

struct Token {
  std::int32_t kind = End;
  std::int32_t value = 0;  // Punct: the byte; Number: the number; Position: 0 relative, 1 absolute
  std::string text;        // Identifier: the name; String: the body (system code-page bytes)
  std::int32_t column = 1;
  std::int32_t line = 1;

  bool isPunct(char c) const { return kind == Punct && value == static_cast<unsigned char>(c); }
};

class Tokenizer {
 public:
  // Strings are split by the lead bytes of `codePage` (0: the system code page).
  explicit Tokenizer(io::InputStream& in, int codePage = 0);
  Token next();

 private:
  int peek() const { return next_; }
  int consume();
  void readName(std::string& out);
  // The digits of a number in `base`; false when the number is malformed or out of range.
  bool readNumber(int base, bool negative, std::int32_t& value);
  bool readString(std::string& out);

  io::InputStream& in_;
  int codePage_;
  int next_ = -1;
  std::int32_t line_ = 1;
  std::int32_t column_ = 1;
};

}  // namespace vell::wul::wsty
