// Layer attributes bound to user settings: the value and its factor, the changes that follow a
// setting, deleted layers, the first of two bindings, bindings that cannot be made, the saved
// block, and the commands 0xBC and 0xBD played from a written scenario.
#include "engine/app/user_layer_attributes.h"

#include <gtest/gtest.h>

#include "engine/layers/color_layer.h"
#include "engine/layers/layer_manager.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"
#include "framework/io/stream_memory.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/sec_writer.h"

namespace kiv::testing {
namespace {

using vell::testsupport::ByteVector;
namespace attr = kiv::attr;

std::shared_ptr<SettingItemAnyInt> setting(const char16_t* name, std::int32_t value) {
  return std::make_shared<SettingItemAnyInt>(name, u"", SettingItem::kLinear, 0, 100, u"", u"",
                                             std::vector<std::u16string>{}, value);
}

class UserLayerAttributes : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    settings.add(brightness);
    settings.add(depth);
    for (int id : {5, 6}) layers.addLayer(id, std::make_shared<ColorLayer>());
  }
  void TearDown() override {
    manager.reset();
    HeadlessTest::TearDown();
  }
  double value(std::int32_t id, int index) const { return layers.getAnimationTarget(id)->getValue(index); }
  ByteVector saved() {
    vell::io::ByteArrayOutputStream out;
    manager->write(out);
    return ByteVector(out.buffer(), out.buffer() + out.length());
  }
  bool load(const ByteVector& bytes) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    manager->clear();
    return manager->read(in) && manager->afterRead();
  }

  std::shared_ptr<SettingItemAnyInt> brightness = setting(u"Brightness", 75);
  std::shared_ptr<SettingItemAnyInt> depth = setting(u"Depth", 10);
  UserSettingManager settings;
  LayerManager layers;
  std::unique_ptr<UserLayerAttributeManager> manager = std::make_unique<UserLayerAttributeManager>(layers, settings);
};

TEST_F(UserLayerAttributes, AttributesFollowTheirSettingsInBindingOrder) {
  manager->addBinding(u"Brightness", 5, attr::kSX, 1.0 / 100);
  manager->addBinding(u"Brightness", 5, attr::kSX, 2);  // the same attribute: the first stays
  manager->addBinding(u"Brightness", 6, attr::kSY, 0.5);
  manager->addBinding(u"Depth", 6, attr::kSX, 1);
  manager->addBinding(u"NoSuchSetting", 5, attr::kSY, 1);
  manager->addBinding(u"Depth", 99, attr::kSX, 1);      // no layer
  manager->addBinding(u"brightness", 5, attr::kSY, 1);  // names are exact
  EXPECT_EQ(manager->bindings().size(), 3u);
  EXPECT_DOUBLE_EQ(value(5, attr::kSX), 0.75);
  EXPECT_DOUBLE_EQ(value(6, attr::kSY), 37.5);
  EXPECT_DOUBLE_EQ(value(6, attr::kSX), 10);

  brightness->setValue(40);
  EXPECT_DOUBLE_EQ(value(5, attr::kSX), 0.4);
  EXPECT_DOUBLE_EQ(value(6, attr::kSY), 20);
  EXPECT_DOUBLE_EQ(value(6, attr::kSX), 10) << "another setting's binding is left alone";

  // A deleted layer takes its bindings; a setting no binding uses is no longer followed.
  layers.deleteLayer(6);
  ASSERT_EQ(manager->bindings().size(), 1u);
  layers.deleteLayer(5);
  EXPECT_TRUE(manager->bindings().empty());
  brightness->setValue(10);
  depth->setValue(20);
}

