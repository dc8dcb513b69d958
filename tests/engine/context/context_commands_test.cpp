// The scenario's save commands 0x40-0x47 run by the Decoder through the headless runner, with
// the engine's context manager saving into a temporary folder, and the player's save/load proxy.
#include "engine/context/context_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/events/user_cmd.h"
#include "engine/windows/message_box.h"
#include "tests/support/runner_harness.h"
#include "tests/support/temp_folder.h"
#include "tests/support/save_file_writer.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
namespace sf = vell::testsupport::savefile;
using namespace interptest;

// Runs short scenarios, built as command streams, through a headless runner and checks what the
// save, load, branch and push commands leave behind: files in a temporary folder, integer
// variables and the context's serial. A test hands its stream to start(), which makes the runner,
// points it at the folder and starts it; runUntilStopped() then plays to the closing 0x01.
// Variables set right after a command tell whether control fell through or jumped. The header text
// here also goes into the handwritten file that must pass the header check. The last test calls
// the proxy directly.
const std::u16string kCommandsHeader = u"KIV5 GAME CONTEXT FILE:Test:";

Expr str(const std::u16string& s) { return value::string(interp::kI8, s, 65001); }

// A window command: counts its runs and finishes at once.
class WindowCmd : public UserCmd {
 public:
  using UserCmd::UserCmd;
  void execute() override {
    ++runs;
    finish(0);
  }
  int runs = 0;
};

// Records what the commands tell the player.
class ToldBoxes : public MessageBoxFactory {
 public:
  // Keeps no listener and leaves the result at kNone, so whoever shows the box never gets an
  // answer. FailedLoadsAreTold thus also shows that the game goes on without one.
  class Box : public MessageBoxBase {
   public:
    explicit Box(ToldBoxes& owner) : owner_(owner) {}
    void show() override { ++owner_.shown; }
    void addListener(const Listeners::Binding&) override {}
    std::int32_t getResult() const override { return kNone; }

   private:
    ToldBoxes& owner_;
  };
  // The parent component is dropped and the other overload does the recording, so a box is noted
  // once whichever way it is asked for.
  std::unique_ptr<MessageBoxBase> create(vell::imagecompo::Component*, const std::u16string& text,
                                         std::int32_t flags) override {
    return create(text, flags);
  }
  std::unique_ptr<MessageBoxBase> create(const std::u16string& text, std::int32_t flags) override {
    texts.push_back(text);
    // The parameter hides the member of the same name, hence this->.
    this->flags.push_back(flags);
    return std::make_unique<Box>(*this);
  }
  std::vector<std::u16string> texts;
  std::vector<std::int32_t> flags;
  int shown = 0;
};

// Keeps the folder and the two window commands for a whole test, while start() may replace the
// runner several times. Files and run counts therefore carry over between the cases of a table
// unless the test clears them.
class SaveCommands : public RunnerTest {
 protected:
  // The scenario in the runner, saving into the folder; the first save point taken as the
  // engine takes it at start-up.
  void start(const StreamBuilder& s) {
    // play() has to come first because it fills run, which prepare() dereferences. The folder,
    // header text and window commands must be in place before the first command runs.
    play(s);
    prepare(*run);
    run->start();
  }
  // Separate from start() so that a second runner made inside a test gets the same folder and
  // header text, without which it could not read the first runner's files.
  void prepare(ScenarioRunner& r) {
    r.context->setContextFolder(folder.wide() + u"/");
    r.context->setGameHeaderText(kCommandsHeader);
    r.userCmds->add(saveWindow);
    r.userCmds->add(loadWindow);
    ASSERT_TRUE(r.context->clearAll());
  }
  bool exists(const std::string& name) const { return fs::exists(folder.path() / name); }
  std::u16string commentOf(const std::string& name) {
    const ContextSummaryPtr s = run->context->readSummary(folder.wide(name));
    const auto* c = s ? s->findAs<ContextSummaryString>("comment") : nullptr;
    return c ? c->text() : u"<none>";
  }

  vell::io::testing::TempFolder folder;
  std::shared_ptr<WindowCmd> saveWindow = std::make_shared<WindowCmd>(u"Save");
  std::shared_ptr<WindowCmd> loadWindow = std::make_shared<WindowCmd>(u"Load");
};

