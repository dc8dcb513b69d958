// User commands: the run rule, disable counts of several owners, the groups, and the scenario's
// commands 0xB0/0xB1 with their natives and saved list.
#include "engine/events/user_cmd.h"

#include <gtest/gtest.h>

#include "engine/events/user_cmd_commands.h"
#include "framework/io/stream_memory.h"
#include "tests/support/runner_harness.h"
#include "tests/support/context_blocks.h"

namespace {

using namespace interptest;
using kiv::UserCmd;
using kiv::UserCmdManager;

// Finishes inside execute, or stays running until told.
struct Cmd : UserCmd {
  // With finishAtOnce false the command stays running after execute, so the test has to call
  // finish itself, as TheRunRule does with "Slow".
  explicit Cmd(std::u16string name, bool finishAtOnce = true) : UserCmd(std::move(name)), atOnce(finishAtOnce) {}
  // The pointer form of any_cast gives null instead of throwing, so an empty argument or one of
  // another type records 0. The value -1 stays only while prepare has not run.
  void prepare(std::any& argument) override { prepared = std::any_cast<int>(&argument) ? 1 : 0; }
  void execute() override {
    // Counted before finish, so a run is recorded whether or not the command ends inside execute.
    ++runs;
    if (atOnce) finish(1);
  }
  bool atOnce;
  int runs = 0;
  int prepared = -1;
};

// Notes the state as it is during the call, not afterwards, so a test can check that flags are
// already updated when observers hear of a change. It is registered by plain pointer and has to
// stay alive while a command may still call it.
struct Observer : kiv::UserCmdStateObserver {
  std::vector<std::pair<bool, bool>> seen;  // (enabled, running) when told
  void stateChanged(UserCmd& c) override { seen.emplace_back(c.isEnabled(), c.isRunning()); }
};

// Runs a writer against a memory stream and copies the bytes out, because the buffer belongs to
// the stream, which ends with this function.
template <class F>
std::vector<std::uint8_t> writtenBy(F&& write) {
  vell::io::ByteArrayOutputStream out;
  write(out);
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

// Keeps each delivered result in order. The length of the list shows whether a finish reached this
// sender, which it does only for a start that was given it.
struct Sender : kiv::UserCmdSender {
  std::vector<std::int32_t> results;
  void userCmdFinished(UserCmd&, std::int32_t result) override { results.push_back(result); }
};

// The count goes 1, 2, 1, 0, -1, 0 and 1 through this test. The command is enabled whenever the
// count is 0 or less, and observers hear only of a change between enabled and disabled.
TEST(UserCmdTest, DisableCountsAndObservers) {
  Cmd c(u"A");
  Observer o;
  c.addStateObserver(&o);
  c.disable();
  c.disable();
  c.enable();
  EXPECT_FALSE(c.isEnabled()) << "two disables, one enable";
  EXPECT_EQ(o.seen.size(), 1u) << "told on the first disable only";
  c.enable();
  EXPECT_TRUE(c.isEnabled());
  EXPECT_EQ(o.seen, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}));
  c.enable();  // below zero still counts as enabled
  EXPECT_TRUE(c.isEnabled());
  // Raises the count from -1 to 0, so the surplus enable above has used up this disable.
  c.disable();
  EXPECT_TRUE(c.isEnabled()) << "the count is back at 0";
  // Removing null has to be harmless and must leave o registered.
  c.removeStateObserver(nullptr);
  c.removeStateObserver(&o);
  // The count goes from 0 to 1, a real change of state. Were o still registered it would record a
  // third entry; the steps to -1 and back to 0 recorded none.
  c.disable();
  EXPECT_EQ(o.seen.size(), 2u);
}

