/*
 * Splits a byte stream into tokens, one per call of next(), with a single byte of look-ahead in
 * next_. The constructor reads the first byte, and consume() then hands out the current one,
 * fetches its successor and keeps the line and column. Malformed input gives an Invalid token
 * instead of an exception, leaving the error to the caller. Spaces and comments are tokens too,
 * because the grammar gives space a meaning in selectors.
 */
#include "framework/ui/wsty_tokenizer.h"

#include "framework/io/stream.h"
#include "framework/io/text_encoding.h"

namespace vell::wul::wsty {

namespace {

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isNameByte(int c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; }
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hexDigitValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Tokenizer::Tokenizer(io::InputStream& in, int codePage)
    : in_(in), codePage_(codePage == 0 ? text::systemCodePage() : codePage) {
  const int b = in_.readByte();
  next_ = (b >= 0 && b <= 255) ? b : -1;
}

// Once next_ is -1 the stream is not read again, so next() keeps returning End. Columns count
// bytes, and '\r' does not advance them.
int Tokenizer::consume() {
  const int c = next_;
  if (c < 0) return c;
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else if (c != '\r') {
    ++column_;
  }
  const int b = in_.readByte();
  next_ = (b >= 0 && b <= 255) ? b : -1;
  return c;
}

void Tokenizer::readName(std::string& out) {
  while (isNameByte(peek())) out.push_back(static_cast<char>(consume()));
}

bool Tokenizer::readNumber(int base, bool negative, std::int32_t& value) {
  // Only hexadecimal numbers take letters: "1e" is not a number.
  std::uint64_t magnitude = 0;
  int digits = 0;
  while (digits < 20) {
    const int d = base == 16 ? hexDigitValue(peek()) : (isDigit(peek()) ? peek() - '0' : -1);
    if (d < 0) break;
    consume();
    ++digits;
    // Digits past the tenth are consumed but not added, so the sum stays within 64 bits (16^10 is
    // 2^40). Leading zeros count towards the ten.
    if (digits <= 10) magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (digits == 0 || digits > 10) return false;
  // Decimals must fit a signed 32-bit value; hexadecimals (colours) any 32-bit pattern.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (magnitude > limit) return false;
  const auto bits = static_cast<std::uint32_t>(magnitude);
  // Negating as unsigned avoids signed overflow: for -2147483648 the bits 0x80000000 negate to
  // themselves.
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

// There are no escapes, so a quote cannot occur in the body. Control bytes other than tab are
// refused, which also keeps a string on one line.
bool Tokenizer::readString(std::string& out) {
  consume();  // the opening quote
  for (;;) {
    const int c = peek();
    if (c < 0) return false;
    if (c == '"') {
      consume();
      return true;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    out.push_back(static_cast<char>(consume()));
    if (text::isLeadByte(codePage_, c)) {
      // A double-byte character stays whole; a lead byte without its trail byte (at the end of
      // the input, or before the closing quote) is a malformed string.
      if (!text::isTrailByte(codePage_, peek())) return false;
      out.push_back(static_cast<char>(consume()));
    }
  }
}

Token Tokenizer::next() {
  Token t;
  // The position is taken before anything is consumed, so it marks the token's first byte.
  t.line = line_;
  t.column = column_;
  const int c = peek();
  if (c < 0) {
    t.kind = End;
    return t;
  }
  if (c == '@') {
    consume();
    std::string name;
    // The whole name is read before comparing, so "@auto-x" is Invalid, not Auto with a rest.
    readName(name);
    if (name == "auto") {
      t.kind = Auto;
    } else if (name == "none") {
      t.kind = None;
    } else if (name == "position-relative") {
      t.kind = Position;
      t.value = 0;
    } else if (name == "position-absolute") {
      t.kind = Position;
      t.value = 1;
    } else {
      t.kind = Invalid;
    }
    return t;
  }
  if (isLetter(c) || c == '_') {
    t.kind = Identifier;
    readName(t.text);
    return t;
  }
  if (c == '"') {
    t.kind = readString(t.text) ? String : Invalid;
    if (t.kind == Invalid) t.text.clear();
    return t;
  }
  if (isSpace(c)) {
    while (isSpace(peek())) consume();
    t.kind = Space;
    return t;
  }
  // The number stops at the first non-digit: "10px" gives Number 10, then Identifier "px".
  if (isDigit(c)) {
    t.kind = readNumber(10, false, t.value) ? Number : Invalid;
    return t;
  }
  // From here on c is consumed and peek() shows the byte after it.
  consume();
  switch (c) {
    case '-':
      // After "-#" the first digit may be a letter: "-#ff" is Number -255.
      if (peek() == '#') {
        consume();
        t.kind = readNumber(16, true, t.value) ? Number : Invalid;
        return t;
      }
      if (isDigit(peek())) {
        t.kind = readNumber(10, true, t.value) ? Number : Invalid;
        return t;
      }
      if (isLetter(peek()) || peek() == '_') {
        t.kind = Identifier;
        t.text.assign(1, '-');  // (a string literal here trips a false -Wrestrict in g++ 12)
        readName(t.text);
        return t;
      }
      break;
    case '#':
      // Before a letter, '#' stays a Punct, since it may begin an id selector or a colour; the
      // parser decides by context.
      if (isDigit(peek())) {
        t.kind = readNumber(16, false, t.value) ? Number : Invalid;
        return t;
      }
      break;
    case '/':
      if (peek() == '/') {
        while (peek() >= 0 && peek() != '\n') consume();
        // The line break belongs to the comment, along with any '\r' behind it.
        if (peek() == '\n') consume();
        while (peek() == '\r') consume();
        t.kind = Comment;
        return t;
      }
      break;
    default: break;
  }
  // Every other byte becomes a Punct, even one the grammar has no use for; the parser rejects
  // those.
  t.kind = Punct;
  t.value = c;
  return t;
}

}  // namespace vell::wul::wsty
