// Writes the seed corpus of one message-window fuzz target (chosen when built: TEXT_SEEDS_AREA,
// TEXT_SEEDS_BACKGROUND, TEXT_SEEDS_HISTORY or TEXT_SEEDS_SELECTOR), saved by the objects
// themselves: text areas with Latin and Japanese text, ruby, several colours, tabs, line
// settings, an inline picture, vertical text, backgrounds, waits and a running reveal; message
// histories with every record kind, one wrapped around its end; the selector's forms.
#include <array>
#include <string>
#include <vector>

#include "fuzz/saved_state.h"
#include "fuzz/seed_files.h"
#include "fuzz/text_state_world.h"

namespace {

using kiv::MessageHistoryBuffer;
using kiv::textarealayer::CharAtr;
using textfuzz::TextAreaLayer;

[[maybe_unused]] std::vector<std::uint8_t> areaBytes(TextAreaLayer& a) {
  return layerfuzz::bytesOf([&](auto& out) { a.save(out); });
}

// The cast is unchecked: it relies on the world's type creating TextAreaLayer objects.
std::shared_ptr<TextAreaLayer> newArea(textfuzz::World& w) {
  return std::static_pointer_cast<TextAreaLayer>(w.type->create());
}

// The areas the seeds are saved from.
[[maybe_unused]] std::vector<std::shared_ptr<TextAreaLayer>> areas(textfuzz::World& w) {
  std::vector<std::shared_ptr<TextAreaLayer>> all;
  all.push_back(newArea(w));

  auto rich = newArea(w);
  // Starting from a copy of the current attributes changes just the colours and the outline. The
  // pop after the text restores the former attributes, so the ruby text below is not red.
  CharAtr red = rich->getCharAtr();
  red.color = 0xFFFF4020;
  red.edgeColor = 0xFF000000;
  red.edgeOutline = {2, 2, 2};
  rich->addText(u"Hello ");
  rich->pushCharAtr(red);
  rich->addText(u"\x3042\x3044\x3046");
  rich->popCharAtr();
  // Both arrays run in parallel and the count passed with them must be the length of each: the
  // first base takes a reading of two characters, the second a reading of one.
  const std::u16string bases[] = {u"\x6F22", u"\x5B57"};
  const std::u16string rubies[] = {u"\x304B\x3093", u"\x3058"};
  rich->addRubyText(bases, rubies, 2);
  const std::int32_t stops[] = {30, 60};
  rich->setTabStops(stops, 2);
  rich->addText(u"\ta\tb\n");
  rich->setLineMode({4, 2, 1, 2, 3, 1, 2, 2});
  rich->setAutoIndent(2, 8, 1);
  rich->addCharacter(31);
  rich->addInlineImage(1, 2);
  rich->setRevealWait(30);
  // This push has no matching pop, so the area is saved with a wait still on the stack.
  rich->pushRevealWait(0);
  rich->addText(u"end");
  rich->setBackgroundSingle(0, true, 80, 2);
  // The first text alone has 6 characters, so a count of 5 saves the area with part of its content
  // not yet shown.
  rich->setShownCount(5);
  rich->applyValues();
  all.push_back(rich);

  auto vertical = newArea(w);
  vertical->setTextRect(TextAreaLayer::kPlaceCentre, TextAreaLayer::kPlaceEnd, 60, -1);
  vertical->setVertical(true);
  vertical->addText(u"\x7E26\x66F8\x304D\n(1)");
  vertical->setBackgroundTile(3, false, 80, {0, 1, 0, 2, -1, 2, 0, 1, 0}, 4, 4, 4, 4, 1, 2);
  vertical->setAutoUpdate(0);
  vertical->setHistoryRecording(false);
  vertical->applyValues();
  all.push_back(vertical);

  auto revealing = newArea(w);
  revealing->setTextRect(2, 3, -1, 40);
  revealing->addText(u"revealed one by one");
  // The reveal is started once the text is in and never advanced or stopped here, so it is saved
  // while running.
  revealing->startReveal();
  all.push_back(revealing);
  return all;
}

}  // namespace

