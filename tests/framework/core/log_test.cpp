/*
 * Checks how log lines are stamped, filtered by level and handed to the message box, the debug
 * output, the user log file and added outputs. An output takes a line when the line's level number
 * is at or below its own, so 2 is more severe than 4. The fixture resets the shared output table,
 * fixes the local time and gives each test its own directory, so whole lines can be compared
 * exactly. Results are read from the headless platform's captures, a recording output or the file
 * on disk.
 */
#include "framework/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/core/unhandled.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_message_box.h"
#include "framework/platform/shell.h"
#include "framework/platform/message_box.h"
#include "tests/support/headless_test.h"

namespace vell::core {
namespace {

namespace hl = platform::headless;

struct Recorded {
  std::u16string stamp;
  std::u16string text;
};

class RecordingOutput : public Output {
 public:
  // Both texts are copied into strings, so a test can read them after the log call has returned.
  void write(const char16_t* timeStamp, const char16_t* text) override { lines.push_back({timeStamp, text}); }
  std::vector<Recorded> lines;
};

class LogTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    testing::resetLogOutputs();
    // With this source a line is stamped 09-03-04 05:06:07: the year keeps its last two digits and
    // the other fields are padded to two.
    testing::setLogLocalTimeSource([](platform::LocalDateTime& t) {
      t = {2009, 3, 4, 5, 6, 7};
      return true;
    });
    hl::captureDebugOutput(true);
    dir_ = std::filesystem::temp_directory_path() /
           ("vell_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The user log appends to a file that already exists, so anything left by an earlier run must
    // go first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    testing::resetLogOutputs();
    hl::captureDebugOutput(false);
    std::filesystem::remove_all(dir_);
    HeadlessTest::TearDown();
  }
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes the low byte of each unit first and adds no byte order mark, so u"A" becomes the bytes
  // 41 00. This is the form the user log is compared with.
  static std::string utf16le(std::u16string_view s) {
    std::string b;
    for (char16_t c : s) {
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    return b;
  }
  std::filesystem::path dir_;
};

TEST_F(LogTest, LevelsRouteToTheOutputsThatAdmitThem) {
  // Error: a box and the debug output.
  logPrintf(2, u"error %d", 1);
  auto boxes = hl::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"error 1");
  EXPECT_EQ(boxes[0].caption, u"Report");
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[0].type, 0x52000u);
  ASSERT_EQ(boxes[0].buttons.size(), 1u);
  EXPECT_EQ(boxes[0].buttons[0].id, platform::IDOK);
  // Return and Escape both close it.
  EXPECT_EQ(boxes[0].defaultId, platform::IDOK);
  EXPECT_EQ(boxes[0].escapeId, platform::IDOK);
  // One line reaches the debug output as four pieces: stamp, space, text and newline. Later checks
  // for a size of 4 therefore mean exactly one line.
  EXPECT_EQ(hl::debugOutput(), (std::vector<std::string>{"09-03-04 05:06:07", " ", "error 1", "\n"}));

  // Warning: debug output only; information: nothing at all.
  hl::clearDebugOutput();
  hl::clearMessageBoxes();
  logPrintf(3, u"warn");
  EXPECT_EQ(hl::debugOutput().size(), 4u);
  EXPECT_TRUE(hl::messageBoxes().empty());
  hl::clearDebugOutput();
  logPrintf(4, u"info");
  EXPECT_TRUE(hl::debugOutput().empty());
  EXPECT_TRUE(hl::messageBoxes().empty());
}

TEST_F(LogTest, LevelChanges) {
  EXPECT_TRUE(setLogOutputLevel(u"MessageBox", 3));
  logPrintf(3, u"now a box");
  ASSERT_EQ(hl::messageBoxes().size(), 1u);
  EXPECT_EQ(hl::messageBoxes()[0].text, u"now a box");

  // At level 1 even an error, which is level 2, is kept out.
  EXPECT_TRUE(setLogOutputLevel(u"DebugString", 1));
  hl::clearDebugOutput();
  logPrintf(2, u"x");
  EXPECT_TRUE(hl::debugOutput().empty());

  // Names match exactly.
  EXPECT_FALSE(setLogOutputLevel(u"messagebox", 5));
  // UserLog is not in the table until a user log is opened, so its level cannot be set yet.
  // Neither failed call adds a row or changes a level.
  EXPECT_FALSE(setLogOutputLevel(u"UserLog", 5));
  const auto table = getLogOutputs();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].name, u"MessageBox");
  EXPECT_EQ(table[0].level, 3);
  EXPECT_EQ(table[1].name, u"DebugString");
  EXPECT_EQ(table[1].level, 1);
}

TEST_F(LogTest, AddedOutputsKeepTheFirstOfAName) {
  auto a = std::make_shared<RecordingOutput>();
  auto b = std::make_shared<RecordingOutput>();
  EXPECT_TRUE(addLogOutput(u"Test", a, 4));
  EXPECT_FALSE(addLogOutput(u"Test", b, 4));
  logPrintf(4, u"%s=%d", u"n", 7);
  ASSERT_EQ(a->lines.size(), 1u);
  EXPECT_EQ(a->lines[0].stamp, u"09-03-04 05:06:07");
  EXPECT_EQ(a->lines[0].text, u"n=7");
  EXPECT_TRUE(b->lines.empty());
}

