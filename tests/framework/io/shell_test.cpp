/*
 * Checks the folder, user name, date, formatting, clipboard, dialog and program-starting functions
 * against a temporary root folder. The plain ShellTest cases steer the headless backend through
 * its setters and then call the public function. The dialog and program cases instead put small
 * shell scripts into root/bin, make that folder the whole PATH, and compare the argument file a
 * script leaves behind with the exact text expected. A script therefore has to be installed before
 * the call under test, and its .args file read after the program has run.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <chrono>

#include "framework/io/shell.h"
#include "framework/platform/dialog.h"
#include "framework/platform/headless/headless_shell.h"
#include "framework/platform/platform.h"
#include "framework/platform/shell.h"
#include "tests/support/settings_env.h"

namespace vell::util {
namespace {

class ShellTest : public io::testing::SettingsEnvironment {};

TEST_F(ShellTest, AppDataFolder) {
  ::setenv("XDG_DATA_HOME", (root.path() / "data/").c_str(), 1);
  EXPECT_EQ(getAppDataFolder(), root.wide("data"));
  ::setenv("XDG_DATA_HOME", "not/absolute", 1);
  // The XDG rules accept absolute paths only, so a relative value counts as unset and the answer
  // falls back to .local/share under the home folder.
  EXPECT_EQ(getAppDataFolder(), root.wide("home/.local/share"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(getAppDataFolder(), root.wide("home/.local/share"));
}

TEST_F(ShellTest, UserNameAndFolderJoins) {
  EXPECT_FALSE(getUserName().empty());
  platform::headless::setUserName(u"player");
  EXPECT_EQ(getUserName(), u"player");
  platform::headless::setUserName(std::u16string(257, u'x'));
  EXPECT_EQ(getUserName(), u"");

  // The last argument decides whether the folder is made: with true the path is only put together,
  // with false root/a exists afterwards. The check that nothing was created therefore has to come
  // before the second call.
  EXPECT_EQ(joinFolder(root.wide(), u"a", true), root.wide("a"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "a"));
  EXPECT_EQ(joinFolder(root.wide(), u"a", false), root.wide("a"));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "a"));
  EXPECT_EQ(joinFolder(u"", u"a", true), u"");
  EXPECT_EQ(joinFolder(root.wide(), u"", true), u"");
  EXPECT_EQ(joinFolder(root.wide(), u"..", true), u"");
}

TEST_F(ShellTest, LocalDateTime) {
  const std::int64_t t = 1236143167;  // 2009-03-04 05:06:07 UTC
  const std::time_t tt = static_cast<std::time_t>(t);
  // Copied by value because std::localtime returns a pointer to storage that a later call may
  // overwrite.
  const std::tm expected = *std::localtime(&tt);
  const LocalDateTime d = toLocalDateTime(t);
  EXPECT_EQ(d.year, expected.tm_year + 1900);
  EXPECT_EQ(d.month, expected.tm_mon + 1);
  EXPECT_EQ(d.day, expected.tm_mday);
  EXPECT_EQ(d.hour, expected.tm_hour);
  EXPECT_EQ(d.minute, 6);
  EXPECT_EQ(d.second, 7);
  EXPECT_EQ(d.weekday, expected.tm_wday);
  // A time too far off for a calendar year gives zeros, but the weekday is -1 since 0 would read
  // as a Sunday.
  const LocalDateTime bad = toLocalDateTime(INT64_MAX);
  EXPECT_EQ(bad.year, 0);
  EXPECT_EQ(bad.month, 0);
  EXPECT_EQ(bad.second, 0);
  EXPECT_EQ(bad.weekday, -1);
}

TEST_F(ShellTest, PrintfToBufferRefusesWhatDoesNotFit) {
  char buf[256];
  EXPECT_EQ(printfToBuffer(buf, "%s-%03d", "slot", 7), 8);
  EXPECT_STREQ(buf, "slot-007");
  const std::string max(255, 'x');
  // The 256 bytes hold 255 characters and the terminator. One character more gives -1 and an empty
  // string, where snprintf would leave a cut text and return 256.
  EXPECT_EQ(printfToBuffer(buf, "%s", max.c_str()), 255);
  EXPECT_EQ(printfToBuffer(buf, "%sy", max.c_str()), -1);
  EXPECT_STREQ(buf, "");
}

TEST_F(ShellTest, Clipboard) {
  std::u16string out = u"unchanged";
  EXPECT_FALSE(pasteTextFromClipboard(out));
  EXPECT_EQ(out, u"unchanged");
  EXPECT_TRUE(copyTextToClipboard(std::u16string(u"\u3042text\0rest", 10)));
  EXPECT_TRUE(pasteTextFromClipboard(out));
  EXPECT_EQ(out, u"\u3042text");  // up to the terminator, as the system's text format
  platform::headless::setClipboardAvailable(false);
  EXPECT_FALSE(copyTextToClipboard(u"x"));
  EXPECT_FALSE(pasteTextFromClipboard(out));
}

TEST_F(ShellTest, SaveDialogAsksTheBackend) {
  platform::SaveFileRequest seen;
  int calls = 0;
  // The handler holds seen and calls by reference, so it must not outlive this test; resetShell()
  // below removes it.
  platform::headless::setSaveFileDialogHandler([&](const platform::SaveFileRequest& r) {
    seen = r;
    ++calls;
    return std::u16string(u"/chosen/picture.bmp");
  });
  EXPECT_EQ(showSaveFileDialog(u"picture.bmp", u"Title", u"Bitmap(*.bmp)", u"bmp"), u"/chosen/picture.bmp");
  EXPECT_EQ(seen.initialName, u"picture.bmp");
  EXPECT_EQ(seen.title, u"Title");
  EXPECT_EQ(seen.filterName, u"Bitmap(*.bmp)");
  EXPECT_EQ(seen.extension, u"bmp");
  // 260 units are refused before the backend is asked and 259 still pass, so the count of calls
  // ends at 2 and not 3.
  EXPECT_EQ(showSaveFileDialog(std::u16string(260, u'a'), u"T", u"F", u"bmp"), u"");
  EXPECT_EQ(showSaveFileDialog(std::u16string(259, u'a'), u"T", u"F", u"bmp"), u"/chosen/picture.bmp");
  EXPECT_EQ(calls, 2);

  platform::headless::resetShell();
  EXPECT_EQ(showSaveFileDialog(u"picture.bmp", u"T", u"F", u"bmp"), u"");
  EXPECT_NE(warnings().find("No save dialog could be shown: the headless backend has no answer set"), std::string::npos);
}

// The SDL backend's dialog through stand-in programs that record their arguments.
class DialogProgramTest : public io::testing::SettingsEnvironment {
 protected:
  // With PATH reduced to root/bin, a zenity or kdialog installed on the machine cannot be found.
  // The working folder is set to root because relative file names in the requests are completed
  // with it.
  void SetUp() override {
    SettingsEnvironment::SetUp();
    std::filesystem::create_directories(root.path() / "bin");
    ::setenv("PATH", (root.path() / "bin").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    std::filesystem::current_path(root.path());
  }
  void TearDown() override {
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    SettingsEnvironment::TearDown();
  }
  // A program that writes one argument a line to <name>.args, then prints `answer` and exits
  // with `code` (and `error` on its error output).
  void install(const std::string& name, const std::string& answer, int code, const std::string& error = "") {
    const auto path = root.path() / "bin" / name;
    // The stream is a temporary, so the script is written out and closed at the end of this
    // statement, before it can be run. Opening truncates, which lets a test install the same name
    // again with another answer. The texts land between single quotes in the script and must not
    // contain one themselves.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (root.path() / (name + ".args")).string()
                        << "'\n"
                        << "printf '%s' '" << answer << "'\n"
                        << "printf '%s' '" << error << "' >&2\n"
                        << "exit " << code << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string args(const std::string& name) const { return root.readFile(name + ".args"); }
  // Shared by the whole class and not reset between tests: a test that sets a window has to put
  // back 0, which means no owner.
  static inline unsigned long ownerWindow = 0;
  static std::u16string ask(const std::u16string& initial, const std::u16string& title, std::u16string& whyNot) {
    platform::SaveFileRequest r;
    r.initialName = initial;
    r.title = title;
    // The bar is there on purpose: both programs separate name and pattern with it, so the
    // expected arguments show it replaced by a slash.
    r.filterName = u"Bitmap|files (*.bmp)";
    r.extension = u"bmp";
    return platform::detail::askSaveFilePathThroughProgram(r, ownerWindow, nullptr, &whyNot);
  }
};

TEST_F(DialogProgramTest, ZenityGetsItsArgumentsAsDataNeverThroughAShell) {
  install("zenity", "/home/me/shot\n", 0);
  std::u16string whyNot;
  // Were the title to pass through a shell, the touch commands would create files in the working
  // folder. The initial name starts with a dash for a similar reason: it has to arrive as a full
  // path inside --filename=, where it cannot be read as an option.
  const std::u16string hostile = u"$(touch pwned) `touch pwned2`; \"quoted' --help";
  EXPECT_EQ(ask(u"-rf.bmp", hostile, whyNot), u"/home/me/shot.bmp");  // the extension is added
  EXPECT_EQ(whyNot, u"");
  const std::string cwd = root.path().string();
  EXPECT_EQ(args("zenity"),
            "--file-selection\n--save\n--confirm-overwrite\n"
            "--title=$(touch pwned) `touch pwned2`; \"quoted' --help\n"
            "--filename=" + cwd + "/-rf.bmp\n"
            "--file-filter=Bitmap/files (*.bmp) | *.bmp\n");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "pwned2"));

  install("zenity", "/home/me/shot.png\n", 0);
  EXPECT_EQ(ask(u"/abs/x.bmp", u"T", whyNot), u"/home/me/shot.png");  // a typed extension stays
  install("zenity", "", 1);
  EXPECT_EQ(ask(u"x.bmp", u"T", whyNot), u"");
  EXPECT_EQ(whyNot, u"");  // the player cancelled: nothing to report
  // Status 1 without output was a cancel; 255 is a failure, reported with the program's name and
  // its error output without the final newline.
  install("zenity", "", 255, "cannot open display\n");
  EXPECT_EQ(ask(u"x.bmp", u"T", whyNot), u"");
  EXPECT_EQ(whyNot, u"zenity failed: cannot open display");
}

TEST_F(DialogProgramTest, KdialogServesWhenZenityIsMissingOrOnKde) {
  install("kdialog", "/home/me/k.bmp\n", 0);
  std::u16string whyNot;
  EXPECT_EQ(ask(u"x.bmp", u"T", whyNot), u"/home/me/k.bmp");
  EXPECT_EQ(args("kdialog"), "--title=T\n--getsavefilename\n" + root.path().string() + "/x.bmp\n*.bmp|Bitmap/files (*.bmp)\n");
  // With both programs present zenity is preferred. The desktop variable is a list separated by
  // colons, and KDE as its second entry is enough to turn the order round.
  install("zenity", "/z.bmp\n", 0);
  EXPECT_EQ(ask(u"x.bmp", u"T", whyNot), u"/z.bmp");
  ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:KDE", 1);
  ownerWindow = 0x2A00005;
  EXPECT_EQ(ask(u"x.bmp", u"T", whyNot), u"/home/me/k.bmp");
  ownerWindow = 0;
  // 0x2A00005 is 44040197 in decimal, the form the argument takes. With window 0 no --attach was
  // passed.
  EXPECT_EQ(args("kdialog"), "--attach=44040197\n--title=T\n--getsavefilename\n" + root.path().string() +
                                 "/x.bmp\n*.bmp|Bitmap/files (*.bmp)\n");
}

TEST_F(DialogProgramTest, NeitherProgramMeansCancelledWithTheReason) {
  std::u16string whyNot;
  EXPECT_EQ(ask(u"x.bmp", u"T", whyNot), u"");
  EXPECT_EQ(whyNot, u"neither zenity nor kdialog is installed");
}

// Programs started without waiting: the stand-in writes its folder, its argument count and each
// argument a line once it runs.
class StartedProgramTest : public DialogProgramTest {
 protected:
  // The output goes to a .part file that is then renamed, so waitForArgs never reads a
  // half-written .args file. mv needs its full path because PATH holds just root/bin. The count
  // tells one argument with a newline in it from two.
  void installRecorder(const std::string& name) {
    const auto path = root.path() / "bin" / name;
    const std::string out = (root.path() / (name + ".args")).string();
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ pwd; echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << out
                        << ".part'\n"
                        << "/bin/mv '" << out << ".part' '" << out << "'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // What the program wrote, once it has (empty after 10 s).
  std::string waitForArgs(const std::string& name) const {
    // 1000 rounds of 10 ms make the 10 s. The file's existence ends the wait, so an .args file
    // left by an earlier run of the same name would be taken for the new one.
    for (int i = 0; i < 1000 && !std::filesystem::exists(root.path() / (name + ".args")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return args(name);
  }
};

// The desktop's opener gets the target as one argument in the working folder, and its end tells
// how it went: on the opening's event (which the main loop can watch) and to a waiting caller.
TEST_F(StartedProgramTest, TheDesktopOpensOneArgumentInTheWorkingFolderAndTellsHowItWent) {
  using Outcome = platform::ShellOpening::Outcome;
  installRecorder("xdg-open");
  std::filesystem::create_directories(root.path() / "game folder");
  const std::u16string hostile = u"manual \"one\"; touch pwned $(touch pwned2).html";
  std::shared_ptr<platform::ShellOpening> opening = platform::ShellOpening::start(hostile, root.wide("game folder"));
  ASSERT_TRUE(opening);
  EXPECT_TRUE(opening->wait());
  EXPECT_EQ(opening->outcome(), Outcome::kOpened);
  platform::Event* const finished[] = {&opening->finished()};
  EXPECT_EQ(platform::waitForMultipleObjects(finished, 0), 0u);
  EXPECT_EQ(waitForArgs("xdg-open"),
            (root.path() / "game folder").string() + "\n1\nmanual \"one\"; touch pwned $(touch pwned2).html\n");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "game folder" / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "game folder" / "pwned2"));

  // The opener is found and started, so start() still gives an object, and the exit status shows
  // up through wait() and outcome(). Once the program is removed, start() itself gives null.
  install("xdg-open", "", 3);  // no program for it
  opening = platform::ShellOpening::start(root.wide("a folder"));
  ASSERT_TRUE(opening);
  EXPECT_FALSE(opening->wait());
  EXPECT_EQ(opening->outcome(), Outcome::kFailed);
  std::filesystem::remove(root.path() / "bin" / "xdg-open");
  EXPECT_FALSE(platform::ShellOpening::start(root.wide("a folder")));
  EXPECT_FALSE(platform::ShellOpening::start(u"", root.wide()));
}

// Starting the opener does not wait for it: this one ends only once the test lets it, after the
// start has answered.
TEST_F(StartedProgramTest, TheOpenerIsNotWaitedFor) {
  const auto release = root.path() / "release";
  std::ofstream(root.path() / "bin" / "xdg-open") << "#!/bin/sh\nwhile [ ! -e '" << release.string()
                                                  << "' ]; do sleep 0.01; done\nexit 3\n";
  std::filesystem::permissions(root.path() / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  const auto opening = platform::ShellOpening::start(root.wide());
  ASSERT_TRUE(opening);
  // The script cannot end before the release file exists, so the pending state does not depend on
  // timing.
  EXPECT_EQ(opening->outcome(), platform::ShellOpening::Outcome::kPending);
  std::ofstream(release) << "go";
  EXPECT_FALSE(opening->wait());
}

TEST_F(StartedProgramTest, AProgramRunsDirectlyOrNotAtAll) {
  installRecorder("tool");
  ASSERT_TRUE(platform::startProgram({(root.path() / "bin" / "tool").string(), "a b", ";"}, root.wide()));
  EXPECT_EQ(waitForArgs("tool"), root.path().string() + "\n2\na b\n;\n");
  EXPECT_FALSE(platform::startProgram({"no-such-program"}, root.wide()));
  // The tool does exist in the PATH folder, so the missing working folder is the case tested here.
  EXPECT_FALSE(platform::startProgram({"tool"}, root.wide("missing folder")));
  EXPECT_FALSE(platform::startProgram({}, root.wide()));
}

}  // namespace
}  // namespace vell::util
