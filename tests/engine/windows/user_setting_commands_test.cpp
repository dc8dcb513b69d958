// Commands 0xB8 and 0xB9 and the two setting natives in a played scenario.
#include "engine/windows/user_setting_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/script/user_settings.h"
#include "tests/support/runner_harness.h"

namespace kiv {
namespace {

using namespace vell::testsupport;
using namespace interptest;

// An item of a kind the settings window has no widget for.
class OddItem final : public SettingItemInt {
 public:
  OddItem() : SettingItemInt(u"Odd", u"") {}
  // The item exists but its kind is neither integer nor string, which the get command answers with
  // existence 1 and value class -2.
  std::int32_t getKind() const override { return 7; }
};

class UserSettingCommandsTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    settings = std::make_shared<UserSettingManager>();
    // Shared with the speed item, so a test can read what the item really stores. That differs
    // from the value set on it: setting 20 leaves 0 here.
    speedValue = std::make_shared<std::int32_t>(0);
    settings->add(std::make_shared<SettingItemUserMessageSpeed>(speedValue));
    font = std::make_shared<SettingItemString>(u"Font", u"");
    font->setString(u"Gothic");
    settings->add(font);
    settings->add(std::make_shared<OddItem>());
  }
  void TearDown() override {
    // The runner goes first: its decoder holds a plain pointer to the executor, which must stay
    // valid for as long as the runner lives.
    run.reset();
    executor.reset();
    RunnerTest::TearDown();
  }
  // Builds a scenario from the commands and plays it until it stops. The executor and the natives
  // are installed in the callback, where the runner's variables already exist, and so are in place
  // before the first command runs.
  void playCommands(const StreamBuilder& s, InterpScenarioPlan plan = {}) {
    run = std::make_unique<ScenarioRunner>(interpScenario(s, plan).bytes(), u"/tmp/h5-scenario/game.sec5",
                                           [this](ScenarioRunner& r) {
                                             executor = std::make_unique<UserSettingCmdExecutor>(settings, r.variables.get());
                                             r.decoder->addExecutor(executor.get());
                                             initUserSettingFunctions(r.natives, settings, r.variables.get());
                                           });
    // A fatal failure here returns only from this helper; the calling test carries on with its own
    // checks.
    ASSERT_TRUE(run->ok());
    run->start();
    ASSERT_TRUE(run->runUntilStopped());
  }
  static Expr name(std::u16string_view text) { return value::string(interp::kI8, text, 65001); }
  // Without halt(), because it is nested as an argument in a larger expression that ends itself;
  // name() is the form for a command option.
  static Expr nameArg(std::u16string_view text) { return Expr().str(interp::kI8, text, 65001); }
  // Options 0, 3 and 5 go in: the item's name, the integer default 7 and the string default
  // "dflt". The others name the variables to fill: 1 existence, 2 the integer, 4 the string and 6
  // the value class.
  static Command get(std::u16string_view item) {
    return Command(0xB8)
        .option(0, name(item))
        .option(1, Expr().var(0, {gv::kB}).halt())
        .option(2, ref(0))
        .option(3, value::integer(7))
        .option(4, Expr().var(0, {gv::kS}).halt())
        .option(5, name(u"dflt"))
        .option(6, ref(1));
  }

  std::shared_ptr<UserSettingManager> settings;
  std::shared_ptr<std::int32_t> speedValue;
  std::shared_ptr<SettingItemString> font;
  std::unique_ptr<UserSettingCmdExecutor> executor;
};

TEST_F(UserSettingCommandsTest, GetStoresExistenceValueAndValueClass) {
  settings->findItem(u"UserMessageSpeed")->setValue(13);
  // The class is 0 for an integer item, 1 for a string item, -1 for an unknown name and -2 for a
  // kind without a value. The variable that does not fit the class receives its default: "Font"
  // gives "Gothic" and the integer 7.
  struct Case {
    std::u16string item;
    std::int32_t exists, value, cls;
    std::u16string text;
  };
  const Case cases[] = {
      {u"UserMessageSpeed", 1, 13, 0, u"dflt"},
      {u"Font", 1, 7, 1, u"Gothic"},
      {u"Odd", 1, 7, -2, u"dflt"},
      {u"Ghost", 0, 7, -1, u"dflt"},
      {u"font", 0, 7, -1, u"dflt"},  // names are exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item.begin(), c.item.end()));
    StreamBuilder s;
    // Both variables start at -5, which no case expects, so a result that was never stored cannot
    // pass for a right one.
    s.command(set(0, -5)).command(set(1, -5)).command(get(c.item)).command(0x01);
    playCommands(s);
    EXPECT_EQ(run->byteVar(gv::kB), c.exists);
    EXPECT_EQ(run->intVar(0), c.value);
    EXPECT_EQ(run->intVar(1), c.cls);
    EXPECT_EQ(run->stringVar(gv::kS), c.text);
  }
}