// Options as the cases use them: 0 slot number, 1 file name, 2 comment, 3 continue address, 4
// whether a save point is pushed, 5 whether the extension is added, 6 the group switch, 7 how many
// files to rotate through.
Command save() { return Command(0x40); }

TEST_F(SaveCommands, SaveTargets) {
  struct Case {
    const char* what;
    Command command;
    std::vector<std::string> files;
    int windows;
  } const cases[] = {
      {"a slot", save().option(0, value::integer(7)), {"slot007.sdt"}, 0},
      {"a name", save().option(1, str(u"named.dat")), {"named.dat"}, 0},
      {"a name and the extension", save().option(1, str(u"named")).option(5, value::boolean(true)), {"named.sdt"}, 0},
      // The empty name becomes the extension alone, which is a name.
      {"a slot and the extension", save().option(0, value::integer(3)).option(5, value::boolean(true)), {".sdt"}, 0},
      {"a comment only: the save window", save().option(2, str(u"unused")), {}, 1},
      {"the group, off", save().option(0, value::integer(1)).option(6, value::boolean(false)), {}, 0},
      {"the group, off, no target", save().option(6, value::boolean(false)), {}, 0},
  };
  for (const Case& c : cases) {
    // The whole listing is compared below, so a file left from the case before would fail this
    // one. remove_all takes the folder itself away too, hence the new one.
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    saveWindow->runs = 0;
    StreamBuilder s;
    s.command(c.command).command(0x01);
    start(s);
    ASSERT_TRUE(run->runUntilStopped()) << c.what;
    EXPECT_EQ(folder.names(), c.files) << c.what;
    EXPECT_EQ(saveWindow->runs, c.windows) << c.what;
    // The start-up takes point 1 and the command pushes point 2, even where the group is off or
    // only a window opens.
    EXPECT_EQ(run->context->getSerial(), 2u) << c.what << ": the point is pushed in every case";
  }
}

TEST_F(SaveCommands, RotationAndComments) {
  // name0 .. name2 in turn, then the oldest (equal dates: the lowest number).
  StreamBuilder s;
  // Comments 1, 2 and 3 fill auto0, auto1 and auto2. The fourth save finds no free name and
  // overwrites auto0, so the comments end as 4, 2, 3.
  for (const char16_t* comment : {u"1", u"2", u"3", u"4"})
    s.command(save().option(1, str(u"auto.sav")).option(7, value::integer(3)).option(2, str(comment)));
  s.command(save().option(0, value::integer(1)).option(4, value::boolean(false))).command(0x01);
  start(s);
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"auto0.sav", "auto1.sav", "auto2.sav", "slot001.sdt"}));
  EXPECT_EQ(commentOf("auto0.sav"), u"4");
  EXPECT_EQ(commentOf("auto1.sav"), u"2");
  EXPECT_EQ(commentOf("auto2.sav"), u"3");
  EXPECT_EQ(commentOf("slot001.sdt"), u"") << "a comment is used once";
  // One point from the start and four from the rotating saves make 5; a push by the last save
  // would make it 6.
  EXPECT_EQ(run->context->getSerial(), 5u) << "option 4 false pushes nothing";
}

