/*
 * Turns a UTF-16 format and its typed arguments into UTF-16 text, either cut to a caller's buffer
 * or grown without limit. The two entry points differ only in the Sink they set up. One parser
 * walks the format, gathers each directive into a Directive and hands it to the formatter for its
 * conversion letter, which writes to the Sink. Arguments are taken strictly left to right, those
 * for "*" before the value they belong to. A kind that the conversion cannot use prints nothing.
 */
#include "framework/core/wformat.h"

#include <cstdio>
#include <cstring>

#include "framework/platform/codepage.h"

namespace vell::core {

std::u16string_view FormatArg::wide() const {
  // Tests the pointer, not the length, so an empty view without data also prints "(null)".
  if (!wide_) return u"(null)";
  // npos marks a terminated string, whose length is only measured here.
  if (length_ == npos) return std::u16string_view(wide_);
  return std::u16string_view(wide_, length_);
}

std::string_view FormatArg::narrow() const {
  if (!narrow_) return "(null)";
  if (length_ == npos) return std::string_view(narrow_);
  return std::string_view(narrow_, length_);
}

namespace {

// Collects output up to the capacity; everything past it is dropped.
class Sink {
 public:
  // Into a caller's buffer of `capacity` (at least 1) units.
  Sink(char16_t* buffer, std::size_t capacity) : buffer_(buffer), limit_(capacity - 1), grow_(false) {}
  // Into a string without limit.
  Sink() = default;
  void put(char16_t c) {
    if (grow_) {
      text_.push_back(c);
    } else if (count_ < limit_) {
      buffer_[count_++] = c;
    }
  }
  void put(std::u16string_view s) {
    for (char16_t c : s) put(c);
  }
  void fill(char16_t c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(c);
  }
  // Lets the parser stop early once the buffer is full; a growing sink never is.
  bool full() const { return !grow_ && count_ >= limit_; }
  std::size_t finish() {
    // The constructor held back one unit, so count_ is at most capacity - 1 and the terminator
    // fits.
    if (!grow_) buffer_[count_] = 0;
    return count_;
  }
  std::u16string take() { return std::move(text_); }

 private:
  char16_t* buffer_ = nullptr;
  std::size_t limit_ = 0;
  std::size_t count_ = 0;
  bool grow_ = true;
  std::u16string text_;
};

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  // -1 means none given, which differs from 0: "%d" prints zero as "0", while "%.0d" prints
  // nothing for it.
  int precision = -1;
  enum class Size { Default, Char, Short, Long, LongLong, Wide, Narrow } size = Size::Default;
};

void pad(Sink& out, const Directive& dir, std::size_t length, std::u16string_view body, char16_t fill = u' ') {
  const std::size_t w = dir.width > 0 ? static_cast<std::size_t>(dir.width) : 0;
  // Text longer than the width is not cut; without this test the unsigned subtraction would wrap.
  const std::size_t n = w > length ? w - length : 0;
  if (!dir.left) out.fill(fill, n);
  out.put(body);
  if (dir.left) out.fill(u' ', n);
}

// Takes the argument's bits at the width the length modifier names.
std::uint64_t truncated(std::uint64_t bits, Directive::Size size, bool isSigned) {
  // Signed values are sign-extended back to 64 bits, so the caller needs one test for negative:
  // 255 under "%hhd" becomes -1, under "%hhu" it stays 255.
  switch (size) {
    case Directive::Size::Char:
      return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(bits)))
                      : static_cast<std::uint8_t>(bits);
    case Directive::Size::Short:
      return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(bits)))
                      : static_cast<std::uint16_t>(bits);
    case Directive::Size::LongLong: return bits;
    // "l" lands here too, because long has 32 bits in the Microsoft rules: 4294967301 under "%ld"
    // prints 5.
    default:
      return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(bits)))
                      : static_cast<std::uint32_t>(bits);
  }
}

void formatInteger(Sink& out, const Directive& dir, char conv, const FormatArg& arg) {
  if (arg.kind() != FormatArg::Kind::Signed && arg.kind() != FormatArg::Kind::Unsigned &&
      arg.kind() != FormatArg::Kind::Pointer) {
    return;
  }
  const bool isSigned = conv == 'd' || conv == 'i';
  const std::uint64_t v = truncated(arg.bits(), dir.size, isSigned);
  bool negative = false;
  std::uint64_t magnitude = v;
  if (isSigned && static_cast<std::int64_t>(v) < 0) {
    negative = true;
    magnitude = 0 - v;  // unsigned negation keeps the smallest value's magnitude
  }
  const unsigned radix = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Room for the longest case, the 22 octal digits of a 64-bit value.
  char16_t digits[24];
  std::size_t nd = 0;
  // Digits come out lowest first and are reversed below. Zero yields none, so its "0" comes from
  // the default precision of 1.
  for (std::uint64_t m = magnitude; m != 0; m /= radix) digits[nd++] = static_cast<char16_t>(digitSet[m % radix]);
  std::size_t precision = dir.precision < 0 ? 1 : static_cast<std::size_t>(dir.precision);
  // 8 under "%#o" has the digits "10", so nd is 2, precision becomes 3 and the result is "010".
  // Zero keeps its single "0".
  if (conv == 'o' && dir.alt && precision <= nd) precision = nd + 1;  // a leading 0
  std::u16string body;
  if (negative) body.push_back(u'-');
  else if (isSigned && dir.plus) body.push_back(u'+');
  else if (isSigned && dir.space) body.push_back(u' ');
  if (dir.alt && magnitude != 0 && radix == 16) body += conv == 'X' ? u"0X" : u"0x";
  const std::size_t prefix = body.size();
  if (precision > nd) body.append(precision - nd, u'0');
  for (std::size_t i = nd; i > 0; --i) body.push_back(digits[i - 1]);
  // Zero padding goes between the sign or 0x and the digits: -42 under "%08d" gives "-0000042". A
  // precision or "-" turns it off, and pad then fills with spaces.
  if (dir.zero && !dir.left && dir.precision < 0 && dir.width > 0 &&
      body.size() < static_cast<std::size_t>(dir.width)) {
    body.insert(prefix, static_cast<std::size_t>(dir.width) - body.size(), u'0');
  }
  pad(out, dir, body.size(), body);
}

