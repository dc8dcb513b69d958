// The text area layer: construction, reset, attributes, the saved block and the layer type.
#include <algorithm>

#include "engine/layers/filter_sequence.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/virtual_font.h"
#include "engine/script/sec_resource.h"
#include "engine/text/text_area_layer.h"
#include "framework/io/stream.h"
#include "framework/io/stream_memory.h"

namespace kiv::textarealayer {
namespace {

using vell::io::IOFormatException;
using vell::io::readByteFlag;
using vell::io::writeByteFlag;
using vell::textlayout::AutoIndent;
using vell::textlayout::LineMode;
using vell::textlayout::TabSet;

constexpr std::int32_t kMax = TextAreaLayer::kMaxCoordinate;
constexpr std::uint32_t kMaxFaceName = 0x100000;
constexpr std::int32_t kMaxCodePoint = 0x10FFFF;

// Reads one 32-bit value and accepts it with both limits included; anything outside ends the load
// with IOFormatException. Line modes, tab stops and indents pass through here before they reach
// the layouter.
std::int32_t readWithin(vell::io::InputStream& in, std::int32_t lo, std::int32_t hi) {
  const std::int32_t v = vell::io::readInt32(in);
  if (v < lo || v > hi) throw IOFormatException();
  return v;
}

std::int32_t readCoordinate(vell::io::InputStream& in) { return readWithin(in, -kMax, kMax); }

// Writes the fields in exactly the order in which readCharAtr() takes them. Nothing in the stream
// names or separates them, so a field added, dropped or moved here must change there as well, or
// all that follows is read out of step.
void writeCharAtr(vell::io::OutputStream& out, const CharAtr& a) {
  using namespace vell::io;
  writeWString(out, a.faceName);
  for (std::int32_t v : {a.width, a.size, a.scale, a.weight}) writeInt32(out, v);
  for (bool b : {a.italic, a.fixedPitch, a.flag3, a.flag4}) writeByteFlag(out, b);
  writeUInt32(out, a.color);
  for (std::int32_t v : {a.bodyOutline.x, a.bodyOutline.y, a.bodyOutline.count, a.bodyOffset.x, a.bodyOffset.y})
    writeInt32(out, v);
  writeUInt32(out, a.edgeColor);
  for (std::int32_t v : {a.edgeOutline.x, a.edgeOutline.y, a.edgeOutline.count, a.edgeOffset.x, a.edgeOffset.y})
    writeInt32(out, v);
}

CharAtr readCharAtr(vell::io::InputStream& in) {
  using namespace vell::io;
  CharAtr a;
  a.faceName = readWString(in, kMaxFaceName);
  a.width = readInt32(in);
  a.size = readInt32(in);
  a.scale = readInt32(in);
  a.weight = readInt32(in);
  a.italic = readByteFlag(in);
  a.fixedPitch = readByteFlag(in);
  a.flag3 = readByteFlag(in);
  a.flag4 = readByteFlag(in);
  a.color = readUInt32(in);
  // Braced initialisers are evaluated from left to right, so these reads follow the order of the
  // stream. The same calls as plain function arguments would have no fixed order and could swap x,
  // y and count.
  a.bodyOutline = {readInt32(in), readInt32(in), readInt32(in)};
  a.bodyOffset = {readInt32(in), readInt32(in)};
  a.edgeColor = readUInt32(in);
  a.edgeOutline = {readInt32(in), readInt32(in), readInt32(in)};
  a.edgeOffset = {readInt32(in), readInt32(in)};
  return a;
}

void writeLineMode(vell::io::OutputStream& out, const LineMode* m) {
  const LineMode zero;
  // A missing line mode is written as a default-constructed one. The record then holds eight
  // integers either way, and readLineMode() needs no flag for it.
  if (!m) m = &zero;
  for (std::int32_t v : {m->firstIndent, m->otherIndent, m->endIndent, m->alignment, m->spaceAbove, m->spaceBelow,
                         m->lineGap, m->paragraphGap})
    vell::io::writeInt32(out, v);
}

LineMode readLineMode(vell::io::InputStream& in) {
  LineMode m;
  m.firstIndent = readCoordinate(in);
  m.otherIndent = readCoordinate(in);
  m.endIndent = readCoordinate(in);
  m.alignment = readWithin(in, 0, 4);
  m.spaceAbove = readCoordinate(in);
  m.spaceBelow = readCoordinate(in);
  m.lineGap = readCoordinate(in);
  m.paragraphGap = readCoordinate(in);
  return m;
}

void writeTabSet(vell::io::OutputStream& out, const TabSet* t) {
  // A null tab set and an empty one both become a count of 0, so after loading the two can no
  // longer be told apart.
  vell::io::writeUInt32(out, t ? static_cast<std::uint32_t>(t->stops.size()) : 0);
  if (t)
    for (std::int32_t v : t->stops) vell::io::writeInt32(out, v);
}

TabSet readTabSet(vell::io::InputStream& in) {
  TabSet t;
  const std::uint32_t n = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < n; ++i) t.stops.push_back(readCoordinate(in));
  return t;
}

void writeAutoIndent(vell::io::OutputStream& out, const AutoIndent* a) {
  const AutoIndent zero;
  if (!a) a = &zero;
  for (std::int32_t v : {a->kind, a->value, a->extra}) vell::io::writeInt32(out, v);
}

AutoIndent readAutoIndent(vell::io::InputStream& in) {
  AutoIndent a;
  a.kind = readWithin(in, 0, 2);
  a.value = readCoordinate(in);
  a.extra = readCoordinate(in);
  return a;
}

void writeLineRecord(vell::io::OutputStream& out, const vell::textlayout::LogicalLine& line) {
  // An explicit height of -1 means that none was set; the measured height and base go out in its
  // place. loadElements() stores the pair it reads as explicit values, so a line measured at 24
  // comes back with an explicit height of 24.
  const bool empty = line.explicitHeight == -1;
  vell::io::writeInt32(out, empty ? line.measuredHeight : line.explicitHeight);
  vell::io::writeInt32(out, empty ? line.measuredBase : line.explicitBase);
  writeLineMode(out, line.lineMode.get());
  writeTabSet(out, line.tabSet.get());
  writeAutoIndent(out, line.autoIndent.get());
}

// The code point of a character record.
std::int32_t readCode(vell::io::InputStream& in) {
  // The value is read and compared unsigned: 0xFFFFFFFF is refused as too large, whereas read as
  // signed it would be -1 and pass the upper limit. Whatever passes fits the signed result.
  const std::uint32_t code = vell::io::readUInt32(in);
  if (code > static_cast<std::uint32_t>(kMaxCodePoint)) throw IOFormatException();
  return static_cast<std::int32_t>(code);
}

}  // namespace

