// The text areas' script functions, imported by a played scenario: what each does to the area of
// a layer id without waiting, and the stack checks that refuse a call before anything changes.
#include "engine/text/text_area_functions.h"

#include <gtest/gtest.h>

#include "engine/script/native_function.h"
#include "tests/engine/text/text_scene.h"
#include "tests/support/log_capture.h"

namespace texttest {
namespace {

namespace cmd = vell::testsupport::cmd;
namespace kind = vell::testsupport::kind;
using vell::testsupport::TypeDesc;

// In import order.
const std::vector<std::string> kNatives = {
    "{35EDFAC4-49E3-4BAE-A8B7-D98D0D36EEE2}", "{0A74AEFC-E4D1-41A9-8551-3FB3ADA527BD}",
    "{5375094B-EDCF-4077-8C2F-0003ADDE85FD}", "{D6EF4431-4F43-4601-B4F3-2A9BBDC43996}",
    "{C74BD668-FA4F-4CCA-83DD-9AABD8E92E65}", "{4431717E-8B4E-4E62-A39E-13C5C23DB64D}",
    "{B4E350E4-1750-459E-99B5-6B796D1FD601}", "{64339DF4-BA03-41F4-A526-3E9B899EABD7}",
    "{6E963730-2D4C-4A3A-80A0-CAC02DA294DE}", "{99B8F473-1955-49B8-94A6-566CB92EACC6}"};
enum Native { kTextRect, kLengths, kVertical, kRemoveBackground, kSingle, kTile, kClear, kAppend, kReveal, kAutoUpdate };
// The arguments of each, first to last.
constexpr std::uint32_t kArguments[] = {5, 5, 2, 2, 4, 10, 1, 2, 3, 2};

Expr str(std::u16string_view t) { return Expr().str(vell::testsupport::interp::kI8, t, 65001); }
Command call(Native n, std::vector<Expr> args) { return cmd::statement(Expr().nativeCall(n, args).pop().halt()); }
std::vector<Expr> ints(std::initializer_list<std::int32_t> v) {
  std::vector<Expr> out;
  for (std::int32_t i : v) out.push_back(Expr().i32(i));
  return out;
}

class TextAreaFunctions : public TextAreaTest {
 protected:
  void TearDown() override {
    scene_.reset();
    TextAreaTest::TearDown();
  }
  // Game variable 0 is an array of four int32 (its elements set by the stream).
  TextScene& play(StreamBuilder& s, bool fastForward = false) {
    s.command(0x01);
    InterpScenarioPlan plan;
    plan.gameMembers.emplace_back("pieces", TypeDesc::array(4, TypeDesc::prim(kind::i32)));
    plan.imports = kNatives;
    scene_ = std::make_unique<TextScene>(folder.path, s, plan, std::vector<NamedPicture>{}, 320, 240,
                                         [](vell::testsupport::ScenarioRunner& r, TextScene& sc) {
                                           kiv::initTextAreaLayerFunctions(r.natives, sc.layers, &r.reader,
                                                                           &r.execSpeed);
                                         });
    EXPECT_TRUE(scene_->run->ok());
    if (fastForward) scene_->run->execSpeed.mode = kiv::ExecSpeed::kOn;
    EXPECT_TRUE(scene_->play());
    return *scene_;
  }
  TempFolder folder;
  std::unique_ptr<TextScene> scene_;
};


// Every function refuses a stack one cell short ("Short stack size.") and an argument of the
// wrong kind ("Type mismatch."), and changes nothing then. A script call pushes a result cell
// below its arguments, so one argument fewer than the function's leaves its stack one cell
// short; the function of one argument can only be called short through a mistyped cell.
TEST_F(TextAreaFunctions, StackAndArgumentChecks) {
  kiv::testing::LogCapture reports(2);
  StreamBuilder s;
  s.text(u"abc");
  int shortCalls = 0;
  for (int n = 0; n < 10; ++n) {
    if (kArguments[n] < 2) continue;
    std::vector<Expr> args;
    for (std::uint32_t i = 0; i + 2 < kArguments[n]; ++i) args.push_back(Expr().i32(i == 0 ? -2 : 0));
    s.command(call(static_cast<Native>(n), args));  // one cell short
    ++shortCalls;
  }
  s.command(call(kClear, {Expr().f64(-2)}))                            // a real for the id
      .command(call(kAppend, ints({-2, 5})))                           // a number for the text
      .command(call(kTile, ints({-2, 0, 7, 0, 0, 0, 0, 0, 0, 0})));   // a number for the array
  TextScene& sc = play(s);
  const auto lines = reports.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(shortCalls) + 3);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(i < static_cast<std::size_t>(shortCalls) ? u"Short stack size." : u"Type mismatch."),
              std::u16string::npos)
        << i;
  EXPECT_EQ(sc.area->getText(), u"abc");
  EXPECT_EQ(sc.area->autoUpdate(), 1);
  EXPECT_TRUE(sc.area->backgrounds().backgrounds().empty());
}

