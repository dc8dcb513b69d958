#pragma once
// Runs byte code built with the expression builder through a real ExpressionEvaluator, with
// presets the test supplies and the reports of failed evaluations captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/script/expression_evaluator.h"
#include "engine/script/native_function.h"
#include "engine/script/vm_exception.h"
#include "framework/core/log.h"
#include "tests/support/expr_builder.h"

namespace scripttest {

using vell::testsupport::ByteVector;
using vell::testsupport::CodeBuilder;
using vell::testsupport::ConstData;
using vell::testsupport::Expr;

struct TestVariables : kiv::EvaluatorVariables {
  tolvex::ObjectRef game, system, frame;
  int refsMade = 0;
  tolvex::Object* gameVariables() const override { return game.get(); }
  tolvex::Object* systemVariables() const override { return system.get(); }
  tolvex::Object* currentFrameObject() const override { return frame.get(); }
  tolvex::VariableRef makeVariableRef(const tolvex::ObjectPosition& p) override {
    ++refsMade;
    return tolvex::VariableRef(p);
  }
};

class ReportRecorder : public vell::core::Output {
 public:
  void write(const char16_t*, const char16_t* text) override { lines.emplace_back(text); }
  std::vector<std::u16string> lines;
};

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vell::core::testing::resetLogOutputs();
    // Level 1 keeps the player's message box out of the tests; the recorder sees level 2.
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    recorder = std::make_shared<ReportRecorder>();
    vell::core::addLogOutput(u"Recorder", recorder, 2);
  }
  void TearDown() override { vell::core::testing::resetLogOutputs(); }

  // Type table entries.
  std::uint32_t addType(tolvex::TypePtr t) { return static_cast<std::uint32_t>(types->addType(std::move(t))); }
  std::uint32_t addPrim(int kind) { return addType(std::make_shared<tolvex::PrimitiveType>(kind)); }

  // Lays out the code (labels resolved from offset 0) and evaluates it with run() from `start`.
  bool run(const Expr& e, std::uint32_t start = 0) { return runCode(e.code(), start); }
  bool runCode(const CodeBuilder& c, std::uint32_t start = 0) {
    evaluator.reset();
    code = c.plain();
    recorder->lines.clear();
    evaluator = std::make_unique<kiv::ExpressionEvaluator>(&vars, code.data(), static_cast<std::uint32_t>(code.size()),
                                                           start, types, &natives);
    return evaluator->run();
  }
  // The message of the failure reported by the last run, or "" when none was.
  std::string error() const {
    if (recorder->lines.empty()) return "";
    const std::u16string& t = recorder->lines.back();
    const std::u16string marker = u"Because: ";
    const auto at = t.find(marker);
    if (at == std::u16string::npos) return "<unexpected report>";
    return std::string(t.begin() + static_cast<std::ptrdiff_t>(at + marker.size()), t.end());
  }
  // Runs and returns the failure ("" on success).
  std::string failure(const Expr& e) {
    const bool ok = run(e);
    const std::string m = error();
    if (ok != m.empty()) return "<run result and report disagree>";
    return m;
  }

  tolvex::ExecutionContext& ctx() { return evaluator->context(); }
  std::uint32_t depth() { return ctx().depth(); }
  tolvex::StackValue& cell(std::uint32_t fromTop) { return ctx().fromTop(fromTop); }

  std::shared_ptr<tolvex::TypeManager> types = std::make_shared<tolvex::TypeManager>();
  TestVariables vars;
  kiv::NativeFunctionManager natives;
  ByteVector code;
  std::unique_ptr<kiv::ExpressionEvaluator> evaluator;
  std::shared_ptr<ReportRecorder> recorder;
};

}  // namespace scripttest