// The continue address goes into the save only when it is written; when it is not, the game
// and its newest save point both go on after the command.
TEST_F(SaveCommands, TheContinueAddressBelongsToAWrittenSave) {
  // Just one of the two variables ends as 1: variable 0 when control falls through past the
  // command, variable 1 when it goes to resume. The 0x01 before the label keeps the first path
  // from running into the second.
  const auto scenario = [](const Command& c) {
    StreamBuilder s;
    s.command(c).command(set(0, 1)).command(0x01).label("resume").command(set(1, 1)).command(0x01);
    return s;
  };
  struct Case {
    const char* what;
    Command command;
    bool saved;
  } const cases[] = {
      {"saved", save().option(0, value::integer(3)).option(3, value::address("resume")), true},
      {"not allowed",
       save().option(0, value::integer(3)).option(3, value::address("resume")).option(6, value::boolean(false)), false},
      {"not written", save().option(1, str(u"no/such/folder.sdt")).option(3, value::address("resume")), false},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder.path() / "slot003.sdt");
    start(scenario(c.command));
    ASSERT_TRUE(run->runUntilStopped()) << c.what;
    EXPECT_EQ(run->intVar(0), c.saved ? 0 : 1) << c.what;
    EXPECT_EQ(run->intVar(1), c.saved ? 1 : 0) << c.what;
    EXPECT_EQ(exists("slot003.sdt"), c.saved) << c.what;

    // The newest save point plays on where the game did.
    ByteVector point(run->context->getLastSavePoint()->begin(), run->context->getLastSavePoint()->end());
    // A fresh runner on the same scenario bytes takes over the copied point, so its variables show
    // where that point continues.
    ScenarioRunner again(interpScenario(scenario(c.command)).bytes());
    prepare(again);
    again.start();
    ASSERT_TRUE(again.load(point)) << c.what;
    ASSERT_TRUE(again.runUntilStopped()) << c.what;
    EXPECT_EQ(again.intVar(0), c.saved ? 0 : 1) << c.what;
    EXPECT_EQ(again.intVar(1), c.saved ? 1 : 0) << c.what;
    if (c.saved) {
      // The same check through the file instead of the point in memory: the address must have
      // reached the disk as well.
      ScenarioRunner loaded(interpScenario(scenario(c.command)).bytes());
      prepare(loaded);
      loaded.start();
      ASSERT_EQ(loaded.context->load(folder.wide("slot003.sdt")), ContextManager::LoadResult::kLoaded);
      ASSERT_TRUE(loaded.runUntilStopped());
      EXPECT_EQ(loaded.intVar(1), 1) << "the file resumes at the address";
    }
  }
}

// A load that did not work is told and the game goes on where it was: a refused file, and a file
// whose data the holders refuse (the game is put back).
TEST_F(SaveCommands, FailedLoadsAreTold) {
  // seen counts the starts from the beginning (it is not game state).
  const auto counted = [](const Command& load) {
    // On the first start system variable 0 goes from 0 to 1, the test for more than 1 fails and
    // the load is reached. A restart would raise it to 2 and jump to end at once, leaving
    // variables 0 and 1 unset.
    StreamBuilder s;
    s.command(cmd::statement(Expr().assign(1, {0}, Expr().var(1, {0}).load(kind::i32).i32(1).op(op::add32), kind::i32).halt()))
        .command(cmd::jumpIf(Expr().var(1, {0}).load(kind::i32).i32(1).op(op::gt32).halt(), "end"))
        .command(set(0, 5))
        .command(load)
        .command(set(1, 1))
        .label("end")
        .command(0x01);
    return s;
  };
  // A file whose data the holders cannot read.
  sf::GameFile broken;
  // With the right header text the file passes the header check, so the refusal has to come from
  // the holders reading the single data byte.
  broken.headerText = kCommandsHeader;
  broken.data = {1};
  const ByteVector brokenBytes = broken.bytes();
  std::ofstream(folder.path() / "broken.sdt", std::ios::binary)
      .write(reinterpret_cast<const char*>(brokenBytes.data()), static_cast<std::streamsize>(brokenBytes.size()));
  std::ofstream(folder.path() / "other.sdt", std::ios::binary) << "KIV5";

  struct Case {
    const char* what;
    const char16_t* file;
    bool boxes;
    std::u16string told;
    std::int32_t seen;  // 2: started over
    std::int32_t after; // 1: went on after the load
  } const cases[] = {
      {"missing, told in a box", u"missing.sdt", true, u"Failed to load game.", 1, 1},
      {"not a save, told in the log", u"other.sdt", false, u"Failed to load game.", 1, 1},
      {"data the holders refuse", u"broken.sdt", true, u"Failed to load game.", 1, 1},
  };
  for (const Case& c : cases) {
    start(counted(Command(0x42).option(1, str(c.file))));
    auto boxes = std::make_shared<ToldBoxes>();
    // Has to follow start(), since each start brings a new runner with its own contextCommands.
    if (c.boxes) run->contextCommands->setMessageBoxFactory(boxes);
    reports->lines.clear();
    ASSERT_TRUE(run->runUntilStopped()) << c.what;
    EXPECT_EQ(run->intVar(0), c.seen == 1 ? 5 : 0) << c.what << ": the game's state";
    EXPECT_EQ(run->intVar(1), c.after) << c.what;
    if (c.boxes) {
      EXPECT_EQ(boxes->texts, std::vector<std::u16string>{c.told}) << c.what;
      EXPECT_EQ(boxes->flags, std::vector<std::int32_t>{MessageBoxFactory::kOk}) << c.what;
      EXPECT_EQ(boxes->shown, 1) << c.what;
      EXPECT_TRUE(reports->lines.empty()) << c.what;
    } else {
      ASSERT_EQ(reports->lines.size(), 1u) << c.what;
      EXPECT_NE(reports->lines[0].find(c.told), std::u16string::npos) << c.what;
    }
    EXPECT_EQ(run->systemIntVar(0), c.seen) << c.what;
  }
}