TEST_F(TextAreaFunctions, WhatEachDoes) {
  kiv::testing::LogCapture reports(2);
  const auto piece = [](std::uint32_t i, std::int32_t v) {
    return cmd::statement(Expr().var(0, {0}).element(i).i32(v).store(kind::i32).halt());
  };
  StreamBuilder s;
  s.command(piece(0, 10)).command(piece(1, 11)).command(piece(2, 12)).command(piece(3, 13));
  s.command(call(kTextRect, ints({-2, 4, 6, 200, 80})))
      .command(call(kLengths, ints({-2, 300, 250, 200, 3})))
      .command(call(kSingle, ints({-2, 1, 5, -1})))
      .command(call(kSingle, ints({-2, 3, 5, -1})))
      .command(call(kSingle, ints({-2, 4, 5, 60})))
      .command(call(kTile, {Expr().i32(-2), Expr().i32(2), Expr().var(0, {0}), Expr().i32(1), Expr().i32(2),
                            Expr().i32(3), Expr().i32(4), Expr().i32(1), Expr().i32(0), Expr().i32(40)}))
      .command(call(kRemoveBackground, ints({-2, 1})))
      .command(call(kAutoUpdate, ints({-2, 2})))  // no change
      .command(call(kAutoUpdate, ints({-2, 1})))
      .command(call(kAppend, {Expr().i32(-2), str(u"held")}))
      .command(call(kAppend, {Expr().i32(99), str(u"nowhere")}));
  TextScene& sc = play(s);
  EXPECT_TRUE(reports.lines().empty());
  const auto& a = *sc.area;
  EXPECT_EQ(a.textRect(), vell::Rect(4, 6, 200, 80));
  EXPECT_EQ(a.autoLengths(), (std::array<std::int32_t, 4>{300, 250, 200, 3}));
  const auto& all = a.backgrounds().backgrounds();
  ASSERT_EQ(all.size(), 3u) << "background 1 was removed";
  EXPECT_FALSE(all.at(3)->addressable) << "a negative first index";
  EXPECT_TRUE(all.at(4)->addressable);
  EXPECT_EQ(all.at(4)->firstIndex, 60);
  EXPECT_NE(sc.area->getAttributeInfo(60), nullptr) << "its attributes are the layer's";
  const auto* tile = dynamic_cast<const kiv::textarealayer::TextAreaLayerBackground::BackgroundTile*>(all.at(2).get());
  ASSERT_TRUE(tile);
  EXPECT_TRUE(tile->addressable);
  EXPECT_EQ(tile->firstIndex, 40);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(tile->values[static_cast<std::size_t>(1 + i)], i < 4 ? 10 + i : -1) << "piece " << i;
  // Auto-update off: the text is appended and nothing revealed; the scenario did not wait.
  EXPECT_EQ(a.autoUpdate(), 0);
  EXPECT_EQ(a.getText(), u"held");
  EXPECT_EQ(a.shownCount(), 0u);
  EXPECT_FALSE(a.isRevealing());
}

// Appending starts the reveal and returns; under fast-forward (or with show all) everything shows
// at once; the reveal function shows all when speed-scaled under fast-forward.
TEST_F(TextAreaFunctions, AppendingAndRevealNeverWait) {
  for (const bool fastForward : {false, true}) {
    StreamBuilder s;
    s.command(call(kAppend, {Expr().i32(-2), str(u"abcdef")}));
    TextScene& sc = play(s, fastForward);
    EXPECT_EQ(sc.area->getText(), u"abcdef");
    if (fastForward)
      EXPECT_EQ(sc.area->shownCount(), 6u);
    else
      EXPECT_LT(sc.area->shownCount(), 6u) << "the scenario ended during the reveal";
  }
  StreamBuilder s;
  s.command(call(kAutoUpdate, ints({-2, 1})))
      .command(call(kAppend, {Expr().i32(-2), str(u"abcdef")}))
      .command(call(kReveal, ints({-2, 0, 1})));
  TextScene& sc = play(s, true);
  EXPECT_EQ(sc.area->shownCount(), 6u);
  EXPECT_FALSE(sc.area->speedScaling() && sc.area->isRevealing());
  // Show all without fast-forward; clearing another area lays it out again at once.
  StreamBuilder all;
  all.command(Command(0x1F0).option(0, value::integer(10)))
      .command(call(kAppend, {Expr().i32(10), str(u"xyz")}))
      .command(call(kAppend, {Expr().i32(-2), str(u"abcdef")}))
      .command(call(kReveal, ints({-2, 1, 0})))
      .command(call(kClear, ints({10})));
  TextScene& shown = play(all);
  EXPECT_EQ(shown.area->shownCount(), 6u);
  EXPECT_FALSE(shown.area->isRevealing());
  const auto cleared = shown.layer<TextAreaLayer>(10);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->elementCount(), 0u);
  EXPECT_FALSE(cleared->isRevealing());
  EXPECT_FALSE(cleared->isLayoutDirty()) << "auto-update applied the change";
  StreamBuilder v;
  v.command(call(kAppend, {Expr().i32(-2), str(u"xyz")})).command(call(kVertical, ints({-2, 1})));
  TextScene& vertical = play(v);
  EXPECT_TRUE(vertical.area->isVertical());
  EXPECT_EQ(vertical.area->elementCount(), 0u) << "the text is cleared";
}

}  // namespace
}  // namespace texttest
