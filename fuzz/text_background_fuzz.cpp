// A text area's background block ("TALB") of any content: reading must succeed or throw
// IOException, never crash or allocate for what the data does not hold. Backgrounds that load
// get their pictures, are drawn around a text box and save again to bytes that load to the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/text/text_area_background.h"
#include "fuzz/saved_state.h"
#include "fuzz/text_state_world.h"

namespace {

using kiv::textarealayer::TextAreaLayerBackground;

bool load(TextAreaLayerBackground& bg, const kiv::SecReader* reader, const std::uint8_t* data, std::size_t size) {
  return layerfuzz::readOr(false, data, size, [&](auto& in) {
    bg.load(in, reader);
    return true;
  });
}

std::vector<std::uint8_t> save(const TextAreaLayerBackground& bg, const kiv::SecReader* reader) {
  return layerfuzz::bytesOf([&](auto& out) { bg.save(out, reader); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  textfuzz::World& w = textfuzz::world();
  TextAreaLayerBackground bg;
  if (!load(bg, w.reader(), data, size)) return 0;
  bg.loadChangedPictures(w.reader());
  const vell::Rect box(6, 5, 40, 30);
  auto picture = vell::image::ImageBARGB::create(64, 48, true);
  picture->setOrigin(4, 4);
  bg.drawAll(*picture, box);
  bg.coveredRect(box);
  for (int i = 70; i < 120; ++i) bg.getValue(i);

  const std::vector<std::uint8_t> once = save(bg, w.reader());
  TextAreaLayerBackground again;
  if (!load(again, w.reader(), once.data(), once.size()) || save(again, w.reader()) != once) __builtin_trap();
  return 0;
}
