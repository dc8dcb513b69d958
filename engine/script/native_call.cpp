/*
 * Maps argument numbers and the result of a native function to cells of the value stack. The
 * constructor checks the depth and fixes the index of the first argument; the getters and result()
 * count from that index, so the stack must keep its height while the object is in use.
 */
#include "engine/script/native_call.h"

#include "engine/script/vm_exception.h"

namespace tolvex {

NativeCall::NativeCall(ExecutionContext& context, std::uint32_t argumentCount, Result result)
    : context_(context), count_(argumentCount), returns_(result == Result::kReturns) {
  // Widened to 64 bits so that a huge argument count cannot wrap the sum and pass the check.
  const std::uint64_t needed = std::uint64_t{argumentCount} + (returns_ ? 2 : 1);
  if (context.depth() < needed) throw VMException(msg::kShortStackSize);
  // At depth 10 with 2 arguments this is 7: the arguments are cells 7 and 8, cell 9 on top is left
  // alone, and the result goes to cell 6.
  firstArgument_ = static_cast<std::uint32_t>(context.depth() - argumentCount - 1);
}

StackValue& NativeCall::argument(std::uint32_t i) {
  if (i >= count_) throw VMException(msg::kOutOfStackIndexRange);
  return context_.cellAt(firstArgument_ + i);
}

StackValue& NativeCall::typed(std::uint32_t i, std::int32_t tag) {
  StackValue& v = argument(i);
  if (v.tag() != tag) throw VMException(msg::kTypeMismatch);
  return v;
}

std::int32_t NativeCall::int32Arg(std::uint32_t i) { return typed(i, kTagInt32).int32(); }
std::int64_t NativeCall::int64Arg(std::uint32_t i) { return typed(i, kTagInt64).int64(); }
float NativeCall::floatArg(std::uint32_t i) { return typed(i, kTagFloat).float32(); }
double NativeCall::doubleArg(std::uint32_t i) { return typed(i, kTagDouble).float64(); }
Object* NativeCall::objectArg(std::uint32_t i) { return typed(i, kTagObject).object(); }
ObjectPosition NativeCall::referenceArg(std::uint32_t i) { return typed(i, kTagReference).position(); }
std::uint32_t NativeCall::codeAddressArg(std::uint32_t i) { return typed(i, kTagCodeAddress).codeAddress(); }

StackValue& NativeCall::result() {
  if (!returns_) throw VMException(msg::kOutOfStackIndexRange);
  return context_.cellAt(firstArgument_ - 1);
}

}  // namespace tolvex
