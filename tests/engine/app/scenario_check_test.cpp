/*
 * Runs small written scenario files through the start-up check and compares the verdict, the
 * report in the log or message box, and what is left in the AppBaseTraits record. The tests vary
 * the identity options, variable table, code page or required files. openAndCheckScenario opens
 * and checks in one call; the last two tests also call the record's own steps directly. Answers to
 * headless message boxes must be queued before the call that shows the box.
 */
#include "engine/app/scenario_check.h"

#include "engine/app/app_base_traits.h"
#include "framework/platform/codepage.h"
#include "tests/support/app_test_env.h"
#include "tests/support/log_capture.h"

namespace kiv::testing {
namespace {

namespace headless = vell::platform::headless;

// Keeps one record across calls to check(), so a test can inspect it afterwards or run several
// checks on it in a row.
class ScenarioCheck : public AppTest {
 protected:
  void TearDown() override {
    // The system code page outlives a single test. TearDown runs even after a failed ASSERT, so a
    // test that stopped at 1252 cannot affect the next one.
    vell::platform::setSystemCodePage(932);
    AppTest::TearDown();
  }
  bool check(const std::u16string& path) {
    return openAndCheckScenario(record, path, u"tessaro09sys", kCompatibleVersion, kExtensionVersion);
  }
  AppBaseTraits record;
};

// The name must match exactly, case included, and the compatible version must be present and
// equal. The extension version is an upper limit: against 2, a scenario with 1 or 2 passes, 3 is
// refused, and one without the option passes.
TEST_F(ScenarioCheck, IdentityRules) {
  struct Case {
    const char* what;
    std::vector<Opt::Entry> options;
    bool accepted;
  };
  const auto name = [](std::u16string n) { return Opt::Entry{"CODE_CMD_SYSTEM_NAME", Opt::str(std::move(n))}; };
  const auto compat = [](std::int32_t v) { return Opt::Entry{"CODE_CMD_COMPATIBLE_VER", Opt::integer(v)}; };
  const auto ext = [](std::int32_t v) { return Opt::Entry{"CODE_CMD_EXTENSION_VER", Opt::integer(v)}; };
  const Case cases[] = {
      {"all given", {name(u"tessaro09sys"), compat(0), ext(2)}, true},
      {"extension absent", {name(u"tessaro09sys"), compat(0)}, true},
      {"extension 1", {name(u"tessaro09sys"), compat(0), ext(1)}, true},
      {"extension 3", {name(u"tessaro09sys"), compat(0), ext(3)}, false},
      {"compatible absent", {name(u"tessaro09sys"), ext(2)}, false},
      {"compatible 1", {name(u"tessaro09sys"), compat(1), ext(2)}, false},
      {"name in other case", {name(u"Tessaro09sys"), compat(0), ext(2)}, false},
      {"name absent", {compat(0), ext(2)}, false},
  };
  for (const Case& c : cases) {
    // A new capture per case keeps one refusal's report from satisfying the next case.
    LogCapture log;
    AppBaseTraits r;
    const std::u16string path = writeScenario(scenarioWith(Opt::map(c.options)));
    EXPECT_EQ(openAndCheckScenario(r, path, u"tessaro09sys", 0, 2), c.accepted) << c.what;
    EXPECT_EQ(log.contains(u"Unsupported scenario file."), !c.accepted) << c.what;
    EXPECT_NE(r.secReader, nullptr) << "an opened scenario stays in the record: " << c.what;
  }
}

// Both files carry identity options, so the refusal comes from the variable table: the first
// writes none, the second gives 5 where a single type is defined.
TEST_F(ScenarioCheck, RefusedWithoutAValidVariableTable) {
  using vell::testsupport::TypeDesc;
  SecWriter noVari;
  noVari.charset(65001, 65001, 65001)
      .options(identity())
      .types({{"G", TypeDesc::record({{"a", TypeDesc::prim(2)}})}})
      .code(vell::testsupport::CodeBuilder().u8(26));
  SecWriter outside;
  outside.charset(65001, 65001, 65001)
      .options(identity())
      .types({{"G", TypeDesc::record({{"a", TypeDesc::prim(2)}})}})
      .variables(0, 5)
      .code(vell::testsupport::CodeBuilder().u8(26));
  for (const SecWriter* w : {&noVari, &outside}) {
    LogCapture log;
    AppBaseTraits r;
    EXPECT_FALSE(openAndCheckScenario(r, writeScenario(*w), u"tessaro09sys", 0, 2));
    EXPECT_TRUE(log.contains(u"Unsupported scenario file."));
  }
}

TEST_F(ScenarioCheck, CannotOpenReportsThePathLiterally) {
  LogCapture log;
  // If the path were used as part of a format string, %s and %d would be expanded and the logged
  // text would no longer match.
  const std::u16string path = root.wide("missing %s %d.sec5");
  EXPECT_FALSE(check(path));
  EXPECT_EQ(record.secReader, nullptr);
  EXPECT_TRUE(log.contains(u"Cannot open the scenario file.\n[" + path + u"]"));
  // The report reached the player as a box captioned "Report".
  const auto boxes = headless::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Report");
}

TEST_F(ScenarioCheck, CodePageAgainstTheSystemCodePage) {
  ASSERT_TRUE(vell::platform::setSystemCodePage(1252));
  {
    LogCapture log;
    // Code page 0 makes no demand, so the scenario passes although the system runs 1252.
    EXPECT_TRUE(check(writeScenario(scenarioWith(identity({{"CodePage", Opt::integer(0)}})), "a.sec5")));
  }
  LogCapture log;
  EXPECT_FALSE(check(writeScenario(scenarioWith(identity({{"CodePage", Opt::integer(932)}})), "b.sec5")));
  EXPECT_TRUE(log.contains(u"Scenario file requires Code Page 932.\nThe current Code Page(ACP) in this computer is 1252."));
  ASSERT_TRUE(vell::platform::setSystemCodePage(932));
  EXPECT_TRUE(check(writeScenario(scenarioWith(identity({{"CodePage", Opt::integer(932)}})), "c.sec5")));
}

TEST_F(ScenarioCheck, RequiredFiles) {
  SecWriter w = scenarioWith(identity());
  // A directory does not satisfy a required file, so "folder" is reported beside "gone.dat". The
  // backslash in the last name is resolved as a path separator, so that file is found.
  w.requiredFiles({u"present.dat", u"folder", u"gone.dat", u"sub\\deep.dat"});
  const std::u16string path = writeScenario(w);
  root.writeFile("game/present.dat", "x");
  root.writeFile("game/sub/deep.dat", "x");
  std::filesystem::create_directories(root.path() / "game" / "folder");

  ASSERT_TRUE(record.openScenario(path));
  std::vector<std::u16string> missing;
  EXPECT_FALSE(record.checkRequiredFiles(&missing));
  const std::u16string folder = record.secReader->folder();
  EXPECT_EQ(missing, (std::vector<std::u16string>{u"folder (" + folder + u"folder)", u"gone.dat (" + folder + u"gone.dat)"}));

  // Continue goes on, Abort (or Escape) ends the start-up without a further report.
  headless::queueMessageBoxAnswer(vell::platform::IDCONTINUE);
  EXPECT_TRUE(check(path));
  headless::queueMessageBoxAnswer(vell::platform::IDABORT);
  EXPECT_FALSE(check(path));
  const auto boxes = headless::messageBoxes();
  // One box for each check() call: the direct call that collected the names in a list showed none,
  // and Abort added no second report.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"Runtime File Checker Error");
  EXPECT_NE(boxes[0].text.find(u"gone.dat"), std::u16string::npos);
  EXPECT_NE(boxes[0].text.find(u"folder ("), std::u16string::npos);
  EXPECT_EQ(boxes[0].defaultId, vell::platform::IDCONTINUE);  // Return
  EXPECT_EQ(boxes[0].escapeId, vell::platform::IDABORT);
}

// With no reader in the record there are no files to miss, so that check passes even with a null
// list, while the identity check fails.
TEST_F(ScenarioCheck, NoScenarioMeansNothingToCheck) {
  EXPECT_TRUE(record.checkRequiredFiles(nullptr));
  EXPECT_FALSE(record.checkScenarioIdentity(u"tessaro09sys", 0, 2));
}

}  // namespace
}  // namespace kiv::testing
