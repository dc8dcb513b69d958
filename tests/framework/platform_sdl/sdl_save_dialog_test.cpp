// The SDL backend's save question, through a stand-in "zenity" that records its arguments,
// owned by a real window in a real X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "framework/platform/dialog.h"
#include "framework/platform/platform.h"
#include "framework/platform/window.h"

namespace vell::platform {
namespace {

class PlainTarget : public WindowTarget {
 public:
  LRESULT windowProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) override {
    return defWindowProc(hwnd, message, wParam, lParam);
  }
};

TEST(SdlSaveDialog, AsksTheInstalledProgramAboveTheOwnerWindow) {
  ASSERT_EQ(backendKind(), BackendKind::Sdl);
  ASSERT_TRUE(initializeVideo());
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("vell-dialog-" + std::to_string(rd()));
  std::filesystem::create_directories(dir / "bin");
  {
    std::ofstream script(dir / "bin" / "zenity");
    // One argument goes on each line, which lets the checks below match up to the newline. The
    // printed path has no extension.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string()
           << "'\nprintf '%s\\n' '" << (dir / "chosen").string() << "'\n";
  }
  std::filesystem::permissions(dir / "bin" / "zenity", std::filesystem::perms::owner_all);
  // PATH is replaced, not extended, so a real zenity cannot be picked up. The script still starts
  // because it names /bin/sh in full.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir / "bin").c_str(), 1);

  registerWindowClass(u"SaveDialogTest");
  PlainTarget target;
  WindowCreateParams params;
  params.className = u"SaveDialogTest";
  params.title = u"owner";
  params.width = 200;
  params.height = 100;
  const HWND owner = createWindow(params, &target);
  ASSERT_NE(owner, 0u);
  showWindow(owner, SW_SHOW);

  SaveFileRequest request;
  request.owner = owner;
  request.initialName = (dir / "picture.bmp").u16string();
  request.title = u"\u753B\u50CF";
  request.filterName = u"Bitmap (*.bmp)";
  request.extension = u"bmp";
  std::u16string whyNot;
  // The program answered "chosen", and the request's extension was added to make "chosen.bmp".
  EXPECT_EQ(askSaveFilePath(request, &whyNot), (dir / "chosen.bmp").u16string());
  EXPECT_EQ(whyNot, u"");
  std::ifstream in(dir / "args");
  const std::string args((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(args.find("--attach="), std::string::npos) << args;
  // An attach argument of 0 would name no window, so the owner's real window id must have been
  // passed.
  EXPECT_EQ(args.find("--attach=0\n"), std::string::npos) << args;
  // The bytes are the UTF-8 form of the UTF-16 title: U+753B becomes E7 94 BB and U+50CF becomes
  // E5 83 8F.
  EXPECT_NE(args.find("--title=\xE7\x94\xBB\xE5\x83\x8F\n"), std::string::npos) << args;

  destroyWindow(owner);
  // Leave no message of this window behind for the tests that follow in this process.
  Msg msg;
  while (peekMessage() && getMessage(msg)) dispatchMessage(msg);
  ::setenv("PATH", oldPath.c_str(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vell::platform
