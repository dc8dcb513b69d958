/*
 * Carries out calculations for scenarios in two ways: as command handlers that read tagged options
 * from the current reader, and as native functions that expressions call by id. In a handler,
 * plain variables passed to readOptions are just filled in, while lambdas act at their own place
 * in the option sequence, so option order matters in the conditional, seeding, text and math
 * commands. Results go back through variable references after or during that reading. Both sides
 * draw from the same random generator, so the seed command also changes what the random native
 * returns.
 */
#include "engine/script/calc_commands.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/decoder.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/random_generator.h"
#include "engine/script/variable_manager.h"
#include "engine/script/vm_string.h"
#include "framework/io/shell.h"

namespace kiv {

namespace {

// Copies each char into one UTF-16 unit without decoding, which is right only for ASCII such as
// the number text made here.
std::u16string widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string decimal(std::int32_t v) {
  // The longest int32 text, "-2147483648", has 11 characters, so the conversion cannot run out of
  // room and its error code needs no check.
  char buffer[16];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return widen(std::string_view(buffer, r.ptr - buffer));
}

// Math natives over one double argument.
template <class F>
NativeFunction doubleToDouble(F f) {
  // f is captured by value because the returned function is called long after doubleToDouble has
  // returned.
  return [f](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 1);
    call.returnDouble(f(call.doubleArg(0)));
  };
}

}  // namespace

std::int32_t doubleToInt(double v, std::int32_t mode, std::int32_t nanValue, bool& overflow) {
  overflow = false;
  // NaN fails both comparisons and so falls through to the overflow part with the large values.
  // Inside these bounds none of the three roundings can leave the int32 range, so the casts are
  // defined. For -2.5, mode 0 gives -2, mode 1 gives -3 and mode 2 gives -2.
  if (v >= -2147483648.0 && v <= 2147483647.0) {
    switch (mode) {
      case 0:
        return static_cast<std::int32_t>(std::trunc(v));
      case 1:
        return static_cast<std::int32_t>(std::floor(v));
      case 2: {
        // Ceiling of a value just below the top bound stays inside the range.
        return static_cast<std::int32_t>(std::ceil(v));
      }
      // An unknown mode gives 0 without reporting overflow, but only for a value in range.
      default:
        return 0;
    }
  }
  // For example 3e9 gives 2147483647 and -3e9 gives -2147483648, both with overflow set.
  overflow = true;
  if (std::isnan(v)) return nanValue;
  return v > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

std::u16string formatNumber(double value, std::int32_t width, std::int32_t precision, std::int32_t letter,
                            std::int32_t flag) {
  // The cast to unsigned turns a negative width into a huge one: -1 becomes 4294967295, is cut to
  // 65535, and then gives an empty result at the capacity test below.
  const std::uint32_t w = std::min<std::uint32_t>(static_cast<std::uint32_t>(width), 65535);
  const std::uint32_t p = std::min<std::uint32_t>(static_cast<std::uint32_t>(precision), 65535);
  char conv = 'g';
  switch (letter) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      conv = static_cast<char>(letter);
      break;
    default:
      break;
  }
  const bool zeroPad = flag == '0' && w != 0;
  constexpr std::size_t kCapacity = 255;  // characters of the 256-unit buffer
  if (w > kCapacity) return {};
  // std::to_chars with a precision formats as printf does for these conversions, and never by
  // the process locale.
  char body[kCapacity + 1];
  std::chars_format format = std::chars_format::general;
  // Setting bit 0x20 turns an ASCII capital into its small letter, so E and e choose the same
  // format; conv itself keeps the case for the capital letters step.
  const char lower = static_cast<char>(conv | 0x20);
  if (lower == 'e') format = std::chars_format::scientific;
  if (lower == 'f') format = std::chars_format::fixed;
  std::to_chars_result r{};
  if (std::isnan(value) || std::isinf(value)) {
    r = std::to_chars(body, body + sizeof body, value);
  } else {
    r = std::to_chars(body, body + sizeof body, value, format, static_cast<int>(p));
  }
  // The conversion fails when the text needs more than the whole buffer, as 1e300 does with letter
  // f and its 301 digits before the point.
  if (r.ec != std::errc()) return {};
  std::string text(body, r.ptr);
  // std::to_chars writes small letters only, so a capital conversion letter is applied afterwards:
  // 1e+10 becomes 1E+10 and inf becomes INF.
  if (conv >= 'A' && conv <= 'Z') {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
  }
  if (text.size() < w) {
    const std::size_t pad = w - text.size();
    const bool finite = std::isfinite(value);
    // Zeros go between the sign and the digits, while spaces go before the sign. With width 8,
    // precision 2 and letter f, -3.14159 first becomes "-3.14"; three pad characters then give
    // "-0003.14" with the zero flag or "   -3.14" without it. Infinity and NaN are padded with
    // spaces even when zeros are asked for.
    if (zeroPad && finite) {
      const std::size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
      text.insert(at, pad, '0');
    } else {
      text.insert(0, pad, ' ');
    }
  }
  // The buffer has room for 256 characters, so a text of exactly 256 passes the conversion and is
  // refused here.
  if (text.size() > kCapacity) return {};
  return widen(text);
}

