// The sample scenario as the build wrote it beside the game: accepted by the scenario check and
// played to its end, sound and all, by the engine's application on the headless platform.
#include "samples/sample_scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/app/command_line.h"
#include "engine/app/scenario_check.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/decoder.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_audio.h"
#include "framework/platform/utf.h"
#include "tests/engine/app/app_test_env.h"
#include "tests/engine/app/log_capture.h"

namespace kiv::testing {
namespace {

const std::u16string kSamplePath = vell::platform::utf8ToUtf16(VELL_SAMPLE_SCENARIO);

std::int32_t gameInt(const VariableManager& variables, std::uint32_t member) {
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(variables.gameVariables()));
  p.selectMember(member);
  return p.object ? tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset) : -1;
}

// The virtual sound device keeps pace with virtual time, 10 ms a step as the SDL device's
// callback would; what it renders is kept.
void pumpAudioAlong(std::shared_ptr<std::vector<std::int16_t>> heard) {
  vell::platform::headless::scheduleAfter(10, [heard] {
    const auto step = vell::platform::headless::pumpAudio(vell::platform::headless::kAudioStepFrames);
    heard->insert(heard->end(), step.begin(), step.end());
    pumpAudioAlong(heard);
  });
}

// The engine's application, also recording why the Decoder stopped, the main window's size and
// the scene's layers (id, picture resource, x, y) when the scenario ended.
class ObservedApp : public AppBase {
 public:
  ObservedApp() : AppBase(u"tessaro09sys") {}
  void onDecoderStopped(Decoder& decoder, std::int32_t reason) override {
    stopReasons.push_back(reason);
    if (auto w = getMainWindow()) size = w->getClientSize();
    if (LayerManager* layers = traits().layerManager.get())
      for (std::int32_t id : {vell::samples::kBackgroundLayer, vell::samples::kCharacterLayer})
        if (auto layer = std::dynamic_pointer_cast<ImageLayer>(layers->getLayer(id)))
          scene.push_back({id, layer->imageResource(), layer->getX(), layer->getY()});
    AppBase::onDecoderStopped(decoder, reason);
  }
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
  std::vector<std::array<std::int32_t, 4>> scene;
};

class SampleScenario : public AppTest {};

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

TEST_F(SampleScenario, PlaysToItsEndWithItsSoundHeadlessAndExitsZero) {
  LogCapture log(3);
  vell::testsupport::resetFrameworkState();
  vell::core::AppWin32::initializeProcess({root.wide("bin/tessaro09sys"), u"-s", kSamplePath});
  bool ran = false;
  int exitCode = -1;
  const auto heard = std::make_shared<std::vector<std::int16_t>>();
  pumpAudioAlong(heard);
  const std::uint64_t startMs = vell::platform::headless::nowMs();
  {
    ObservedApp app;
    ran = app.run();
    exitCode = ran ? vell::core::AppWin32::getInstance().getExitCode() : app.startupExitCode();
    // Reason 1: the end command, not a failed one (0).
    EXPECT_EQ(app.stopReasons, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(app.size, (vell::core::WindowSize{vell::samples::kSampleWidth, vell::samples::kSampleHeight}));
    // Every command ran: the loop, the subroutine and the last statement before the end.
    ASSERT_TRUE(app.traits().variableManager);
    const VariableManager& v = *app.traits().variableManager;
    EXPECT_EQ(gameInt(v, vell::samples::kCounter), vell::samples::kLoopCount);
    EXPECT_EQ(gameInt(v, vell::samples::kDoubled), 2 * vell::samples::kLoopCount);
    EXPECT_EQ(gameInt(v, vell::samples::kDone), 1);
    EXPECT_EQ(gameInt(v, vell::samples::kClicks), vell::samples::kClickCount);
    EXPECT_EQ(gameInt(v, vell::samples::kMusicDone), 1);
    EXPECT_EQ(gameInt(v, vell::samples::kHeld), vell::samples::kHoldCount);
    // The scene: the background (resource 0) at the top left and the character (1) over it.
    using Layer = std::array<std::int32_t, 4>;
    EXPECT_EQ(app.scene, (std::vector<Layer>{{vell::samples::kBackgroundLayer, 0, 0, 0},
                                             {vell::samples::kCharacterLayer, 1, vell::samples::kCharacterX,
                                              vell::samples::kCharacterY}}));
  }
  vell::platform::headless::reset();
  // The scenario waited for the music to its end, and the music was heard for as long.
  const std::uint64_t musicMs = 1000u * vell::samples::kMusicFrames / vell::samples::kSoundRate;
  EXPECT_GE(vell::platform::headless::nowMs() - startMs, musicMs);
  std::size_t first = heard->size(), last = 0;
  for (std::size_t i = 0; i < heard->size(); ++i) {
    if ((*heard)[i] == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, last) << "silence";
  EXPECT_GE((last - first) / 2, vell::samples::kMusicFrames * 9 / 10);
  EXPECT_TRUE(ran);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

}  // namespace
}  // namespace kiv::testing