TEST_F(LogTest, TimeStamp) {
  // Exactly the length of a stamp, with no room for a terminator. The function returns the end of
  // what it wrote, so strings are built from the buffer and a length.
  char16_t buf[17];
  platform::LocalDateTime t{2009, 3, 4, 5, 6, 7};
  EXPECT_EQ(formatLogTimeStamp(buf, t), buf + 17);
  EXPECT_EQ(std::u16string(buf, 17), u"09-03-04 05:06:07");
  t = {1999, 12, 31, 23, 59, 59};
  formatLogTimeStamp(buf, t);
  EXPECT_EQ(std::u16string(buf, 17), u"99-12-31 23:59:59");

  // Without a local time the stamp is empty and the line still begins with the space.
  testing::setLogLocalTimeSource([](platform::LocalDateTime&) { return false; });
  EXPECT_EQ(formatLogTimeStamp(buf), buf);
  auto rec = std::make_shared<RecordingOutput>();
  addLogOutput(u"Rec", rec, 4);
  logPrintf(3, u"t");
  ASSERT_EQ(rec->lines.size(), 1u);
  EXPECT_EQ(rec->lines[0].stamp, u"");
  EXPECT_EQ(hl::debugOutput(), (std::vector<std::string>{"", " ", "t", "\n"}));

  // The real clock gives the shape YY-MM-DD HH:MM:SS.
  testing::setLogLocalTimeSource(nullptr);
  // Null brought the real clock back, so only the length and the separators can be checked.
  ASSERT_EQ(formatLogTimeStamp(buf), buf + 17);
  const std::u16string s(buf, 17);
  for (std::size_t i : {2u, 5u}) EXPECT_EQ(s[i], u'-');
  EXPECT_EQ(s[8], u' ');
  EXPECT_EQ(s[11], u':');
  EXPECT_EQ(s[14], u':');
}

TEST_F(LogTest, LongTextIsCutTo2047Characters) {
  auto rec = std::make_shared<RecordingOutput>();
  addLogOutput(u"Rec", rec, 4);
  // One character over the limit, so just the last x is lost.
  const std::u16string big(2048, u'x');
  logPrintf(4, u"%s", big);
  ASSERT_EQ(rec->lines.size(), 1u);
  EXPECT_EQ(rec->lines[0].text, std::u16string(2047, u'x'));
}

TEST_F(LogTest, UserLogAppendsUtf16WithoutBom) {
  const auto path = dir_ / "user.log";
  {
    // The inner block closes this stream, so the old line is on disk before the log opens the
    // file.
    std::ofstream existing(path, std::ios::binary);
    existing << utf16le(u"old\r\n");
  }
  ASSERT_TRUE(openUserLog(path.u16string()));
  logPrintf(3, u"日本語 %d", 1);
  // Complete on disk as soon as the call returns: nothing is buffered in the process.
  EXPECT_EQ(readFile(path), utf16le(u"old\r\n09-03-04 05:06:07 日本語 1\r\n"));
  // The user log's level is 3: this line leaves no bytes in the file, while the level 2 line after
  // it is appended.
  logPrintf(4, u"information stays out");
  logPrintf(2, u"error");
  EXPECT_EQ(readFile(path), utf16le(u"old\r\n09-03-04 05:06:07 日本語 1\r\n09-03-04 05:06:07 error\r\n"));

  // A second open keeps the one entry.
  EXPECT_FALSE(openUserLog((dir_ / "other.log").u16string()));
  int userLogs = 0;
  for (const auto& e : getLogOutputs()) userLogs += e.name == u"UserLog";
  EXPECT_EQ(userLogs, 1);
  EXPECT_EQ(getLogOutputs().back().level, 3);
}

TEST_F(LogTest, UserLogLineIsOnDiskWhenTheProcessIsKilledRightAfter) {
  const auto path = dir_ / "user.log";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child inherits the fixed clock through fork. If its open fails it writes nothing, and the
  // parent sees that in the file comparison.
  if (child == 0) {
    // No exit handlers, no stream flushing: only what reached the kernel survives.
    if (openUserLog(path.u16string())) logPrintf(3, u"last words %d", 42);
    // SIGKILL cannot be caught, so no cleanup code runs; the exit below only keeps the child out
    // of the rest of the test.
    raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  // Blocks until the child is dead, so the file is not read too early.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(readFile(path), utf16le(u"09-03-04 05:06:07 last words 42\r\n"));
}

TEST_F(LogTest, NewUserLogStartsWithTheFirstLine) {
  const auto path = dir_ / "fresh.log";
  ASSERT_TRUE(openUserLog(path.u16string()));
  logPrintf(3, u"A");
  EXPECT_EQ(readFile(path), utf16le(u"09-03-04 05:06:07 A\r\n"));
}

TEST_F(LogTest, UserLogThatCannotOpenDropsLines) {
  // Opening reports true even though the parent directory does not exist. The line logged next is
  // lost without an error and without creating that directory.
  ASSERT_TRUE(openUserLog((dir_ / "missing-dir" / "user.log").u16string()));
  logPrintf(3, u"dropped");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing-dir"));
  EXPECT_EQ(hl::debugOutput().size(), 4u);  // the other outputs still work
}

TEST_F(LogTest, UnhandledExceptionsAreReportedAtLevelTwo) {
  installUnhandledExceptionLogging();
  reportUnhandledException(std::make_exception_ptr(std::runtime_error("boom")));
  // Cleared before the first ASSERT, which returns from the test on failure and would leave the
  // reporter installed for later tests.
  setUnhandledExceptionReporter(nullptr);
  const auto boxes = hl::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"boom"), std::u16string::npos);
}

}  // namespace
}  // namespace vell::core