// ---- commands

CalcCmdExecutor::CalcCmdExecutor(VariableManager& variables, RandomGenerator& random, NativeFunctionManager& natives)
    : variables_(variables), random_(random), clock_([] { return static_cast<std::int64_t>(std::time(nullptr)); }) {
  // Some of the registered functions capture this executor, so it must outlive every call made
  // through the manager.
  initNativeFunction(natives);
}

const CalcCmdExecutor::CommandRow* CalcCmdExecutor::commandTable() {
  // No row skips its arguments first, because the handlers read the options themselves. There is
  // no row for 0x19, so code() does not report it and dispatch would pass such a command over.
  static const CommandRow rows[] = {
      {0x10, false, &CalcCmdExecutor::cmdCalc},         {0x11, false, &CalcCmdExecutor::cmdIf},
      {0x12, false, &CalcCmdExecutor::cmdEnterFrame},   {0x13, false, &CalcCmdExecutor::cmdLeaveFrame},
      {0x14, false, &CalcCmdExecutor::cmdRandomSeed},   {0x15, false, &CalcCmdExecutor::cmdRandom},
      {0x16, false, &CalcCmdExecutor::cmdDateTime},     {0x17, false, &CalcCmdExecutor::cmdConcat},
      {0x18, false, &CalcCmdExecutor::cmdStringLength}, {0x1A, false, &CalcCmdExecutor::cmdIntToDouble},
      {0x1B, false, &CalcCmdExecutor::cmdDoubleToInt},  {0x1C, false, &CalcCmdExecutor::cmdRepeatChar},
      {0x1D, false, &CalcCmdExecutor::cmdMath},         {0, false, nullptr},
  };
  return rows;
}

void CalcCmdExecutor::cmdCalc() {
  // Statements run while the last condition held; the others are stepped over unevaluated.
  bool active = true;
  // Each condition replaces the one before it, and statements ahead of the first condition run.
  // With the options false, A, true, B only B is evaluated.
  const auto condition = [&](CodeReader& r) { active = r.readBool(); };
  const auto statement = [&](CodeReader& r) {
    if (active) r.evalVoid();
  };
  readOptions(*reader_, {{0, condition}, CommandOption::otherTags(statement)});
}

void CalcCmdExecutor::cmdIf() {
  // Only the statements after the first true condition run; later conditions are not evaluated.
  bool searching = true, active = false;
  // This works like an if, else-if chain: with the conditions false, true, true only the
  // statements after the second run. The third is not evaluated but still clears active, which
  // ends the chosen group. Unlike in cmdCalc, statements ahead of the first condition do not run.
  const auto condition = [&](CodeReader& r) {
    if (searching) {
      active = r.readBool();
      searching = !active;
    } else {
      active = false;
    }
  };
  const auto statement = [&](CodeReader& r) {
    if (active) r.evalVoid();
  };
  readOptions(*reader_, {{0, condition}, CommandOption::otherTags(statement)});
}

