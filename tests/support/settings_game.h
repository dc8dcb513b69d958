#pragma once
// A small game for the settings window's tests, written with the scenario writers and played by
// the game program itself (headless or in the X server): a message in the engine's message
// window, drawn in the virtual font kFontId (the settings' message font), a click wait and two
// more messages. F2 opens the settings window with three tabs: a general tab (the message speed,
// the auto-click wait and the message preview; the message font; the audio classes' rows), a
// sound tab and a key tab. The game keeps its settings in a registry section of its own.
#include <cstdint>
#include <string>

#include "tests/support/sec_writer.h"

namespace vell::testsupport::settingsgame {

inline constexpr char16_t kTitle[] = u"tessaro09sys settings";
inline constexpr char kTitleBytes[] = "tessaro09sys settings";
inline constexpr std::int32_t kWidth = 640;
inline constexpr std::int32_t kHeight = 480;
// The virtual font of the message and its default face.
inline constexpr char16_t kFontId[] = u"MsgFont";
inline constexpr char16_t kDefaultFace[] = u"IPAGothic";
inline constexpr char16_t kFontSetting[] = u"VirtualFontName_MsgFont";
// 吹き抜けの風。 The wind blows.
inline constexpr char16_t kMessage[] = u"\u5439\u304d\u629c\u3051\u306e\u98a8\u3002 The wind blows.";
// Where the message stands (the text's box in the window).
inline constexpr std::int32_t kMessageX = 40, kMessageY = 360, kMessageWidth = 560, kMessageHeight = 90;
// The tabs' labels.
inline constexpr char16_t kGeneralTab[] = u"General", kSoundTab[] = u"Sound", kKeyTab[] = u"Keys";
// The audio classes: five, four of them with children (classes 5 to 9); more rows than the
// panes show at once.
inline constexpr std::int32_t kClassCount = 10;

// After a click the window shows kLongMessage, and after another one it again, then the game
// ends.
inline constexpr char16_t kLongMessage[] = u"The quick brown fox jumps over the lazy dog by the river bank.";

struct Plan {
  // "MessagePreviewManualMode": 0 runs by itself, 1 a "Test" button.
  std::int32_t previewManualMode = 1;
  // The message font's default face.
  std::u16string messageFace = kDefaultFace;
};

SecWriter scenario(const Plan& plan = {});

// The process's fonts become the IPA Gothic and Mincho families (with their proportional faces)
// and DejaVu, as the game finds them installed: the message font's list offers those four IPA
// faces whatever font setup an earlier test of the process chose. False when fontconfig refuses.
bool useGameFonts();

}  // namespace vell::testsupport::settingsgame
