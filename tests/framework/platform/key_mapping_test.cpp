#include <gtest/gtest.h>

#include "framework/platform/window_system.h"

namespace vell::platform {
namespace {

TEST(KeyMapping, KeysMapByTheirPlaceOnTheJapaneseLayout) {
  struct Case {
    int usage;  // USB HID usage (SDL scancode)
    std::uint32_t vk;
  };
  const Case cases[] = {
      {4, 'A'},      {29, 'Z'},      {30, '1'},      {39, '0'},      {40, VK_RETURN}, {41, VK_ESCAPE},
      {42, VK_BACK}, {43, VK_TAB},   {44, VK_SPACE}, {45, 189},
      {51, 187},  // US ";": Semicolon
      {52, 186},  // US "'": Colon
      {47, 192},  // US "[": AtMark
      {48, 219},  // US "]": BracketLeft
      {49, 221},  // US "\": BracketRight
      {46, 222},  // US "=": Caret
      {137, 220},  // International 3: Yen
      {135, 226},  // International 1: Backslash
      {136, 21},  {138, 28},  {139, 29},  // Kana, Convert, NonConvert
      {224, VK_CONTROL}, {228, VK_CONTROL}, {225, VK_SHIFT}, {229, VK_SHIFT}, {226, VK_MENU}, {230, VK_MENU},
      {89, 97},  {97, 105}, {98, 96},  {84, 111}, {99, 110}, {88, VK_RETURN},  // keypad
      {58, 112}, {69, 123}, {104, 124}, {115, 135},  // F1, F12, F13, F24
      {79, VK_RIGHT}, {82, VK_UP}, {0, 0}, {300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::virtualKeyForUsbUsage(c.usage), c.vk) << c.usage;
}

}  // namespace
}  // namespace vell::platform
