// The game's built-in message catalog, as the build compiles it into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/app_base_traits.h"
#include "engine/events/user_cmd.h"
#include "engine/script/user_settings.h"
#include "framework/io/i18n.h"
#include "framework/platform/resources.h"
#include "framework/ui/key_command_map.h"
#include "tests/support/app_test_env.h"
#include "tests/support/command_builder.h"
#include "title/tessaro09sys_app.h"

namespace vell::i18n {
namespace {

// Every message id the program's sources hand to the catalog, as the build scans them.
const char* const kUsedIds[] = {
#include "translation_ids.inc"
};

class BuiltInCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset();
    ASSERT_TRUE(loadCatalog("tessaro09sys"));
    selectDomain("tessaro09sys");
  }
  void TearDown() override { testing::reset(); }
};

TEST_F(BuiltInCatalog, IsAShiftJisCatalogOfTheDomainResource) {
  const auto bytes = platform::findResource(u"GMO", u"ID_GMO_TESSARO09SYS");
  ASSERT_TRUE(bytes);
  const MessageCatalog& c = *getCatalogs().at("tessaro09sys");
  EXPECT_GE(c.hashSize(), 4u);
  EXPECT_NE(c.getHeaderField("Content-Type").find("charset=SHIFT_JIS"), std::string::npos);
  EXPECT_EQ(c.codePage(), 932);
}

TEST_F(BuiltInCatalog, GivenRows) {
  const std::pair<const char*, std::u16string> rows[] = {
      {"Yes", u"はい"},
      {"No", u"いいえ"},
      {"OK", u"OK"},
      {"Cancel", u"キャンセル"},
      {"Save", u"セーブ"},
      {"Load", u"ロード"},
      {"Quick Save", u"クイックセーブ"},
      {"Message History", u"メッセージ履歴"},
      {"Failed to save game.", u"セーブに失敗しました！"},
      {"Failed to load game.", u"ロードに失敗しました。"},
      {"Do you really want to exit the program?", u"プログラムを終了します。\nよろしいですか？"},
      {"Please click to return...", u"クリックすると戻ります..."},
      {"The picture file could not be saved.", u"画像ファイルを保存できませんでした。"},
  };
  for (const auto& [id, expected] : rows) EXPECT_EQ(std::u16string(translate(id)), expected) << id;
}

// The same %s, %d and %u directives in the same order.
std::string directives(const std::u16string& text) {
  std::string r;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'%' && (text[i + 1] == u's' || text[i + 1] == u'd' || text[i + 1] == u'u')) {
      r.push_back('%');
      r.push_back(static_cast<char>(text[++i]));
    }
  }
  return r;
}

TEST_F(BuiltInCatalog, EveryIdTheCodeUsesIsTranslatedWithItsDirectives) {
  for (const char* id : kUsedIds) {
    const char16_t* t = findTranslation(id);
    ASSERT_NE(t, nullptr) << "not in the catalog: " << id;
    const std::u16string text(t);
    const std::string idText(id);
    const std::u16string wideId(idText.begin(), idText.end());
    EXPECT_EQ(directives(text), directives(wideId)) << id;
    EXPECT_TRUE(text != wideId || idText == "OK") << "untranslated: " << id;
  }
  for (const std::u16string& text : getCatalogs().at("tessaro09sys")->translations()) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos);
  }
}

// The ids that are data: the names of the user commands (the main menu and the key panel show
// them), of the settings without a title of their own and of the key commands the key panel
// lists, as a real start-up of the title makes them.
class CatalogAtStartUp : public kiv::testing::AppTest {
 protected:
  // The start-up selects the catalog; the tests after this one see none.
  void TearDown() override {
    testing::reset();
    kiv::testing::AppTest::TearDown();
  }
};

TEST_F(CatalogAtStartUp, TheNamesTheGameShowsAreTranslated) {
  vell::testsupport::InterpScenarioPlan plan;
  plan.extraOptions = {{"CODE_CMD_EXTENSION_VER", kiv::testing::Opt::integer(2)},
                       {"Registry", registry(u"CatalogMaker", u"Game")},
                       {"GlobalAppId", kiv::testing::Opt::str(u"CatalogIds")}};
  const std::u16string path =
      writeScenario(vell::testsupport::interpScenario(vell::testsupport::StreamBuilder().command(0x01), plan));
  vell::wul::resetKeyCommandMaps();  // a process's first start
  std::vector<std::u16string> names, missing;
  const auto check = [&](const std::u16string& name) {
    names.push_back(name);
    if (!findTranslation(std::string(name.begin(), name.end()).c_str())) missing.push_back(name);
  };
  ASSERT_TRUE(runApplication<tessaro09sys::Tessaro09SysApp>({u"-s", path}, [&](tessaro09sys::Tessaro09SysApp& app) {
                ASSERT_TRUE(app.traits().userCmdManager && app.traits().userSettingManager);
                for (const auto& command : app.traits().userCmdManager->commands()) check(command->getName());
                for (const auto& item : app.traits().userSettingManager->items()) {
                  // Without a title of its own an item shows its name through the catalog.
                  if (item->getTitle() == translateWide(item->getName().c_str())) check(item->getName());
                }
                const std::u16string prefix = u"Scenario.";
                for (const std::u16string& name : vell::wul::getKeyCommandMap().getCommandNames()) {
                  if (name.compare(0, prefix.size(), prefix) == 0) continue;  // the user commands
                  const auto entry = vell::wul::getKeyCommandCatalog().find(name);
                  if (!entry || entry->title.empty()) check(name);
                }
              }).ran);
  for (const char16_t* name : {u"QuickSave", u"HideMouseCursor", u"Basic.Enter"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << std::string(name, name + 5);
  for (const auto& name : missing) ADD_FAILURE() << "not in the catalog: " << std::string(name.begin(), name.end());
}

}  // namespace
}  // namespace vell::i18n
