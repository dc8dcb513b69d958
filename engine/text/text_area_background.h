#pragma once
// The backgrounds of a message window: any number of pictures under the text, kept by integer
// id and painted in ascending id order. A single background is one picture at the layer's
// origin; a tile background is a nine-piece frame (corners, edges, centre) fitted around the
// text box. Each keeps its settings as numbered values, which may also be layer attributes
// (the "BG_" attributes, from the background's first index on), so scripts and animations fade
// a frame or swap its pictures like any layer attribute.
//
// Values (local index: name; real values unless an image resource)
//   single (2): 0 "BG_OPACITY" 0.0-1.0, 1 "BG_SINGLE_IMAGE"
//   tile (16):  0 "BG_OPACITY", 1-9 "BG_TILE_IMAGE_LT", "_CT", "_RT", "_LM", "_CM", "_RM", "_LB",
//               "_CB", "_RB" (left, centre, right by top, middle, bottom), 10-13
//               "BG_TILE_PADDING_L", "_T", "_R", "_B" (how far the frame reaches beyond the box),
//               14, 15 "BG_TILE_REPEAT_H", "_V": how the middle pieces fill their span: 0 repeat
//               at natural size, centred; 1 repeat, stretched to a whole number of copies; 2
//               one stretched copy; other values no middle pieces
//
// Tile fitting, per axis, over the covered span [start, end) with the head, middle and tail
// sizes of the pieces along it (a missing picture has size 0): headEnd = min(start + head, end),
// tailStart = max(end - tail, start), both the middle of the two when they cross; the middle
// span [headEnd, tailStart) has length m. Copies: none for m <= 0 or a missing middle piece;
// mode 2: 1; mode 1: 1 when the piece is at least m long, else (m + piece / 2) / piece; mode 0:
// (piece - 1 + m) / piece, the first starting at headEnd + (m - copies x piece) / 2 (so they are
// centred and may overhang the span, which clips them).
//
// Saved block "TALB" (little-endian): tag "TALB", u32 count, then per background in ascending
// id: u32 id, u32 kind (0 single, 1 tile), u8 addressable (0 or 1), u32 first index, u32 value
// count (exactly 2 for a single background, 16 for a tile), then per value: u8 0 and an 8-byte
// double, or, for an image value, u8 1 and the resource's name (u32 byte count and bytes, empty
// for none). A wrong tag, kind, count or flag or short data raises IOFormatException; an
// unknown resource name too. The old backgrounds are replaced only once the whole block was read.
//
// Paddings are used within +-4096 pixels (a larger value counts as 4096).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/layers/layer_attributes.h"
#include "framework/core/rect.h"

namespace vell::image {
class Image;
}
namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {
class SecReader;
}

namespace kiv::textarealayer {

// One axis of a tile background fitted into [start, end).
struct TileSlice {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t headEnd = 0;
  std::int32_t tailStart = 0;
  std::int32_t copies = 0;
  std::int32_t firstCopy = 0;  // start of the first copy (mode 0 centres them)
  // [from, to) of copy i.
  std::int32_t copyStart(std::int32_t i, std::int32_t mode, std::int32_t middle) const;
  std::int32_t copyEnd(std::int32_t i, std::int32_t mode, std::int32_t middle) const;
};
TileSlice sliceTileAxis(std::int32_t start, std::int32_t end, std::int32_t head, std::int32_t middle,
                        std::int32_t tail, std::int32_t mode);

class TextAreaLayerBackground {
 public:
  static constexpr std::uint32_t kTag = 0x424C4154;  // "TALB"
  static constexpr std::int32_t kMaxPadding = 4096;

  class Background {
   public:
    Background(bool addressable, std::int32_t firstIndex, std::size_t valueCount);
    virtual ~Background() = default;
    virtual std::int32_t getKind() const = 0;
    // The area painted for a text box, in layer coordinates.
    virtual vell::Rect getCoveredRect(const vell::Rect& textBox) const = 0;
    virtual void draw(vell::image::Image& image, const vell::Rect& textBox) const = 0;
    virtual const LayerAttributeInfo* getAttributeInfo(int localIndex) const = 0;
    // valueChanged for every value whose bit is set.
    virtual void loadChangedPictures(const std::vector<bool>& changed, const SecReader* secReader);
    virtual void valueChanged(int localIndex, double value, const SecReader* secReader) = 0;

    std::int32_t valueCount() const { return static_cast<std::int32_t>(values.size()); }
    std::int32_t opacity255() const;

    bool addressable;
    std::int32_t firstIndex;
    std::vector<double> values;
    std::vector<bool> changed;
  };

  class BackgroundSingle final : public Background {
   public:
    static constexpr std::int32_t kValueCount = 2;
    BackgroundSingle(bool addressable, std::int32_t firstIndex, std::int32_t image);
    std::int32_t getKind() const override { return 0; }
    vell::Rect getCoveredRect(const vell::Rect& textBox) const override;
    void draw(vell::image::Image& image, const vell::Rect& textBox) const override;
    const LayerAttributeInfo* getAttributeInfo(int localIndex) const override;
    void valueChanged(int localIndex, double value, const SecReader* secReader) override;

    std::shared_ptr<vell::image::Image> picture;
  };

  class BackgroundTile final : public Background {
   public:
    static constexpr std::int32_t kValueCount = 16;
    static constexpr int kFirstImage = 1, kFirstPadding = 10, kRepeatH = 14, kRepeatV = 15;
    // Images in the order of the local indexes 1-9.
    BackgroundTile(bool addressable, std::int32_t firstIndex, const std::array<std::int32_t, 9>& images,
                   std::int32_t padL, std::int32_t padT, std::int32_t padR, std::int32_t padB, std::int32_t repeatH,
                   std::int32_t repeatV);
    std::int32_t getKind() const override { return 1; }
    vell::Rect getCoveredRect(const vell::Rect& textBox) const override;
    void draw(vell::image::Image& image, const vell::Rect& textBox) const override;
    const LayerAttributeInfo* getAttributeInfo(int localIndex) const override;
    void valueChanged(int localIndex, double value, const SecReader* secReader) override;

    std::array<std::shared_ptr<vell::image::Image>, 9> pictures;
  };

  // Replaces the background of that id, or adds it.
  void set(std::int32_t id, std::shared_ptr<Background> background) { backgrounds_[id] = std::move(background); }
  void remove(std::int32_t id) { backgrounds_.erase(id); }
  void removeAll() { backgrounds_.clear(); }
  const std::map<std::int32_t, std::shared_ptr<Background>>& backgrounds() const { return backgrounds_; }

  vell::Rect coveredRect(const vell::Rect& textBox) const;
  void drawAll(vell::image::Image& image, const vell::Rect& textBox) const;
  // The first background (ascending id) that is addressable and holds the layer attribute.
  Background* find(int layerIndex) const;
  bool hasAttribute(int layerIndex) const { return find(layerIndex) != nullptr; }
  double getValue(int layerIndex) const;
  // Stores the value and marks it changed only when it differs.
  void setValue(int layerIndex, double value);
  const LayerAttributeInfo* getAttributeInfo(int layerIndex) const;
  // The changed pictures of every background loaded, every changed bit cleared.
  void loadChangedPictures(const SecReader* secReader);

  void save(vell::io::OutputStream& out, const SecReader* secReader) const;
  void load(vell::io::InputStream& in, const SecReader* secReader);

 private:
  std::map<std::int32_t, std::shared_ptr<Background>> backgrounds_;
};

}  // namespace kiv::textarealayer
