// The clipboard through SDL in a real X server, from a process that has no window yet.
#include <gtest/gtest.h>

#include <string>

#include "framework/platform/clipboard.h"
#include "framework/platform/platform.h"

namespace vell::platform {
namespace {

TEST(SdlClipboard, TextGoesThereAndBack) {
  ASSERT_EQ(backendKind(), BackendKind::Sdl);
  const std::u16string text = u"\u3053\u3093\u306B\u3061\u306F clipboard \U0001F600";
  ASSERT_TRUE(setClipboardText(text));
  std::u16string back;
  ASSERT_TRUE(getClipboardText(back));
  EXPECT_EQ(back, text);
  ASSERT_TRUE(setClipboardText(std::u16string(u"cut\0here", 8)));
  ASSERT_TRUE(getClipboardText(back));
  EXPECT_EQ(back, u"cut");
}

}  // namespace
}  // namespace vell::platform
