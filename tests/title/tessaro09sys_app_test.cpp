#include "title/tessaro09sys_app.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/core/app_win32.h"
#include "tests/engine/app/app_test_env.h"
#include "tests/engine/app/log_capture.h"

namespace tessaro09sys::testing {
namespace {

using kiv::testing::LogCapture;
using kiv::testing::Opt;

class TitleApp : public kiv::testing::AppTest {
 protected:
  bool runApp(const std::u16string& scenario) {
    vell::testsupport::resetFrameworkState();
    vell::core::AppWin32::initializeProcess({root.wide("bin/tessaro09sys"), u"-s", scenario});
    Tessaro09SysApp app(u"tessaro09sys");
    return app.run();
  }
  static std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::size_t indexOf(const LogCapture& log, const std::u16string& part) {
    for (std::size_t i = 0; i < log.lines().size(); ++i)
      if (log.lines()[i].find(part) != std::u16string::npos) return i;
    return std::u16string::npos;
  }
};

// Until save files can be read, a recovery file the player may still need is never opened,
// loaded or removed; the offer comes after the engine's start-up and only when it worked.
TEST_F(TitleApp, RecoveryFileIsLeftAloneAndTheMissingStepsAreLogged) {
  struct Case {
    const char* what;
    std::u16string maker;
    Opt options;
    bool accepted;
  } const cases[] = {
      {"the game runs", u"RecoverMaker",
       identity({{"Registry", registry(u"RecoverMaker", u"Game")}, {"Title", Opt::str(u"Test")}}), true},
      {"the scenario is refused", u"RefusedMaker",
       Opt::map({{"CODE_CMD_SYSTEM_NAME", Opt::str(u"other")}, {"Registry", registry(u"RefusedMaker", u"Game")}}),
       false},
  };
  for (const Case& c : cases) {
    const std::u16string path = writeScenario(scenarioWith(c.options));
    const auto folder = root.path() / "data" / std::string(c.maker.begin(), c.maker.end()) / "Game";
    std::filesystem::create_directories(folder);
    const std::string saved("KIV5 GAME CONTEXT FILE:\x01\x02\x03", 26);
    std::ofstream(folder / "autosave.sdt.bak", std::ios::binary) << saved;

    LogCapture log;
    EXPECT_EQ(runApp(path), c.accepted) << c.what;
    const std::size_t offer = indexOf(log, u"Autosave recovery offer (autosave.sdt.bak): not built");
    const std::size_t removal = indexOf(log, u"Autosave removal at exit (autosave.sdt.bak): not built");
    if (c.accepted) {
      ASSERT_NE(offer, std::u16string::npos) << c.what;
      EXPECT_LT(indexOf(log, u"Engine assembly step 90"), offer) << c.what;
      EXPECT_NE(removal, std::u16string::npos) << c.what;
      EXPECT_LT(offer, removal) << c.what;
    } else {
      EXPECT_EQ(offer, std::u16string::npos) << c.what;
      EXPECT_EQ(removal, std::u16string::npos) << c.what;
    }
    EXPECT_EQ(readAll(folder / "autosave.sdt.bak"), saved) << c.what;
  }
}

}  // namespace
}  // namespace tessaro09sys::testing