TEST_F(SaveCommands, SwitchesChapterSystemSaveBranchesAndPushes) {
  run.reset();
  sf::GameFile foreign;
  // slot009.sdt exists but bears another game's header text, so the branch on it tests reading and
  // not mere presence.
  foreign.headerText = u"KIV5 GAME CONTEXT FILE:Other:";
  foreign.data = {1};
  const ByteVector foreignBytes = foreign.bytes();
  std::ofstream(folder.path() / "slot009.sdt", std::ios::binary)
      .write(reinterpret_cast<const char*>(foreignBytes.data()), static_cast<std::streamsize>(foreignBytes.size()));
  StreamBuilder s;
  // Command 0x46 goes to option 0 when the file named by option 2 (slot) or 3 (name) reads, else
  // to option 1. For slot 2 the jump to has2 skips set(0, 1); for the foreign file and the missing
  // slot 5 the jump to the other label skips their set. A check that did not branch at all would
  // run into the set and fail too. With no file named nothing jumps, so set(3, 1) runs.
  s.command(Command(0x41).option(0, value::boolean(true)))   // saving on
      .command(Command(0x41).option(1, value::boolean(true)))  // the live state; the group stays on
      .command(Command(0x43).option(0, value::boolean(true)))
      .command(Command(0x44).option(0, str(u"Chapter 2")))
      .command(Command(0x47))
      .command(Command(0x47))
      .command(save().option(0, value::integer(2)))
      // 0: the file reads, 1: it does not.
      .command(Command(0x46).option(0, value::address("has2")).option(1, value::address("no2")).option(2, value::integer(2)))
      .label("no2").command(set(0, 1))
      .label("has2")
      .command(Command(0x46).option(0, value::address("has9")).option(1, value::address("no9")).option(3, str(u"slot009.sdt")))
      .label("has9").command(set(1, 1))
      .label("no9")
      .command(Command(0x46).option(0, value::address("has5")).option(1, value::address("no5")).option(2, value::integer(5)))
      .label("has5").command(set(2, 1))
      .label("no5")
      .command(Command(0x46).option(0, value::address("x")))  // no file named: no branch
      .command(set(3, 1))
      .label("x")
      .command(Command(0x45).option(0, value::address("systemSaved")))
      .command(set(4, 1))
      .label("systemSaved")
      .command(0x01);
  start(s);
  // The system file name and source belong to the context start() has just made, and must be there
  // before the run reaches 0x45.
  run->context->setSystemFileName(u"persists.cfg");
  run->context->addSystemContextSource(folder.wide() + u"/", u"KIV5 SYSTEM CONTEXT FILE:Test:");
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_TRUE(run->proxy->saveGroup()->isEnabled());
  EXPECT_TRUE(run->proxy->loadGroup()->isEnabled());
  EXPECT_TRUE(run->proxy->saveCurrent());
  EXPECT_EQ(run->chapter->text(), u"Chapter 2");
  EXPECT_EQ(run->context->getSerial(), 4u) << "two pushes and the save's own";
  const ContextSummaryPtr summary = run->context->readSlotSummary(2);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->findAs<ContextSummaryString>("chapter")->text(), u"Chapter 2");
  EXPECT_EQ(run->intVar(0), 0) << "slot 2 reads";
  EXPECT_EQ(run->intVar(1), 0) << "a foreign file does not";
  EXPECT_EQ(run->intVar(2), 0) << "nor a missing one";
  EXPECT_EQ(run->intVar(3), 1);
  EXPECT_EQ(run->intVar(4), 0) << "the system save worked and jumped";
  EXPECT_TRUE(exists("persists.cfg"));

  // The switches are part of the game: a load brings back the saved ones.
  const std::u16string path = folder.wide("switches.sdt");
  ASSERT_TRUE(run->context->saveCurrent(path));
  run->proxy->saveGroup()->setEnabled(false);
  run->proxy->setSaveCurrent(false);
  ASSERT_EQ(run->context->load(path), ContextManager::LoadResult::kLoaded);
  EXPECT_TRUE(run->proxy->saveGroup()->isEnabled());
  EXPECT_TRUE(run->proxy->saveCurrent());
  EXPECT_TRUE(run->proxy->loadGroup()->isEnabled());
}

