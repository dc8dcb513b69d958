#pragma once
// Engine message boxes that the test answers: each box keeps its text and is answered by the
// test, which posts its result to the listener as the real boxes do.
#include <memory>
#include <string>

#include "engine/script/message_box_factory.h"

namespace vell::testsupport {

struct AnsweredBox final : kiv::MessageBoxBase {
  explicit AnsweredBox(std::u16string t) : text(std::move(t)) {}
  void show() override { shown = true; }
  void addListener(const Listeners::Binding& binding) override { listeners.add(binding); }
  std::int32_t getResult() const override { return result; }
  // Posted: delivered with the next messages.
  void answer(std::int32_t r) {
    result = r;
    listeners.post(kiv::MessageBoxEvent{kiv::MessageBoxEvent::kClosed, r});
  }
  std::u16string text;
  bool shown = false;
  std::int32_t result = kNone;
  Listeners listeners;
};

// Remembers the last box it made (owned by the caller); makes none while `refuse` is set.
struct AnsweredBoxes final : kiv::MessageBoxFactory {
  std::unique_ptr<kiv::MessageBoxBase> create(vell::imagecompo::Component*, const std::u16string& text,
                                              std::int32_t flags) override {
    return create(text, flags);
  }
  std::unique_ptr<kiv::MessageBoxBase> create(const std::u16string& text, std::int32_t flags) override {
    if (refuse) return nullptr;
    auto box = std::make_unique<AnsweredBox>(text);
    last = box.get();
    lastFlags = flags;
    ++made;
    return box;
  }
  AnsweredBox* last = nullptr;  // valid while its owner keeps it
  std::int32_t lastFlags = 0;
  int made = 0;
  bool refuse = false;
};

}  // namespace vell::testsupport