void CalcCmdExecutor::cmdEnterFrame() {
  std::int32_t typeIndex = -1;
  tolvex::ObjectRef frame;
  std::optional<CodeAddress> address;
  readOptions(*reader_, {{0, typeIndex}, {1, frame}, {2, address}});
  // The address is checked before any frame is entered, so a bad one leaves the frames as they
  // were. failCommand clears the decoder pointer, which keeps execute from ending the command a
  // second time.
  if (address && !address->valid) {
    failCommand();
    return;
  }
  // A frame object takes precedence over a type index. With neither, no frame is entered, and the
  // command is just a call if it has an address.
  if (frame) {
    variables_.pushFrame(std::move(frame));
  } else if (typeIndex >= 0) {
    variables_.enterFrame(typeIndex);
  }
  // The call comes last, when the new frame is already in place for the code it leads to.
  if (address) reader_->call(address->offset);
}

void CalcCmdExecutor::cmdLeaveFrame() {
  std::int32_t typeIndex = -1;
  readOptions(*reader_, {{0, typeIndex}});
  variables_.leaveFrame(typeIndex);
}

void CalcCmdExecutor::cmdRandomSeed() {
  // Each seed takes effect as it comes.
  const auto seed = [&](CodeReader& r) {
    const std::int32_t value = r.readInt();
    // The value -1 asks for a seed from the clock. That counts whole seconds, so two such seeds
    // within one second are the same.
    random_.seed(value == -1 ? static_cast<std::uint32_t>(clock_()) : static_cast<std::uint32_t>(value));
  };
  readOptions(*reader_, {{0, seed}});
}

void CalcCmdExecutor::cmdRandom() {
  tolvex::VariableRef var;
  std::int32_t lo = 0, hi = 100;
  readOptions(*reader_, {{0, var}, {1, lo}, {2, hi}});
  setVariableInt(var, random_.uniform(lo, hi));
}

void CalcCmdExecutor::cmdDateTime() {
  tolvex::VariableRef var;
  std::int32_t field = -1;
  readOptions(*reader_, {{0, var}, {1, field}});
  const vell::util::LocalDateTime t = vell::util::toLocalDateTime(clock_());
  // The field number is an index into this order, with the weekday ahead of the day of the month:
  // 2 gives the weekday and 3 the day. Reordering the list would change what scenarios read.
  const int values[] = {t.year, t.month, t.weekday, t.day, t.hour, t.minute, t.second};
  // A missing field stays -1 and, like any number outside 0 to 6, leaves the variable unchanged.
  if (field >= 0 && field <= 6) setVariableInt(var, values[field]);
}

void CalcCmdExecutor::cmdConcat() {
  // Texts and numbers are appended in the order of their options.
  tolvex::VariableRef var;
  std::u16string text;
  const auto appendText = [&](CodeReader& r) { text += r.readWString(); };
  const auto appendNumber = [&](CodeReader& r) { text += decimal(r.readInt()); };
  readOptions(*reader_, {{0, var}, {1, appendText}, {2, appendNumber}});
  // The variable is written once, after all options are read, so an appended expression that uses
  // the same variable still sees its old text.
  variables_.setVariableString(var, text);
}

void CalcCmdExecutor::cmdStringLength() {
  tolvex::VariableRef var;
  std::string text;
  readOptions(*reader_, {{0, var}, {1, text}});
  // One character per unit of the encoding (empty for anything that is not its string).
  const std::size_t bytes = text.size() * tolvex::stringUnitSize(tolvex::stringUnitKind(reader_->stringCodePage()));
  // The limit is applied before the cast so that a huge size cannot turn negative. Three units of
  // two bytes each give 6.
  setVariableInt(var, static_cast<std::int32_t>(std::min<std::size_t>(bytes, 0x7FFFFFFF)));
}

