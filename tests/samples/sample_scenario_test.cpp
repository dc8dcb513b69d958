// The sample scenario as the build wrote it beside the game: accepted by the scenario check and
// played to its end by the engine's application on the headless platform.
#include "samples/sample_scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/app/command_line.h"
#include "engine/app/scenario_check.h"
#include "engine/layers/screen_area.h"
#include "engine/script/decoder.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/platform/utf.h"
#include "framework/screen/canvas.h"
#include "samples/sample_pictures.h"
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

// The engine's application, also recording why the Decoder stopped, the main window's size
// and the scene as the screen area paints it when the scenario ends.
class ObservedApp : public AppBase {
 public:
  ObservedApp() : AppBase(u"tessaro09sys") {}
  void onDecoderStopped(Decoder& decoder, std::int32_t reason) override {
    stopReasons.push_back(reason);
    if (auto w = getMainWindow()) size = w->getClientSize();
    if (traits().screenArea) {
      scene = vell::image::ImageBRGB::create(vell::samples::kSampleWidth, vell::samples::kSampleHeight, 4);
      scene->setRect(0, 0, scene->width(), scene->height(), 0);
      vell::imagecompo::Canvas canvas(scene);
      traits().screenArea->render(canvas);
    }
    AppBase::onDecoderStopped(decoder, reason);
  }
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
  std::shared_ptr<vell::image::ImageBRGB> scene;
};

// The first pixel where the window differs from the last background with the character over
// it, or "": the background exactly outside the character and under its transparent pixels, the
// character within one step per channel where it is opaque (the image layer blends in steps of
// 1/256), its soft edges not looked at.
std::string firstDifferenceFromTheLastScene(const vell::image::Image& shown) {
  namespace samples = vell::samples;
  const auto pictures = samples::samplePictures();
  const auto& background = *pictures[2];
  const auto& character = *pictures[samples::kCharacterPicture];
  for (int y = 0; y < background.height(); ++y)
    for (int x = 0; x < background.width(); ++x) {
      const int cx = x - samples::kCharacterX, cy = y - samples::kCharacterY;
      const bool inside = cx >= 0 && cy >= 0 && cx < character.width() && cy < character.height();
      const std::uint32_t alpha = inside ? character.getPixel(cx, cy) >> 24 : 0;
      if (alpha != 0 && alpha != 255) continue;
      const std::uint32_t want = alpha ? character.getPixelRgb(cx, cy) : background.getPixelRgb(x, y);
      const std::uint32_t got = shown.getPixelRgb(x, y);
      bool close = true;
      for (int shift : {0, 8, 16})
        close = close && std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) <=
                             (alpha ? 1 : 0);
      if (!close)
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(shown.getPixelRgb(x, y)) +
               " for " + std::to_string(want);
    }
  return "";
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
    // The transitions ended on the last background of the archive beside the scenario, with the
    // character standing on it.
    ASSERT_TRUE(app.scene);
    EXPECT_EQ(firstDifferenceFromTheLastScene(*app.scene), "");
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

}  // namespace
}  // namespace kiv::testing
