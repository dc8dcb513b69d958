/*
 * Checks how a tool finds its scenario file and what it reads from it. A path argument is returned
 * as it stands; without one, scenario files in the program folder go to a chooser, and an empty
 * path means that nothing was found or chosen.
 */
#include "tools/common/scenario_lookup.h"

#include <gtest/gtest.h>

#include "engine/script/sec_reader.h"
#include "tests/support/tool_test_support.h"

namespace kivtools {
namespace {

using testing::ScriptedUi;

class ScenarioLookupTest : public testing::ToolEnvironment {
 protected:
  const LookupTexts texts{u"not found", u"Caption", u"choose"};
  ScriptedUi<ToolUi> ui;
};

TEST_F(ScenarioLookupTest, AnArgumentIsTheCandidateWhateverItsExtension) {
  EXPECT_EQ(findScenarioFile({u"/x/readme.txt"}, path("program"), texts, ui), u"/x/readme.txt");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ScenarioLookupTest, WithoutArgumentsTheScenarioFilesBesideTheProgramAreOffered) {
  writeScenario("program/b.sec5");
  writeScenario("program/a.sec5");
  root.writeFile("program/c.SEC5", "");
  root.writeFile("program/notes.txt", "");
  // An index into the offered list: b.sec5 is written first but a.sec5 is expected first, so 1
  // picks b.sec5.
  ui.chosenScenario = 1;
  EXPECT_EQ(findScenarioFile({}, path("program"), texts, ui), path("program/b.sec5"));
  EXPECT_EQ(ui.chooserCaption, u"choose");
  EXPECT_EQ(ui.offered, (std::vector<std::u16string>{path("program/a.sec5"), path("program/b.sec5")}));
  ui.chosenScenario = -1;  // cancelled: no box
  EXPECT_EQ(findScenarioFile({}, path("program"), texts, ui), u"");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ScenarioLookupTest, NoCandidateIsReported) {
  std::filesystem::create_directories(root.path() / "program");
  // A cancelled chooser gives the same empty path, so only the box tells the two outcomes apart.
  EXPECT_EQ(findScenarioFile({}, path("program"), texts, ui), u"");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, u"not found");
  EXPECT_EQ(ui.boxes[0].caption, u"Caption");
}

TEST_F(ScenarioLookupTest, IdentityFollowsTheGamesRules) {
  using vell::testsupport::Opt;
  struct Case {
    std::vector<Opt::Entry> options;
    std::u16string id;
  };
  // Without options the id is put together from the manufacturer and application, here Maker and
  // Game; a GlobalAppId in the scenario replaces it whole.
  const Case cases[] = {
      {{}, u"StudioVarnikAdventureSystemVersion5.GlobalAppId.Maker.Game"},
      {{{"GlobalAppId", Opt::str(u"Given")}}, u"Given"},
      // Without manufacturer or application there is no id, so no running-game check.
      {{{"Registry", Opt::map({{"Application", Opt::str(u"Game")}})}}, u""},
  };
  for (const Case& c : cases) {
    kiv::SecReader reader;
    ASSERT_TRUE(reader.open(writeScenario("s/game.sec5", c.options)));
    const GameIdentity id = readGameIdentity(reader);
    EXPECT_EQ(id.globalAppId, c.id);
    EXPECT_EQ(id.title, u"テストゲーム");
    EXPECT_EQ(id.programFolder, path("s") + u"/");
  }
}

}  // namespace
}  // namespace kivtools