// Follows commands through the manager and checks who is told what: execute by name refuses
// unknown, running and disabled commands, while start on the command itself refuses only a running
// one.
TEST(UserCmdTest, TheRunRule) {
  UserCmdManager m;
  auto quick = std::make_shared<Cmd>(u"Quick");
  auto slow = std::make_shared<Cmd>(u"Slow", false);
  auto twin = std::make_shared<Cmd>(u"Quick");
  m.add(quick);
  // The same object again adds nothing, while twin is another object with an equal name and is
  // kept. That makes three entries, not four.
  m.add(quick);
  m.add(slow);
  m.add(twin);
  EXPECT_EQ(m.commands().size(), 3u);
  EXPECT_EQ(m.find(u"Quick"), quick) << "the earlier of two names";
  EXPECT_EQ(m.find(u"quick"), nullptr) << "case-sensitive";

  Observer o;
  quick->addStateObserver(&o);
  // Holds an int, so prepare records 1; this shows that the argument reaches the command before it
  // runs.
  std::any arg = 5;
  EXPECT_TRUE(m.execute(u"Quick", arg));
  EXPECT_EQ(quick->prepared, 1);
  EXPECT_EQ(o.seen.size(), 1u) << "finished inside execute: told once, by finish";
  EXPECT_FALSE(m.execute(u"Nobody"));

  Observer so;
  Sender sender;
  slow->addStateObserver(&so);
  // An empty argument kept in a variable, since prepare takes it by non-const reference.
  std::any none;
  EXPECT_TRUE(m.execute(u"Slow", none, &sender));
  EXPECT_TRUE(slow->isRunning());
  // Told once at the start, with the command still enabled and already running, because execute
  // returned without finishing.
  EXPECT_EQ(so.seen, (std::vector<std::pair<bool, bool>>{{true, true}}));
  EXPECT_FALSE(m.execute(u"Slow")) << "a running command ignores triggers";
  EXPECT_EQ(slow->runs, 1);
  // Ends the run: the sender gets 7 and the observer its second entry. The finish(8) after it
  // finds the command idle, so neither list grows again.
  slow->finish(7);
  slow->finish(8);  // idle: nothing
  EXPECT_EQ(sender.results, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(so.seen.size(), 2u);

  slow->disable();
  EXPECT_FALSE(m.execute(u"Slow"));
  EXPECT_EQ(slow->runs, 1);
  // The next start clears the listener of the earlier one.
  slow->enable();
  // Started without a sender, so the finish(1) below must not reach the one given to the earlier
  // start. Its list stays at one result.
  EXPECT_TRUE(m.execute(u"Slow"));
  slow->finish(1);
  EXPECT_EQ(sender.results.size(), 1u);

  // A trigger of its own (the scenario's save command) starts it disabled or not, not twice.
  slow->disable();
  std::any saveArgument;
  // start skips the disable check that execute by name makes, so the command runs with a disable
  // count of 1. The running check still holds, and the second start gives false.
  EXPECT_TRUE(slow->start(saveArgument, &sender));
  EXPECT_FALSE(slow->start());
  slow->finish(2);
  EXPECT_EQ(sender.results, (std::vector<std::int32_t>{7, 2}));
  // The three runs are the first execute, the one after enable, and the direct start. Refused
  // triggers never reached execute.
  EXPECT_EQ(slow->runs, 3);
  slow->enable();
}

// Owners each give back exactly what they took, so the count of a command is the number of owners
// now holding it off. The commands are declared outside the blocks so that their counts can be
// read after the owners are gone.
TEST(UserCmdTest, OwnersHoldOneCountEach) {
  auto a = std::make_shared<Cmd>(u"A");
  auto b = std::make_shared<Cmd>(u"B");
  {
    kiv::UserCmdDisabler d1, d2;
    d1.set(a.get());
    // Setting the command already held must not take a second count: d1 and d2 together make 2,
    // not 3.
    d1.set(a.get());
    d2.setEnabled(a.get(), false);
    EXPECT_EQ(a->disableCount(), 2);
    // A disabler holds one command at a time. Moving d1 to b releases a, from 2 to 1, and then b
    // has 1.
    d1.set(b.get());
    EXPECT_EQ(a->disableCount(), 1);
    EXPECT_EQ(b->disableCount(), 1);
    d2.setEnabled(b.get(), true);  // gives back what it holds, whatever the argument
    // Only the hold of d2 on a was left, so a falls to 0. Nothing is taken from b, whose count
    // still belongs to d1.
    EXPECT_EQ(a->disableCount(), 0);
    EXPECT_EQ(d2.held(), nullptr);

    kiv::UserCmdEnabled group;
    group.add(a);
    EXPECT_EQ(a->disableCount(), 1) << "a new group is off";
    // An expired entry must not upset the switching that follows.
    group.add(std::weak_ptr<UserCmd>());
    group.setEnabled(true);
    // A second switch in the same direction has to be a no-op, otherwise the count of a would drop
    // to -1 and swallow the next disable.
    group.setEnabled(true);
    EXPECT_EQ(a->disableCount(), 0) << "switched on twice: enabled once";
    group.add(b);
    // The 1 comes from d1 alone; a group that is on takes no count from a new member.
    EXPECT_EQ(b->disableCount(), 1) << "added to an on group: only the disabler's count";
  }
  EXPECT_EQ(b->disableCount(), 0) << "the disabler gave its count back";
  {
    kiv::UserCmdEnabled off;
    off.add(a);
    EXPECT_FALSE(a->isEnabled());
  }
  EXPECT_TRUE(a->isEnabled()) << "a group that goes gives its count back";
}

// The saved block is a four-byte tag and one flag byte. Members are not part of it, so reading
// applies the flag to whichever commands the group holds at that time.
TEST(UserCmdTest, GroupSavedBlock) {
  auto a = std::make_shared<Cmd>(u"A");
  kiv::UserCmdEnabled group;
  group.add(a);
  group.setEnabled(true);
  const auto bytes = writtenBy([&](auto& out) { group.write(out); });
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'U', 'C', 'E', ' ', 1}));
  // Switches the group off first, so the read below has to turn it on again and bring the count of
  // a back to 0.
  ASSERT_TRUE(group.clear());
  EXPECT_FALSE(group.isEnabled());
  {
    vell::io::MemoryInputStream in(bytes);
    EXPECT_TRUE(group.read(in));
    EXPECT_TRUE(group.isEnabled());
    EXPECT_EQ(a->disableCount(), 0);
  }
  // The flag byte here is 0 and would switch the group off if it were applied. A foreign tag gives
  // false and leaves the state alone.
  const std::vector<std::uint8_t> foreign{'U', 'C', 'E', '!', 0};
  vell::io::MemoryInputStream f(foreign);
  EXPECT_FALSE(group.read(f));
  EXPECT_TRUE(group.isEnabled()) << "unchanged";
  // The tag matches but the data ends before the flag. Cut-off data raises an exception, unlike a
  // tag that is complete but different, which only gives false.
  const std::vector<std::uint8_t> noFlag{'U', 'C', 'E', ' '};
  vell::io::MemoryInputStream n(noFlag);
  EXPECT_THROW(group.read(n), vell::io::IOFormatException);
  const std::vector<std::uint8_t> shortTag{'U', 'C'};
  vell::io::MemoryInputStream s(shortTag);
  EXPECT_THROW(group.read(s), vell::io::IOFormatException);
}