void CalcCmdExecutor::cmdIntToDouble() {
  tolvex::VariableRef var;
  // The optional tells a missing value from a given 0: without option 1 the variable is left
  // alone.
  std::optional<std::int32_t> value;
  readOptions(*reader_, {{0, var}, {1, value}});
  if (value) setVariableDouble(var, *value);
}

void CalcCmdExecutor::cmdDoubleToInt() {
  std::optional<tolvex::VariableRef> var;
  tolvex::VariableRef overflowVar;
  std::optional<double> value;
  std::int32_t mode = 0, nanValue = 0;
  readOptions(*reader_, {{0, var}, {1, value}, {2, mode}, {3, overflowVar}, {4, nanValue}});
  // Without a target or a value nothing is written, not even the overflow variable. Since the
  // conversion waits until all options are read, mode and NaN value may come in any order.
  if (!var || !value) return;
  bool overflow = false;
  const std::int32_t result = doubleToInt(*value, mode, nanValue, overflow);
  setVariableInt(*var, result);
  setVariableBool(overflowVar, overflow);
}

void CalcCmdExecutor::cmdRepeatChar() {
  tolvex::VariableRef var;
  std::int32_t count = 0, code = 32;
  readOptions(*reader_, {{0, var}, {1, count}, {2, code}});
  // Leaving here avoids building a string that has nowhere to go.
  if (var.empty()) return;
  // A count of zero or less gives an empty string. The mask keeps one UTF-16 unit, so code 0x1F600
  // would repeat 0xF600 rather than a surrogate pair.
  variables_.setVariableString(var, std::u16string(count > 0 ? static_cast<std::size_t>(count) : 0,
                                                   static_cast<char16_t>(code & 0xFFFF)));
}

void CalcCmdExecutor::cmdMath() {
  // Each result is taken with the angle set by the options before it.
  double angle = 0;
  const auto radians = [&](CodeReader& r) { angle = r.readDouble(); };
  // The angle is stored in radians whichever option sets it: 90 here becomes about 1.5708, and a
  // following option 18 then gives 1.
  const auto degrees = [&](CodeReader& r) { angle = r.readDouble() * 3.141592653589793 / 180; };
  const auto result = [&](CodeReader& r, std::uint8_t tag) {
    const tolvex::VariableRef var = r.readVariableRef();
    switch (tag) {
      // The square root uses the same stored number, so its operand belongs in option 0; option 1
      // would scale it first. Before either option the number is 0.
      case 16: setVariableDouble(var, std::sqrt(angle)); break;
      case 17: setVariableDouble(var, std::cos(angle)); break;
      case 18: setVariableDouble(var, std::sin(angle)); break;
      default: setVariableDouble(var, std::tan(angle)); break;
    }
  };
  readOptions(*reader_, {{0, radians}, {1, degrees}, {16, result}, {17, result}, {18, result}, {19, result}});
}

// ---- natives

