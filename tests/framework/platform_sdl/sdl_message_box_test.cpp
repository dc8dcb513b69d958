// Real SDL message boxes under Xvfb, answered by keys that xdotool sends to the box's window.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "framework/platform/message_box.h"

namespace vell::platform {
namespace {

// Shows the box and, from a child shell, presses `key` in the window titled `caption`.
// SDL shows its X11 boxes from a forked child; a thread of ours allocating at that moment would
// leave the sanitizer's allocator locked in the child, which then hangs. So the presser is a
// process started before the box, and nothing else runs in this process meanwhile.
int answerWithKey(const MessageBoxRequest& request, const std::string& caption, const char* key) {
  // The box's WM_NAME has the type UTF-8, which xdotool's name search skips: find it by its
  // title in the window tree. A key sent before the box listens is lost, so keep pressing until
  // the box has gone.
  const std::string find = "xwininfo -root -tree | awk '$2 == \"\\\"" + caption + "\\\":\" {print $1}'";
  const std::string cmd = "seen=0; for i in $(seq 300); do id=$(" + find +
                          "); if [ -n \"$id\" ]; then seen=1; xdotool key --window \"$id\" " + key +
                          " 2>/dev/null; elif [ $seen = 1 ]; then exit 0; fi; sleep 0.1; done; exit 1";
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  pid_t presser = -1;
  if (posix_spawnp(&presser, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    ADD_FAILURE() << "cannot start the key presser";
    return -1;
  }
  const int answer = showMessageBox(request);
  int status = -1;
  waitpid(presser, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool could not press " << key;
  return answer;
}

TEST(SdlMessageBox, EnterChoosesTheDefaultAndEscapeTheCancellingButton) {
  struct Case {
    std::uint32_t type;
    const char* key;
    int expected;
  };
  const Case cases[] = {
      {MB_OK, "Return", IDOK},
      {MB_OKCANCEL, "Escape", IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, "Return", IDYES},
      {MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
      {MB_YESNO, "Escape", IDNO},
      {MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON3, "Return", IDIGNORE},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string caption = "vell-box-" + std::to_string(n++);
    const auto request = makeMessageBoxRequest(0, u"本当に終了しますか？", std::u16string(caption.begin(), caption.end()), c.type);
    EXPECT_EQ(answerWithKey(request, caption, c.key), c.expected) << caption;
  }
}

TEST(SdlMessageBox, CustomButtons) {
  MessageBoxRequest r;
  r.text = u"The following files is missing.";
  r.caption = u"vell-box-custom";
  r.buttons = {{2, u"Abort"}, {1, u"Continue"}};
  r.defaultId = 1;
  r.escapeId = 2;
  EXPECT_EQ(answerWithKey(r, "vell-box-custom", "Return"), 1);
  r.caption = u"vell-box-custom2";
  EXPECT_EQ(answerWithKey(r, "vell-box-custom2", "Escape"), 2);
}

}  // namespace
}  // namespace vell::platform
