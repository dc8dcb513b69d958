// The text command executor: creating and changing text areas, backgrounds, character
// attributes, tabs, alignment, line modes and auto-indent. None of these waits.
#include <algorithm>
#include <array>

#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/text/text_area_commands.h"
#include "framework/screen/component.h"

namespace kiv {

using textarealayer::CharAtr;
using textarealayer::TextAreaLayer;

namespace {

constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kLastAttributeTag = kFirstAttributeTag + attr::kImageLayerCount - 1;  // 87

// The options 0x1F0 and 0x1F1 share, gathered in option order.
struct AreaOptions {
  std::optional<std::int32_t> id, parent, background;
  std::optional<bool> vertical;
  std::array<std::optional<std::int32_t>, 4> rect;     // x, y, width, height
  std::array<std::optional<std::int32_t>, 4> lengths;  // first, second, third, short line
  bool rectGiven = false;
  LayerAttributeSet attributes;

  void operator()(CodeReader& r, std::uint8_t tag) {
    switch (tag) {
      case 0: id = r.readInt(); break;
      case 1: parent = r.readInt(); break;
      case 2:
      case 3:
      case 4:
      case 5:
        // Tags 2 to 5 fill x, y, width and height. Tags 6 and 7 write to the x and y slots again,
        // and 8 and 9 to width and height, so the later option wins.
        rect[tag - 2u] = r.readInt();
        rectGiven = true;
        break;
      case 6:
      case 7: {
        const std::int32_t anchor = r.readInt();
        // Anchors 0, 1 and 2 become the bit patterns 0x80000001 to 0x80000003, stored in x or y in
        // place of a coordinate. Any other anchor leaves the slot as it was.
        if (anchor >= 0 && anchor <= 2) rect[tag - 6u] = static_cast<std::int32_t>(0x80000001u + anchor);
        rectGiven = true;
        break;
      }
      case 8:
      case 9:
        // True stores -1 as the width or height; false leaves the slot alone, so an earlier size
        // option still holds.
        if (r.readBool()) rect[tag - 6u] = -1;
        rectGiven = true;
        break;
      case 10: background = r.readInt(); break;
      case 11: vertical = r.readBool(); break;
      case 12:
      case 13:
      case 14:
      case 15: lengths[tag - 12u] = r.readInt(); break;
      default:
        // The attribute index is the tag minus 16, so tag 16 sets attribute 0 and tag 87 sets
        // attribute 71. The value of any other tag is still evaluated, which moves the reader on
        // to the next option.
        if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag)
          attributes.set(tag - kFirstAttributeTag, r.readDouble());
        else
          r.evalVoid();
        break;
    }
  }

