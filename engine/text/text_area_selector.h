#pragma once
// Which message window plain scenario text goes to: a weak reference to one text area, so a
// deleted area is never written to. The text commands use it as their default target, the
// click-wait mark follows its text, choices are added to it, and the save summary shows it.
// The selection is part of the game context.
//
// Saved form: u8 present (1 when an area is selected and still has an id), then i32 id only
// when present. Reading: a first byte 0 empties the selection; any other value is followed by
// the id, which is selected. Short data raises IOFormatException. Clearing selects -2, the
// default message window.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/script/context_holder.h"

namespace kiv {

class LayerManager;

namespace textarealayer {
class TextAreaLayer;
}

class TextAreaLayerSelector final : public ContextHolder {
 public:
  static constexpr std::int32_t kDefaultArea = -2;

  explicit TextAreaLayerSelector(LayerManager& layers) : layers_(layers) {}

  // The text area of that id; anything else empties the selection.
  void select(std::int32_t id);
  void deselect() { selected_.reset(); }
  std::shared_ptr<textarealayer::TextAreaLayer> getSelected() const { return selected_.lock(); }
  // The id of the selected area while it exists and has one.
  std::optional<std::int32_t> getSelectedId() const;

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  LayerManager& layers_;
  std::weak_ptr<textarealayer::TextAreaLayer> selected_;
};

}  // namespace kiv