// One macro picks the corpus; with none defined the program writes no seed and still returns 0.
// The history build has no use for the world, hence the attribute on it.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  [[maybe_unused]] textfuzz::World& w = textfuzz::world();
#if defined(TEXT_SEEDS_AREA)
  SeedFiles seeds(argv[1], ".txal");
  for (const auto& a : areas(w)) seeds(areaBytes(*a));
#elif defined(TEXT_SEEDS_BACKGROUND)
  SeedFiles seeds(argv[1], ".talb");
  // Areas that were given no background are saved as well, so the corpus also holds the block in
  // its default state.
  for (const auto& a : areas(w))
    seeds(layerfuzz::bytesOf([&](auto& out) { a->backgrounds().save(out, w.reader()); }));
#elif defined(TEXT_SEEDS_HISTORY)
  SeedFiles seeds(argv[1], ".hist");
  const auto save = [](MessageHistoryBuffer& h) { return layerfuzz::bytesOf([&](auto& out) { h.write(out); }); };
  MessageHistoryBuffer h;
  seeds(save(h));
  h.appendText(u"Hello");
  h.beginRecord(MessageHistoryBuffer::kLineBreak);
  h.beginRecord(MessageHistoryBuffer::kVoice);
  // Appended values belong to the record begun last, so each beginRecord must come directly before
  // its own data.
  h.appendU32(4);
  h.appendU32(0xFFFFFFFF);
  h.beginRecord(MessageHistoryBuffer::kRubyGroupOpen);
  h.beginRecord(MessageHistoryBuffer::kRuby);
  h.appendUnits(u"\x304B\x3093");
  h.beginRecord(MessageHistoryBuffer::kRubyBase);
  h.appendUnits(u"\x6F22");
  h.beginRecord(MessageHistoryBuffer::kRubyGroupClose);
  h.beginRecord(MessageHistoryBuffer::kNumberedGroupOpen);
  h.appendText(u"numbered");
  h.beginRecord(MessageHistoryBuffer::kNumberedGroupClose);
  h.beginRecord(MessageHistoryBuffer::kPageBreak);
  h.beginRecord(MessageHistoryBuffer::kLoadPoint);
  h.appendU32(7);
  seeds(save(h));
  // Each text is 5 to 44 characters long, 9800 in all over the 400 rounds, and goes into the same
  // history as the records above. The changing length keeps the record boundaries from falling at
  // a fixed spacing.
  for (int i = 0; i < 400; ++i) {
    h.beginRecord(MessageHistoryBuffer::kMessageGroupOpen);
    h.appendText(u"line " + std::u16string(static_cast<std::size_t>(i % 40), u'a'));
    h.beginRecord(MessageHistoryBuffer::kMessageGroupClose);
  }
  seeds(save(h));  // wrapped around the end
  h.setEnabled(false);
  seeds(save(h));
  MessageHistoryBuffer small(64);
  small.appendText(u"other capacity");
  seeds(save(small));
#elif defined(TEXT_SEEDS_SELECTOR)
  SeedFiles seeds(argv[1], ".sel");
  kiv::TextAreaLayerSelector selector(w.base.layers);
  const auto save = [&] { return layerfuzz::bytesOf([&](auto& out) { selector.write(out); }); };
  selector.select(7);
  seeds(save());
  selector.clear();
  seeds(save());
  selector.deselect();
  seeds(save());
  // Written by hand, as the selector itself starts with 1 for a selection and saves a lone 0 for
  // none. First bytes 2 and 0xFF lead the reader to values its own writer does not produce; the
  // four bytes after them are 7 and 9, low byte first.
  seeds(std::vector<std::uint8_t>{2, 7, 0, 0, 0});
  seeds(std::vector<std::uint8_t>{0xFF, 9, 0, 0, 0});
#endif
  return 0;
}