// ---- Construction and reset

TextAreaLayer::TextAreaLayer(const SecReader* secReader, Camera3DManager* cameras,
                             std::shared_ptr<std::int32_t> messageSpeed, std::shared_ptr<MessageHistoryBuffer> history,
                             std::shared_ptr<VirtualFontNameTable> fontNames)
    : ImageLayerBase(secReader, cameras),
      secReader_(secReader),
      messageSpeed_(std::move(messageSpeed)),
      history_(std::move(history)),
      fontNames_(std::move(fontNames)),
      charAtr_(std::make_shared<const CharAtr>(CharAtr::baseDefaults())),
      rubyCharAtr_(std::make_shared<const CharAtr>(CharAtr::rubyDefaults())) {
  // Calls made during construction resolve to this class and its bases, so an override in a
  // derived class does not take part in this first reset. The listener is registered afterwards,
  // when the members already hold their defaults.
  resetDefaults();
  if (fontNames_) fontNames_->addListener(this);
}

TextAreaLayer::~TextAreaLayer() {
  // Leaving the listener list comes first, since the name table is shared and can outlive this
  // layer; it would otherwise keep a pointer to a destroyed object.
  if (fontNames_) fontNames_->removeListener(this);
  cancel();
  // A range still held elsewhere finds a null layer from here on instead of a dangling pointer.
  for (const auto& r : inlineRanges_) r->layer = nullptr;
}