  void applyRect(TextAreaLayer& area) const {
    // Slots that were not given take the area's present value: tag 4 with 300 changes the width to
    // 300 and keeps x, y and height. The four lengths below are merged in the same way.
    if (rectGiven) {
      const vell::Rect& c = area.textRect();
      area.setTextRect(rect[0].value_or(c.x), rect[1].value_or(c.y), rect[2].value_or(c.width),
                       rect[3].value_or(c.height));
    }
    if (std::any_of(lengths.begin(), lengths.end(), [](const auto& v) { return v.has_value(); })) {
      const std::array<std::int32_t, 4> c = area.autoLengths();
      area.setAutoLengths(lengths[0].value_or(c[0]), lengths[1].value_or(c[1]), lengths[2].value_or(c[2]),
                          lengths[3].value_or(c[3]));
    }
  }
};

// One option of 0x1FA / 0x200, kept until the target is known.
struct CharOption {
  std::uint8_t tag = 0;
  std::int32_t value = 0;
  std::u16string text;
};

void setRgb(std::uint32_t& color, std::int32_t v) {
  // The top byte, the alpha, is kept: 0x80FF0000 with 0x112233 becomes 0x80112233.
  color = (color & 0xFF000000u) | (static_cast<std::uint32_t>(v) & 0x00FFFFFFu);
}

void setAlpha(std::uint32_t& color, std::int32_t v) {
  // Only the low byte of the value counts, so 255 is opaque and 256 wraps to 0.
  color = (color & 0x00FFFFFFu) | ((static_cast<std::uint32_t>(v) & 0xFFu) << 24);
}

// Outlines and offsets as a preset of option 7 leaves them.
void clearGlyphShapes(CharAtr& a) {
  a.bodyOutline = {0, 0, 0};
  a.bodyOffset = {0, 0};
  a.edgeOutline = {0, 0, 0};
  a.edgeOffset = {0, 0};
}

// Called once per option in script order, so later options build on earlier ones: an outline given
// after preset 7 refines it, while one given before is wiped by it.
void applyCharOption(CharAtr& a, const CharOption& o, bool ruby) {
  const std::int32_t v = o.value;
  switch (o.tag) {
    case 1: a.faceName = o.text; break;
    // The sum and product are formed in 64 bits so that the largest 32-bit value does not overflow
    // on the way. Value 0 gives scale 64 and value 15 gives 1024.
    case 2: a.scale = static_cast<std::int32_t>((static_cast<std::int64_t>(v) + 1) * 64); break;
    case 3: a.width = v; break;
    case 4: a.size = v; break;
    // Forces the colour opaque, whereas option 16 sets the same three channels and keeps the
    // alpha.
    case 5: a.color = 0xFF000000u | (static_cast<std::uint32_t>(v) & 0x00FFFFFFu); break;
    case 6:
    case 32: setRgb(a.edgeColor, v); break;
    case 7:
      // Presets exist for ruby only. 0 hides the edge through its alpha, 1 offsets it by (2, 2) as
      // a shadow, 2 outlines it; other values change nothing.
      if (!ruby) break;
      if (v == 0) {
        clearGlyphShapes(a);
        setAlpha(a.edgeColor, 0);
      } else if (v == 1) {
        clearGlyphShapes(a);
        a.edgeOffset = {2, 2};
        setAlpha(a.edgeColor, 255);
      } else if (v == 2) {
        clearGlyphShapes(a);
        a.edgeOutline = {2, 2, 2};
        setAlpha(a.edgeColor, 255);
      }
      break;
    case 16: setRgb(a.color, v); break;
    case 17: setAlpha(a.color, v); break;
    case 18: a.bodyOutline.x = v; break;
    case 19: a.bodyOutline.y = v; break;
    case 20: a.bodyOutline.count = v; break;
    case 21: a.bodyOffset.x = v; break;
    case 22: a.bodyOffset.y = v; break;
    case 33: setAlpha(a.edgeColor, v); break;
    case 34: a.edgeOutline.x = v; break;
    case 35: a.edgeOutline.y = v; break;
    case 36: a.edgeOutline.count = v; break;
    case 37: a.edgeOffset.x = v; break;
    case 38: a.edgeOffset.y = v; break;
    default: break;
  }
}

bool isCharOptionTag(std::uint8_t tag) {
  // Tag 1 is in the range too, but charAttributes catches it first because its value is text and
  // not an integer.
  return (tag >= 1 && tag <= 7) || (tag >= 16 && tag <= 22) || (tag >= 32 && tag <= 38);
}

// The glyph shapes of 0x20C-0x20F: an edge colour alpha, an edge outline and offset.
void setEdgeShape(CharAtr& a, std::int32_t alpha, textarealayer::GlyphOutline outline,
                  textarealayer::GlyphOffset offset) {
  // Only the alpha of the edge colour changes, so switching the edge off and on again brings back
  // the same colour. Every shape field is written, so shadow and outline replace each other
  // instead of adding up.
  setAlpha(a.edgeColor, alpha);
  a.bodyOutline = {0, 0, 1};
  a.bodyOffset = {0, 0};
  a.edgeOutline = outline;
  a.edgeOffset = offset;
}

}  // namespace

// ---- Creating and changing areas