void CalcCmdExecutor::initNativeFunction(NativeFunctionManager& natives) {
  // Scenario expressions find a native by its id, so an id must stay with its behaviour and its
  // argument count, the number given to NativeCall.
  natives.addFunction(NativeFunctionId::parse("{E4244749-689E-46EC-8EF6-B87B096EA3D0}"), doubleToDouble([](double v) { return std::floor(v); }));
  natives.addFunction(NativeFunctionId::parse("{DE6DE4A5-47E5-48DC-96E1-1029BD226B70}"), doubleToDouble([](double v) { return std::ceil(v); }));
  natives.addFunction(NativeFunctionId::parse("{2CA78A24-78E5-46E8-B62E-E9DBC952558C}"), [](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 1);
    const double v = call.doubleArg(0);
    // NaN and values outside the range give the lowest int32 (what the processor gives).
    const bool inRange = v > -2147483649.0 && v < 2147483648.0;
    call.returnInt32(inRange ? static_cast<std::int32_t>(v) : std::numeric_limits<std::int32_t>::min());
  });
  natives.addFunction(NativeFunctionId::parse("{AF048542-1AC2-4769-8CA6-C417DA81DC0B}"), doubleToDouble([](double v) { return std::sin(v); }));
  natives.addFunction(NativeFunctionId::parse("{3286D527-4D19-4FBE-A0B8-1F96C6045C00}"), doubleToDouble([](double v) { return std::cos(v); }));
  natives.addFunction(NativeFunctionId::parse("{AAA5B8C6-B6CB-4720-9E65-38859760408B}"), doubleToDouble([](double v) { return std::tan(v); }));
  natives.addFunction(NativeFunctionId::parse("{E021453F-BC13-4119-8CE8-998FFC66C757}"), doubleToDouble([](double v) { return std::sqrt(v); }));
  natives.addFunction(NativeFunctionId::parse("{1194086E-644D-435F-89EB-819BFD5D8419}"), [](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 1);
    call.returnInt32(std::isnan(call.doubleArg(0)) ? 1 : 0);
  });
  natives.addFunction(NativeFunctionId::parse("{F57112C1-9E74-4C5D-9B8F-B6F2945693D9}"), [](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 1);
    call.returnInt32(std::isfinite(call.doubleArg(0)) ? 1 : 0);
  });
  natives.addFunction(NativeFunctionId::parse("{2E81EE6A-CB78-4BBB-BF9E-5F7FEFB23A4E}"), [this](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 2);
    const std::int32_t lo = call.int32Arg(0);
    const std::int32_t hi = call.int32Arg(1);
    call.returnInt32(random_.uniform(lo, hi));
  });
  natives.addFunction(NativeFunctionId::parse("{E91B3867-17B0-4379-A658-8BF86C81EB9D}"), [this](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 1);
    // The reference keeps the new string held until its raw pointer has been handed to
    // returnObject.
    const tolvex::ObjectRef s = variables_.newString(decimal(call.int32Arg(0)));
    call.returnObject(s.get());
  });
  natives.addFunction(NativeFunctionId::parse("{C209175F-8666-4348-9C2A-22175F8B42E6}"), [this](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 5);
    const double v = call.doubleArg(0);
    const std::int32_t width = call.int32Arg(1), precision = call.int32Arg(2), letter = call.int32Arg(3),
                       flag = call.int32Arg(4);
    const tolvex::ObjectRef s = variables_.newString(formatNumber(v, width, precision, letter, flag));
    call.returnObject(s.get());
  });
  natives.addFunction(NativeFunctionId::parse("{286A6CFE-3CB0-4952-9816-DC278F60EEDF}"), [this](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 2);
    const std::string text = vmStringToString(call.objectArg(0), variables_.secReader().stringCodePage());
    const std::int32_t fallback = call.int32Arg(1);
    std::int32_t value = 0;
    std::string_view t(text);
    // std::from_chars accepts a minus sign but no plus, so one leading plus is removed. "+5"
    // becomes 5, while "+-5" and a lone "+" are left as they are and fail.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value, 10);
    // The whole text must be a number: "12a", " 12", an empty text and the too large "2147483648"
    // all give the fallback.
    const bool ok = !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    call.returnInt32(ok ? value : fallback);
  });
  natives.addFunction(NativeFunctionId::parse("{27BEFB37-5E18-4A7F-8B7F-229525648F6C}"), [this](tolvex::ExecutionContext& c) {
    tolvex::NativeCall call(c, 2);
    const std::string text = vmStringToString(call.objectArg(0), variables_.secReader().stringCodePage());
    const double fallback = call.doubleArg(1);
    double value = 0;
    std::string_view t(text);
    if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
    // The general format takes both plain and exponent notation, so "1.5" and "1e3" are read,
    // always with a point and whatever the locale. "0x10" stops after its first 0 and therefore
    // gives the fallback.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    const bool ok = !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    call.returnDouble(ok ? value : fallback);
  });
}

}  // namespace kiv