// ---- the scenario's commands

class UserCmdCommandsTest : public RunnerTest {
 protected:
  // Wires the executor into the runner in the setup callback, since it needs the natives and
  // reader of that runner. It is added to the decoder to receive commands and to the context as a
  // holder of saved state.
  void playCommands(const StreamBuilder& s, InterpScenarioPlan plan = {}) {
    run = std::make_unique<ScenarioRunner>(interpScenario(s, plan).bytes(), u"/tmp/h5-scenario/game.sec5", [this](ScenarioRunner& r) {
      manager = std::make_shared<UserCmdManager>();
      manager->add(a);
      manager->add(b);
      executor = std::make_unique<kiv::UserCmdCmdExecutor>(r.natives, &r.reader, manager);
      r.decoder->addExecutor(executor.get());
      r.context->addGameHolder(executor.get());
    });
    ASSERT_TRUE(run->ok());
  }
  void TearDown() override {
    // The runner goes first because its decoder and context hold plain pointers to the executor.
    run.reset();
    executor.reset();
    RunnerTest::TearDown();
  }
  // A complete option value, whereas nameArg below is a bare expression to be nested in a native
  // call. Code page 65001 is UTF-8.
  static Expr name(std::u16string_view text) { return value::string(interp::kI8, text, 65001); }
  static Expr nameArg(std::u16string_view text) { return Expr().str(interp::kI8, text, 65001); }
  static Command setEnabled(std::u16string_view text, bool on) {
    return Command(0xB1).option(0, name(text)).option(1, value::boolean(on));
  }

