// Real SDL message boxes under Xvfb, answered by keys that xdotool sends to the box's window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "framework/platform/message_box.h"

namespace vell::platform {
namespace {

// Shows the box and, from another thread, presses `key` in the window titled `caption`.
int answerWithKey(const MessageBoxRequest& request, const std::string& caption, const char* key) {
  int status = -1;
  std::thread presser([&] {
    // The box's WM_NAME has the type UTF-8, which xdotool's name search skips: find it by its
    // title in the window tree. A key sent before the box listens is lost, so keep pressing
    // until the box has gone.
    const std::string find = "xwininfo -root -tree | awk '$2 == \"\\\"" + caption + "\\\":\" {print $1}'";
    const std::string cmd = "seen=0; for i in $(seq 300); do id=$(" + find +
                            "); if [ -n \"$id\" ]; then seen=1; xdotool key --window \"$id\" " + key +
                            " 2>/dev/null; elif [ $seen = 1 ]; then exit 0; fi; sleep 0.1; done; exit 1";
    status = std::system(cmd.c_str());
  });
  const int answer = showMessageBox(request);
  presser.join();
  EXPECT_EQ(status, 0) << "xdotool could not press " << key;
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