void formatPointer(Sink& out, const Directive& dir, const FormatArg& arg) {
  if (arg.kind() != FormatArg::Kind::Pointer && arg.kind() != FormatArg::Kind::Signed &&
      arg.kind() != FormatArg::Kind::Unsigned) {
    return;
  }
  // Always 16 upper-case digits, without 0x and whatever the precision: 0x1A prints as
  // 000000000000001A.
  std::u16string body(16, u'0');
  std::uint64_t v = arg.bits();
  for (std::size_t i = 16; i > 0 && v; --i, v >>= 4) body[i - 1] = static_cast<char16_t>("0123456789ABCDEF"[v & 15]);
  pad(out, dir, body.size(), body);
}

void formatFloat(Sink& out, const Directive& dir, char conv, const FormatArg& arg) {
  double d;
  // An integer argument is converted by value; its bits are not reread as a double.
  switch (arg.kind()) {
    case FormatArg::Kind::Double: d = arg.asDouble(); break;
    case FormatArg::Kind::Signed: d = static_cast<double>(static_cast<std::int64_t>(arg.bits())); break;
    case FormatArg::Kind::Unsigned: d = static_cast<double>(arg.bits()); break;
    default: return;
  }
  // Rebuilds the directive as a narrow format for snprintf, with width and precision passed
  // through "*". That is at most 10 characters and the terminator.
  char narrowFormat[32];
  char* p = narrowFormat;
  *p++ = '%';
  if (dir.left) *p++ = '-';
  if (dir.plus) *p++ = '+';
  if (dir.space) *p++ = ' ';
  if (dir.alt) *p++ = '#';
  if (dir.zero) *p++ = '0';
  *p++ = '*';
  *p++ = '.';
  *p++ = '*';
  *p++ = conv;
  *p = 0;
  const int precision = dir.precision < 0 ? 6 : dir.precision;
  char small[128];
  int n = std::snprintf(small, sizeof small, narrowFormat, dir.width, precision, d);
  if (n < 0) return;
  std::string big;
  const char* text = small;
  // snprintf answers the full length even when it cut the text, so 128 or more means the
  // terminator did not fit and a second call with an exact buffer is needed.
  if (static_cast<std::size_t>(n) >= sizeof small) {
    big.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), narrowFormat, dir.width, precision, d);
    text = big.data();
  }
  for (int i = 0; i < n; ++i) out.put(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
}

