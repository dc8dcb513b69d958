#pragma once
// A command's options read into named places by tag: the one loop over a command's options, so a
// handler declares what it reads instead of writing the loop again.
//
// The options follow the command's code in the byte code: a tag byte, a 16-bit little-endian
// length and that many bytes of one script expression, again and again, until the tag 0xFF. A
// handler lists one row {tag, place} per tag it uses and reads them all with one call:
//
//   tolvex::VariableRef var;
//   std::int32_t lo = 0, hi = 100;        // defaults: kept when the tag does not come
//   std::optional<bool> enable;           // empty unless the tag came
//   std::optional<CodeAddress> target;    // given, and whether it gave an address
//   std::vector<std::int32_t> indexes;    // every occurrence, in option order
//   readOptions(r, {{0, var}, {1, lo}, {2, hi}, {3, enable}, {4, target}, {5, indexes}, {6, indexes}});
//
// An option that acts at once takes a named callback, f(reader) or f(reader, tag):
//
//   const auto seed = [&](CodeReader& r) { random.seed(r.readInt()); };
//   readOptions(r, {{0, seed}, CommandOption::otherTags(statement)});
//
// The contract:
// - Options are taken in their order in the code. A listed tag's expression is evaluated with the
//   CodeReader reader of its place's type and the value stored: std::int32_t readInt, bool
//   readBool, double readDouble, std::string readString (the string code page), std::u16string
//   readWString, tolvex::VariableRef readVariableRef, tolvex::ObjectRef readObject, CodeAddress
//   readCodeAddressChecked; an OptionBlock is not evaluated, its position and length are kept.
// - A place of type T stores each occurrence, so a repeated tag overrides the earlier value (the
//   last one wins); a std::optional<T> is also engaged by it (the option was given); a
//   std::vector<T> appends every occurrence.
// - A tag that no row lists is evaluated for its effects and its value dropped
//   (CodeReader::evalVoid), unless the table has an otherTags row, which then receives it.
// - A custom row runs its callback, with the reader on the option's expression, when its tag
//   comes: rare options that act at once or depend on the options before them. The callback
//   reads the expression with any CodeReader reader, or reads nothing, and then the option is
//   stepped over unevaluated. It must not move the reader otherwise. Rows keep pointers to their
//   places and callbacks (no copies, no allocation), so a callback is a named local: a
//   temporary lambda in the table does not compile.
// - A failed evaluation has been reported by the evaluator; the place receives the reader's
//   default (0, false, 0.0, empty, a CodeAddress that is not valid) and the option counts as
//   given.
// - The list ends after the 0xFF tag, or at the end of the code when the end mark is missing.
//   An option to evaluate whose 16-bit length is cut off by the end of the code raises
//   tolvex::VMException "Instruction buffer overrun." out of readOptions, as the CodeReader's
//   readers do, and the places keep what was stored before it; one stepped over or kept as a
//   block stops at the end of the code.
// - A tag is listed once; a second row of the same tag is never used.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/script/code_reader.h"