TEST_F(UserSettingCommandsTest, GetWithAnEmptyNameStoresNothing) {
  StreamBuilder s;
  // An unknown name would store the default 7 and class -1; with an empty name even these are left
  // out and both variables keep their 42.
  s.command(set(0, 42)).command(set(1, 42)).command(get(u"")).command(0x01);
  playCommands(s);
  EXPECT_EQ(run->intVar(0), 42);
  EXPECT_EQ(run->intVar(1), 42);
}

TEST_F(UserSettingCommandsTest, SetUsesOnlyTheValueThatFitsTheKind) {
  StreamBuilder s;
  // Four set commands in turn. The speed item takes the 20 and ignores the string beside it;
  // "Font" ignores an integer given alone; "Ghost" matches no item and does not stop the scenario;
  // the last gives "Font" its string, with an additional option 9 that changes nothing.
  s.command(Command(0xB9).option(0, name(u"UserMessageSpeed")).option(1, value::integer(20)).option(2, name(u"x")))
      .command(Command(0xB9).option(0, name(u"Font")).option(1, value::integer(3)))
      .command(Command(0xB9).option(0, name(u"Ghost")).option(1, value::integer(3)))
      .command(Command(0xB9).option(0, name(u"Font")).option(2, name(u"Mincho")).option(9, value::integer(1)))
      .command(0x01);
  playCommands(s);
  EXPECT_EQ(*speedValue, 0) << "20 is the fastest: no delay";
  EXPECT_EQ(font->getString(), u"Mincho");
}

TEST_F(UserSettingCommandsTest, NativesGiveTheValueOrTheDefault) {
  settings->findItem(u"UserMessageSpeed")->setValue(4);
  InterpScenarioPlan plan;
  // The position in this list is the number passed to nativeCall: 0 is the native with an integer
  // default, 1 the one with a string default.
  plan.imports = {"{47C1EE86-2DE8-4A7A-AC19-049207153FAF}", "{9A271DE2-9C84-4D99-9A17-10F73CAAFBF0}"};
  StreamBuilder s;
  s.command(cmd::statement(
               Expr().assign(0, {0}, Expr().nativeCall(0, {nameArg(u"UserMessageSpeed"), Expr().i32(-1)}), kind::i32).halt()))
      .command(cmd::statement(Expr().assign(0, {1}, Expr().nativeCall(0, {nameArg(u"Font"), Expr().i32(-1)}), kind::i32).halt()))
      .command(cmd::statement(
          Expr().assign(0, {gv::kS}, Expr().nativeCall(1, {nameArg(u"Font"), nameArg(u"none")}), kind::object).halt()))
      .command(cmd::statement(Expr().nativeCall(1, {nameArg(u"Font")}).pop().halt()))
      .command(cmd::statement(Expr().nativeCall(1, {nameArg(u"Font"), Expr().i32(1)}).pop().halt()))
      .command(0x01);
  playCommands(s, plan);
  EXPECT_EQ(run->intVar(0), 4);
  EXPECT_EQ(run->intVar(1), -1) << "a string item gives the integer default";
  EXPECT_EQ(run->stringVar(gv::kS), u"Gothic");
  // The two last calls are wrong on purpose: one leaves out the default, the other passes an
  // integer where a string belongs. Each adds one line, in the order of the commands, and the
  // scenario still plays on to its end.
  ASSERT_EQ(reports->lines.size(), 2u);
  EXPECT_NE(reports->lines[0].find(u"Short stack size."), std::u16string::npos);
  EXPECT_NE(reports->lines[1].find(u"Type mismatch."), std::u16string::npos);
}

TEST(UserSettingModel, ForcedStatusAndNarrowNames) {
  // The system code page (932 here) gives the store's value names.
  EXPECT_EQ(SettingItemIntLinear(u"\u97f3\u91cf", u"", 0, 1, u"", u"").getNameBytes(), "\x89\xb9\x97\xca");
  EXPECT_EQ(SettingItemString(u"Font", u"").getNameBytes(), "Font");
  auto forced = std::make_shared<SecOptionMap>();
  auto entry = std::make_shared<SecOptionMap>();
  forced->insert("A", entry);
  forced->insert("B", std::make_shared<SecOptionInteger>(1));
  // The very object that was inserted comes back, not a copy. A value of another type, an absent
  // name and a null map all give null alike, so a caller cannot tell these apart.
  EXPECT_EQ(UserSettingManager::findForcedStatus(forced, "A"), entry);
  EXPECT_EQ(UserSettingManager::findForcedStatus(forced, "B"), nullptr) << "not a map";
  EXPECT_EQ(UserSettingManager::findForcedStatus(forced, "C"), nullptr);
  EXPECT_EQ(UserSettingManager::findForcedStatus(nullptr, "A"), nullptr);
}

}  // namespace
}  // namespace kiv