bool TextAreaLayer::clear() {
  resetDefaults();
  return true;
}

// Returns the layer to the state of a new one, for the constructor as well as for clear().
// Attributes, backgrounds, geometry and fonts come first, then text, waits and layout defaults;
// applyValues() stands last so that layout and image are made from the finished state.
void TextAreaLayer::resetDefaults() {
  LayerAttributeSet attributes;
  attributes.set(attr::kMouseEnabled, 1.0);
  attributes.set(attr::kMouseTransparent, 0);
  attributes.set(attr::kMouseTransparentSpecs, 0);
  attributes.set(attr::kKeyEnabled, 0);
  attributes.fillCommonDefaults(0);
  applyLayerAttributes(this, attributes);
  changeBackgrounds([&] { backgrounds_.removeAll(); });
  setTextRect(0, 0, 400, 200);
  setAutoLengths(400, 350, 450, 120);
  // The attribute sets are shared as pointers to const: a change puts a new object in place and
  // leaves the old one as it was for whoever still holds it. save() relies on this when it
  // compares pointers to detect a change.
  charAtr_ = std::make_shared<const CharAtr>(CharAtr::baseDefaults());
  rubyCharAtr_ = std::make_shared<const CharAtr>(CharAtr::rubyDefaults());
  charAtrStack_.clear();
  alignment_ = 1;
  vertical_ = false;
  setUpFonts();
  for (int i = 0; i < 2; ++i) {
    clearText();
    clearInlineRanges();
  }
  autoUpdate_ = 1;
  waitStack_.clear();
  currentWait_ = kDefaultWait;
  speedScaling_ = true;
  stopReveal();
  historyRecording_ = true;
  layouter_.setDefaultLineMode(LineMode{});
  layouter_.setDefaultTabSet(TabSet{});
  layouter_.setDefaultAutoIndent(AutoIndent{});
  // The height of -1 is the same mark for "not set" that writeLineRecord() tests.
  layouter_.setDefaultExplicitLine(-1, -1);
  restartLayout();
  layoutDirty_ = true;
  applyValues();
}

// ---- Attributes

const LayerAttributeInfo* TextAreaLayer::getAttributeInfo(int index) {
  // Backgrounds are asked first here and in getValue() and setValue(), so an index that a
  // background claims hides the same index of the base layer. The three must keep the same order
  // to agree on who owns an index.
  if (const LayerAttributeInfo* info = backgrounds_.getAttributeInfo(index)) return info;
  return ImageLayerBase::getAttributeInfo(index);
}

double TextAreaLayer::getValue(std::int32_t index) {
  if (backgrounds_.hasAttribute(index)) return backgrounds_.getValue(index);
  return ImageLayerBase::getValue(index);
}

void TextAreaLayer::setValue(std::int32_t index, double value) {
  // A value that cannot be stored is dropped silently and the old one stays.
  if (!isStorableValue(value)) return;
  if (backgrounds_.hasAttribute(index)) {
    changeBackgrounds([&] { backgrounds_.setValue(index, value); });
    return;
  }
  ImageLayerBase::setValue(index, value);
}

void TextAreaLayer::applyValues() {
  // The layout must be current before the image is drawn from it, and the image before the
  // repaint.
  relayout();
  updateImage();
  repaint();
  ImageLayerBase::applyValues();
}

// ---- Backgrounds

template <class F>
void TextAreaLayer::changeBackgrounds(F change) {
  // The area is marked both before and after the change. Without the first call a removed or
  // shrunken background would leave its old pixels behind; without the second a new or larger one
  // would not be painted. Changed pictures are loaded in between, so the second rectangle
  // describes the final state. Each change to backgrounds_ in this code goes through here.
  addDirty(backgrounds_.coveredRect(textBox_));
  change();
  backgrounds_.loadChangedPictures(secReader_);
  addDirty(backgrounds_.coveredRect(textBox_));
}