namespace kiv {

// The value of an address option. A failed or mistyped expression gives no address, and must not
// become offset 0, the start of the scenario.
struct CodeAddress {
  std::uint32_t offset = 0;
  bool valid = false;
};

// An option kept to be evaluated later (for example a choice's code block): the position of its
// expression (the 16-bit length, what the CodeReader readers ending in At take) and the length of
// the body that the code holds.
struct OptionBlock {
  std::uint32_t at = 0;
  std::uint32_t length = 0;
};

// The types a place can have.
template <class T>
concept OptionPlace = std::same_as<T, std::int32_t> || std::same_as<T, bool> || std::same_as<T, double> ||
                      std::same_as<T, std::string> || std::same_as<T, std::u16string> ||
                      std::same_as<T, tolvex::VariableRef> || std::same_as<T, tolvex::ObjectRef> ||
                      std::same_as<T, CodeAddress> || std::same_as<T, OptionBlock>;

// The value of the option at the reader's position for a place of type T; the reader steps over
// the option.
template <OptionPlace T>
T readOptionValue(CodeReader& r) {
  if constexpr (std::same_as<T, std::int32_t>) {
    return r.readInt();
  } else if constexpr (std::same_as<T, bool>) {
    return r.readBool();
  } else if constexpr (std::same_as<T, double>) {
    return r.readDouble();
  } else if constexpr (std::same_as<T, std::string>) {
    return r.readString();
  } else if constexpr (std::same_as<T, std::u16string>) {
    return r.readWString();
  } else if constexpr (std::same_as<T, tolvex::VariableRef>) {
    return r.readVariableRef();
  } else if constexpr (std::same_as<T, tolvex::ObjectRef>) {
    return r.readObject();
  } else if constexpr (std::same_as<T, CodeAddress>) {
    CodeAddress a;
    a.valid = r.readCodeAddressChecked(a.offset);
    return a;
  } else {
    OptionBlock b;
    b.at = r.position();
    r.skipExpression();
    // What lies behind the length field, clamped to the code like the position.
    b.length = r.position() - b.at >= 2 ? r.position() - b.at - 2 : 0;
    return b;
  }
}

// One row of a command's option table.
class CommandOption {
 public:
  template <OptionPlace T>
  CommandOption(std::uint8_t tag, T& place) : tag_(tag), place_(&place), store_(&storeValue<T>) {}
  template <OptionPlace T>
  CommandOption(std::uint8_t tag, std::optional<T>& place) : tag_(tag), place_(&place), store_(&storeOptional<T>) {}
  template <OptionPlace T>
  CommandOption(std::uint8_t tag, std::vector<T>& place) : tag_(tag), place_(&place), store_(&storeAppend<T>) {}
  // A custom row: f(reader) or f(reader, tag), a named callable.
  template <class F>
    requires std::invocable<F&, CodeReader&> || std::invocable<F&, CodeReader&, std::uint8_t>
  CommandOption(std::uint8_t tag, F&& f)
      : tag_(tag),
        place_(const_cast<void*>(static_cast<const void*>(&f))),
        store_(&call<std::remove_reference_t<F>>),
        custom_(true) {
    static_assert(std::is_lvalue_reference_v<F>, "a row keeps a pointer to its callback: name it before the table");
  }

  // The row for every tag the other rows do not list.
  template <class F>
    requires std::invocable<F&, CodeReader&> || std::invocable<F&, CodeReader&, std::uint8_t>
  static CommandOption otherTags(F&& f) {
    CommandOption row(0, std::forward<F>(f));
    row.others_ = true;
    return row;
  }

 private:
  friend void readOptions(CodeReader& reader, std::span<const CommandOption> rows);
  using Store = void (*)(CodeReader& reader, void* place, std::uint8_t tag);

  template <class T>
  static void storeValue(CodeReader& r, void* p, std::uint8_t) {
    *static_cast<T*>(p) = readOptionValue<T>(r);
  }
  template <class T>
  static void storeOptional(CodeReader& r, void* p, std::uint8_t) {
    *static_cast<std::optional<T>*>(p) = readOptionValue<T>(r);
  }
  template <class T>
  static void storeAppend(CodeReader& r, void* p, std::uint8_t) {
    static_cast<std::vector<T>*>(p)->push_back(readOptionValue<T>(r));
  }
  template <class F>
  static void call(CodeReader& r, void* p, std::uint8_t tag) {
    F& f = *static_cast<F*>(p);
    if constexpr (std::invocable<F&, CodeReader&, std::uint8_t>) {
      f(r, tag);
    } else {
      f(r);
    }
  }
  void apply(CodeReader& reader, std::uint8_t tag) const;

  std::uint8_t tag_;
  bool others_ = false;
  void* place_;
  Store store_;
  bool custom_ = false;
};

// Reads the options at the reader's position, up to and including the end tag, into the rows'
// places (the contract above).
void readOptions(CodeReader& reader, std::span<const CommandOption> rows);
inline void readOptions(CodeReader& reader, std::initializer_list<CommandOption> rows) {
  readOptions(reader, std::span<const CommandOption>(rows.begin(), rows.size()));
}

}  // namespace kiv