std::u16string narrowToWide(std::string_view s) {
  std::u16string w;
  if (!platform::codePageToUtf16(platform::CP_ACP, s, w)) {
    // When the conversion fails, each byte becomes the unit of the same value. The cast through
    // unsigned char keeps 0xE9 at 0x00E9 where a signed char would extend to 0xFFE9.
    for (char c : s) w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return w;
}

void formatString(Sink& out, const Directive& dir, const FormatArg& arg) {
  // Declared out here because text may point into it until pad has run.
  std::u16string converted;
  std::u16string_view text;
  // The argument's kind picks the reading, not the letter or the length modifier, so "%s" and "%S"
  // act alike here.
  if (arg.kind() == FormatArg::Kind::Wide) {
    text = arg.wide();
  } else if (arg.kind() == FormatArg::Kind::Narrow) {
    converted = narrowToWide(arg.narrow());
    text = converted;
  } else {
    return;
  }
  // Precision counts UTF-16 units after the conversion, not the bytes of a narrow source.
  if (dir.precision >= 0 && text.size() > static_cast<std::size_t>(dir.precision)) {
    text = text.substr(0, static_cast<std::size_t>(dir.precision));
  }
  pad(out, dir, text.size(), text, dir.zero && !dir.left ? u'0' : u' ');
}

void formatChar(Sink& out, const Directive& dir, bool narrow, const FormatArg& arg) {
  if (arg.kind() != FormatArg::Kind::Signed && arg.kind() != FormatArg::Kind::Unsigned) return;
  std::u16string body;
  if (narrow) {
    // Only the low byte counts, and it goes through the code page on its own.
    const char c = static_cast<char>(arg.bits());
    body = narrowToWide(std::string_view(&c, 1));
  } else {
    body.push_back(static_cast<char16_t>(arg.bits()));
  }
  pad(out, dir, body.size(), body, dir.zero && !dir.left ? u'0' : u' ');
}

void run(Sink& out, const char16_t* format, std::span<const FormatArg> args) {
  if (!format) return;
  std::size_t next = 0;
  // Null once the arguments run out; the directive then prints nothing and parsing goes on.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  auto takeInt = [&](int& v) -> bool {
    // An argument of the wrong kind is still used up, and v keeps the caller's 0.
    const FormatArg* a = take();
    if (!a || (a->kind() != FormatArg::Kind::Signed && a->kind() != FormatArg::Kind::Unsigned)) return false;
    v = static_cast<int>(static_cast<std::int32_t>(a->bits()));
    return true;
  };
  for (const char16_t* p = format; *p && !out.full(); ++p) {
    if (*p != u'%') {
      out.put(*p);
      continue;
    }
    const char16_t* start = p;
    ++p;
    if (*p == u'%') {
      out.put(u'%');
      continue;
    }
    Directive dir;
    for (;; ++p) {
      if (*p == u'-') dir.left = true;
      else if (*p == u'+') dir.plus = true;
      else if (*p == u' ') dir.space = true;
      else if (*p == u'#') dir.alt = true;
      else if (*p == u'0') dir.zero = true;
      else break;
    }
    if (*p == u'*') {
      int w = 0;
      takeInt(w);
      if (w < 0) {
        dir.left = true;
        // -INT32_MIN does not fit in an int, so it becomes the largest width.
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      dir.width = w;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        // Digits stop counting once the value reaches 100000, so it ends at 999999 at most and
        // cannot overflow; the rest are still skipped.
        if (dir.width < 100000) dir.width = dir.width * 10 + (*p - u'0');
        ++p;
      }
    }
    if (*p == u'.') {
      ++p;
      // A "." without digits means precision 0.
      dir.precision = 0;
      if (*p == u'*') {
        int pr = 0;
        takeInt(pr);
        // A negative "*" precision counts as none given.
        dir.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          if (dir.precision < 100000) dir.precision = dir.precision * 10 + (*p - u'0');
          ++p;
        }
      }
    }
    // Length modifiers.
    if (p[0] == u'h' && p[1] == u'h') { dir.size = Directive::Size::Char; p += 2; }
    else if (p[0] == u'h') { dir.size = Directive::Size::Short; ++p; }
    else if (p[0] == u'l' && p[1] == u'l') { dir.size = Directive::Size::LongLong; p += 2; }
    else if (p[0] == u'l' || p[0] == u'w') { dir.size = Directive::Size::Long; ++p; }
    else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { dir.size = Directive::Size::LongLong; p += 3; }
    else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { dir.size = Directive::Size::Default; p += 3; }
    else if (p[0] == u'I' || p[0] == u'j' || p[0] == u'z' || p[0] == u't') { dir.size = Directive::Size::LongLong; ++p; }
    else if (p[0] == u'L') { ++p; }
    // 0 here means the format ended inside the directive; the default case deals with it.
    const char16_t conv = *p;
    switch (conv) {
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        // Taken before the formatter checks its kind, so a mismatch still uses up one argument and
        // later directives keep theirs.
        if (const FormatArg* a = take()) formatInteger(out, dir, static_cast<char>(conv), *a);
        break;
      case u'p':
        if (const FormatArg* a = take()) formatPointer(out, dir, *a);
        break;
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        if (const FormatArg* a = take()) formatFloat(out, dir, static_cast<char>(conv), *a);
        break;
      case u's': case u'S':
        if (const FormatArg* a = take()) formatString(out, dir, *a);
        break;
      case u'c': case u'C': {
        // Wide unless "h" says narrow, or "%C" without "l"/"w".
        const bool narrow = dir.size == Directive::Size::Short || (conv == u'C' && dir.size != Directive::Size::Long);
        if (const FormatArg* a = take()) formatChar(out, dir, narrow, *a);
        break;
      }
      case u'n':
        take();  // never writes through an argument
        break;
      default:
        // Not a directive: shown as written. A format that ends inside one stops here.
        for (const char16_t* q = start; q < p; ++q) out.put(*q);
        // p stands on the terminator, and the loop's ++p would step past it.
        if (!conv) return;
        out.put(conv);
        break;
    }
  }
}

}  // namespace

std::size_t formatWideTo(char16_t* buffer, std::size_t capacity, const char16_t* format,
                         std::span<const FormatArg> args) {
  // The sink reserves one unit for the terminator, so a capacity of 0 would wrap its limit.
  if (!buffer || capacity == 0) return 0;
  Sink out(buffer, capacity);
  run(out, format, args);
  return out.finish();
}

std::u16string formatWideString(const char16_t* format, std::span<const FormatArg> args) {
  Sink out;
  run(out, format, args);
  return out.take();
}

}  // namespace vell::core
