#pragma once
// printf-style formatting into UTF-16 text with the rules of the Microsoft wide printf family,
// which the message catalog's format texts and the engine's messages are written for: in a wide
// format "%s" is a wide string and "%S" a narrow one ("%ls"/"%ws" always wide, "%hs" always
// narrow; "%c", "%C", "%lc", "%hc" likewise), with the flags - + space # 0, width and precision
// (also "*"), the length modifiers hh h l ll I I32 I64 j z t, and d i u o x X c s p e E f F g G a A.
//
// The arguments are typed (`FormatArg`), so a directive without a matching argument prints
// nothing instead of reading garbage; a narrow or wide string argument prints correctly under
// either string directive. Narrow text is converted with the system code page. "%n" is never
// honoured.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vell::core {

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Double, Wide, Narrow, Pointer };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Signed), bits_(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Unsigned), bits_(static_cast<std::uint64_t>(v)) {}
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(double v) : kind_(Kind::Double), double_(v) {}
  FormatArg(const char16_t* s) : kind_(Kind::Wide), wide_(s), length_(npos) {}
  FormatArg(std::u16string_view s) : kind_(Kind::Wide), wide_(s.data()), length_(s.size()) {}
  FormatArg(const std::u16string& s) : kind_(Kind::Wide), wide_(s.data()), length_(s.size()) {}
  FormatArg(const char* s) : kind_(Kind::Narrow), narrow_(s), length_(npos) {}
  FormatArg(std::string_view s) : kind_(Kind::Narrow), narrow_(s.data()), length_(s.size()) {}
  FormatArg(const std::string& s) : kind_(Kind::Narrow), narrow_(s.data()), length_(s.size()) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), bits_(reinterpret_cast<std::uintptr_t>(p)) {}

  Kind kind() const { return kind_; }
  std::uint64_t bits() const { return bits_; }
  double asDouble() const { return double_; }
  // String arguments: the text, without its terminator (null pointers give "(null)").
  std::u16string_view wide() const;
  std::string_view narrow() const;
  bool isNullString() const { return kind_ == Kind::Wide ? wide_ == nullptr : narrow_ == nullptr; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  Kind kind_;
  union {
    std::uint64_t bits_;
    double double_;
    const char16_t* wide_;
    const char* narrow_;
  };
  std::size_t length_ = 0;
};

// Formats into `buffer` of `capacity` units, the terminator included: at most capacity - 1
// units of text are written, longer output is cut. Answers the number of units written before
// the terminator (0 and nothing written when capacity is 0).
std::size_t formatWideTo(char16_t* buffer, std::size_t capacity, const char16_t* format,
                         std::span<const FormatArg> args);
// The whole formatted text.
std::u16string formatWideString(const char16_t* format, std::span<const FormatArg> args);

template <class... A>
std::u16string wformat(const char16_t* format, const A&... args) {
  const std::array<FormatArg, sizeof...(A)> a{FormatArg(args)...};
  return formatWideString(format, a);
}

}  // namespace vell::core
