/*
 * Implements a layer whose picture is text drawn together with an optional background image. Text,
 * box and font settings go into box_ and its rasterizer; refresh then brings size and rendering up
 * to date and hands the picture to the image layer base. The background travels as an attribute:
 * setValue keeps it pending and applyValues loads it. Boxes and backgrounds set through this
 * class's own setters are accepted only if their union stays within the pixel limit. Saving and
 * loading walk the same fields in the same order, with the background last.
 */
#include "engine/layers/text_layer.h"

#include <algorithm>

#include "engine/layers/filter_sequence.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/virtual_font.h"
#include "engine/script/sec_image_resource.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/stream.h"
#include "framework/screen/glyph_renderer.h"

namespace kiv {
namespace {

// What a saved block may hold beyond the picture's own limit: whatever the commands and natives
// set. They set any text box, font size and width, and spacing, while shifts, blurs, alignment
// factors and margins only take a few small values: those are within kMaxSavedOffset either
// way and blurs up to kMaxSavedBlur. Font sizes and spacings are taken as they are: the font
// renders no glyph beyond the size it can, and the rasterizer keeps its pens within reach.
constexpr std::int32_t kMaxSavedOffset = 4096;
constexpr std::int32_t kMaxSavedBlur = 1024;

// Limits the upper side only: with a maximum of 1024, 1024 passes, 1025 raises, and a negative
// value is returned as read.
std::int32_t readBounded(vell::io::InputStream& in, std::int32_t max) {
  const std::int32_t v = vell::io::readInt32(in);
  if (v > max) throw vell::io::IOFormatException();
  return v;
}

// Limits both sides, bounds included: with a reach of 4096, -4096 and 4096 pass and 4097 raises.
std::int32_t readWithin(vell::io::InputStream& in, std::int32_t reach) {
  const std::int32_t v = vell::io::readInt32(in);
  if (v < -reach || v > reach) throw vell::io::IOFormatException();
  return v;
}

// The extent of the box united with the background, in 64 bits so that far-apart parts do not wrap.
struct PictureExtent {
  std::int64_t width = 0, height = 0;
};

PictureExtent pictureExtent(const vell::Rect& box, const vell::image::Image* background) {
  // The background is placed with its origin at zero, so an origin of (10, 5) puts its left edge
  // at -10 and its top at -5.
  const vell::Rect back = background ? vell::Rect(-background->originX(), -background->originY(), background->width(),
                                                  background->height())
                                     : vell::Rect();
  const bool hasBox = !box.isEmpty(), hasBack = !back.isEmpty();
  if (!hasBox && !hasBack) return {};
  // When one part is empty the other stands in for it, so an empty rectangle at (0, 0) does not
  // stretch the union.
  const vell::Rect& a = hasBox ? box : back;
  const vell::Rect& b = hasBack ? back : box;
  // A box from x 0 to 200 with a background from -10 to 90 gives a left edge of -10, a right edge
  // of 200 and a width of 210.
  const std::int64_t l = std::min<std::int64_t>(a.x, b.x), t = std::min<std::int64_t>(a.y, b.y);
  return {std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

void reportOversizedPicture(const PictureExtent& e) {
  vell::core::logPrintf(3,
                        vell::i18n::translate("A text layer's picture of %lld x %lld pixels (its box with its "
                                              "background) is over the limit of %lld pixels: it is not made."),
                        e.width, e.height, TextLayer::kMaxPicturePixels);
}

bool readFlag(vell::io::InputStream& in) { return vell::io::readInt32(in) != 0; }

void writeFlag(vell::io::OutputStream& out, bool on) { vell::io::writeInt32(out, on ? 1 : 0); }

}  // namespace

TextLayer::TextLayer(const SecReader* secReader, Camera3DManager* cameras,
                     std::shared_ptr<VirtualFontNameTable> fontTable)
    : ImageLayerBase(secReader, cameras), fontName_(box_.rasterizer()->getFaceName()), fontTable_(std::move(fontTable)) {
  // Text layers take pointer input from the start.
  setInputEnabled(true);
  setPointerTransparent(false);
  if (fontTable_) fontTable_->addListener(this);
}

TextLayer::~TextLayer() {
  // The table is shared and may live longer than this layer; it must not go on notifying a
  // destroyed listener.
  if (fontTable_) fontTable_->removeListener(this);
}

double TextLayer::getValue(std::int32_t index) {
  if (index != attr::kImage) return ImageLayerBase::getValue(index);
  // A value that was set but not yet applied is already read back, so callers see what they last
  // wrote.
  return hasPendingImage_ ? pendingImage_ : backgroundResource_;
}

void TextLayer::setValue(std::int32_t index, double value) {
  if (index != attr::kImage) return ImageLayerBase::setValue(index, value);
  // A value that cannot be stored is dropped, and an earlier pending one stays.
  if (!isStorableValue(value)) return;
  pendingImage_ = value;
  hasPendingImage_ = true;
}

void TextLayer::applyValues() {
  // Comes before refresh so that the new background is part of the rendering. The pending mark is
  // cleared even if the background is refused: it is not tried again, and getValue returns the
  // previous resource.
  if (hasPendingImage_) setBackground(floorToInt32(pendingImage_));
  refresh();
  hasPendingImage_ = false;
  ImageLayerBase::applyValues();
}

bool TextLayer::fitsPicture(const vell::Rect& box, const vell::image::Image* background) {
  const PictureExtent e = pictureExtent(box, background);
  // Dividing avoids a product that could overflow, and the zero tests keep the divisor valid. With
  // a limit of 1,000,000 and a width of 300, the quotient is 3333, so a height of 3333 fits and
  // 3334 does not.
  return e.width == 0 || e.height == 0 || (e.width <= kMaxPicturePixels && e.height <= kMaxPicturePixels / e.width);
}

void TextLayer::setText(const std::u16string& text) { box_.setText(text); }

bool TextLayer::setTextBox(const vell::Rect& box) {
  // Checked together with the current background before anything changes, so a refused box leaves
  // the old one in force.
  if (!fitsPicture(box, box_.background().get())) {
    reportOversizedPicture(pictureExtent(box, box_.background().get()));
    return false;
  }
  box_.setTextBox(box);
  return true;
}

void TextLayer::setFont(const std::u16string& name, std::int32_t size, std::int32_t width, std::int32_t weight,
                        bool italic, bool fixedPitch, bool vertical) {
  // Keeps the requested name, while the rasterizer gets the face the table maps it to. onChanged
  // needs the requested name to map it again, and save writes it.
  fontName_ = name;
  const std::u16string face = fontTable_ ? fontTable_->getFontName(name) : name;
  rasterizer().setFontParams(face, size, width, weight, italic, fixedPitch, vertical);
  // The font went straight to the rasterizer, so the box has to be told that its size is out of
  // date.
  box_.setSizePending();
}

bool TextLayer::setBackground(std::int32_t resource) {
  // Without a SecReader the picture is null: the background is removed, yet the resource number is
  // still stored and can be read back.
  std::shared_ptr<vell::image::Image> picture = secReader() ? loadImageResource(resource, *secReader()) : nullptr;
  // The test precedes both assignments, so a refusal keeps the old number and the old picture in
  // step.
  if (!fitsPicture(box_.textBox(), picture.get())) {
    reportOversizedPicture(pictureExtent(box_.textBox(), picture.get()));
    return false;
  }
  backgroundResource_ = resource;
  box_.setBackground(std::move(picture));
  return true;
}

void TextLayer::refresh() {
  // The size is settled before rendering. The result is combined with |= because a
  // short-circuiting || would skip render whenever the size had changed.
  bool changed = box_.updateSize();
  changed |= box_.render();
  if (!changed) return;
  // The source is replaced only when the box has a different image object; a redraw within the
  // same image just needs updateImage.
  if (box_.image() != getSourceImage()) setSourceImage(box_.image());
  updateImage();
}

void TextLayer::onChanged(const vell::core::ChangeEvent& event) {
  if (!fontTable_ || event.source != fontTable_.get()) return;
  vell::image::TextRasterizer& r = rasterizer();
  // Layers whose face is unaffected by the change stop here and are not rendered again.
  if (fontTable_->getFontName(fontName_) == r.getFaceName()) return;
  // The rasterizer's current parameters are handed back to setFont, so only the mapped face
  // changes.
  const std::int32_t flags = r.getFontFlags();
  setFont(fontName_, r.getFontSize(), r.getFontWidth(), r.getFontWeight(), (flags & vell::image::FontDesc::kItalic) != 0,
          (flags & vell::image::FontDesc::kFixedPitch) != 0, (flags & vell::image::FontDesc::kVertical) != 0);
  refresh();
}

void TextLayer::save(vell::io::OutputStream& out) {
  using namespace vell::io;
  const vell::image::TextRasterizer& r = rasterizer();
  // The order of the writes below is the format. loadState has to read the same sequence, so any
  // change must be made in both.
  writeLayerBlockHead(out, kTag, kVersion);
  writeWString(out, box_.text());
  const vell::Rect& b = box_.textBox();
  for (std::int32_t v : {b.x, b.y, b.width, b.height}) writeInt32(out, v);
  writeWString(out, fontName_);
  writeInt32(out, r.getFontSize());
  writeInt32(out, r.getFontWidth());
  writeInt32(out, r.getFontWeight());
  // Three bits of one flags word are written as separate 0 or 1 integers, matching the three bools
  // that loadState passes to setFont.
  const std::int32_t flags = r.getFontFlags();
  writeFlag(out, (flags & vell::image::FontDesc::kItalic) != 0);
  writeFlag(out, (flags & vell::image::FontDesc::kFixedPitch) != 0);
  writeFlag(out, (flags & vell::image::FontDesc::kVertical) != 0);
  writeFlag(out, r.getUnderline());
  writeFlag(out, r.getStrikeout());
  writeUInt32(out, r.getBodyColor());
  for (std::int32_t v : {r.getBodyBlur().x, r.getBodyBlur().y, r.getBodyBlur().scale, r.getBodyShift().x,
                         r.getBodyShift().y})
    writeInt32(out, v);
  writeUInt32(out, r.getDecorColor());
  for (std::int32_t v : {r.getDecorBlur().x, r.getDecorBlur().y, r.getDecorBlur().scale, r.getDecorShift().x,
                         r.getDecorShift().y})
    writeInt32(out, v);
  for (std::int32_t v : {r.getLineSpacing(), r.getLetterSpacing(), box_.blockFactor(), box_.lineFactor(),
                         box_.insetLeft(), box_.insetTop(), box_.insetRight(), box_.insetBottom()})
    writeInt32(out, v);
  saveImageLayerTail(*this, out);
}

void TextLayer::loadState(vell::io::InputStream& in) {
  using namespace vell::io;
  setText(readWString(in, kMaxTextLength));
  vell::Rect b;
  b.x = readInt32(in);
  b.y = readInt32(in);
  b.width = readInt32(in);
  b.height = readInt32(in);
  // Goes directly to the box, without the size check of setTextBox, because the background is not
  // known yet; the check follows in the tail callback.
  box_.setTextBox(b);
  const std::u16string name = readWString(in, kMaxTextLength);
  const std::int32_t size = readInt32(in);
  const std::int32_t width = readInt32(in);
  const std::int32_t weight = readInt32(in);
  const bool italic = readFlag(in);
  const bool fixedPitch = readFlag(in);
  const bool vertical = readFlag(in);
  setFont(name, size, width, weight, italic, fixedPitch, vertical);
  vell::image::TextRasterizer& r = rasterizer();
  r.setUnderline(readFlag(in));
  r.setStrikeout(readFlag(in));
  r.setBodyColor(readUInt32(in));
  {
    // Each read is its own initializer, which fixes the order. As arguments of one call the reads
    // could run in any order and mix up the fields.
    const std::int32_t bw = readBounded(in, kMaxSavedBlur), bh = readBounded(in, kMaxSavedBlur), bs = readInt32(in);
    r.setBodyBlur(bw, bh, bs);
    const std::int32_t sx = readWithin(in, kMaxSavedOffset), sy = readWithin(in, kMaxSavedOffset);
    r.setBodyShift(sx, sy);
  }
  r.setDecorColor(readUInt32(in));
  {
    const std::int32_t bw = readBounded(in, kMaxSavedBlur), bh = readBounded(in, kMaxSavedBlur), bs = readInt32(in);
    r.setDecorBlur(bw, bh, bs);
    const std::int32_t sx = readWithin(in, kMaxSavedOffset), sy = readWithin(in, kMaxSavedOffset);
    r.setDecorShift(sx, sy);
  }
  r.setLineSpacing(readInt32(in));
  r.setLetterSpacing(readInt32(in));
  // The rasterizer setters above do not go through the box, so it is told explicitly to render
  // again.
  box_.setRenderPending();
  const std::int32_t block = readWithin(in, kMaxSavedOffset), line = readWithin(in, kMaxSavedOffset);
  if (block != box_.blockFactor() || line != box_.lineFactor()) box_.setAlignment(block, line);
  std::int32_t m[4];
  for (std::int32_t& v : m) v = readWithin(in, kMaxSavedOffset);
  if (m[0] != box_.insetLeft() || m[1] != box_.insetTop() || m[2] != box_.insetRight() || m[3] != box_.insetBottom())
    box_.setInsets(m[0], m[1], m[2], m[3]);
  // The background comes with the attribute block; the picture is checked before it is made,
  // as the commands check it.
  loadImageLayerTail(*this, in, [this] {
    // Tests the box alone, which also covers a block without a background. The next line tests the
    // two together, and either failure rejects the block.
    if (!fitsPicture(box_.textBox(), nullptr)) throw vell::io::IOFormatException();
    if (hasPendingImage_ && !setBackground(floorToInt32(pendingImage_))) throw vell::io::IOFormatException();
    // The background is already loaded, so a later applyValues must not load it a second time.
    hasPendingImage_ = false;
  });
}

std::shared_ptr<ManagedLayer> TextLayerType::create() {
  return std::make_shared<TextLayer>(secReader_, cameras_, fontTable_);
}

std::shared_ptr<ManagedLayer> TextLayerType::load(vell::io::InputStream& in) {
  readLayerBlockHead(in, TextLayer::kTag, TextLayer::kVersion);
  auto layer = std::make_shared<TextLayer>(secReader_, cameras_, fontTable_);
  // If this raises, the shared pointer releases the half-loaded layer, and its destructor takes it
  // off the font table's listeners.
  layer->loadState(in);
  return layer;
}

}  // namespace kiv
