// The sample scenario as the build wrote it beside the game: accepted by the scenario check and
// played to its end by the engine's application on the headless platform.
#include "samples/sample_scenario.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/app/command_line.h"
#include "engine/app/scenario_check.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/screen_area.h"
#include "engine/script/decoder.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/platform/utf.h"
#include "framework/screen/canvas.h"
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

// The engine's application, also recording why the Decoder stopped, the main window's size, the
// scene's layers (id, picture resource, x, y) and the scene as the screen area paints it when the
// scenario ended.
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
    if (traits().screenArea) {
      shown = vell::image::ImageBRGB::create(vell::samples::kSampleWidth, vell::samples::kSampleHeight, 4);
      shown->setRect(0, 0, shown->width(), shown->height(), 0);
      vell::imagecompo::Canvas canvas(shown);
      traits().screenArea->render(canvas);
    }
    AppBase::onDecoderStopped(decoder, reason);
  }
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
  std::vector<std::array<std::int32_t, 4>> scene;
  std::shared_ptr<vell::image::ImageBRGB> shown;
};

// The pixels where the shown scene differs from the background: none outside the character's
// box once the transitions are over, and some inside it.
struct Differences {
  int outside = 0, inside = 0;
};
Differences againstBackground(const vell::image::Image& shown) {
  const auto background = vell::samples::drawSampleBackground();
  const auto character = vell::samples::drawSampleCharacter();
  const vell::Rect box(vell::samples::kCharacterX, vell::samples::kCharacterY, character->width(), character->height());
  Differences d;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.getPixelRgb(x, y) != background->getPixelRgb(x, y)) ++(box.contains(x, y) ? d.inside : d.outside);
  return d;
}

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

TEST_F(SampleScenario, PlaysToItsEndHeadlessAndExitsZero) {
  LogCapture log(3);
  vell::testsupport::resetFrameworkState();
  vell::core::AppWin32::initializeProcess({root.wide("bin/tessaro09sys"), u"-s", kSamplePath});
  bool ran = false;
  int exitCode = -1;
  std::vector<std::int32_t> counter;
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
    EXPECT_EQ(gameInt(v, vell::samples::kHeld), vell::samples::kHoldCount);
    // The scene: the background (resource 0) at the top left and the character (1) over it.
    using Layer = std::array<std::int32_t, 4>;
    EXPECT_EQ(app.scene, (std::vector<Layer>{{vell::samples::kBackgroundLayer, 0, 0, 0},
                                             {vell::samples::kCharacterLayer, 1, vell::samples::kCharacterX,
                                              vell::samples::kCharacterY}}));
    // After the crossfade and the wipe the graph area shows the background, the sprite over it.
    ASSERT_TRUE(app.shown);
    const Differences d = againstBackground(*app.shown);
    EXPECT_EQ(d.outside, 0);
    EXPECT_GT(d.inside, 0);
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

}  // namespace
}  // namespace kiv::testing
