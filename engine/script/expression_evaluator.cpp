/*
 * Runs script byte code on an execution context of its own and hands the top stack cell to the
 * caller in the form asked for. evaluate() reads a length-prefixed expression and wraps run(),
 * which loads the presets, executes, and turns a thrown error into a report and an empty stack.
 * The result accessors all go through topCell(), so after a failure they give their defaults.
 */
#include "engine/script/expression_evaluator.h"

#include <algorithm>
#include <exception>

#include "engine/script/instructions.h"
#include "engine/script/native_function.h"
#include "engine/script/vm_exception.h"
#include "engine/script/vm_string.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"

namespace kiv {

using namespace tolvex;

namespace {
// A shared pointer to the evaluator's own reader that owns nothing (and allocates nothing): the
// context never outlives the evaluator that holds both.
std::shared_ptr<InstructionReader> unowned(InstructionReader* r) { return std::shared_ptr<InstructionReader>(std::shared_ptr<void>(), r); }
}  // namespace

void reportEvaluationFailure(const char* message) {
  const std::u16string format =
      vell::i18n::translate("Failed to evaluate expression in this scenario program.\nBecause: %s");
  const std::u16string because = vell::i18n::translate(message);
  vell::core::logPrintf(2, format.c_str(), because);
}

// A null code pointer forces the size to 0, so the cursor is empty and evaluate() throws at its
// length check.
ExpressionEvaluator::ExpressionEvaluator(EvaluatorVariables* variables, const std::uint8_t* code, std::uint32_t size,
                                         std::uint32_t start, std::shared_ptr<TypeManager> types,
                                         NativeFunctionManager* natives)
    : variables_(variables),
      reader_(code, code ? size : 0, start),
      context_(std::move(types), unowned(&reader_)),
      natives_(natives) {}

void ExpressionEvaluator::evaluate() {
  if (reader_.remaining < 2) throw VMException(msg::kInstructionBufferOverrun);
  // Little-endian, not counting its own two bytes: 05 00 at position 10 gives length 5 and end 17.
  const std::uint32_t length = std::uint32_t{reader_.current[0]} | std::uint32_t{reader_.current[1]} << 8;
  reader_.current += 2;
  reader_.remaining -= 2;
  // Taken before run() moves the reader, and in 64 bits so the sum cannot wrap.
  const std::uint64_t end = std::uint64_t{reader_.position()} + length;
  run();
  // Reached after a script error too, because run() returns false instead of throwing; the caller
  // can go on behind the expression.
  reader_.seek(static_cast<std::uint32_t>(std::min<std::uint64_t>(end, reader_.size)));
}

// Repeated on each run, so preset 2 follows the frame that is current at that moment.
void ExpressionEvaluator::loadPresets() {
  context_.setPreset(0, ObjectRef(variables_ ? variables_->gameVariables() : nullptr));
  context_.setPreset(1, ObjectRef(variables_ ? variables_->systemVariables() : nullptr));
  context_.setPreset(2, ObjectRef(variables_ ? variables_->currentFrameObject() : nullptr));
  context_.setPreset(3, natives_ ? natives_->importTable() : ObjectRef());
}

bool ExpressionEvaluator::run() {
  // Anything a native or an allocation raises ends the evaluation like a script error: the
  // caller reads default results, the program goes on.
  try {
    loadPresets();
    execute(context_, natives_);
    return true;
  } catch (const VMException& e) {
    reportEvaluationFailure(e.what());
  } catch (const std::exception& e) {
    // Also takes the std::length_error that the cell stack throws at its depth limit.
    reportEvaluationFailure(e.what());
  } catch (...) {
    reportEvaluationFailure("Unknown error.");
  }
  // Cells left by the aborted code would otherwise be read as its result.
  context_.clearStack();
  return false;
}

// The cast is needed only because cells() is not const; nothing is changed here. The pointer holds
// until the stack changes.
const StackValue* ExpressionEvaluator::topCell() const {
  auto& self = const_cast<ExpressionEvaluator&>(*this);
  auto& cells = self.context_.cells();
  return cells.empty() ? nullptr : &cells.back();
}

// No conversion: an int64 or float on top gives 0, unlike resultAsDouble().
std::int32_t ExpressionEvaluator::resultInt32() const {
  const StackValue* t = topCell();
  return t && t->tag() == kTagInt32 ? t->int32() : 0;
}

double ExpressionEvaluator::resultAsDouble() const {
  const StackValue* t = topCell();
  if (!t) return 0.0;
  switch (t->tag()) {
    case kTagInt32: return t->int32();
    case kTagInt64: return static_cast<double>(t->int64());
    case kTagFloat: return t->float32();
    case kTagDouble: return t->float64();
    default: return 0.0;
  }
}

std::uint32_t ExpressionEvaluator::resultCodeAddress() const {
  const StackValue* t = topCell();
  return t && t->tag() == kTagCodeAddress ? t->codeAddress() : 0;
}

// The pointer is borrowed: the count belongs to the cell. A reference cell gives null here,
// although object() would return its object.
Object* ExpressionEvaluator::resultObjectPointer() const {
  const StackValue* t = topCell();
  return t && t->tag() == kTagObject ? t->object() : nullptr;
}

ObjectRef ExpressionEvaluator::resultObject() const { return ObjectRef(resultObjectPointer()); }

std::string ExpressionEvaluator::resultAsString(std::uint32_t codePage) const {
  return vmStringToString(resultObjectPointer(), codePage);
}

std::u16string ExpressionEvaluator::resultAsWString(std::uint32_t codePage) const {
  return vmStringToWString(resultObjectPointer(), codePage);
}

VariableRef ExpressionEvaluator::resultVariableRef() const {
  const StackValue* t = topCell();
  if (!t || t->tag() != kTagReference) return VariableRef();
  // Without a variable manager the reference is built directly and is not listed with the live
  // ones.
  if (!variables_) return VariableRef(t->position());
  return variables_->makeVariableRef(t->position());
}

}  // namespace kiv
