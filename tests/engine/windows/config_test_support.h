#pragma once
// The settings window's test world: a headless screen, scenarios with a "ConfigWindow" option
// built by the scenario writer, setting items of every kind, and message boxes answered by the
// test.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/events/pause_state.h"
#include "engine/script/message_box_factory.h"
#include "engine/script/sec_reader.h"
#include "engine/script/user_settings.h"
#include "framework/io/stream_memory.h"
#include "tests/support/sec_writer.h"
#include "tests/support/widget_fixture.h"

namespace kiv::configtest {

using vell::testsupport::Opt;

// A box the test answers; it records how many were shown.
class TestBox final : public MessageBoxBase {
 public:
  // The counter belongs to the factory, which has to live at least as long as its boxes are shown.
  explicit TestBox(std::int32_t* shown) : shown_(shown) {}
  void show() override { ++*shown_; }
  void addListener(const Listeners::Binding& binding) override { listeners_.add(binding); }
  std::int32_t getResult() const override { return result_; }
  // The result is stored before the event goes out, so a listener that calls getResult() gets the
  // same value as the event carries.
  void answer(std::int32_t result) {
    result_ = result;
    listeners_.post(MessageBoxEvent{MessageBoxEvent::kClosed, result});
  }

 private:
  std::int32_t* shown_;
  std::int32_t result_ = kNone;
  Listeners listeners_;
};

class TestBoxes final : public MessageBoxFactory {
 public:
  // The owner component is ignored; both overloads record the call in the same way.
  std::unique_ptr<MessageBoxBase> create(vell::imagecompo::Component*, const std::u16string& text,
                                         std::int32_t flags) override {
    return create(text, flags);
  }
  std::unique_ptr<MessageBoxBase> create(const std::u16string& text, std::int32_t flags) override {
    texts.push_back(text);
    this->flags.push_back(flags);
    auto box = std::make_unique<TestBox>(&shown);
    // The caller owns the box, so this pointer is good only while the caller keeps it.
    last = box.get();
    return box;
  }
  std::vector<std::u16string> texts;
  std::vector<std::int32_t> flags;
  // Counts show() calls, while texts and flags grow with each box created.
  std::int32_t shown = 0;
  TestBox* last = nullptr;
};

// A linear item that keeps its own value (the engine's items stand for engine objects).
class LinearItem final : public SettingItemIntLinear {
 public:
  // The default is separate from the value, so a test can tell a reset (back to def) from a revert
  // (back to the value before).
  LinearItem(std::u16string name, std::int32_t min, std::int32_t max, std::int32_t value, std::int32_t def = 0)
      : SettingItemIntLinear(std::move(name), u"", min, max, u"Low", u"High"), value_(value) {
    setDefault(def);
  }
  std::int32_t getValue() override { return value_; }
  void setValue(std::int32_t v) override { value_ = v; }

 private:
  std::int32_t value_;
};

class ChoiceItem final : public SettingItemChoice {
 public:
  ChoiceItem(std::u16string name, std::vector<std::u16string> choices, std::int32_t value)
      : SettingItemChoice(std::move(name), u"", std::move(choices)), value_(value) {}
  std::int32_t getValue() override { return value_; }
  void setValue(std::int32_t v) override { value_ = v; }

 private:
  std::int32_t value_;
};

class FlagItem final : public SettingItemBool {
 public:
  FlagItem(std::u16string name, bool on) : SettingItemBool(std::move(name), u""), on_(on) {}
  bool getBool() override { return on_; }
  void setBool(bool v) override { on_ = v; }

 private:
  bool on_;
};

class StringItem final : public SettingItemString {
 public:
  StringItem(std::u16string name, std::vector<std::u16string> choices, std::u16string value, std::int32_t kind = kString)
      : SettingItemString(std::move(name), u""), choices_(std::move(choices)), kind_(kind) {
    setString(std::move(value));
  }
  std::int32_t getKind() const override { return kind_; }
  std::int32_t getStringChoiceCount() const override { return static_cast<std::int32_t>(choices_.size()); }
  std::optional<std::u16string> getChoiceCaption(std::int32_t i) const override {
    // Both ends are checked before the cast, as a negative index would turn into a huge one.
    if (i < 0 || i >= getStringChoiceCount()) return std::nullopt;
    return choices_[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::u16string> choices_;
  std::int32_t kind_;
};

// Any option tree as the scenario's options, opened by the scenario reader.
class ScenarioHolder {
 public:
  // The stream is local and reads from bytes_, which stays with the holder as long as the reader
  // does. A failed open is kept in ok_, so callers check ok() before they use get().
  explicit ScenarioHolder(const Opt& options) {
    bytes_ = vell::testsupport::SecWriter().charset(65001, 65001, 65001).options(options).bytes();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes_.data(), bytes_.size()));
    ok_ = reader_.open(in, u"/tmp/h5-config/game.sec5");
  }
  bool ok() const { return ok_; }
  const SecReader* get() const { return &reader_; }

 private:
  vell::testsupport::ByteVector bytes_;
  SecReader reader_;
  bool ok_ = false;
};

// An empty name or item list leaves its key out instead of writing an empty value. The type is
// written even when empty, which gives the tests a tab with a blank type.
inline Opt tab(std::u16string name, std::u16string type, std::vector<Opt> items = {}) {
  std::vector<Opt::Entry> e;
  if (!name.empty()) e.emplace_back("Name", Opt::str(std::move(name)));
  e.emplace_back("Type", Opt::str(std::move(type)));
  if (!items.empty()) e.emplace_back("Items", Opt::tuple(std::move(items)));
  return Opt::map(std::move(e));
}

// The further entries come before "Tabs" in the map.
inline Opt configWindow(std::vector<Opt> tabs, std::vector<Opt::Entry> more = {}) {
  more.emplace_back("Tabs", Opt::tuple(std::move(tabs)));
  return Opt::map({{"ConfigWindow", Opt::map(std::move(more))}});
}

inline std::vector<Opt> words(std::initializer_list<const char16_t*> list) {
  std::vector<Opt> out;
  for (const char16_t* w : list) out.push_back(Opt::str(w));
  return out;
}

}  // namespace kiv::configtest