  // Created anew for each test, as the fixture is, so run and disable counts start from zero.
  std::shared_ptr<Cmd> a = std::make_shared<Cmd>(u"A");
  std::shared_ptr<Cmd> b = std::make_shared<Cmd>(u"B");
  std::shared_ptr<UserCmdManager> manager;
  std::unique_ptr<kiv::UserCmdCmdExecutor> executor;
};

// The scenario is one owner and holds at most one disable per name. Two disables of A therefore
// count 1, and a single enable brings it to 0.
TEST_F(UserCmdCommandsTest, DisableTwiceEnableOnceLeavesItEnabled) {
  StreamBuilder s;
  s.command(setEnabled(u"A", false))
      .command(setEnabled(u"A", false))
      .command(Command(0xB0).option(0, name(u"A")))
      .command(Command(0x3C).option(0, value::integer(-1)))
      .command(setEnabled(u"A", true))
      .command(setEnabled(u"B", true))  // never disabled by the scenario
      .command(Command(0xB1).option(0, name(u"B")))  // no option 1: nothing
      .command(Command(0xB0))                        // no name: nothing
      .command(Command(0xB0).option(0, name(u"A")).option(7, value::integer(3)))
      .command(setEnabled(u"Ghost", false))
      .command(Command(0x3C).option(0, value::integer(-1)))
      .command(0x01);
  playCommands(s);
  // Taken before the scenario runs. Its later enable of B finds no disable of its own to give back
  // and must leave this one alone.
  b->disable();  // another owner's count
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  EXPECT_EQ(a->disableCount(), 1);
  EXPECT_EQ(a->runs, 0) << "disabled: 0xB0 did nothing";
  // Ends the first wait, so the stream goes on to the commands that enable A and run it.
  run->wait.finish();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  EXPECT_TRUE(a->isEnabled());
  // One run, from the command that also carries the unknown option 7. The earlier one met a
  // disabled A, and the one without a name ran nothing.
  EXPECT_EQ(a->runs, 1);
  EXPECT_EQ(b->disableCount(), 1) << "the other owner keeps its count";
  const auto& entries = executor->disabledCommands().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, u"Ghost");
  EXPECT_EQ(entries.begin()->second, nullptr) << "a name without a command is recorded";

  // Saved, cleared and read back: re-bound by name.
  vell::testsupport::ByteVector saved;
  ASSERT_TRUE(vell::testsupport::saveHolders({executor.get()}, saved));
  // Little-endian throughout: the entry count 1, the name length 5 in UTF-16 units, then ten bytes
  // for "Ghost". Only names are written, not commands.
  EXPECT_EQ(saved, (vell::testsupport::ByteVector{1, 0, 0, 0, 5, 0, 0, 0, 'G', 0, 'h', 0, 'o', 0, 's', 0, 't', 0}));
  // Adds a disable that the saved list lacks, so the restore has something to undo.
  ASSERT_TRUE(executor->disabledCommands().setEnabled(u"A", false));
  ASSERT_TRUE(vell::testsupport::restoreHolders({executor.get()}, saved));
  EXPECT_TRUE(a->isEnabled()) << "clear released the disable of A";
  EXPECT_EQ(executor->disabledCommands().entries().size(), 1u);
  EXPECT_TRUE(executor->disabledCommands().setEnabled(u"Ghost", true));
}

