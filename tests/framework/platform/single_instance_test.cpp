// The single-instance lock, across real processes: the test starts a copy of this binary that
// takes the lock and waits, and kills it with SIGKILL.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "framework/platform/single_instance.h"

namespace vell::platform {
namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a private folder for each test and puts the old value back afterwards.
// The environment belongs to the whole process, so a change left behind would reach later tests.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    // Kept apart from the saved text so that TearDown can tell a variable that was unset from one
    // that was set but empty.
    hadOld_ = old != nullptr;
    folder_ = fs::temp_directory_path() / ("h1-runtime-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    // create_directories leaves the mode to the umask, and the lock accepts only a 0700 folder.
    // Without this step the tests would be sent to the fallback under /tmp.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
  std::string saved_;
  bool hadOld_ = false;
};

// Whatever characters the id holds, its file must sit directly in the runtime folder, have a name
// of at most 255 bytes from a small ASCII set, and be one that can really be created.
TEST_F(SingleInstanceTest, HostileIdsStillNameAFileInsideTheRuntimeFolder) {
  const std::u16string ids[] = {
      u"a/b",         u"..",          u"../../etc/passwd",          std::u16string(u"a\0b", 3),
      u"\x01\x1f\t",  u"/absolute",   u"C:\\Windows\\system32",     u"日本語の名前",
      u".",           u"",            std::u16string(2000, u'x'),   std::u16string(300, u'/'),
  };
  for (const std::u16string& id : ids) {
    const std::string path = InstanceLock::lockFilePath(id);
    ASSERT_FALSE(path.empty());
    const fs::path p(path);
    EXPECT_EQ(p.parent_path(), folder_);
    const std::string name = p.filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-%~."),
              std::string::npos)
        << name;
    EXPECT_EQ(name.rfind("vell-instance-", 0), 0u);
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(id), InstanceLockResult::Acquired);
    EXPECT_TRUE(fs::is_regular_file(p));
  }
  // The lock objects are gone by now but their files still count, so the total also shows that no
  // two ids shared a file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), std::ssize(ids));
}

// Each id is close to another under some simple way of making names: replacing odd characters with
// an underscore would merge the first two with "a_b", escaping without escaping the percent sign
// would merge "a/b" with "a%2Fb", and cutting off the tail would merge the two long ones.
TEST_F(SingleInstanceTest, DistinctIdsGiveDistinctFiles) {
  const std::u16string ids[] = {u"a/b", u"a|b", u"a%2Fb", u"a_b", u"A/b", std::u16string(200, u'y') + u"1",
                                std::u16string(200, u'y') + u"2"};
  std::set<std::string> seen;
  for (const auto& id : ids) seen.insert(InstanceLock::lockFileName(id));
  EXPECT_EQ(seen.size(), std::size(ids));
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateFolderUnderTmpIsUsed) {
  unsetenv("XDG_RUNTIME_DIR");
  const fs::path p(InstanceLock::lockFilePath(u"fallback"));
  EXPECT_EQ(p.parent_path(), fs::path("/tmp") / ("vell-" + std::to_string(getuid())));
  // Only the path was asked for, so the folder must already exist when lockFilePath returns. lstat
  // looks at the entry itself and would not follow a link.
  struct stat st;
  ASSERT_EQ(lstat(p.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);  // not absolute: not used
  EXPECT_EQ(fs::path(InstanceLock::lockFilePath(u"fallback")).parent_path(), p.parent_path());
}

// In a runtime folder that others may enter or write, another user's process could hold the
// lock first and keep the game from starting: only the user's own 0700 folder is used.
TEST_F(SingleInstanceTest, ARuntimeFolderOpenToOthersIsNotUsed) {
  const fs::path fallback = fs::path("/tmp") / ("vell-" + std::to_string(getuid()));
  // Every mode here grants something beyond the owner, down to 0701, which gives others search
  // permission alone. The sticky bit in 01777 makes no difference.
  for (const mode_t mode : {0777, 01777, 0755, 0750, 0711, 0770, 0701}) {
    ASSERT_EQ(chmod(folder_.c_str(), mode), 0);
    EXPECT_EQ(fs::path(InstanceLock::lockFilePath(u"id")).parent_path(), fallback) << std::oct << mode;
  }
  // Back at 0700 the same folder is used again, so the earlier refusals are not remembered.
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  EXPECT_EQ(fs::path(InstanceLock::lockFilePath(u"id")).parent_path(), folder_);
  // A link to a private folder is not the folder itself.
  const fs::path link = folder_.string() + "-link";
  fs::create_directory_symlink(folder_, link);
  setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_EQ(fs::path(InstanceLock::lockFilePath(u"id")).parent_path(), fallback);
  // The link lies beside folder_, not in it, so TearDown would not remove it. This deletes the
  // link and leaves its target.
  fs::remove(link);
}

TEST_F(SingleInstanceTest, ASecondProcessIsRefusedUntilTheFirstIsKilled) {
  // Must be the same id as the one written out in the holder test below, or the two processes
  // would lock different files.
  const std::u16string name = u"test/second process";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The descriptor number goes through the environment. The pipe end itself stays open across
    // execl because pipe() does not set close-on-exec, and the inherited XDG_RUNTIME_DIR leads the
    // child to the same folder.
    setenv("H1_LOCK_READY_FD", std::to_string(ready[1]).c_str(), 1);
    execl("/proc/self/exe", "single_instance_holder", "--gtest_also_run_disabled_tests",
          "--gtest_filter=SingleInstanceHolder.DISABLED_HoldsTheLockUntilKilled", static_cast<char*>(nullptr));
    // Reached only if execl fails. Returning instead would run the rest of this test a second time
    // in the child.
    _exit(127);
  }
  // While the parent kept its own write end open, the read below would wait forever if the child
  // died without writing. With it closed, read returns 0 and the assertion fails.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the holder did not take the lock";
  close(ready[0]);
  EXPECT_EQ(c, 'R');

  InstanceLock second;
  EXPECT_EQ(second.acquire(name), InstanceLockResult::HeldElsewhere);
  EXPECT_FALSE(second.isHeld());

  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // kill() only sends the signal. Waiting for the child makes sure it has ended, and its lock with
  // it, before the next attempt.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(second.acquire(name), InstanceLockResult::Acquired);  // the kernel dropped the lock
  EXPECT_EQ(second.acquire(name), InstanceLockResult::Acquired);  // held: answered at once
}

// Run only by the test above, in a child process.
TEST(SingleInstanceHolder, DISABLED_HoldsTheLockUntilKilled) {
  const char* fd = std::getenv("H1_LOCK_READY_FD");
  ASSERT_NE(fd, nullptr);
  InstanceLock lock;
  const bool ok = lock.acquire(u"test/second process") == InstanceLockResult::Acquired;
  const char c = ok ? 'R' : 'F';
  // A failure is reported as well, so the parent sees 'F' at once instead of waiting for a byte.
  ASSERT_EQ(write(std::atoi(fd), &c, 1), 1);
  // Never returns, because the lock has to stay held until the parent kills this process.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace
}  // namespace vell::platform