TEST_F(SaveCommands, LoadTargetsAndTheLoadWindow) {
  // The system variable, not saved with the game, ends the second pass.
  StreamBuilder s;
  // The slot is saved with variable 0 at 3. The first pass then sets the system variable to 1,
  // variable 0 to 4 and variable 1 to 1 before loading the slot. The load puts back 3 and 0 and
  // resumes after the save, where the system variable, still 1, now sends control to end.
  s.command(set(0, 3))
      .command(save().option(0, value::integer(2)))
      .command(cmd::jumpIf(Expr().var(1, {0}).load(kind::i32).i32(0).op(op::gt32).halt(), "end"))
      .command(cmd::statement(Expr().assign(1, {0}, Expr().i32(1), kind::i32).halt()))
      .command(set(0, 4))
      .command(Command(0x42))  // the load window; the game goes on
      .command(set(1, 1))
      .command(Command(0x42).option(0, value::integer(2)))
      .label("end")
      .command(0x01);
  start(s);
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(loadWindow->runs, 1);
  EXPECT_EQ(run->intVar(0), 3) << "slot 2 was loaded and played on from its point";
  EXPECT_EQ(run->intVar(1), 0);
}

// What the title's screens and the exit-time saves go through.
TEST_F(SaveCommands, TheProxyObeysItsSwitches) {
  // The set comes after the first save point, so variable 0 tells the two kinds of save apart: 0
  // in the newest point, 6 in the live state.
  start(StreamBuilder().command(set(0, 6)).command(0x01));
  ASSERT_TRUE(run->runUntilStopped());
  UserSaveLoadProxy& proxy = *run->proxy;
  const std::u16string path = folder.wide("proxy.sdt");
  EXPECT_FALSE(proxy.save(path, u"no")) << "saving starts switched off";
  EXPECT_FALSE(exists("proxy.sdt"));
  proxy.saveGroup()->setEnabled(true);
  ASSERT_TRUE(proxy.save(path, u"last point"));
  EXPECT_EQ(commentOf("proxy.sdt"), u"last point");
  proxy.setSaveCurrent(true);
  ASSERT_TRUE(proxy.save(folder.wide("live.sdt"), u""));

  EXPECT_EQ(proxy.load(path), ContextManager::LoadResult::kRefused) << "loading starts switched off";
  proxy.loadGroup()->setEnabled(true);
  ASSERT_EQ(proxy.load(path), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(run->intVar(0), 0) << "the first save point";
  EXPECT_FALSE(proxy.saveGroup()->isEnabled()) << "as it was at that point";
  // The load also put back the switches of that point, where loading was still off, so it has to
  // be switched on again.
  proxy.loadGroup()->setEnabled(true);
  ASSERT_EQ(proxy.load(folder.wide("live.sdt")), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(run->intVar(0), 6);
  EXPECT_EQ(proxy.load(folder.wide("missing.sdt")), ContextManager::LoadResult::kRefused);
  EXPECT_EQ(run->intVar(0), 6) << "a refused file changes nothing";
  EXPECT_EQ(loadFailureText(ContextManager::LoadResult::kLoaded), u"");
}

}  // namespace
}  // namespace kiv