// Saved: count, then name, layer, index and factor per binding. A binding whose setting is gone
// is dropped on reading; the others are applied again.
TEST_F(UserLayerAttributes, BindingsSurviveASave) {
  manager->addBinding(u"Brightness", 5, attr::kSX, 0.01);
  manager->addBinding(u"Depth", 6, attr::kRed, 3);
  const ByteVector bytes = saved();
  vell::testsupport::Bytes expected;
  expected.u32(2).u32(10);
  for (char16_t c : std::u16string(u"Brightness")) expected.u16(c);
  expected.u32(5).u32(attr::kSX).f64(0.01).u32(5);
  for (char16_t c : std::u16string(u"Depth")) expected.u16(c);
  expected.u32(6).u32(attr::kRed).f64(3);
  EXPECT_EQ(bytes, expected.data());

  brightness->setValue(50);
  ASSERT_TRUE(load(bytes));
  EXPECT_EQ(manager->bindings().size(), 2u);
  EXPECT_DOUBLE_EQ(value(5, attr::kSX), 0.5) << "the current value, applied after reading";
  EXPECT_EQ(saved(), bytes);

  // The bindings of a layer that is gone when the save is read are not kept.
  layers.deleteLayer(6);
  ASSERT_TRUE(load(bytes));
  EXPECT_EQ(manager->bindings().size(), 1u);

  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{10}, std::size_t{30}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(load(ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))),
                 vell::io::IOException);
  }
  vell::testsupport::Bytes longName;
  longName.u32(1).u32(0x100001);
  EXPECT_THROW(load(longName.data()), vell::io::IOFormatException);
}

// 0xBC binds name, layer and index with multiplier / divisor; a divisor of 0 is refused and
// reported. 0xBD unbinds a layer.
TEST_F(UserLayerAttributes, CommandsBindAndUnbind) {
  using vell::testsupport::Command;
  namespace v = vell::testsupport::value;
  namespace interp = vell::testsupport::interp;
  const auto name = [](std::u16string_view t) { return v::string(interp::kI8, t, 65001); };
  const auto bind = [&](std::int32_t layer, int index, double multiplier, double divisor) {
    return Command(0xBC)
        .option(0, name(u"Brightness"))
        .option(1, v::integer(layer))
        .option(2, v::integer(index))
        .option(3, v::real(multiplier))
        .option(4, v::real(divisor));
  };
  vell::testsupport::StreamBuilder s;
  s.command(bind(5, attr::kSX, 1, 100))
      .command(bind(5, attr::kSY, 1, 0))
      .command(bind(6, attr::kSX, 2, 1))
      .command(Command(0xBC).option(1, v::integer(6)).option(2, v::integer(attr::kSY)))  // no name
      .command(Command(0xBC).option(0, name(u"Depth")).option(1, v::integer(6)))          // no index
      .command(Command(0xBD).option(0, v::integer(6)))
      .command(0x01);
  std::unique_ptr<UserLayerAttributeCmdExecutor> executor;
  vell::testsupport::ScenarioRunner run(vell::testsupport::interpScenario(s, {}).bytes(), u"/tmp/vell-ula/game.sec5",
                                        [&](vell::testsupport::ScenarioRunner& r) {
                                          executor = std::make_unique<UserLayerAttributeCmdExecutor>(*manager);
                                          r.decoder->addExecutor(executor.get());
                                        });
  LogCapture log(3);
  ASSERT_TRUE(run.ok());
  run.start();
  ASSERT_TRUE(run.runUntilStopped());
  ASSERT_EQ(manager->bindings().size(), 1u);
  EXPECT_DOUBLE_EQ(value(5, attr::kSX), 0.75);
  EXPECT_DOUBLE_EQ(value(5, attr::kSY), 1) << "a divisor of 0 binds nothing";
  EXPECT_DOUBLE_EQ(value(6, attr::kSX), 150) << "bound, then unbound: the value stays";
  EXPECT_TRUE(log.contains(u"divisor 0"));
  brightness->setValue(20);
  EXPECT_DOUBLE_EQ(value(6, attr::kSX), 150);
}

}  // namespace
}  // namespace kiv::testing
