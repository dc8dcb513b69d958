/*
 * Paints pictures behind a text box and keeps their settings as numbered values that double as
 * layer attributes. setValue() records a new number and its changed bit; loadChangedPictures()
 * later turns changed image numbers into pictures, and drawing uses whatever pictures are loaded
 * by then, so a new image number shows only after that call. A tile frame passes each axis through
 * sliceTileAxis() and draws corners, edges and centre from the resulting spans. save() and load()
 * carry the values but not the pictures, and load() marks everything changed so that the next
 * loadChangedPictures() fetches them.
 */
#include "engine/text/text_area_background.h"

#include <algorithm>

#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_reader.h"
#include "engine/script/sec_resource.h"
#include "framework/core/saturate.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"
#include "framework/screen/canvas.h"

namespace kiv::textarealayer {
namespace {

using vell::saturateToInt32;

// Rows stand in local index order. getAttributeInfo() checks an index against kValueCount and then
// reads the row directly, so the row count and that constant must change together.
constexpr LayerAttributeInfo kSingleInfo[] = {
    {"BG_OPACITY", 0, 0, 1},
    {"BG_SINGLE_IMAGE", 1, 1, 1},
};

// Same order rule as above: row 0 is the opacity, rows 1-9 match kFirstImage onward, 10-13
// kFirstPadding onward, and the last two kRepeatH and kRepeatV. save() also consults these rows to
// decide whether a value is written as a number or as a resource name.
constexpr LayerAttributeInfo kTileInfo[] = {
    {"BG_OPACITY", 0, 0, 1},         {"BG_TILE_IMAGE_LT", 1, 1, 1},  {"BG_TILE_IMAGE_CT", 1, 1, 1},
    {"BG_TILE_IMAGE_RT", 1, 1, 1},   {"BG_TILE_IMAGE_LM", 1, 1, 1},  {"BG_TILE_IMAGE_CM", 1, 1, 1},
    {"BG_TILE_IMAGE_RM", 1, 1, 1},   {"BG_TILE_IMAGE_LB", 1, 1, 1},  {"BG_TILE_IMAGE_CB", 1, 1, 1},
    {"BG_TILE_IMAGE_RB", 1, 1, 1},   {"BG_TILE_PADDING_L", 0, 0, 1}, {"BG_TILE_PADDING_T", 0, 0, 1},
    {"BG_TILE_PADDING_R", 0, 0, 1},  {"BG_TILE_PADDING_B", 0, 0, 1}, {"BG_TILE_REPEAT_H", 0, 0, 1},
    {"BG_TILE_REPEAT_V", 0, 0, 1},
};

// Image numbers are stored as doubles like the other values, so they are truncated to an index
// here. Without a reader the result is null, and the caller's assignment then drops the picture it
// held.
std::shared_ptr<vell::image::Image> loadPicture(double value, const SecReader* secReader) {
  if (!secReader) return nullptr;
  return loadImageResource(truncToInt32(value), *secReader);
}

// The whole picture stretched into [x0, x1) x [y0, y1).
void drawStretched(vell::image::Image& image, const vell::image::Image* picture, std::int32_t x0, std::int32_t y0,
                   std::int32_t x1, std::int32_t y1, std::int32_t opacity) {
  // Empty bands are normal, for instance a corner whose row was squeezed to nothing, and they end
  // here together with missing or zero-sized pictures.
  if (!picture || x1 <= x0 || y1 <= y0 || picture->width() <= 0 || picture->height() <= 0) return;
  // The extents are subtracted as doubles, so a span between far apart 32-bit coordinates does not
  // overflow. The source rectangle begins at minus the picture's origin, which takes in the
  // picture from its top left corner.
  image.drawImageScaled(picture, x0, y0, static_cast<double>(x1) - x0, static_cast<double>(y1) - y0,
                        -picture->originX(), -picture->originY(), picture->width(), picture->height(), opacity);
}

// The clip narrowed to a band given in layer coordinates.
vell::Rect memoryRect(const vell::image::Image& image, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1) {
  // The image's origin is added here because clip rectangles need it, while the draw calls take
  // layer coordinates directly. A reversed band gets size 0 instead of a negative one.
  return vell::Rect(x0 + image.originX(), y0 + image.originY(), std::max(0, x1 - x0), std::max(0, y1 - y0));
}

}  // namespace

// ---- Tile fitting

TileSlice sliceTileAxis(std::int32_t start, std::int32_t end, std::int32_t head, std::int32_t middle,
                        std::int32_t tail, std::int32_t mode) {
  // Works in 64 bits and saturates the results, so boxes near the ends of the 32-bit range cannot
  // wrap. For a span 0 to 100 with head and tail 20, headEnd is 20, tailStart is 80 and the middle
  // m is 60.
  TileSlice s;
  s.start = start;
  s.end = end;
  s.headEnd = saturateToInt32(std::min<std::int64_t>(static_cast<std::int64_t>(start) + head, end));
  s.tailStart = saturateToInt32(std::max<std::int64_t>(static_cast<std::int64_t>(end) - tail, start));
  // The head and tail overlap when the span is too short for both. For a span 0 to 30 with head
  // and tail 20, headEnd 20 and tailStart 10 cross and both become 15, so the two pieces meet and
  // no middle is left.
  if (s.tailStart < s.headEnd) {
    const std::int32_t mid = saturateToInt32((static_cast<std::int64_t>(s.headEnd) + s.tailStart) / 2);
    s.headEnd = s.tailStart = mid;
  }
  const std::int64_t m = static_cast<std::int64_t>(s.tailStart) - s.headEnd;
  s.firstCopy = s.headEnd;
  // A missing middle piece has size 0: it has no copies to divide the span into.
  if (m <= 0 || middle <= 0) return s;
  std::int64_t copies = 0;
  switch (mode) {
    case 2: copies = 1; break;
    // Rounds to the nearest whole number of copies. With m 60 and a piece of 25, (60 + 12) / 25
    // gives 2 copies of 30 pixels each. The separate case for a piece at least as long as m
    // prevents a result of 0 for very long pieces.
    case 1: copies = middle >= m ? 1 : (m + middle / 2) / middle; break;
    // Rounds up so that the copies cover the whole span. With m 60 and a piece of 25, (24 + 60) /
    // 25 gives 3 copies, 75 pixels in all.
    case 0: copies = (middle - 1 + m) / middle; break;
    default: copies = 0; break;
  }
  s.copies = saturateToInt32(copies);
  // The difference is zero or negative because the copies were rounded up. In the example (60 -
  // 75) / 2 is -7, so with headEnd 20 the first copy starts at 13 and the copies run from 13 to
  // 88, overhanging the span 20 to 80 on both sides.
  if (mode == 0) s.firstCopy = saturateToInt32(s.headEnd + (m - copies * middle) / 2);
  return s;
}

// The mode and piece size are not kept in the slice, so the caller must pass the same ones it gave
// sliceTileAxis(). Mode 1 multiplies before dividing, which spreads the rounding: m 10 in 3 copies
// starts them at offsets 0, 3 and 6.
std::int32_t TileSlice::copyStart(std::int32_t i, std::int32_t mode, std::int32_t middle) const {
  const std::int64_t m = static_cast<std::int64_t>(tailStart) - headEnd;
  switch (mode) {
    case 0: return saturateToInt32(firstCopy + static_cast<std::int64_t>(i) * middle);
    case 1: return saturateToInt32(headEnd + (copies > 0 ? i * m / copies : 0));
    default: return headEnd;
  }
}

// In mode 1 the end of copy i is the same expression as the start of copy i + 1, so neighbours
// meet without gaps or overlap, and the last copy ends exactly at tailStart. Offsets for m 10 in 3
// copies are 3, 6 and 10.
std::int32_t TileSlice::copyEnd(std::int32_t i, std::int32_t mode, std::int32_t middle) const {
  const std::int64_t m = static_cast<std::int64_t>(tailStart) - headEnd;
  switch (mode) {
    case 0: return saturateToInt32(static_cast<std::int64_t>(copyStart(i, mode, middle)) + middle);
    case 1: return saturateToInt32(headEnd + (copies > 0 ? (i + 1) * m / copies : 0));
    default: return tailStart;
  }
}

// ---- Background

TextAreaLayerBackground::Background::Background(bool addressable, std::int32_t firstIndex, std::size_t valueCount)
    : addressable(addressable), firstIndex(firstIndex), values(valueCount, 0.0), changed(valueCount, false) {
  // Index 0 is the opacity in both kinds of background, so a new one starts fully opaque while the
  // other values start at 0.
  if (!values.empty()) values[0] = 1.0;
}

// The bits are handed in by the caller, which has already cleared the background's own; bits
// beyond the values are ignored.
void TextAreaLayerBackground::Background::loadChangedPictures(const std::vector<bool>& changedBits,
                                                              const SecReader* secReader) {
  for (std::size_t i = 0; i < changedBits.size() && i < values.size(); ++i)
    if (changedBits[i]) valueChanged(static_cast<int>(i), values[i], secReader);
}

std::int32_t TextAreaLayerBackground::Background::opacity255() const {
  return truncToInt32(std::clamp(values.empty() ? 0.0 : values[0], 0.0, 1.0) * 255);
}

// ---- Single picture

TextAreaLayerBackground::BackgroundSingle::BackgroundSingle(bool addressable, std::int32_t firstIndex,
                                                            std::int32_t image)
    : Background(addressable, firstIndex, kValueCount) {
  // Stores only the number and marks it changed; the picture stays null, and nothing is drawn or
  // covered, until loadChangedPictures() runs.
  values[1] = image;
  changed[1] = true;
}

// The text box plays no part: the picture's own size and origin decide. A picture with origin (16,
// 8) covers an area starting at (-16, -8), the same place where draw() puts it.
vell::Rect TextAreaLayerBackground::BackgroundSingle::getCoveredRect(const vell::Rect&) const {
  if (!picture) return vell::Rect();
  return vell::Rect(-picture->originX(), -picture->originY(), picture->width(), picture->height());
}

void TextAreaLayerBackground::BackgroundSingle::draw(vell::image::Image& image, const vell::Rect&) const {
  if (!picture) return;
  image.drawImageOpacity(picture.get(), -picture->originX(), -picture->originY(), -picture->originX(),
                         -picture->originY(), picture->width(), picture->height(), opacity255());
}

const LayerAttributeInfo* TextAreaLayerBackground::BackgroundSingle::getAttributeInfo(int localIndex) const {
  return localIndex >= 0 && localIndex < kValueCount ? &kSingleInfo[localIndex] : nullptr;
}

void TextAreaLayerBackground::BackgroundSingle::valueChanged(int localIndex, double value,
                                                             const SecReader* secReader) {
  // The opacity needs no action here, because draw() reads it from the values each time.
  if (localIndex == 1) picture = loadPicture(value, secReader);
}

// ---- Nine-piece frame

TextAreaLayerBackground::BackgroundTile::BackgroundTile(bool addressable, std::int32_t firstIndex,
                                                        const std::array<std::int32_t, 9>& images,
                                                        std::int32_t padL, std::int32_t padT, std::int32_t padR,
                                                        std::int32_t padB, std::int32_t repeatH, std::int32_t repeatV)
    : Background(addressable, firstIndex, kValueCount) {
  for (int i = 0; i < 9; ++i) values[kFirstImage + i] = images[static_cast<std::size_t>(i)];
  values[kFirstPadding] = padL;
  values[kFirstPadding + 1] = padT;
  values[kFirstPadding + 2] = padR;
  values[kFirstPadding + 3] = padB;
  values[kRepeatH] = repeatH;
  values[kRepeatV] = repeatV;
  // Marks all but the opacity. Only the image indexes lead to any loading; the bits of the
  // paddings and repeat modes are just cleared.
  for (int i = 1; i < kValueCount; ++i) changed[static_cast<std::size_t>(i)] = true;
}

// Paddings are truncated and limited before use, and a negative one pulls the frame inside the
// box. With left 8 and right 12, a box at x 100 of width 600 is covered from x 92 with width 620.
// draw() fits the frame into this same rectangle, so the reported and painted areas agree.
vell::Rect TextAreaLayerBackground::BackgroundTile::getCoveredRect(const vell::Rect& box) const {
  auto pad = [&](int i) {
    return static_cast<std::int64_t>(std::clamp(truncToInt32(values[static_cast<std::size_t>(kFirstPadding + i)]),
                                                -kMaxPadding, kMaxPadding));
  };
  const std::int64_t l = pad(0), t = pad(1), r = pad(2), b = pad(3);
  return vell::Rect(saturateToInt32(box.x - l), saturateToInt32(box.y - t), saturateToInt32(box.width + l + r),
                    saturateToInt32(box.height + t + b));
}

void TextAreaLayerBackground::BackgroundTile::draw(vell::image::Image& image, const vell::Rect& box) const {
  const vell::Rect r = getCoveredRect(box);
  if (r.isEmpty()) return;
  const std::int32_t opacity = opacity255();
  if (opacity <= 0) return;
  auto width = [&](int i) { return pictures[static_cast<std::size_t>(i)] ? pictures[static_cast<std::size_t>(i)]->width() : 0; };
  auto height = [&](int i) { return pictures[static_cast<std::size_t>(i)] ? pictures[static_cast<std::size_t>(i)]->height() : 0; };
  auto piece = [&](int i) { return pictures[static_cast<std::size_t>(i)].get(); };
  enum { LT, CT, RT, LM, CM, RM, LB, CB, RB };
  const std::int32_t modeH = truncToInt32(values[kRepeatH]), modeV = truncToInt32(values[kRepeatV]);
  const std::int32_t right = saturateToInt32(static_cast<std::int64_t>(r.x) + r.width);
  const std::int32_t bottom = saturateToInt32(static_cast<std::int64_t>(r.y) + r.height);
  // The top row alone fixes the column widths and the left column alone the row heights. Other
  // pieces are stretched to these, whatever their own size. If the top centre picture is missing,
  // h.copies is 0, so the bottom edge and the centre are not drawn either; a missing left middle
  // piece does the same to the right edge and the centre.
  const TileSlice h = sliceTileAxis(r.x, right, width(LT), width(CT), width(RT), modeH);
  const TileSlice v = sliceTileAxis(r.y, bottom, height(LT), height(LM), height(LB), modeV);

  drawStretched(image, piece(LT), r.x, r.y, h.headEnd, v.headEnd, opacity);
  drawStretched(image, piece(RT), h.tailStart, r.y, right, v.headEnd, opacity);
  drawStretched(image, piece(LB), r.x, v.tailStart, h.headEnd, bottom, opacity);
  drawStretched(image, piece(RB), h.tailStart, v.tailStart, right, bottom, opacity);

  // Edges and centre, each clipped to its band.
  const std::int32_t midW = width(CT), midH = height(LM);
  // The bottom edge uses the top edge's copy positions and width, which keeps both patterns
  // aligned. The clip is needed for mode 0, whose outer copies would otherwise paint over the
  // corners.
  auto horizontalEdge = [&](int p, std::int32_t y0, std::int32_t y1) {
    if (!piece(p) || h.copies <= 0) return;
    vell::screen2d::ImageClipScope clip(image, memoryRect(image, h.headEnd, y0, h.tailStart, y1));
    for (std::int32_t i = 0; i < h.copies; ++i)
      drawStretched(image, piece(p), h.copyStart(i, modeH, midW), y0, h.copyEnd(i, modeH, midW), y1, opacity);
  };
  // The same scheme turned by a quarter: the left middle piece's height sets the positions for
  // both side edges.
  auto verticalEdge = [&](int p, std::int32_t x0, std::int32_t x1) {
    if (!piece(p) || v.copies <= 0) return;
    vell::screen2d::ImageClipScope clip(image, memoryRect(image, x0, v.headEnd, x1, v.tailStart));
    for (std::int32_t j = 0; j < v.copies; ++j)
      drawStretched(image, piece(p), x0, v.copyStart(j, modeV, midH), x1, v.copyEnd(j, modeV, midH), opacity);
  };
  horizontalEdge(CT, r.y, v.headEnd);
  horizontalEdge(CB, v.tailStart, bottom);
  verticalEdge(LM, r.x, h.headEnd);
  verticalEdge(RM, h.tailStart, right);
  // The centre takes its columns from the top edge and its rows from the left edge, so its seams
  // line up with theirs. One clip covers the whole grid.
  if (piece(CM) && h.copies > 0 && v.copies > 0) {
    vell::screen2d::ImageClipScope clip(image, memoryRect(image, h.headEnd, v.headEnd, h.tailStart, v.tailStart));
    for (std::int32_t j = 0; j < v.copies; ++j)
      for (std::int32_t i = 0; i < h.copies; ++i)
        drawStretched(image, piece(CM), h.copyStart(i, modeH, midW), v.copyStart(j, modeV, midH),
                      h.copyEnd(i, modeH, midW), v.copyEnd(j, modeV, midH), opacity);
  }
}

const LayerAttributeInfo* TextAreaLayerBackground::BackgroundTile::getAttributeInfo(int localIndex) const {
  return localIndex >= 0 && localIndex < kValueCount ? &kTileInfo[localIndex] : nullptr;
}

void TextAreaLayerBackground::BackgroundTile::valueChanged(int localIndex, double value, const SecReader* secReader) {
  // Paddings and repeat modes take effect without work here, since draw() reads them from the
  // values afresh.
  if (localIndex >= kFirstImage && localIndex < kFirstImage + 9)
    pictures[static_cast<std::size_t>(localIndex - kFirstImage)] = loadPicture(value, secReader);
}

// ---- The map

vell::Rect TextAreaLayerBackground::coveredRect(const vell::Rect& textBox) const {
  vell::Rect out;
  for (const auto& [id, bg] : backgrounds_) {
    const vell::Rect r = bg->getCoveredRect(textBox);
    if (r.isEmpty()) continue;
    // The first non-empty rectangle is taken as it is, so the empty starting rectangle has no
    // influence on the union. The result stays empty when no background covers anything.
    if (out.isEmpty())
      out = r;
    else
      vell::uniteRect(out, r);
  }
  return out;
}

void TextAreaLayerBackground::drawAll(vell::image::Image& image, const vell::Rect& textBox) const {
  for (const auto& [id, bg] : backgrounds_) bg->draw(image, textBox);
}

TextAreaLayerBackground::Background* TextAreaLayerBackground::find(int layerIndex) const {
  for (const auto& [id, bg] : backgrounds_) {
    if (!bg->addressable) continue;
    // Widened to 64 bits so that first + valueCount() cannot overflow for a first index near the
    // top of the 32-bit range. When index ranges overlap, the lowest id wins for reading and
    // writing alike.
    const std::int64_t first = bg->firstIndex;
    if (layerIndex >= first && layerIndex < first + bg->valueCount()) return bg.get();
  }
  return nullptr;
}

// An index that no addressable background holds reads as 0.0, which a caller can tell from a
// stored zero only through hasAttribute().
double TextAreaLayerBackground::getValue(int layerIndex) const {
  const Background* bg = find(layerIndex);
  return bg ? bg->values[static_cast<std::size_t>(layerIndex - bg->firstIndex)] : 0.0;
}

void TextAreaLayerBackground::setValue(int layerIndex, double value) {
  Background* bg = find(layerIndex);
  if (!bg) return;
  const auto i = static_cast<std::size_t>(layerIndex - bg->firstIndex);
  // Writing the same number again leaves the bit alone, so an animation that repeats an image
  // number causes no reload.
  if (bg->values[i] == value) return;
  bg->values[i] = value;
  bg->changed[i] = true;
}

const LayerAttributeInfo* TextAreaLayerBackground::getAttributeInfo(int layerIndex) const {
  const Background* bg = find(layerIndex);
  return bg ? bg->getAttributeInfo(layerIndex - bg->firstIndex) : nullptr;
}

void TextAreaLayerBackground::loadChangedPictures(const SecReader* secReader) {
  for (const auto& [id, bg] : backgrounds_) {
    if (std::none_of(bg->changed.begin(), bg->changed.end(), [](bool b) { return b; })) continue;
    // The bits are copied and cleared before loading, so a bit set while the pictures load is kept
    // for the next call instead of being wiped afterwards.
    const std::vector<bool> bits = bg->changed;
    std::fill(bg->changed.begin(), bg->changed.end(), false);
    bg->loadChangedPictures(bits, secReader);
  }
}

// Image values go out as resource names, since their numbers need the reader to be resolved.
// Without a reader an empty name is written, which load() accepts with or without one at hand only
// as far as its own branch allows.
void TextAreaLayerBackground::save(vell::io::OutputStream& out, const SecReader* secReader) const {
  using namespace vell::io;
  writeUInt32(out, kTag);
  writeUInt32(out, static_cast<std::uint32_t>(backgrounds_.size()));
  for (const auto& [id, bg] : backgrounds_) {
    writeInt32(out, id);
    writeUInt32(out, static_cast<std::uint32_t>(bg->getKind()));
    out.writeByte(bg->addressable ? 1 : 0);
    writeInt32(out, bg->firstIndex);
    writeUInt32(out, static_cast<std::uint32_t>(bg->values.size()));
    for (std::size_t i = 0; i < bg->values.size(); ++i) {
      const LayerAttributeInfo* info = bg->getAttributeInfo(static_cast<int>(i));
      if (!info || info->resourceKind == 0) {
        out.writeByte(0);
        writeFloat64(out, bg->values[i]);
      } else {
        out.writeByte(1);
        if (secReader)
          writeResourceRef(out, truncToInt32(bg->values[i]), *secReader);
        else
          writeString(out, std::string());
      }
    }
  }
}

void TextAreaLayerBackground::load(vell::io::InputStream& in, const SecReader* secReader) {
  using namespace vell::io;
  if (readUInt32(in) != kTag) throw IOFormatException();
  const std::uint32_t count = readUInt32(in);
  // Everything is built in a separate map, so an exception at any point leaves the current
  // backgrounds untouched.
  std::map<std::int32_t, std::shared_ptr<Background>> loaded;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::int32_t id = readInt32(in);
    const std::uint32_t kind = readUInt32(in);
    const int addressable = in.readByte();
    if (addressable < 0) throw IOFormatException();
    const std::int32_t firstIndex = readInt32(in);
    const std::uint32_t valueCount = readUInt32(in);
    std::shared_ptr<Background> bg;
    // The constructor arguments after the first index only fill the values provisionally; each one
    // is overwritten from the stream below.
    if (kind == 0)
      bg = std::make_shared<BackgroundSingle>(addressable != 0, firstIndex, -1);
    else if (kind == 1)
      bg = std::make_shared<BackgroundTile>(addressable != 0, firstIndex, std::array<std::int32_t, 9>{-1, -1, -1, -1, -1,
                                                                                                     -1, -1, -1, -1},
                                            0, 0, 0, 0, 0, 0);
    else
      throw IOFormatException();
    // Exactly the kind's values: any other count is damage, not a shorter or longer record.
    if (valueCount != bg->values.size()) throw IOFormatException();
    for (std::uint32_t i = 0; i < valueCount; ++i) {
      const int flag = in.readByte();
      if (flag == 0) {
        bg->values[i] = readFloat64(in);
      } else if (flag == 1) {
        std::int32_t index = -1;
        if (secReader)
          index = readResourceRef(in, *secReader);
        else if (!readString(in, 0x100000).empty())
          throw IOFormatException();
        bg->values[i] = index;
      } else {
        throw IOFormatException();
      }
    }
    // Covers every value, so the next loadChangedPictures() loads all pictures for the numbers
    // just read; until then the new backgrounds have none.
    std::fill(bg->changed.begin(), bg->changed.end(), true);
    loaded[id] = std::move(bg);
  }
  backgrounds_ = std::move(loaded);
}

}  // namespace kiv::textarealayer
