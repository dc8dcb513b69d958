#pragma once
// Tests of the start-up pieces: a fresh settings store, data folder and runtime folder, the
// headless platform reset, and scenarios written into the test's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"
#include "framework/core/log.h"
#include "framework/platform/headless/headless_message_box.h"
#include "tests/support/headless_test.h"
#include "tests/support/sec_writer.h"
#include "tests/support/settings_env.h"

namespace kiv::testing {

using vell::testsupport::Opt;
using vell::testsupport::SecWriter;

class AppTest : public vell::io::testing::SettingsEnvironment {
 protected:
  void SetUp() override {
    vell::testsupport::resetFrameworkState();
    SettingsEnvironment::SetUp();
    std::filesystem::create_directories(root.path() / "run");
    std::filesystem::permissions(root.path() / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root.path() / "run").c_str(), 1);
    vell::core::testing::resetLogOutputs();
  }
  void TearDown() override {
    vell::core::testing::resetLogOutputs();
    SettingsEnvironment::TearDown();
    vell::testsupport::resetFrameworkState();
  }

  // basicScenario with its options replaced by `options` (a map).
  static SecWriter scenarioWith(Opt options) {
    SecWriter w = vell::testsupport::basicScenario();
    SecWriter out;
    out.charset(65001, 65001, 65001).options(std::move(options));
    out.types({{"GameVariables", vell::testsupport::TypeDesc::record({{"flag", vell::testsupport::TypeDesc::prim(0)}})},
               {"SystemVariables", vell::testsupport::TypeDesc::record({{"seen", vell::testsupport::TypeDesc::prim(2)}})}})
        .variables(0, 1)
        .code(vell::testsupport::CodeBuilder().label("start").u8(26));
    return out;
  }
  // The identity options this program accepts, followed by `more`.
  static Opt identity(std::vector<Opt::Entry> more = {}) {
    std::vector<Opt::Entry> e = {{"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
                                 {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
                                 {"CODE_CMD_EXTENSION_VER", Opt::integer(2)}};
    for (auto& m : more) e.push_back(std::move(m));
    return Opt::map(std::move(e));
  }
  static Opt registry(std::u16string maker, std::u16string app, std::u16string category = u"") {
    return Opt::map({{"Manufacturer", Opt::str(std::move(maker))},
                     {"Application", Opt::str(std::move(app))},
                     {"Category", Opt::str(std::move(category))}});
  }

  std::u16string writeScenario(const SecWriter& w, const std::string& name = "game.sec5") const {
    const auto p = root.path() / "game" / name;
    std::filesystem::create_directories(p.parent_path());
    w.writeFile(p.string());
    return root.wide("game/" + name);
  }
  // Runs an application of that class on these arguments (the program path goes first); the
  // hook sees it after its main loop, before its teardown saves. `prepare` runs on the fresh
  // platform, before the application starts (to script its message boxes, say).
  struct RunResult {
    bool ran = false;
    int exitCode = -1;
    bool handedOff = false;
  };
  template <class App>
  RunResult runApplication(std::vector<std::u16string> args, const std::function<void(App&)>& afterRun = {},
                           const std::function<void()>& prepare = {}) {
    args.insert(args.begin(), root.wide("bin/tessaro09sys"));
    // A process runs one application; each run here starts from a fresh platform (the window
    // class named by the application id is registered once per process).
    vell::testsupport::resetFrameworkState();
    vell::core::AppWin32::initializeProcess(args);
    if (prepare) prepare();
    RunResult r;
    App app(u"tessaro09sys");
    r.ran = app.run();
    r.exitCode = r.ran ? vell::core::AppWin32::getInstance().getExitCode() : app.startupExitCode();
    r.handedOff = app.handedOff();
    if (afterRun) afterRun(app);
    return r;
  }

  std::shared_ptr<SecReader> openScenario(const SecWriter& w) const {
    auto r = std::make_shared<SecReader>();
    EXPECT_TRUE(r->open(writeScenario(w)));
    return r;
  }
};

}  // namespace kiv::testing