void TextAreaLayerCmdExecutor::areaOptions(bool create) {
  AreaOptions o;
  readOptions(*reader_, {CommandOption::otherTags(o)});
  if (create) {
    // A new area needs an id; without one nothing is created, though the options have already been
    // read in full.
    if (!o.id) return;
    const auto area = std::dynamic_pointer_cast<TextAreaLayer>(layers_.createLayer(TextAreaLayer::kTypeName));
    if (!area) return;
    o.applyRect(*area);
    if (o.background) {
      // Image -1 means no background. Creation passes true as the second argument of
      // removeBackground, while a change to an existing area passes false.
      if (*o.background == -1)
        area->removeBackground(0, true);
      else
        area->setBackgroundSingle(0, false, kBackgroundAttributes, *o.background);
    }
    if (o.vertical) area->setVertical(*o.vertical);
    area->applyValues();
    // Common attributes the script left out get defaults based on the negated id, for example -3.0
    // for area 3. A change to an existing area skips this, so it applies only what was given.
    o.attributes.fillCommonDefaults(-static_cast<double>(*o.id));
    applyLayerAttributes(area.get(), o.attributes);
    area->applyValues();
    // The area is fully set up before the layer that held its id is erased, and it is attached
    // only if addLayer accepts it. The parent is -1 unless the script names one.
    layers_.eraseNonSystemLayer(*o.id);
    if (layers_.addLayer(*o.id, area)) layers_.attachToLayer(area.get(), o.parent.value_or(-1));
    return;
  }
  const auto area = targetOf(o.id);
  if (!area) return;
  o.applyRect(*area);
  if (o.background) {
    if (*o.background == -1)
      area->removeBackground(0, false);
    else
      area->setBackgroundSingle(0, false, kBackgroundAttributes, *o.background);
  }
  if (o.vertical) area->setVertical(*o.vertical);
  area->updateWhenAuto();
  applyLayerAttributes(area.get(), o.attributes);
  area->applyValues();
  if (o.parent) {
    // The area leaves its old parent before it joins the new one, so it is not listed under two
    // parents.
    if (vell::imagecompo::Component* parent = area->getParent()) parent->removeChild(area.get());
    if (vell::imagecompo::Component* target = layers_.getComponent(*o.parent)) target->addChild(area.get());
  }
}

