#pragma once
// Runs one piece of script byte code: a command option (a 16-bit length and that many bytes),
// or a routine entered at a code address. The evaluator binds an execution context to the
// scenario's CODE span, loads the four presets (game variables, system variables, the current
// auto-variable frame, the native import table), executes until the halt instruction and offers
// the value left on top of the stack in the form the caller needs.
//
// Script errors never reach the caller: they are reported to the player (level 2), the stack is
// emptied and the accessors give their defaults.
//
// An evaluator is made on the stack for one evaluation; evaluating a short option allocates
// nothing (the reader lives in the evaluator and the first cells in the context).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/script/execution_context.h"

namespace kiv {

class NativeFunctionManager;

// Where the evaluator takes its variable presets from: the variable manager, or whatever a
// test supplies.
class EvaluatorVariables {
 public:
  virtual tolvex::Object* gameVariables() const = 0;
  virtual tolvex::Object* systemVariables() const = 0;
  // The object of the current auto-variable frame; null when no frame is current.
  virtual tolvex::Object* currentFrameObject() const = 0;
  // A reference listed with the live references (saved with the game).
  virtual tolvex::VariableRef makeVariableRef(const tolvex::ObjectPosition& position) = 0;

 protected:
  ~EvaluatorVariables() = default;
};

class ExpressionEvaluator {
 public:
  // A context over the code [code, code + size) positioned at start (clamped to the size).
  // Every pointer may be null: the presets are then null.
  ExpressionEvaluator(EvaluatorVariables* variables, const std::uint8_t* code, std::uint32_t size,
                      std::uint32_t start, std::shared_ptr<tolvex::TypeManager> types,
                      NativeFunctionManager* natives);
  ExpressionEvaluator(const ExpressionEvaluator&) = delete;
  ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;
  ~ExpressionEvaluator() = default;

  // One expression at the position: its length, then run(); the position then stands behind
  // the expression (clamped to the span) whatever the code did. "Instruction buffer overrun."
  // as VMException when fewer than 2 bytes remain for the length.
  void evaluate();
  // Loads the presets and runs to the halt instruction: true then; false after a script error,
  // which has been reported and has emptied the stack.
  bool run();

  // Results: the top cell, not popped.
  std::int32_t resultInt32() const;
  double resultAsDouble() const;
  std::uint32_t resultCodeAddress() const;
  tolvex::Object* resultObjectPointer() const;
  tolvex::ObjectRef resultObject() const;
  std::string resultAsString(std::uint32_t codePage) const;
  std::u16string resultAsWString(std::uint32_t codePage) const;
  tolvex::VariableRef resultVariableRef() const;

  // Offset of the reader from the start of the span.
  std::uint32_t position() const { return reader_.position(); }
  tolvex::ExecutionContext& context() { return context_; }

 private:
  const tolvex::StackValue* topCell() const;
  void loadPresets();

  EvaluatorVariables* variables_;
  tolvex::InstructionReader reader_;
  tolvex::ExecutionContext context_;
  NativeFunctionManager* natives_;
};

// Reports a failed evaluation to the player: "Failed to evaluate expression in this scenario
// program.\nBecause: %s" with the message, both through the catalog.
void reportEvaluationFailure(const char* message);

}  // namespace kiv
