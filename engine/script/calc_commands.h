#pragma once
// Calculation commands: conditional statement options, auto-variable frames, random numbers,
// the local date and time, text building, number conversion and trigonometry (0x10-0x1D), and
// the natives scenario expressions call for rounding, trigonometry, number tests, random
// integers and conversions between numbers and text. Every command completes at once.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class NativeFunctionManager;
class RandomGenerator;
class VariableManager;

class CalcCmdExecutor final : public NoBlockCodeCmdExecutorImpl<CalcCmdExecutor> {
 public:
  // Seconds since 1970; the wall clock unless replaced.
  using Clock = std::function<std::int64_t()>;

  CalcCmdExecutor(VariableManager& variables, RandomGenerator& random, NativeFunctionManager& natives);
  static const CommandRow* commandTable();
  void initNativeFunction(NativeFunctionManager& natives);
  void setClock(Clock clock) { clock_ = std::move(clock); }

  void cmdCalc();          // 0x10
  void cmdIf();            // 0x11
  void cmdEnterFrame();    // 0x12
  void cmdLeaveFrame();    // 0x13
  void cmdRandomSeed();    // 0x14
  void cmdRandom();        // 0x15
  void cmdDateTime();      // 0x16
  void cmdConcat();        // 0x17
  void cmdStringLength();  // 0x18
  void cmdIntToDouble();   // 0x1A
  void cmdDoubleToInt();   // 0x1B
  void cmdRepeatChar();    // 0x1C
  void cmdMath();          // 0x1D

 private:
  VariableManager& variables_;
  RandomGenerator& random_;
  Clock clock_;
};

// printf-style text of one double: "%" ["0"] width "." precision letter, the letter one of
// e E f F g G (others become g), width and precision limited to 65535 as unsigned values, the
// decimal point always "."; empty when the text would not fit 255 characters.
std::u16string formatNumber(double value, std::int32_t width, std::int32_t precision, std::int32_t letter,
                            std::int32_t flag);

// Double to int32 by mode (0 toward zero, 1 floor, 2 ceiling, others 0); out of range: the
// nearest bound and overflow, NaN: nanValue and overflow.
std::int32_t doubleToInt(double value, std::int32_t mode, std::int32_t nanValue, bool& overflow);

}  // namespace kiv
