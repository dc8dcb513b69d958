#pragma once
// The calling convention of native functions, on the value stack of the execution context.
// Counting cells from the top: cell 1, the topmost, is left alone; a function of n arguments
// finds its last argument in cell 2 and its first in cell n + 1, and writes its result into
// cell n + 2. The stack height does not change.
//
//   void floorNative(tolvex::ExecutionContext& c) {
//     tolvex::NativeCall call(c, 1);
//     call.returnDouble(std::floor(call.doubleArg(0)));
//   }
#include <cstdint>

#include "engine/script/execution_context.h"

namespace tolvex {

class NativeCall {
 public:
  // A function without a result reads no cell below its first argument.
  enum class Result { kReturns, kNone };

  // "Short stack size." when fewer than n + 2 cells are held (n + 1 without a result).
  NativeCall(ExecutionContext& context, std::uint32_t argumentCount, Result result = Result::kReturns);

  // Argument i, 0 being the first (the deepest). Each typed getter raises "Type mismatch." for
  // a cell of another tag.
  StackValue& argument(std::uint32_t i);
  std::int32_t int32Arg(std::uint32_t i);
  std::int64_t int64Arg(std::uint32_t i);
  float floatArg(std::uint32_t i);
  double doubleArg(std::uint32_t i);
  Object* objectArg(std::uint32_t i);  // may be null
  ObjectPosition referenceArg(std::uint32_t i);
  std::uint32_t codeAddressArg(std::uint32_t i);

  // The result cell; each setter releases what the cell held. "Out of stack index range." for a
  // function without a result.
  StackValue& result();
  void returnInt32(std::int32_t v) { result().setInt32(v); }
  void returnInt64(std::int64_t v) { result().setInt64(v); }
  void returnFloat(float v) { result().setFloat(v); }
  void returnDouble(double v) { result().setDouble(v); }
  void returnObject(Object* o) { result().setObject(o); }
  void returnReference(const ObjectPosition& p) { result().setReference(p); }
  void returnCodeAddress(std::uint32_t a) { result().setCodeAddress(a); }

  ExecutionContext& context() { return context_; }

 private:
  StackValue& typed(std::uint32_t i, std::int32_t tag);

  ExecutionContext& context_;
  std::uint32_t count_;
  std::uint32_t firstArgument_;
  bool returns_;
};

}  // namespace tolvex