void TextAreaLayerCmdExecutor::createTextArea() {
  areaOptions(true);
  // Called here and not in areaOptions, which has several early returns; this way the command ends
  // on each of those paths.
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::modifyTextArea() {
  areaOptions(false);
  endBlockingCommand();
}

// ---- Backgrounds

void TextAreaLayerCmdExecutor::removeBackground() {
  std::optional<std::int32_t> target;
  std::int32_t id = 0;
  bool all = false;
  readOptions(*reader_, {{0, target}, {1, id}, {2, all}});
  if (const auto area = targetOf(target)) {
    area->removeBackground(id, all);
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::setBackgroundSingle() {
  std::optional<std::int32_t> target, first;
  std::int32_t image = -1, id = 0;
  readOptions(*reader_, {{0, target}, {1, image}, {2, id}, {3, first}});
  if (const auto area = targetOf(target)) {
    // The second argument tells whether the script gave the option at all, because the value alone
    // cannot: without it the default kBackgroundAttributes is passed.
    area->setBackgroundSingle(id, first.has_value(), first.value_or(kBackgroundAttributes), image);
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::setBackgroundTile() {
  std::optional<std::int32_t> target, first;
  std::vector<std::int32_t> pieces;
  std::int32_t padL = 0, padT = 0, padR = 0, padB = 0, id = 0, repeatH = 0, repeatV = 0;
  readOptions(*reader_, {{0, target},
                         {1, pieces},
                         {2, padL},
                         {3, padT},
                         {4, padR},
                         {5, padB},
                         {6, id},
                         {7, first},
                         {8, repeatH},
                         {9, repeatV}});
  if (const auto area = targetOf(target)) {
    std::array<std::int32_t, 9> images;
    // Exactly nine images are handed over. With four pieces given, entries 4 to 8 stay -1; pieces
    // after the ninth are ignored.
    images.fill(-1);
    for (std::size_t i = 0; i < images.size() && i < pieces.size(); ++i) images[i] = pieces[i];
    area->setBackgroundTile(id, first.has_value(), first.value_or(kBackgroundAttributes), images, padL, padT, padR,
                            padB, repeatH, repeatV);
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

// ---- Character attributes

void TextAreaLayerCmdExecutor::charAttributes(bool ruby) {
  std::optional<std::int32_t> target;
  // Options are queued because the target, tag 0, may follow them, and the attributes they modify
  // are read from that target.
  std::vector<CharOption> options;
  const auto others = [&](CodeReader& r, std::uint8_t tag) {
    if (tag == 0) {
      target = r.readInt();
    } else if (tag == 1) {
      options.push_back({tag, 0, r.readWString()});
    } else if (isCharOptionTag(tag) && (ruby || tag != 7)) {
      options.push_back({tag, r.readInt(), {}});
    } else {
      r.evalVoid();
    }
  };
  readOptions(*reader_, {CommandOption::otherTags(others)});
  const auto area = targetOf(target);
  if (!area) return;
  // Works on a copy of the present attributes. Ruby attributes are replaced in place, while plain
  // ones are pushed, so that popCharAttributes can bring the former ones back.
  CharAtr a = ruby ? area->getRubyCharAtr() : area->getCharAtr();
  for (const CharOption& o : options) applyCharOption(a, o, ruby);
  if (ruby)
    area->setRubyCharAtr(a);
  else
    area->pushCharAtr(a);
}

void TextAreaLayerCmdExecutor::setRubyAttributes() {
  charAttributes(true);
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::pushCharAttributes() {
  charAttributes(false);
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::popCharAttributes() {
  if (const auto area = readTargetTextArea()) area->popCharAtr();
  endBlockingCommand();
}

template <class F>
void TextAreaLayerCmdExecutor::changeCharAtr(F f) {
  // Edits a copy and sets it back without a push, so these switches need no matching pop. The
  // callback is not run when there is no target area, but the command still ends.
  if (const auto area = readTargetTextArea()) {
    CharAtr a = area->getCharAtr();
    f(a);
    area->setCharAtr(a);
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::enlargeText() {
  changeCharAtr([](CharAtr& a) {
    // Scales move in whole steps of 64 up to 1024. The division drops a remainder, so 100 counts
    // as step 1 and grows to 128; a scale already at 1024 or more is left alone.
    const std::int32_t k = a.scale / 64;
    if (k < 16) a.scale = (k + 1) * 64;
  });
}

void TextAreaLayerCmdExecutor::shrinkText() {
  changeCharAtr([](CharAtr& a) {
    // The lowest step is 64: 128 shrinks to 64, and anything below 128 stays as it is.
    const std::int32_t k = a.scale / 64;
    if (k > 1) a.scale = (k - 1) * 64;
  });
}

void TextAreaLayerCmdExecutor::setItalicOn() {
  changeCharAtr([](CharAtr& a) { a.italic = true; });
}
void TextAreaLayerCmdExecutor::setItalicOff() {
  changeCharAtr([](CharAtr& a) { a.italic = false; });
}
void TextAreaLayerCmdExecutor::setBoldOn() {
  // 700 and 400 are the customary font weights for bold and normal.
  changeCharAtr([](CharAtr& a) { a.weight = 700; });
}
void TextAreaLayerCmdExecutor::setBoldOff() {
  changeCharAtr([](CharAtr& a) { a.weight = 400; });
}
void TextAreaLayerCmdExecutor::setCharFlagBOn() {
  changeCharAtr([](CharAtr& a) { a.flag3 = true; });
}
void TextAreaLayerCmdExecutor::setCharFlagBOff() {
  changeCharAtr([](CharAtr& a) { a.flag3 = false; });
}
void TextAreaLayerCmdExecutor::setCharFlagCOn() {
  changeCharAtr([](CharAtr& a) { a.flag4 = true; });
}
void TextAreaLayerCmdExecutor::setCharFlagCOff() {
  changeCharAtr([](CharAtr& a) { a.flag4 = false; });
}
void TextAreaLayerCmdExecutor::setShadowOn() {
  changeCharAtr([](CharAtr& a) { setEdgeShape(a, 255, {0, 0, 1}, {2, 2}); });
}
void TextAreaLayerCmdExecutor::setEdgeOff() {
  changeCharAtr([](CharAtr& a) { setEdgeShape(a, 0, {0, 0, 1}, {0, 0}); });
}
void TextAreaLayerCmdExecutor::setEdgeOn() {
  changeCharAtr([](CharAtr& a) { setEdgeShape(a, 255, {2, 2, 2}, {0, 0}); });
}

// ---- Tabs, alignment, line modes, indentation

void TextAreaLayerCmdExecutor::setTabStops() {
  std::optional<std::int32_t> target;
  std::vector<std::int32_t> stops;
  readOptions(*reader_, {{0, target}, {1, stops}});
  // Stops past the limit are dropped from the end of the list. An empty list leaves the present
  // stops in place; removing them is the task of clearTabStops.
  if (stops.size() > kMaxTabStops) stops.resize(kMaxTabStops);
  if (const auto area = targetOf(target)) {
    if (!stops.empty()) area->setTabStops(stops.data(), static_cast<std::uint32_t>(stops.size()));
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::clearTabStops() {
  if (const auto area = readTargetTextArea()) {
    area->clearTabStops();
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::setAlignment() {
  std::optional<std::int32_t> target, alignment;
  readOptions(*reader_, {{0, target}, {1, alignment}});
  const auto area = targetOf(target);
  // A missing alignment, or one outside 0 to 3, leaves the current setting.
  if (area && alignment && *alignment >= 0 && *alignment <= 3) area->setAlignment(*alignment);
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::setLineMode() {
  std::optional<std::int32_t> target;
  // Both the current line and the later ones are changed unless the script turns one of them off.
  bool current = true, later = true;
  std::array<std::optional<std::int32_t>, 8> values;
  // Tags 3 to 8 go to slots 0 to 5. Tag 9 sets slots 6 and 7 together and tags 10 and 11 set them
  // singly, so 9 followed by 11 changes only slot 7 again.
  const auto value = [&](CodeReader& r, std::uint8_t tag) {
    const std::int32_t v = r.readInt();
    switch (tag) {
      case 3: values[0] = v; break;
      case 4: values[1] = v; break;
      case 5: values[2] = v; break;
      case 6: values[3] = v; break;
      case 7: values[4] = v; break;
      case 8: values[5] = v; break;
      case 9: values[6] = values[7] = v; break;
      case 10: values[6] = v; break;
      case 11: values[7] = v; break;
      default: break;
    }
  };
  readOptions(*reader_, {{0, target},
                         {1, current},
                         {2, later},
                         {3, value},
                         {4, value},
                         {5, value},
                         {6, value},
                         {7, value},
                         {8, value},
                         {9, value},
                         {10, value},
                         {11, value}});
  if (const auto area = targetOf(target)) {
    // Takes the base by value and overwrites just the slots that were given. It runs once on the
    // current line's values and once on those for later lines, so where the two differ, slots not
    // given keep their difference.
    auto merged = [&](std::array<std::int32_t, 8> base) {
      for (std::size_t i = 0; i < base.size(); ++i) base[i] = values[i].value_or(base[i]);
      return base;
    };
    if (current) area->setLineModeOfCurrentLine(merged(area->getCurrentLineModeValues()));
    if (later) area->setLineMode(merged(area->getLineModeValues()));
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

void TextAreaLayerCmdExecutor::setAutoIndent() {
  std::optional<std::int32_t> target, hanging, fixed;
  std::int32_t extra = 0;
  readOptions(*reader_, {{0, target}, {1, hanging}, {2, fixed}, {3, extra}});
  if (const auto area = targetOf(target)) {
    // The hanging form wins when both are given. With neither, the indent setting stays and the
    // extra value is unused, but the character below is still added.
    if (hanging)
      area->setAutoIndent(2, *hanging, extra);
    else if (fixed)
      area->setAutoIndent(1, *fixed, extra);
    // Code 31 is below 32, so elementWait gives it no wait and it adds no pause to the reveal.
    area->addCharacter(31);
    area->updateWhenAuto();
  }
  endBlockingCommand();
}

}  // namespace kiv