void TextAreaLayer::setBackgroundSingle(std::int32_t id, bool addressable, std::int32_t firstIndex,
                                        std::int32_t image) {
  changeBackgrounds([&] {
    backgrounds_.set(id, std::make_shared<TextAreaLayerBackground::BackgroundSingle>(addressable, firstIndex, image));
  });
}

void TextAreaLayer::setBackgroundTile(std::int32_t id, bool addressable, std::int32_t firstIndex,
                                      const std::array<std::int32_t, 9>& images, std::int32_t padL,
                                      std::int32_t padT, std::int32_t padR, std::int32_t padB, std::int32_t repeatH,
                                      std::int32_t repeatV) {
  changeBackgrounds([&] {
    backgrounds_.set(id, std::make_shared<TextAreaLayerBackground::BackgroundTile>(
                             addressable, firstIndex, images, padL, padT, padR, padB, repeatH, repeatV));
  });
}

void TextAreaLayer::removeBackground(std::int32_t id, bool all) {
  changeBackgrounds([&] {
    if (all)
      backgrounds_.removeAll();
    else
      backgrounds_.remove(id);
  });
}

// ---- Font changes

void TextAreaLayer::onChanged(const vell::core::ChangeEvent& event) {
  if (fontNames_ && event.source == fontNames_.get()) fontsChanged();
}

// Makes the text again in the new faces by saving the layer to memory and loading it back, which
// creates each character afresh. State that the saved block does not carry has to survive the
// loading by itself; the inline ranges do so through the flag passed to load().
void TextAreaLayer::fontsChanged() {
  vell::io::ByteArrayOutputStream out;
  try {
    save(out);
    vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
    load(in, true);
  } catch (const vell::io::IOException&) {
    // Whatever the reading reached stays.
  }
}

// ---- The saved block

