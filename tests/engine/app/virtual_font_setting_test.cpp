// The setting items of the virtual fonts: one per declaration, listing the installed faces the
// pitch filter lets through (the project's private font set), stored under their names, and a
// stored face that is no longer installed giving way to the scenario's default face.
#include "engine/app/virtual_font_setting.h"

#include "engine/app/app_settings.h"
#include "framework/platform/font.h"
#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

class VirtualFontSettings : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
    reader = openScenario(scenarioWith(identity(
        {{"Registry", registry(u"M", u"A")},
         {"VirtualFontMappings", Opt::tuple({Opt::str(u"msg:Message:FIXED:MS Gothic"), Opt::str(u"bad:B:FIXED+:x"),
                                              Opt::str(u"name:Names:VARIABLE:IPAPMincho")})}})));
    table = std::make_shared<VirtualFontNameTable>();
    addVirtualFontSettings(reader.get(), table, settings);
  }
  std::shared_ptr<SecReader> reader;
  std::shared_ptr<VirtualFontNameTable> table;
  UserSettingManager settings;
};

TEST_F(VirtualFontSettings, OneItemPerDeclarationChoosingAmongTheListedFaces) {
  ASSERT_EQ(settings.items().size(), 2u);
  const auto msg = settings.findItem(u"VirtualFontName_msg");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->getKind(), SettingItem::kStringChoice);
  EXPECT_EQ(msg->getTitle(), u"Message");
  EXPECT_EQ(msg->getString(), u"MS Gothic");
  ASSERT_EQ(msg->getStringChoiceCount(), 2);
  EXPECT_EQ(msg->getChoiceCaption(0), u"IPAGothic");
  EXPECT_EQ(msg->getChoiceCaption(1), u"IPAMincho");
  EXPECT_EQ(msg->getChoiceCaption(2), std::nullopt);
  EXPECT_EQ(settings.findItem(u"VirtualFontName_name")->getChoiceCaption(0), u"IPAPGothic");

  msg->setString(u"IPAMincho");
  EXPECT_EQ(table->getFontName(u"msg"), u"IPAMincho");
  // A face the list does not offer (a proportional one here) is no choice.
  msg->setString(u"IPAPGothic");
  EXPECT_EQ(msg->getString(), u"MS Gothic");
}

TEST_F(VirtualFontSettings, StoredChoicesComeBackAndAVanishedFaceGivesTheDefault) {
  {
    AppSettingsWriter w(reader.get());
    w.writeString("VirtualFontName_msg", u"IPAMincho");
    w.writeString("VirtualFontName_name", u"Noto Serif CJK JP");  // chosen once, since uninstalled
  }
  settings.load(reader.get());
  EXPECT_EQ(table->getFontName(u"msg"), u"IPAMincho");
  EXPECT_EQ(table->getFontName(u"name"), u"IPAPMincho");
  EXPECT_EQ(table->find(u"name")->chosenFace, u"");

  table->setFontName(u"msg", u"IPAGothic");
  settings.save(reader.get());
  AppSettingsReader back(reader.get());
  EXPECT_EQ(back.readString("VirtualFontName_msg", u""), u"IPAGothic");
  EXPECT_EQ(back.readString("VirtualFontName_name", u""), u"IPAPMincho");
}

}  // namespace
}  // namespace kiv::testing
