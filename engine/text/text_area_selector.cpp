/*
 * Turns a layer id into a weakly held text area and looks the id up again only when asked, so a
 * save stores the id the layer manager has for the area at that moment.
 */
#include "engine/text/text_area_selector.h"

#include "engine/layers/layer_manager.h"
#include "engine/text/text_area_layer.h"
#include "framework/io/stream.h"

namespace kiv {

void TextAreaLayerSelector::select(std::int32_t id) {
  selected_ = std::dynamic_pointer_cast<textarealayer::TextAreaLayer>(layers_.getLayer(id));
}

std::optional<std::int32_t> TextAreaLayerSelector::getSelectedId() const {
  const auto layer = selected_.lock();
  std::int32_t id = 0;
  // A destroyed area and a live one without an id both count as no selection, so write stores a
  // lone 0 byte.
  if (!layer || !layers_.findId(layer.get(), id)) return std::nullopt;
  return id;
}

bool TextAreaLayerSelector::clear() {
  select(kDefaultArea);
  return true;
}

void TextAreaLayerSelector::write(vell::io::OutputStream& out) {
  const std::optional<std::int32_t> id = getSelectedId();
  out.writeByte(id ? 1 : 0);
  if (id) vell::io::writeInt32(out, *id);
}

bool TextAreaLayerSelector::read(vell::io::InputStream& in) {
  if (vell::io::readUInt8(in) == 0) {
    deselect();
    return true;
  }
  select(vell::io::readInt32(in));
  return true;
}

}  // namespace kiv