void TextAreaLayer::save(vell::io::OutputStream& out) {
  using namespace vell::io;
  // The order of writes from here to the end is the format, and load() reads it back step by step.
  // Both have to change together.
  writeLayerBlockHead(out, kTag, kVersion);
  saveValues(out, attr::kImageLayerCount);
  filters().write(out, secReader_);
  backgrounds_.save(out, secReader_);
  for (std::int32_t v : {textRect_.x, textRect_.y, textRect_.width, textRect_.height}) writeInt32(out, v);
  for (std::int32_t v : autoLengths()) writeInt32(out, v);
  writeByteFlag(out, vertical_);
  writeUInt32(out, elementCount());

  const auto& lines = layouter_.logicalLines();
  std::size_t line = 0;
  // Line records are handed out in order, one per call. Fewer logical lines in the layouter than
  // the line breaks call for means that text and layout disagree, and the save fails rather than
  // write a block that cannot be read.
  auto lineRecord = [&] {
    if (line >= lines.size()) throw IOException();
    writeLineRecord(out, *lines[line++]);
  };
  const vell::textlayout::Ruby* group = nullptr;
  const vell::textlayout::RubyText* ruby = nullptr;
  // Base and ruby characters keep separate memories of the last attribute set written. Both start
  // at null, so the first character of each sort carries its attributes in full.
  const CharAtr* lastBase = nullptr;
  const CharAtr* lastRuby = nullptr;
  auto characterRecord = [&](const Character& c, const CharAtr*& last) {
    writeUInt32(out, 1);
    writeUInt32(out, static_cast<std::uint32_t>(c.code));
    writeInt32(out, c.alignment);
    // Pointers are compared, not contents. Two equal sets in different objects are written twice,
    // which costs space but loads to the same values.
    const bool changed = c.attributes.get() != last;
    writeByteFlag(out, changed);
    if (changed) {
      writeCharAtr(out, *c.attributes);
      last = c.attributes.get();
    }
  };
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    // A line record stands before the first element and after each line break (code 10). "A",
    // break, "B" gives line, A, break, line, B. Text that ends in a break, or has no elements,
    // gets its last record after the loop.
    if (i == 0 || elements_[i - 1]->code == 10) lineRecord();
    const Inline& e = *elements_[i];
    const vell::textlayout::RubyText* r = e.rubyText.get();
    const vell::textlayout::Ruby* g = r ? r->group.get() : nullptr;
    // Two flags describe the group: whether it differs from that of the previous element and, if
    // so, whether it is now none. The ruby text below uses the same scheme, so elements under one
    // ruby text write its characters once and share it again after loading.
    writeByteFlag(out, g != group);
    if (g != group) writeByteFlag(out, g == nullptr);
    group = g;
    writeByteFlag(out, r != ruby);
    if (r != ruby) {
      writeByteFlag(out, r == nullptr);
      if (r) {
        writeUInt32(out, static_cast<std::uint32_t>(r->items.size()));
        for (const auto& item : r->items) {
          if (const auto* c = dynamic_cast<const Character*>(item.get()))
            characterRecord(*c, lastRuby);
          else
            writeUInt32(out, 0);
        }
      }
    }
    ruby = r;
    if (const auto* c = dynamic_cast<const Character*>(&e)) {
      characterRecord(*c, lastBase);
    } else {
      // Whatever is not a Character is taken for an InlineImage without a check. A further kind of
      // Inline needs its own branch here and its own kind number in loadElements().
      const auto& image = static_cast<const InlineImage&>(e);
      writeUInt32(out, 2);
      // The part below the base line is stored, not the ascent: height 30 with ascent 24 writes 6.
      // loadElements() passes it on as the offset of the image.
      writeInt32(out, image.height - image.ascent);
      writeInt32(out, image.alignment);
      if (secReader_)
        writeResourceRef(out, image.resourceIndex, *secReader_);
      else
        writeString(out, std::string());
    }
  }
  if (elements_.empty() || elements_.back()->code == 10) lineRecord();

  writeCharAtr(out, *charAtr_);
  writeCharAtr(out, *rubyCharAtr_);
  writeUInt32(out, static_cast<std::uint32_t>(charAtrStack_.size()));
  for (const auto& a : charAtrStack_) writeCharAtr(out, *a);
  writeInt32(out, alignment_);
  writeLineMode(out, layouter_.defaultLineMode().get());
  writeTabSet(out, layouter_.defaultTabSet().get());
  writeAutoIndent(out, layouter_.defaultAutoIndent().get());
  writeUInt32(out, shownCount_);
  writeInt32(out, autoUpdate_);
  writeUInt32(out, static_cast<std::uint32_t>(waitStack_.size()));
  for (std::int32_t w : waitStack_) writeInt32(out, w);
  writeInt32(out, currentWait_);
  writeUInt32(out, static_cast<std::uint32_t>(changePoints_.size()));
  for (const ChangePoint& p : changePoints_) {
    writeUInt32(out, p.index);
    writeInt32(out, p.wait);
  }
  writeByteFlag(out, speedScaling_);
  writeInt32(out, revealing_);
  writeInt32(out, period_);
  writeByteFlag(out, historyRecording_);
}

