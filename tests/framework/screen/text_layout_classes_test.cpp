/*
 * Checks the tables that decide where a line of text may break, where it may stretch and how much
 * space goes between two characters. A code point is first turned into a class number, and the
 * break, stretch and spacing lookups then work on pairs of such classes. Layout items take a
 * further step, in which control codes, preset classes and ruby text can override the class of the
 * character. Numbers outside the tables are tried as well and must fall back to defaults.
 */
#include "framework/screen/text_layout_classes.h"

#include <gtest/gtest.h>

#include <utility>

#include "framework/screen/text_layout.h"

namespace vell::textlayout {
namespace {

TEST(CharClassTableTest, ClassesOfCodePoints) {
  struct Case {
    std::int32_t code;
    std::int32_t cls;
  };
  // Close relatives can differ in class: the small kana 0x3041 gives 3 but 0x3042 gives 17, and
  // the digit one is 50 in its narrow form and 18 in its wide form 0xFF11. The negative code must
  // fall back to 19, as the table has no place for it.
  const Case cases[] = {
      {0x41, 52},   {0x3042, 17}, {0x3041, 3},  {0x4E00, 19}, {0x1F600, 19}, {0xB0, 14},   {0x400, 20},
      {0x300C, 1},  {0x300D, 2},  {0x3001, 8},  {0x3002, 10}, {0x30FC, 3},   {0x30FB, 6},  {0x3000, 15},
      {0x20, 48},   {0x31, 50},   {0x2C, 39},   {0x2E, 41},   {0x28, 33},    {0x29, 34},   {0xFF11, 18},
      {0xFF21, 20}, {0x391, 20},  {0x2026, 12}, {0xFFE5, 13}, {0x25, 46},    {0x3096, 17}, {0x30A2, 19},
      {-5, 19},     {0x2116, 13}, {0x2018, 1},  {0x201D, 2},  {0xFF5E, 4},   {0x3005, 3}};
  for (const auto& c : cases) EXPECT_EQ(CharClassTable::classOf(c.code), c.cls) << std::hex << c.code;
}

TEST(CharClassTableTest, LaterAssignmentsWinAndOutsideCodesStayDefault) {
  CharClassTable t;
  t.addRange(0x100, 0x200, 7);
  // The class comes first here but last in addRange. This call overrides part of the range above,
  // and the next one overrides 0x151 again, so the order of the calls decides the result.
  t.setClassRange(9, 0x150, 0x151);
  t.setClass(0x151, 11);
  t.setClass(0x300, 5);  // outside every range: no effect
  EXPECT_EQ(t.lookup(0x100), 7);
  EXPECT_EQ(t.lookup(0x150), 9);
  EXPECT_EQ(t.lookup(0x151), 11);
  EXPECT_EQ(t.lookup(0x300), CharClassTable::kDefaultClass);
}

TEST(LineBreakTablesTest, BreakDecisions) {
  const auto cls = [](char32_t c) { return CharClassTable::classOf(static_cast<std::int32_t>(c)); };
  // A comma holds on to digits on both sides, so a number such as 1,1 stays on one line.
  EXPECT_FALSE(canBreakBetween(cls(U'1'), cls(U','), false));
  EXPECT_FALSE(canBreakBetween(cls(U','), cls(U'1'), false));
  EXPECT_FALSE(canBreakBetween(cls(U'a'), cls(U'b'), false));
  EXPECT_TRUE(canBreakBetween(cls(U'a'), cls(U'漢'), false));
  EXPECT_FALSE(canBreakBetween(cls(U'あ'), cls(U'」'), false));
  EXPECT_FALSE(canBreakBetween(cls(U'「'), cls(U'あ'), false));
  // Between a closing and an opening bracket a break is allowed, although neither bracket may part
  // from the text it encloses.
  EXPECT_TRUE(canBreakBetween(cls(U'」'), cls(U'「'), false));
  EXPECT_FALSE(canBreakBetween(cls(U'あ'), cls(U'、'), false));
  EXPECT_FALSE(canBreakBetween(cls(U'あ'), cls(U'ー'), false));
  EXPECT_TRUE(canBreakBetween(cls(U'。'), cls(U'あ'), false));
  // Classes outside the table use the default.
  EXPECT_TRUE(canBreakBetween(70, 1, false));
  // Under one ruby text: no break and no stretch; different texts of one group may stretch apart.
  EXPECT_FALSE(canBreakBetween(21, 21, true));
  // The same class pair as above with only the flag changed, which shows that the shared ruby text
  // forbids the break and not the class.
  EXPECT_TRUE(canBreakBetween(21, 21, false));
  EXPECT_FALSE(canStretchBetween(21, 21, true, false));
  EXPECT_TRUE(canStretchBetween(21, 21, false, false));
  // Here the last flag alone prevents the stretch, as the third is false.
  EXPECT_FALSE(canStretchBetween(22, 22, false, true));
  // Spaces always stretch, even after an opening bracket.
  EXPECT_TRUE(canStretchBetween(1, 48, false, false));
  // Same opening bracket class as above, now followed by class 19: without a space the bracket
  // holds its neighbour tight.
  EXPECT_FALSE(canStretchBetween(1, 19, false, false));
}

TEST(LineBreakTablesTest, SpacingAtEm24) {
  const auto px = [](char32_t a, char32_t b) {
    const SpacingEntry e = spacingBetween(CharClassTable::classOf(static_cast<std::int32_t>(a)),
                                          CharClassTable::classOf(static_cast<std::int32_t>(b)));
    // Table values are in 1/120 of an em, and each half is converted on its own. At 24 pixels a
    // value of 60 gives 60 * 24 / 120 = 12, half an em, and 30 gives 6.
    return e.after * 24 / 120 + e.before * 24 / 120;
  };
  EXPECT_EQ(px(U'」', U'「'), 12);
  EXPECT_EQ(spacingBetween(2, 1).before, 0);  // all of it after 」
  EXPECT_EQ(px(U'あ', U'「'), 12);
  EXPECT_EQ(spacingBetween(17, 1).after, 0);  // all of it before 「
  EXPECT_EQ(px(U'。', U'」'), 0);
  EXPECT_EQ(px(U'、', U'・'), 6);
  EXPECT_EQ(px(U'あ', U'A'), 6);   // quarter em between kana and Latin
  EXPECT_EQ(px(U'A', U'あ'), 6);
  // None beside a Latin space or Latin punctuation: "beside 日本語, with (注) it."
  for (const auto& [a, b] : {std::pair{U' ', U'日'}, {U'語', U' '}, {U'語', U','}, {U'語', U'.'}, {U'(', U'注'},
                             {U'注', U')'}, {U'か', U'?'}, {U'あ', U':'}})
    EXPECT_EQ(px(a, b), 0) << static_cast<std::uint32_t>(a) << " " << static_cast<std::uint32_t>(b);
  // Two middle dots share the space evenly: 30 on each side, a quarter em each.
  const SpacingEntry dots = spacingBetween(6, 6);
  EXPECT_EQ(dots.after, 30);
  EXPECT_EQ(dots.before, 30);
  // Class numbers past the end of the table or below zero must give no space rather than read
  // outside it.
  EXPECT_EQ(spacingBetween(64, 1).before, 0);
  EXPECT_EQ(spacingBetween(-1, 1).before, 0);
}

// Builds an item from its code and preset class. The preset only counts in the tests below where
// the code is -1.
std::shared_ptr<Inline> item(std::int32_t code, std::int32_t cls = 0) {
  auto i = std::make_shared<Inline>();
  i->code = code;
  i->breakClass = cls;
  return i;
}

TEST(LineBreakTablesTest, ClassifyItems) {
  auto ungrouped = std::make_shared<RubyText>();
  auto group = std::make_shared<Ruby>();
  auto g1 = std::make_shared<RubyText>();
  g1->group = group;
  auto g2 = std::make_shared<RubyText>();
  g2->group = group;
  auto lone = std::make_shared<RubyText>();
  // The group is set, yet the item must come out as 21, like ungrouped ruby text, and not as 22
  // like g1 and g2, which share one group.
  lone->group = std::make_shared<Ruby>();  // a group of one segment forms no group

  // Codes 9, 10 and 31 give 23, but 5 gives 19. With code -1 the preset class is used if it is in
  // range, so 33 stays while 70 and -3 become 19. Other codes are looked up, as 0x3042 gives 17.
  std::vector<std::shared_ptr<Inline>> items = {item(10), item(5), item(-1, 33), item(-1, 70), item(-1, -3),
                                                item(0x3042), item(9), item(31), item(0x41)};
  items.push_back(item(0x41));
  // The items from here on all hold the letter that gave 52 above, so a different class can only
  // come from their ruby text.
  items.back()->rubyText = ungrouped;
  items.push_back(item(0x41));
  items.back()->rubyText = g1;
  items.push_back(item(0x41));
  items.back()->rubyText = g1;
  items.push_back(item(0x41));
  items.back()->rubyText = g2;
  items.push_back(item(0x41));
  items.back()->rubyText = lone;
  const auto classes = classifyItems(items);
  const std::vector<std::int32_t> expected = {23, 19, 33, 19, 19, 17, 23, 23, 52, 21, 22, 22, 22, 21};
  EXPECT_EQ(classes, expected);
}

}  // namespace
}  // namespace vell::textlayout