TEST_F(UserCmdCommandsTest, NativesRunAndDisable) {
  InterpScenarioPlan plan;
  // A native call names its function by position in this list: index 0 runs a command, index 1
  // switches one on or off.
  plan.imports = {"{7F264CE4-F26C-436A-9E82-EC98C062DC31}", "{31C7E598-D01D-41A8-8ACC-E695368ABA4D}"};
  StreamBuilder s;
  s.command(cmd::statement(Expr().nativeCall(0, {nameArg(u"A")}).halt()))
      .command(cmd::statement(Expr().nativeCall(1, {nameArg(u"B"), Expr().i32(0)}).halt()))
      .command(cmd::statement(Expr().nativeCall(0, {nameArg(u"B")}).halt()))
      .command(cmd::statement(Expr().nativeCall(1, {nameArg(u"B"), Expr().f64(1)}).halt()))
      .command(0x01);
  playCommands(s, plan);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(a->runs, 1);
  // The second statement disabled B with the flag 0, so the third, which tries to run it, has no
  // effect.
  EXPECT_EQ(b->runs, 0);
  EXPECT_FALSE(b->isEnabled()) << "a float flag is a type mismatch and changes nothing";
  // One report in all: running a disabled command is silent, and only the float flag is complained
  // of.
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Type mismatch."), std::u16string::npos);
}

// The limits of the saved list, on reading and (so that every save loads) on recording.
TEST(DisabledUserCmdContainerTest, Limits) {
  // The manager is empty, so every name below is recorded without a command. The limits do not
  // depend on a command being found.
  UserCmdManager m;
  kiv::UserCmdCmdExecutor::DisabledUserCmdContainer c(m);
  using C = kiv::UserCmdCmdExecutor::DisabledUserCmdContainer;
  EXPECT_FALSE(c.setEnabled(u"", false));
  EXPECT_FALSE(c.setEnabled(std::u16string(C::kMaxNameUnits + 1, u'x'), false)) << "would not load";
  EXPECT_TRUE(c.setEnabled(std::u16string(C::kMaxNameUnits, u'x'), false));
  // Starts at 1 because the long name above is already one entry, which fills the list exactly.
  // Decimal names cannot collide with it or with each other.
  for (std::uint32_t i = 1; i < C::kMaxEntries; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(c.setEnabled(std::u16string(n.begin(), n.end()), false));
  }
  ASSERT_EQ(c.entries().size(), C::kMaxEntries);
  // A full list refuses a new name, since read would refuse the longer list.
  EXPECT_FALSE(c.setEnabled(u"one more", false));
  const auto full = writtenBy([&](auto& out) { c.write(out); });
  kiv::UserCmdCmdExecutor::DisabledUserCmdContainer back(m);
  vell::io::MemoryInputStream in(full);
  EXPECT_TRUE(back.read(in)) << "a full list loads";
  EXPECT_EQ(back.entries().size(), C::kMaxEntries);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int expect;  // 0 false, 1 true, 2 IOFormatException
  };
  // Four bytes, lowest first: 257 becomes 1, 1, 0, 0.
  auto u32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  };
  auto cat = [](std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Expect 0 is data that is complete but not acceptable, 2 is data that is cut off or has an
  // overlong name. The 257-unit name comes with all its 514 bytes, so it fails for its length and
  // not for missing data.
  const Case cases[] = {
      {"count above 10000", u32(10001), 0},
      {"short count", {1, 0}, 2},
      {"name of 257 units", cat({u32(1), u32(257), std::vector<std::uint8_t>(514, 'a')}), 2},
      {"short name", cat({u32(1), u32(2), {'a', 0}}), 2},
      {"empty name", cat({u32(1), u32(0)}), 0},
      {"repeated name", cat({u32(2), u32(1), {'a', 0}, u32(1), {'a', 0}}), 0},
      {"two names", cat({u32(2), u32(1), {'a', 0}, u32(1), {'b', 0}}), 1},
  };
  for (const Case& k : cases) {
    // A new container for each case, so names left by one cannot count as repeats in the next.
    kiv::UserCmdCmdExecutor::DisabledUserCmdContainer r(m);
    vell::io::MemoryInputStream s(k.bytes);
    if (k.expect == 2) {
      EXPECT_THROW(r.read(s), vell::io::IOFormatException) << k.what;
    } else {
      EXPECT_EQ(r.read(s), k.expect == 1) << k.what;
    }
  }
}

}  // namespace