// Rebuilds the text by replaying it: attributes and alignment are set as current, then each
// element is made and appended. It expects cleared text and fonts already set up, as load()
// arranges. An unknown kind gives false, a value out of range throws, and in both cases the
// elements appended so far remain.
bool TextAreaLayer::loadElements(vell::io::InputStream& in) {
  using namespace vell::io;
  const std::uint32_t count = readUInt32(in);
  std::uint32_t lineCounter = 0;
  std::uint32_t recordedLine = 0;
  std::shared_ptr<vell::textlayout::Ruby> group;
  std::shared_ptr<vell::textlayout::RubyText> ruby;
  // The loop has no end condition because the line record after a final break, or of an empty
  // text, must be read before the count is checked.
  for (std::uint32_t i = 0;; ++i) {
    if (i == 0 || lineCounter != recordedLine) {
      const std::int32_t height = readWithin(in, -1, kMax);
      const std::int32_t ascent = readCoordinate(in);
      const LineMode mode = readLineMode(in);
      const TabSet tabs = readTabSet(in);
      const AutoIndent indent = readAutoIndent(in);
      // The record belongs to the line that the next element will join, so it is applied before
      // that element is appended.
      vell::textlayout::LogicalLine& line = layouter_.currentLogicalLine();
      line.explicitHeight = height;
      line.explicitBase = ascent;
      layouter_.setLineMode(mode);
      layouter_.setTabSet(tabs);
      layouter_.setAutoIndent(indent);
      recordedLine = lineCounter;
    }
    if (i == count) return true;
    if (readByteFlag(in)) group = readByteFlag(in) ? nullptr : std::make_shared<vell::textlayout::Ruby>();
    if (readByteFlag(in)) {
      if (readByteFlag(in)) {
        ruby = nullptr;
      } else {
        ruby = std::make_shared<vell::textlayout::RubyText>();
        // The group flag was read just before, so this is already the group that belongs to the
        // new ruby text. Neighbouring ruby texts of one group share the same object.
        ruby->group = group;
        const std::uint32_t n = readUInt32(in);
        for (std::uint32_t k = 0; k < n; ++k) {
          if (readUInt32(in) != 1) return false;
          const std::int32_t code = readCode(in);
          readInt32(in);  // the alignment of ruby characters is always 3
          // New attributes must be current before makeRubyCharacter() runs, since the record
          // describes the character about to be made.
          if (readByteFlag(in)) setRubyCharAtr(readCharAtr(in));
          auto c = makeRubyCharacter(code);
          // The width is not in the block; it is summed from the advances of the new characters,
          // so 10 and 12 add 22. It therefore follows the present faces. The advance is read
          // before the pointer is moved away.
          ruby->width += c->advance;
          ruby->items.push_back(std::move(c));
        }
      }
    }
    const std::uint32_t kind = readUInt32(in);
    if (kind == 1) {
      const std::int32_t code = readCode(in);
      setAlignment(readInt32(in));
      if (readByteFlag(in)) setCharAtr(readCharAtr(in));
      appendElement(makeCharacterWithRuby(code, ruby));
      // The counter now differs from recordedLine, which makes the next pass read a line record
      // first.
      if (code == 10) ++lineCounter;
    } else if (kind == 2) {
      const std::int32_t offset = readInt32(in);
      setAlignment(readInt32(in));
      std::int32_t resource = -1;
      if (secReader_)
        resource = readResourceRef(in, *secReader_);
      else if (!readString(in, 0x100000).empty())
        throw IOFormatException();
      appendElement(makeInlineImageWithRuby(resource, offset, ruby));
    } else {
      return false;
    }
  }
}

