/*
 * Builds typed style values out of property maps. A call to create() finds a creator by type name;
 * the creator has a reader turn the map into a record, and store() then hands that record to a
 * maker or keeps it as it is. The readers share one rule: a property that is missing or of the
 * wrong kind yields the caller's default, so sheets only need to name what they change. Many
 * defaults are themselves properties read just before, which makes the order of reads matter.
 * Failure is reported as false, and result is written only on success.
 */
#include "framework/ui/style_factory.h"

#include <utility>

#include "framework/io/text_encoding.h"

namespace vell::wul {

namespace {

// The pointer aims into the map, so it holds only while that entry exists. Null means the name is
// absent.
const StyleValue* findValue(const PropertyMap& map, const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// Null covers both a missing name and a value of another type, so callers need a single check
// before they fall back.
const LayoutProperty* findLayoutProperty(const PropertyMap& map, const std::string& name) {
  const StyleValue* v = findValue(map, name);
  return v ? styleValueAs<LayoutProperty>(*v) : nullptr;
}

// The default applies only when the name is absent or holds another type. A stored pointer that is
// itself null is returned as found and does not bring the default back.
template <class T>
std::shared_ptr<T> readShared(const PropertyMap& map, const std::string& name, std::shared_ptr<T> def) {
  const StyleValue* v = findValue(map, name);
  const auto* p = v ? styleValueAs<std::shared_ptr<T>>(*v) : nullptr;
  return p ? *p : std::move(def);
}

// The maker's object, or the record itself while the class has no maker.
template <class Base, class Props>
bool store(const std::function<std::shared_ptr<Base>(const Props&)>& make, Props props, StyleValue& result) {
  // An empty std::function would throw when called, so this test must come first. The record is
  // kept as a pointer to const Props, which lets copies of the style value share one unchanging
  // record.
  if (!make) {
    result = std::make_shared<const Props>(std::move(props));
    return true;
  }
  // A maker may refuse by returning null. That is reported as false before result is assigned, so
  // the caller's old value survives.
  std::shared_ptr<Base> object = make(props);
  if (!object) return false;
  result = std::move(object);
  return true;
}

}  // namespace

// ---- Readers

std::int32_t StyleSheetObjectFactory::readNumber(const PropertyMap& map, const std::string& name, std::int32_t def) {
  // Only a plain number counts here. A pixel length such as 5px gives the default, unlike in
  // readLength.
  const LayoutProperty* p = findLayoutProperty(map, name);
  return p && p->kind == LayoutProperty::Number ? p->value : def;
}

// The default travels through readNumber as 1 or 0, and any number other than 0 reads as true, so
// -1 is true as well.
bool StyleSheetObjectFactory::readFlag(const PropertyMap& map, const std::string& name, bool def) {
  return readNumber(map, name, def ? 1 : 0) != 0;
}

// Takes pixel lengths and bare numbers alike, so 5px and 5 both give 5. Other kinds give the
// default, as no unit is converted here.
std::int32_t StyleSheetObjectFactory::readLength(const PropertyMap& map, const std::string& name, std::int32_t def) {
  const LayoutProperty* p = findLayoutProperty(map, name);
  return p && (p->kind == LayoutProperty::Pixels || p->kind == LayoutProperty::Number) ? p->value : def;
}

// Colors are carried as signed numbers, so one with the top bit set is negative in the map. The
// cast wraps modulo 2^32 and restores the bits: -16777216 becomes 0xFF000000.
std::uint32_t StyleSheetObjectFactory::readColor(const PropertyMap& map, const std::string& name, std::uint32_t def) {
  const LayoutProperty* p = findLayoutProperty(map, name);
  return p && p->kind == LayoutProperty::Number ? static_cast<std::uint32_t>(p->value) : def;
}

// Only a real string is accepted; a number under this name is not turned into text but yields the
// default.
std::string StyleSheetObjectFactory::readString(const PropertyMap& map, const std::string& name, const std::string& def) {
  const StyleValue* v = findValue(map, name);
  const auto* s = v ? styleValueAs<std::string>(*v) : nullptr;
  return s ? *s : def;
}

// A complete Insets value wins, and the names for single sides are then not looked at. Without
// one, each side is read alone with its own default: "inset-left" 5 over a default of 1 on all
// sides gives 5, 1, 1, 1.
Insets StyleSheetObjectFactory::readInsets(const PropertyMap& map, const std::string& name, const Insets& def) {
  const StyleValue* v = findValue(map, name);
  if (const auto* in = v ? styleValueAs<Insets>(*v) : nullptr) return *in;
  return Insets{readLength(map, name + "-left", def.left), readLength(map, name + "-top", def.top),
                readLength(map, name + "-right", def.right), readLength(map, name + "-bottom", def.bottom)};
}

std::shared_ptr<Shape> StyleSheetObjectFactory::readShape(const PropertyMap& map, const std::string& name,
                                                          std::shared_ptr<Shape> def) {
  return readShared<Shape>(map, name, std::move(def));
}

std::shared_ptr<TextRenderer> StyleSheetObjectFactory::readTextRenderer(const PropertyMap& map, const std::string& name,
                                                                        std::shared_ptr<TextRenderer> def) {
  return readShared<TextRenderer>(map, name, std::move(def));
}

std::shared_ptr<ButtonView> StyleSheetObjectFactory::readButtonView(const PropertyMap& map, const std::string& name,
                                                                    std::shared_ptr<ButtonView> def) {
  return readShared<ButtonView>(map, name, std::move(def));
}

// A string is a name for the translator, and a number is already the id. The result -1 means no
// image, and it also covers a name read while no translator is set, so callers test for that one
// value.
std::int32_t StyleSheetObjectFactory::readImageId(const PropertyMap& map, const std::string& name) const {
  const StyleValue* v = findValue(map, name);
  if (!v) return -1;
  if (const auto* s = styleValueAs<std::string>(*v)) return translator_ ? translator_->translate(*s) : -1;
  if (const auto* p = styleValueAs<LayoutProperty>(*v); p && p->kind == LayoutProperty::Number) return p->value;
  return -1;
}

// ---- Records

FlowLayoutProps StyleSheetObjectFactory::readFlowLayout(const PropertyMap& m) {
  // The record's own initial values serve as the defaults, so changing them in FlowLayoutProps
  // also changes what an empty map gives.
  FlowLayoutProps p;
  p.gapCol = readLength(m, "gap-col", p.gapCol);
  p.gapLine = readLength(m, "gap-line", p.gapLine);
  p.flowDir = readNumber(m, "flow-dir", p.flowDir);
  p.alignCol = readNumber(m, "align-col", p.alignCol);
  p.alignLine = readNumber(m, "align-line", p.alignLine);
  p.singleLine = readFlag(m, "single-line", p.singleLine);
  p.maximizeLineHeight = readFlag(m, "maximize-line-height", p.maximizeLineHeight);
  p.excludeAbsChildren = readFlag(m, "exclude-abs-children", p.excludeAbsChildren);
  return p;
}

GridLayoutProps StyleSheetObjectFactory::readGridLayout(const PropertyMap& m) {
  // Counts and alignments must be plain numbers, while the two gaps may also be given in pixels.
  // Missing names keep the initial values of GridLayoutProps.
  GridLayoutProps p;
  p.rows = readNumber(m, "rows", p.rows);
  p.cols = readNumber(m, "cols", p.cols);
  p.gapRow = readLength(m, "gap-row", p.gapRow);
  p.gapCol = readLength(m, "gap-col", p.gapCol);
  p.vertical = readFlag(m, "vertical", p.vertical);
  p.alignHor = readNumber(m, "align-hor", p.alignHor);
  p.alignVer = readNumber(m, "align-ver", p.alignVer);
  return p;
}

OverLayoutProps StyleSheetObjectFactory::readOverLayout(const PropertyMap& m) {
  OverLayoutProps p;
  p.alignHor = readNumber(m, "align-hor", p.alignHor);
  p.alignVer = readNumber(m, "align-ver", p.alignVer);
  return p;
}

bool StyleSheetObjectFactory::readSingleImageShape(const PropertyMap& m, SingleImageShapeProps& p) const {
  // Starts from a fresh record so that nothing the caller left in p can show through.
  p = SingleImageShapeProps{};
  p.image = readImageId(m, "image");
  p.inset = readInsets(m, "inset", Insets{});
  p.thresholdOpacity = readNumber(m, "threshold-opacity", 0);
  p.alignX = readNumber(m, "align-x", 0);
  p.alignY = readNumber(m, "align-y", 0);
  // The image is the one property without a usable default. The other fields are filled even when
  // this returns false, so the caller must heed the result.
  return p.image != -1;
}

bool StyleSheetObjectFactory::readTiledImageShape(const PropertyMap& m, TiledImageShapeProps& p) const {
  // A name's position is its index in p.images, so this order has to stay in step with the code
  // that picks pieces by index. A change of kPieceCount needs a matching change here, because a
  // missing entry would be a null name.
  static const char* const kNames[TiledImageShapeProps::kPieceCount] = {
      "image-lt", "image-rt", "image-lb", "image-rb", "image-t", "image-l", "image-r", "image-b", "image-c"};
  p = TiledImageShapeProps{};
  bool all = true;
  for (int i = 0; i < TiledImageShapeProps::kPieceCount; ++i) {
    p.images[static_cast<std::size_t>(i)] = readImageId(m, kNames[i]);
    // All pieces must resolve; a single -1 fails the whole shape. The id is stored before the
    // test, so the loop still fills the remaining slots after a miss.
    all = all && p.images[static_cast<std::size_t>(i)] != -1;
  }
  p.inset = readInsets(m, "inset", Insets{});
  p.thresholdOpacity = readNumber(m, "threshold-opacity", 0);
  return all;
}

EdgeColors StyleSheetObjectFactory::readEdgeColors(const PropertyMap& m) {
  // Colors fall back in three steps: the side, then its pair, then "color". With "color" A and
  // "color-lt" B, left and top become B, while right, bottom and body stay A. The pairs must be
  // read before the sides that default to them.
  const std::uint32_t color = readColor(m, "color", 0xFF000000);
  const std::uint32_t lt = readColor(m, "color-lt", color);
  const std::uint32_t rb = readColor(m, "color-rb", color);
  EdgeColors c;
  c.left = readColor(m, "color-left", lt);
  c.top = readColor(m, "color-top", lt);
  c.right = readColor(m, "color-right", rb);
  c.bottom = readColor(m, "color-bottom", rb);
  c.body = readColor(m, "color-body", color);
  return c;
}

FilledRectShapeProps StyleSheetObjectFactory::readFilledRectShape(const PropertyMap& m) {
  FilledRectShapeProps p;
  p.colors = readEdgeColors(m);
  // The common width is the default for each side, and the four final widths are in turn the
  // default inset, so the inset has to be read last. With "border-width" 2 and "border-left-width"
  // 5, the inset is 5, 2, 2, 2.
  const std::int32_t border = readLength(m, "border-width", 1);
  p.borderLeftWidth = readLength(m, "border-left-width", border);
  p.borderTopWidth = readLength(m, "border-top-width", border);
  p.borderRightWidth = readLength(m, "border-right-width", border);
  p.borderBottomWidth = readLength(m, "border-bottom-width", border);
  p.inset = readInsets(m, "inset", Insets{p.borderLeftWidth, p.borderTopWidth, p.borderRightWidth, p.borderBottomWidth});
  return p;
}

RoundRectShapeProps StyleSheetObjectFactory::readRoundRectShape(const PropertyMap& m) {
  RoundRectShapeProps p;
  p.colors = readEdgeColors(m);
  p.borderWidth = readLength(m, "border-width", 1);
  p.borderRadius = readLength(m, "border-radius", 2);
  // The single border width is used on all four sides, which keeps the content inside the line
  // unless the sheet sets its own inset.
  p.inset = readInsets(m, "inset", Insets{p.borderWidth, p.borderWidth, p.borderWidth, p.borderWidth});
  return p;
}

CheckedRectShapeProps StyleSheetObjectFactory::readCheckedRectShape(const PropertyMap& m) {
  CheckedRectShapeProps p;
  p.colors = readEdgeColors(m);
  // Falls back to the map's "color", which readEdgeColors also used, so one color can set the
  // whole shape.
  p.colorCheck = readColor(m, "color-check", readColor(m, "color", 0xFF000000));
  p.boxSize = readLength(m, "box-size", 0);
  p.boxMargin = readLength(m, "box-margin", 0);
  p.inset = readInsets(m, "inset", Insets{});
  return p;
}

// The four colors are independent: a plain "color" has no effect on this shape, unlike on the
// rectangle shapes.
DoubleCircleShapeProps StyleSheetObjectFactory::readDoubleCircleShape(const PropertyMap& m) {
  DoubleCircleShapeProps p;
  p.colorOuterLine = readColor(m, "color-outer-line", 0xFF000000);
  p.colorOuterFill = readColor(m, "color-outer-fill", 0xFF000000);
  p.colorInnerLine = readColor(m, "color-inner-line", 0xFF000000);
  p.colorInnerFill = readColor(m, "color-inner-fill", 0xFF000000);
  p.outerRadius = readLength(m, "outer-radius", 8);
  p.innerRadius = readLength(m, "inner-radius", 4);
  p.circleMargin = readLength(m, "circle-margin", 4);
  p.inset = readInsets(m, "inset", Insets{});
  return p;
}

TriangleInFilledRectShapeProps StyleSheetObjectFactory::readTriangleInFilledRectShape(const PropertyMap& m) {
  TriangleInFilledRectShapeProps p;
  // The rectangle is read from the same map as the triangle, so "color", the border widths and
  // "inset" work as they do for a FilledRectShape, and "color" is the triangle's fallback too.
  p.rect = readFilledRectShape(m);
  p.colorTriangle = readColor(m, "color-triangle", readColor(m, "color", 0xFF000000));
  p.triangleMargin = readLength(m, "triangle-margin", 1);
  p.triangleWidth = readLength(m, "triangle-width", 12);
  p.triangleHeight = readLength(m, "triangle-height", 12);
  p.triangleDir = readNumber(m, "triangle-dir", 0);
  p.triangleAlignX = readNumber(m, "triangle-align-x", 1);
  p.triangleAlignY = readNumber(m, "triangle-align-y", 1);
  return p;
}

// Both layers are required. The inset does not follow from the layers; it is zero unless given, as
// Insets{} is the default.
bool StyleSheetObjectFactory::readCompositeShape(const PropertyMap& m, CompositeShapeProps& p) {
  p.bottom = readShape(m, "bottom-shape");
  p.top = readShape(m, "top-shape");
  p.inset = readInsets(m, "inset", Insets{});
  return p.bottom && p.top;
}

// Each state looks for its own property first, such as "text-left-hovered", then for the shared
// one. A sheet can thus style the whole button with a few names and override single states.
ButtonView StyleSheetObjectFactory::readButtonViewRecord(const PropertyMap& m) {
  ButtonView v;
  // Indexed by the state constants of ButtonView, so the order must match them. A swapped pair
  // would silently give one state the other's look.
  static const char* const kStates[ButtonView::kStateCount] = {"normal", "hovered", "preshov", "selected",
                                                                "selhov", "selpreshov", "disabled"};
  auto named = [](const char* base, int state) { return std::string(base) + "-" + kStates[state]; };

  const auto shape = readShape(m, "shape");
  const std::uint32_t textColor = readColor(m, "text-color", 0xFF000000);
  const std::int32_t textLeft = readLength(m, "text-left", 0);
  // Without a "down" value the text does not shift when pressed, because the normal offset is the
  // default.
  const std::int32_t textLeftDown = readLength(m, "text-left-down", textLeft);
  const std::int32_t textTop = readLength(m, "text-top", 0);
  const std::int32_t textTopDown = readLength(m, "text-top-down", textTop);
  for (int s = 0; s < ButtonView::kStateCount; ++s) {
    // This state takes its defaults from the finished Preshov entries, which may not be filled yet
    // at this point in the loop. It is therefore left for after it.
    if (s == ButtonView::Selpreshov) continue;
    // The pressed-looking states move by the "down" offsets.
    const bool down = s == ButtonView::Preshov || s == ButtonView::Selected || s == ButtonView::Selhov;
    const auto i = static_cast<std::size_t>(s);
    v.shapes[i] = readShape(m, named("shape", s), shape);
    v.textColor[i] = readColor(m, named("text-color", s), textColor);
    // With "text-left" 4 and "text-left-down" 5, the normal state gets 4 and preshov gets 5.
    // Adding "text-left-hovered" 7 changes the hovered state alone.
    v.textLeft[i] = readLength(m, named("text-left", s), down ? textLeftDown : textLeft);
    v.textTop[i] = readLength(m, named("text-top", s), down ? textTopDown : textTop);
  }
  // Selected, hovered and pressed looks like pressed unless given.
  const auto sp = static_cast<std::size_t>(ButtonView::Selpreshov);
  const auto p = static_cast<std::size_t>(ButtonView::Preshov);
  // Must stay after the loop, which fills the entries at p. Overrides for preshov carry over:
  // "text-left-preshov" 9 also gives 9 here unless "text-left-selpreshov" is set.
  v.shapes[sp] = readShape(m, "shape-selpreshov", v.shapes[p]);
  v.textColor[sp] = readColor(m, "text-color-selpreshov", v.textColor[p]);
  v.textLeft[sp] = readLength(m, "text-left-selpreshov", v.textLeft[p]);
  v.textTop[sp] = readLength(m, "text-top-selpreshov", v.textTop[p]);
  v.textRenderer = readTextRenderer(m, "text-renderer");
  v.textAlignHor = readNumber(m, "text-align-hor", 0);
  v.textAlignVer = readNumber(m, "text-align-ver", 1);
  return v;
}

EditBoxView StyleSheetObjectFactory::readEditBoxView(const PropertyMap& m) {
  EditBoxView v;
  const auto shape = readShape(m, "shape");
  // The three states share "shape" as their fallback, and the text colors below share "text-color"
  // in the same way, so a sheet may give one value for all.
  v.shapeNormal = readShape(m, "shape-normal", shape);
  v.shapeFocused = readShape(m, "shape-focused", shape);
  v.shapeDisabled = readShape(m, "shape-disabled", shape);
  const std::uint32_t color = readColor(m, "text-color", 0xFF000000);
  v.textColorNormal = readColor(m, "text-color-normal", color);
  v.textColorFocused = readColor(m, "text-color-focused", color);
  v.textColorDisabled = readColor(m, "text-color-disabled", color);
  v.textRenderer = readTextRenderer(m, "text-renderer");
  v.caretWidth = readLength(m, "caret-width", 3);
  // The default of -1 is passed on as it is; no height is worked out here from the text renderer.
  v.caretHeight = readLength(m, "caret-height", -1);
  return v;
}

FrameView StyleSheetObjectFactory::readFrameView(const PropertyMap& m) { return FrameView{readShape(m, "client-shape")}; }

ScrollTrackViewProps StyleSheetObjectFactory::readScrollTrackView(const PropertyMap& m) {
  ScrollTrackViewProps p;
  p.vertical = readFlag(m, "vertical", false);
  p.inverted = readFlag(m, "inverted", false);
  p.thumbMinLength = readLength(m, "thumb-min-length", 8);
  // Expects a ButtonView object already built, such as the ButtonView creator below stores. The
  // thumb's own properties are not read from this map.
  p.thumbButtonView = readButtonView(m, "thumb-button-view");
  p.trackShape = readShape(m, "track-shape");
  return p;
}

SliderViewProps StyleSheetObjectFactory::readSliderView(const PropertyMap& m) {
  SliderViewProps p;
  p.vertical = readFlag(m, "vertical", false);
  p.inverted = readFlag(m, "inverted", false);
  p.thumbWidth = readLength(m, "thumb-width", 17);
  p.thumbHeight = readLength(m, "thumb-height", 17);
  // The center is not derived from the size. The default 8 is the middle of 17 pixels counted from
  // 0, but a sheet that sets "thumb-width" to 31 keeps 8 until it sets the center as well.
  p.thumbCenterX = readLength(m, "thumb-center-x", 8);
  p.thumbCenterY = readLength(m, "thumb-center-y", 8);
  p.thumbButtonView = readButtonView(m, "thumb-button-view");
  p.trackLength = readLength(m, "track-length", 100);
  p.trackWidth = readLength(m, "track-width", 5);
  p.trackShape = readShape(m, "track-shape");
  return p;
}

TextRendererProps StyleSheetObjectFactory::readTextRendererProps(const PropertyMap& m) {
  TextRendererProps p;
  p.height = readLength(m, "height", 16);
  p.width = readLength(m, "width", 0);
  p.weight = readNumber(m, "weight", 400);
  p.italic = readFlag(m, "italic", false);
  p.monospace = readFlag(m, "monospace", false);
  p.underline = readFlag(m, "underline", false);
  p.strikeout = readFlag(m, "strikeout", false);
  // The default name goes through the same conversion as one from the sheet, so the record holds
  // wide text in both cases.
  p.face = text::stringToWide(readString(m, "face", "sans-serif"), 932);
  p.decorationMode = readNumber(m, "decoration-mode", 0);
  p.bodyShiftX = readNumber(m, "body-shift-x", 0);
  p.bodyShiftY = readNumber(m, "body-shift-y", 0);
  p.bodyBlurWidth = readNumber(m, "body-blur-width", 0);
  p.bodyBlurHeight = readNumber(m, "body-blur-height", 0);
  p.bodyBlurScale = readNumber(m, "body-blur-scale", 1);
  // The mode only selects defaults for the decoration. Values written in the sheet are taken in
  // any mode, so a shift can be given for a glow too.
  const bool shadow = p.decorationMode == 1;
  const bool glow = p.decorationMode == 2;
  p.decorShiftX = readNumber(m, "decor-shift-x", shadow ? 2 : 0);
  p.decorShiftY = readNumber(m, "decor-shift-y", shadow ? 2 : 0);
  p.decorBlurWidth = readNumber(m, "decor-blur-width", glow ? 2 : 0);
  p.decorBlurHeight = readNumber(m, "decor-blur-height", glow ? 2 : 0);
  // The default scale is a tenth of the blur box's area, rounded down, so it needs the final blur
  // sizes. The glow default of 2 by 2 gives 5 * 5 / 10 = 2; a width of 4 with height 2 gives 5 * 9
  // / 10 = 4. The factors are widened first so that large sizes do not overflow 32 bits in the
  // product.
  const std::int64_t area = (2 * static_cast<std::int64_t>(p.decorBlurHeight) + 1) *
                            (2 * static_cast<std::int64_t>(p.decorBlurWidth) + 1) / 10;
  p.decorBlurScale = readNumber(m, "decor-blur-scale", glow ? static_cast<std::int32_t>(area) : 1);
  p.color = readColor(m, "color", 0xFF000000);
  // The body follows "color" unless set, while the decoration color has a fixed default of 0 and
  // must be named to differ from it.
  p.bodyColor = readColor(m, "body-color", p.color);
  p.decorColor = readColor(m, "decor-color", 0);
  return p;
}

// "size" is the default for all four sides: "size" 4 with "l" 1 gives 1, 4, 4, 4. The short side
// names differ from the "-left" style suffixes that readInsets looks for.
Insets StyleSheetObjectFactory::readInsetsObject(const PropertyMap& m) {
  const std::int32_t size = readLength(m, "size", 0);
  return Insets{readLength(m, "l", size), readLength(m, "t", size), readLength(m, "r", size), readLength(m, "b", size)};
}

// ---- Creation

StyleSheetObjectFactory::StyleSheetObjectFactory(StyleObjectMakers makers) : makers_(std::move(makers)) {
  using F = StyleSheetObjectFactory;
  // The creators capture nothing and receive the factory as an argument, so the table holds no
  // pointer to this object. The makers are looked up at the time of the call. A new type needs an
  // entry here under the name that callers pass to create().
  creators_ = {
      {"FlowLayout", [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.flowLayout, readFlowLayout(m), r); }},
      {"GridLayout", [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.gridLayout, readGridLayout(m), r); }},
      {"OverLayout", [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.overLayout, readOverLayout(m), r); }},
      {"SingleImageShape",
       [](F& f, const PropertyMap& m, StyleValue& r) {
         // The && matters: the record is moved into store() only after its image was found, so a
         // failed read never reaches the maker and r stays as it was.
         SingleImageShapeProps p;
         return f.readSingleImageShape(m, p) && store(f.makers_.singleImageShape, std::move(p), r);
       }},
      {"TiledImageShape",
       [](F& f, const PropertyMap& m, StyleValue& r) {
         TiledImageShapeProps p;
         return f.readTiledImageShape(m, p) && store(f.makers_.tiledImageShape, std::move(p), r);
       }},
      {"FilledRectShape",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.filledRectShape, readFilledRectShape(m), r); }},
      {"RoundRectShape",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.roundRectShape, readRoundRectShape(m), r); }},
      {"CheckedRectShape",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.checkedRectShape, readCheckedRectShape(m), r); }},
      {"DoubleCircleShape",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.doubleCircleShape, readDoubleCircleShape(m), r); }},
      {"TriangleInFilledRectShape",
       [](F& f, const PropertyMap& m, StyleValue& r) {
         return store(f.makers_.triangleInFilledRectShape, readTriangleInFilledRectShape(m), r);
       }},
      {"CompositeShape",
       [](F& f, const PropertyMap& m, StyleValue& r) {
         // The two layers must be in the map as finished shapes before this runs, so they have to
         // be created first.
         CompositeShapeProps p;
         return readCompositeShape(m, p) && store(f.makers_.compositeShape, std::move(p), r);
       }},
      {"ButtonView",
       [](F&, const PropertyMap& m, StyleValue& r) {
         // Views of this kind have no maker; the record is the object. It is stored as a pointer
         // to non-const ButtonView, the type readButtonView asks for.
         r = std::make_shared<ButtonView>(readButtonViewRecord(m));
         return true;
       }},
      {"EditBoxView",
       [](F&, const PropertyMap& m, StyleValue& r) {
         r = std::make_shared<EditBoxView>(readEditBoxView(m));
         return true;
       }},
      {"FrameView",
       [](F&, const PropertyMap& m, StyleValue& r) {
         r = std::make_shared<FrameView>(readFrameView(m));
         return true;
       }},
      {"ScrollTrackView",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.scrollTrackView, readScrollTrackView(m), r); }},
      {"SliderView",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.sliderView, readSliderView(m), r); }},
      {"TextRenderer",
       [](F& f, const PropertyMap& m, StyleValue& r) { return store(f.makers_.textRenderer, readTextRendererProps(m), r); }},
      {"Insets",
       [](F&, const PropertyMap& m, StyleValue& r) {
         // Stored by value, as the type readInsets checks for first, so the result can be used
         // directly as an "inset" property.
         r = readInsetsObject(m);
         return true;
       }},
      {"ImageId",
       [](F& f, const PropertyMap& m, StyleValue& r) {
         // Succeeds even when the name is unknown: r then becomes -1, and it is up to the user of
         // the id to refuse it.
         r = f.readImageId(m, "name");
         return true;
       }},
  };
}

// False means an unknown type name, a required part that is missing, or a maker that returned
// null. The caller cannot tell these apart, but result is unchanged in each case.
bool StyleSheetObjectFactory::create(const std::string& typeName, const PropertyMap& properties, StyleValue& result) {
  auto it = creators_.find(typeName);
  if (it == creators_.end()) return false;
  return it->second(*this, properties, result);
}

}  // namespace vell::wul
