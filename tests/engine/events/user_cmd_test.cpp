// User commands: who may run them, their state as observers see it, and the enable groups that
// switch several at once and are saved with the game.
#include "engine/events/user_cmd.h"

#include <gtest/gtest.h>

#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/context_blocks.h"

namespace kiv {
namespace {

using vell::testsupport::ByteVector;

// Finishes at once, or stays running when told to.
class Probe : public UserCmd {
 public:
  using UserCmd::UserCmd;
  void prepare(const std::any& argument) override { last = argument.has_value() ? std::any_cast<int>(argument) : -1; }
  void execute() override {
    ++runs;
    if (!stays) finish(7);
  }
  int runs = 0;
  int last = 0;
  bool stays = false;
};

struct Watcher : UserCmdStateObserver, UserCmdSender {
  void stateChanged(UserCmd* c) override { log.push_back(std::string(c->isEnabled() ? "on" : "off") + (c->isRunning() ? "+run" : "")); }
  void userCmdFinished(UserCmd*, std::int32_t result) override { log.push_back("finished " + std::to_string(result)); }
  std::vector<std::string> log;
};

TEST(UserCommands, RunOnlyWhenEnabledAndIdle) {
  UserCmdManager manager;
  auto quick = std::make_shared<Probe>(u"QuickSave");
  auto window = std::make_shared<Probe>(u"Save");
  window->stays = true;
  manager.add(quick);
  manager.add(window);
  manager.add(quick);
  EXPECT_EQ(manager.commands().size(), 2u);
  EXPECT_EQ(manager.find(u"Save"), window);
  EXPECT_EQ(manager.find(u"save"), nullptr) << "exact names";

  Watcher w;
  window->addStateObserver(&w);
  EXPECT_TRUE(manager.execute(u"QuickSave", 5));
  EXPECT_EQ(quick->last, 5);
  EXPECT_FALSE(quick->isRunning());
  EXPECT_TRUE(manager.execute(u"Save"));
  EXPECT_EQ(window->last, -1);
  EXPECT_FALSE(manager.execute(u"Save")) << "already running";
  EXPECT_FALSE(manager.execute(u"Missing"));
  window->finish(3);
  window->finish(4);  // not running: nothing
  EXPECT_EQ(w.log, (std::vector<std::string>{"on+run", "on"}));

  // Two owners hold one count each; the command runs again only when both let go.
  window->disable();
  window->disable();
  EXPECT_FALSE(manager.execute(u"Save"));
  window->enable();
  EXPECT_FALSE(window->isEnabled());
  window->enable();
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(w.log, (std::vector<std::string>{"on+run", "on", "off", "on"}));

  // A trigger of its own (the scenario's save command) starts it disabled or not, and the
  // sender hears the end.
  window->disable();
  w.log.clear();
  EXPECT_TRUE(window->start({}, &w));
  window->finish(2);
  EXPECT_EQ(w.log, (std::vector<std::string>{"off+run", "finished 2", "off"}));
  window->removeStateObserver(&w);
  window->enable();
  EXPECT_EQ(w.log.size(), 3u);
}

TEST(UserCommands, EnableGroupsSwitchTheirMembersAndAreSaved) {
  auto save = std::make_shared<Probe>(u"Save"), quick = std::make_shared<Probe>(u"QuickSave");
  {
    UserCmdEnabled group;
    EXPECT_FALSE(group.isEnabled()) << "a new group is off";
    group.add(save);
    EXPECT_FALSE(save->isEnabled()) << "joining an off group disables at once";
    group.setEnabled(true);
    group.setEnabled(true);
    group.add(quick);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(quick->isEnabled());
    quick->disable();  // another owner
    group.setEnabled(false);
    group.setEnabled(true);
    EXPECT_FALSE(quick->isEnabled()) << "the group gives back only its own count";
    quick->enable();

    ByteVector on, off;
    ASSERT_TRUE(vell::testsupport::saveHolders({&group}, on));
    EXPECT_EQ(on, (ByteVector{'U', 'C', 'E', ' ', 1}));
    group.setEnabled(false);
    ASSERT_TRUE(vell::testsupport::saveHolders({&group}, off));
    EXPECT_EQ(off, (ByteVector{'U', 'C', 'E', ' ', 0}));
    ASSERT_TRUE(vell::testsupport::restoreHolders({&group}, on));
    EXPECT_TRUE(group.isEnabled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(group.clear());
    EXPECT_FALSE(save->isEnabled()) << "cleared to off";

    // Another tag changes nothing; short data is a format error.
    group.setEnabled(true);
    const ByteVector other = {'U', 'C', 'X', ' ', 0}, cut = {'U', 'C', 'E', ' '};
    vell::io::MemoryInputStream otherIn(other.data(), other.data() + other.size());
    EXPECT_FALSE(group.read(otherIn));
    EXPECT_TRUE(group.isEnabled());
    vell::io::MemoryInputStream cutIn(cut.data(), cut.data() + cut.size());
    EXPECT_THROW(group.read(cutIn), vell::io::IOException);
    group.setEnabled(false);
  }
  EXPECT_TRUE(save->isEnabled()) << "a group that goes releases its counts";
  EXPECT_TRUE(quick->isEnabled());
  // A command that is gone is not added, and a group outliving its commands is harmless.
  UserCmdEnabled later;
  later.add(std::weak_ptr<UserCmd>());
  auto brief = std::make_shared<Probe>(u"Brief");
  later.add(brief);
  brief.reset();
  later.setEnabled(true);
  later.setEnabled(false);
}

}  // namespace
}  // namespace kiv