bool TextAreaLayer::load(vell::io::InputStream& in, bool fontReload) {
  using namespace vell::io;
  // The destructor clears the flag on each way out: success, a return of false, or an exception.
  struct LoadingScope {
    bool& flag;
    ~LoadingScope() { flag = false; }
  } scope{loading_};
  loading_ = true;

  readLayerBlockHead(in, kTag, kVersion);
  loadValues(in, attr::kImageLayerCount);
  std::shared_ptr<imagefilter::FilterSequence> filters = imagefilter::FilterSequence::read(in, secReader_);
  if (!filters) throw IOFormatException();
  setFilters(std::move(filters));
  changeBackgrounds([&] { backgrounds_.load(in, secReader_); });

  std::int32_t rect[4], lengths[4];
  for (int i = 0; i < 2; ++i) {
    const std::int32_t v = readInt32(in);
    // x and y may hold one of the three place constants instead of a coordinate, so those are let
    // through before the range is tested.
    if (v != kPlaceStart && v != kPlaceCentre && v != kPlaceEnd && (v < -kMax || v > kMax)) throw IOFormatException();
    rect[i] = v;
  }
  rect[2] = readCoordinate(in);
  rect[3] = readCoordinate(in);
  for (std::int32_t& v : lengths) v = readCoordinate(in);
  setTextRect(rect[0], rect[1], rect[2], rect[3]);
  setAutoLengths(lengths[0], lengths[1], lengths[2], lengths[3]);

  clearText();
  // Text made again for new faces keeps its inline ranges; a fresh load starts with none.
  if (!fontReload) clearInlineRanges();
  vertical_ = readByteFlag(in);
  // The fonts must match the direction just read before loadElements() makes characters.
  setUpFonts();
  if (!loadElements(in)) return false;

  // Replaying the elements has moved the current attributes and alignment along. These reads put
  // back the ones that were in force when the block was saved.
  setCharAtr(readCharAtr(in));
  setRubyCharAtr(readCharAtr(in));
  const std::uint32_t stackCount = readUInt32(in);
  // The count is checked before the loop, so a damaged one cannot drive the reading.
  if (stackCount > kMaxCharAtrStack) throw IOFormatException();
  std::vector<std::shared_ptr<const CharAtr>> stack;
  for (std::uint32_t i = 0; i < stackCount; ++i) stack.push_back(std::make_shared<const CharAtr>(readCharAtr(in)));
  // The stack is filled aside and moved in when complete; a read that fails midway leaves the old
  // stack in place.
  charAtrStack_ = std::move(stack);
  setAlignment(readInt32(in));
  layouter_.setDefaultLineMode(readLineMode(in));
  layouter_.setDefaultTabSet(readTabSet(in));
  layouter_.setDefaultAutoIndent(readAutoIndent(in));

  setShownCount(readUInt32(in));
  const std::int32_t update = readInt32(in);
  if (update != 0 && update != 1) return false;
  autoUpdate_ = update;
  const std::uint32_t waits = readUInt32(in);
  if (waits > kMaxWaitStack) throw IOFormatException();
  std::vector<std::int32_t> waitStack;
  for (std::uint32_t i = 0; i < waits; ++i) waitStack.push_back(readInt32(in));
  waitStack_ = std::move(waitStack);
  currentWait_ = readInt32(in);
  const std::uint32_t points = readUInt32(in);
  std::vector<ChangePoint> changePoints;
  for (std::uint32_t i = 0; i < points; ++i) {
    ChangePoint p;
    p.index = readUInt32(in);
    p.wait = readInt32(in);
    // Indices must rise strictly: 3 then 5 passes, 3 then 3 is refused.
    if (!changePoints.empty() && p.index <= changePoints.back().index) throw IOFormatException();
    changePoints.push_back(p);
  }
  changePoints_ = std::move(changePoints);
  speedScaling_ = readByteFlag(in);
  const std::int32_t revealing = readInt32(in);
  readInt32(in);  // the period: the reveal arms its own
  historyRecording_ = readByteFlag(in);

  applyValues();
  // The reveal resumes only if it was running when saved and elements are still hidden, as with 4
  // shown out of 10. With 10 out of 10 there is nothing left to do.
  if (revealing == 1 && revealing_ != 1 && shownCount_ < elementCount()) {
    revealing_ = 1;
    period_ = 0;
    // A loaded game goes on with the next element at once; text made again in other faces
    // keeps what was shown and waits for the next element as the reveal would have.
    if (fontReload)
      armNextStep();
    else
      revealStep();
  }
  return true;
}

// ---- The type

std::shared_ptr<ManagedLayer> TextAreaLayerType::create() {
  return std::make_shared<TextAreaLayer>(secReader_, cameras_, messageSpeed_, history_, fontNames_);
}

std::shared_ptr<ManagedLayer> TextAreaLayerType::load(vell::io::InputStream& in) {
  auto layer = std::make_shared<TextAreaLayer>(secReader_, cameras_, messageSpeed_, history_, fontNames_);
  // A load that returns false becomes a null layer, while an exception from the reading passes
  // through to the caller.
  if (!layer->load(in, false)) return nullptr;
  return layer;
}

}  // namespace kiv::textarealayer
