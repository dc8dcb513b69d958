// The sample scenario as the build wrote it beside the game: accepted by the scenario check and
// played to its end by the engine's application on the headless platform, and resumed from the
// save it makes.
#include "samples/sample_scenario.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/app/command_line.h"
#include "engine/app/scenario_check.h"
#include "engine/context/context_manager.h"
#include "engine/script/decoder.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/utf.h"
#include "tests/support/app_test_env.h"
#include "tests/support/log_capture.h"

namespace kiv::testing {
namespace {

const std::u16string kSamplePath = vell::platform::utf8ToUtf16(VELL_SAMPLE_SCENARIO);

std::int32_t intMember(tolvex::Object* variables, std::uint32_t member) {
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(variables));
  p.selectMember(member);
  return p.object ? tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset) : -1;
}

// The engine's application, also recording why the Decoder stopped and the main window's size
// while the scenario ran.
class ObservedApp : public AppBase {
 public:
  ObservedApp() : AppBase(u"tessaro09sys") {}
  void onDecoderStopped(Decoder& decoder, std::int32_t reason) override {
    stopReasons.push_back(reason);
    if (auto w = getMainWindow()) size = w->getClientSize();
    AppBase::onDecoderStopped(decoder, reason);
  }
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
};

// What one run of the game on the sample left.
struct Played {
  bool ran = false;
  int exitCode = -1;
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
  std::int32_t counter = -1, doubled = -1, done = -1, seen = -1;
  std::filesystem::path saveFile;
};

class SampleScenario : public AppTest {
 protected:
  Played play(const std::vector<std::u16string>& more = {}) {
    // The same game again: its window class is registered anew.
    vell::platform::headless::resetWindows();
    vell::testsupport::resetFrameworkState();
    std::vector<std::u16string> args = {root.wide("bin/tessaro09sys"), u"-s", kSamplePath};
    args.insert(args.end(), more.begin(), more.end());
    vell::core::AppWin32::initializeProcess(args);
    Played p;
    ObservedApp app;
    p.ran = app.run();
    p.exitCode = p.ran ? vell::core::AppWin32::getInstance().getExitCode() : app.startupExitCode();
    p.stopReasons = app.stopReasons;
    p.size = app.size;
    if (const VariableManager* v = app.traits().variableManager.get()) {
      p.counter = intMember(v->gameVariables(), vell::samples::kCounter);
      p.doubled = intMember(v->gameVariables(), vell::samples::kDoubled);
      p.done = intMember(v->gameVariables(), vell::samples::kDone);
      p.seen = intMember(v->systemVariables(), vell::samples::kSeen);
    }
    if (app.traits().contextManager)
      p.saveFile = std::filesystem::path(app.traits().contextManager->makePath(vell::samples::kSaveName));
    return p;
  }
};

TEST_F(SampleScenario, TheBuiltFileIsTheDefaultScenarioAndPassesTheCheck) {
  // The game looks for string 115 beside itself; the build wrote the sample under that name.
  const std::filesystem::path sample(VELL_SAMPLE_SCENARIO);
  EXPECT_EQ(getDefaultScenarioPath(), vell::core::getModuleDirectory() + sample.filename().u16string());

  LogCapture log(6);
  AppBaseTraits record;
  EXPECT_TRUE(openAndCheckScenario(record, kSamplePath, u"tessaro09sys", kCompatibleVersion, kExtensionVersion));
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
  ASSERT_TRUE(record.secReader);
  EXPECT_TRUE(record.secReader->variableTypesValid());
}

// Played to its end, then started again with its save file on the command line: the second run
// goes on after the save (the start is not counted again) and ends the same way.
TEST_F(SampleScenario, PlaysToItsEndHeadlessAndResumesFromItsSave) {
  LogCapture log(3);
  const Played first = play();
  ASSERT_TRUE(first.ran);
  EXPECT_EQ(first.exitCode, 0);
  // Reason 1: the end command, not a failed one (0).
  EXPECT_EQ(first.stopReasons, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(first.size, (vell::core::WindowSize{vell::samples::kSampleWidth, vell::samples::kSampleHeight}));
  // Every command ran: the loop, the subroutine and the last statement before the end.
  EXPECT_EQ(first.counter, vell::samples::kLoopCount);
  EXPECT_EQ(first.doubled, 2 * vell::samples::kLoopCount);
  EXPECT_EQ(first.done, 1);
  EXPECT_EQ(first.seen, 1);
  ASSERT_TRUE(std::filesystem::exists(first.saveFile)) << first.saveFile;

  const Played second = play({first.saveFile.u16string()});
  ASSERT_TRUE(second.ran);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.stopReasons, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(second.seen, 1) << "the second start ran from the beginning";
  EXPECT_EQ(second.counter, vell::samples::kLoopCount);
  EXPECT_EQ(second.doubled, 2 * vell::samples::kLoopCount);
  EXPECT_EQ(second.done, 1);

  // Without the file the game starts over.
  EXPECT_EQ(play().seen, 2);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

}  // namespace
}  // namespace kiv::testing
