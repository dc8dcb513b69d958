/*
 * Turns numbered scenario commands and script natives into changes of text layers. Both routes
 * first gather their input into small structs of optional values, in which an absent value means
 * that the layer keeps what it has. Those structs are then merged with the layer's present state
 * and written to its text box and rasterizer. Changes made there only mark the box as pending, so
 * a path that makes them has to end in a refresh or in applying the layer's values. Creation
 * builds a finished layer before it touches the one already stored under the id.
 */
#include "engine/layers/text_layer_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "engine/layers/layer_command_options.h"
#include "engine/layers/text_layer.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/vm_string.h"

namespace kiv {
namespace {

using vell::image::FontDesc;
using vell::image::TextRasterizer;

// The text and rectangle options shared by 0x120 and 0x122 and the rectangle native.
struct TextOptions {
  // An empty string that was given still replaces the text; only an absent option leaves it alone.
  std::optional<std::u16string> text;
  std::optional<std::int32_t> width, height, x, y;

  // The options of 0x120 and 0x122: the layer's and 2 text, 3-6 width, height, x, y.
  void read(CodeReader& r, LayerCommandOptions& layer) {
    layer.read(r, {{2, text}, {3, width}, {4, height}, {5, x}, {6, y}});
  }

  // Completes a partly given rectangle from the present box: with a box of 10, 20, 300 x 40 and
  // only width 500 given, the layer gets 10, 20, 500 x 40. The new size is only pending
  // afterwards, which is why createLayer and applyText call applyValues next.
  void applyTo(TextLayer& layer) const {
    if (text) layer.setText(*text);
    if (width || height || x || y) {
      // A box whose picture would be over the layer's limit is reported and left as it was.
      const vell::Rect& b = layer.box().textBox();
      layer.setTextBox(vell::Rect(x.value_or(b.x), y.value_or(b.y), width.value_or(b.width), height.value_or(b.height)));
    }
  }
};

// A layer of another type gives an empty pointer, so callers need a single null test before they
// change anything. The shared pointer also keeps the layer alive during the change.
std::shared_ptr<TextLayer> textLayer(LayerManager& layers, std::int32_t id) {
  return std::dynamic_pointer_cast<TextLayer>(layers.getLayer(id));
}

// The style settings 0x123 and the style native share; each is changed only when given.
struct TextStyle {
  std::optional<std::int32_t> width, size;
  std::optional<std::u16string> face;
  std::optional<bool> vertical, italic, underline, strikeout, bold, shadow, outline;
  std::optional<std::int32_t> bodyColor, decorColor;

  // The order matters: shadow and outline write the same decoration shift, blur and alpha, and the
  // decoration colour comes last because it keeps the alpha they leave.
  void applyTo(TextLayer& layer) const {
    TextRasterizer& r = layer.rasterizer();
    // setFont takes the whole font at once, so a single given attribute means sending the others
    // again as the rasterizer has them now.
    if (width || size || face || vertical || italic || bold) {
      const std::int32_t flags = r.getFontFlags();
      // The fallback is the name as the script gave it, not the resolved face. A virtual font id
      // thus stays one and still follows later choices in the font table. Without a bold option
      // the present weight stays, even one that is neither 400 nor 700.
      layer.setFont(face.value_or(layer.fontName()), size.value_or(r.getFontSize()), width.value_or(r.getFontWidth()),
                    bold ? (*bold ? 700 : 400) : r.getFontWeight(), italic.value_or((flags & FontDesc::kItalic) != 0),
                    false, vertical.value_or((flags & FontDesc::kVertical) != 0));
    }
    if (underline) r.setUnderline(*underline);
    if (strikeout) r.setStrikeout(*strikeout);
    // Alpha is the switch of the decoration pass and the colour survives it: 0xFF204060 switched
    // off becomes 0x00204060, and switching on restores 0xFF204060.
    const auto decorAlpha = [&](bool on) {
      r.setDecorColor((r.getDecorColor() & 0x00FFFFFFu) | (on ? 0xFF000000u : 0u));
    };
    if (shadow) {
      // Clears the widening an earlier outline may have left, which would otherwise thicken the
      // shadow.
      r.setDecorBlur(0, 0, 1);
      r.setDecorShift(*shadow ? 2 : 0, *shadow ? 2 : 0);
      decorAlpha(*shadow);
    }
    if (outline) {
      if (*outline) r.setDecorBlur(2, 2, 2);
      else r.setDecorBlur(0, 0, 1);
      r.setDecorShift(0, 0);
      decorAlpha(*outline);
    }
    // The top byte of the option is dropped and the text made opaque: 0x00FF8000 becomes
    // 0xFFFF8000.
    if (bodyColor) r.setBodyColor(0xFF000000u | (static_cast<std::uint32_t>(*bodyColor) & 0x00FFFFFFu));
    // Only the colour bits change, so colouring a pass that is off does not make it appear:
    // 0x00000000 with 0x112233 gives 0x00112233.
    if (decorColor)
      r.setDecorColor((r.getDecorColor() & 0xFF000000u) | (static_cast<std::uint32_t>(*decorColor) & 0x00FFFFFFu));
    // The setters above work on the rasterizer directly, so the box is told here that its size and
    // picture are out of date. This must precede refresh, which draws only when the box has
    // something pending.
    layer.box().setSizePending();
    layer.box().setRenderPending();
    layer.refresh();
  }
};

// Alignment and spacing, each changed only when it differs (which marks the text dirty).
void setLayoutValues(TextLayer& layer, std::optional<std::int32_t> horizontal, std::optional<std::int32_t> vertical,
                     std::optional<std::int32_t> lineSpacing, std::optional<std::int32_t> letterSpacing) {
  // An absent alignment takes the box's own factor, so the comparison below finds no difference
  // for it.
  vell::imagecompo::TextBoxImage& box = layer.box();
  TextRasterizer& r = layer.rasterizer();
  // The box's line factor runs along a horizontal line, its block factor down the lines.
  const std::int32_t h = horizontal.value_or(box.lineFactor());
  const std::int32_t v = vertical.value_or(box.blockFactor());
  // setAlignment takes the block (vertical) factor first. With horizontal 2 given and a present
  // block factor of 1, the call is setAlignment(1, 2).
  if (h != box.lineFactor() || v != box.blockFactor()) box.setAlignment(v, h);
  if (lineSpacing && *lineSpacing != r.getLineSpacing()) {
    r.setLineSpacing(*lineSpacing);
    box.setSizePending();
  }
  if (letterSpacing && *letterSpacing != r.getLetterSpacing()) {
    r.setLetterSpacing(*letterSpacing);
    box.setSizePending();
  }
  layer.refresh();
}

// Zero is used when there is no reader, so the natives can also be registered with a null one.
std::uint32_t stringCodePage(const SecReader* reader) { return reader ? reader->stringCodePage() : 0; }

}  // namespace

// The row without a handler closes the table, so new commands go before it. The array is static
// because the caller receives a pointer to it.
const TextLayerCmdExecutor::CommandRow* TextLayerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x120, false, &TextLayerCmdExecutor::createLayer},
      {0x121, false, &TextLayerCmdExecutor::deleteLayers},
      {0x122, false, &TextLayerCmdExecutor::modifyLayer},
      {0x123, false, &TextLayerCmdExecutor::setStyle},
      {0x124, false, &TextLayerCmdExecutor::setLayout},
      {0, false, nullptr},
  };
  return rows;
}

void TextLayerCmdExecutor::createLayer() {
  LayerCommandOptions o;
  TextOptions t;
  t.read(*reader_, o);
  // The options have been read by now, so the reader is past them even when the command does
  // nothing.
  if (!o.id) return;
  const std::int32_t id = *o.id, parent = o.parent.value_or(kDefaultParent);
  LayerAttributeSet& attributes = o.attributes;
  const auto layer = std::dynamic_pointer_cast<TextLayer>(layers_.createLayer(TextLayer::kTypeName));
  if (!layer) {
    failCommand();
    return;
  }
  // The id is widened before the sign changes, so even the smallest 32-bit id can be negated; id 5
  // passes -5.0.
  attributes.fillCommonDefaults(-static_cast<double>(id));
  applyLayerAttributes(layer.get(), attributes);
  t.applyTo(*layer);
  layer->applyValues();
  // The old layer goes only now, when its replacement is complete; a failed creation above leaves
  // it in place.
  layers_.eraseNonSystemLayer(id);
  if (!layers_.addLayer(id, layer)) return;
  // With no component under the parent id, the layer stays registered but unattached.
  if (layers_.getComponent(parent)) layers_.attachToLayer(layer.get(), parent);
}

// Unlike the other commands, this one acts while its options are being read. The flag of option 1
// is consumed even when it is false, which keeps the reader in step.
void TextLayerCmdExecutor::deleteLayers() {
  const auto byId = [&](CodeReader& r) { layers_.eraseNonSystemLayer(r.readInt()); };
  const auto allText = [&](CodeReader& r) {
    if (r.readBool()) layers_.deleteAllLayers(TextLayer::kTypeName);
  };
  readOptions(*reader_, {{0, byId}, {1, allText}});
}

void TextLayerCmdExecutor::modifyLayer() {
  LayerCommandOptions o;
  TextOptions t;
  t.read(*reader_, o);
  o.change<TextLayer>(layers_, [&](TextLayer& layer) { t.applyTo(layer); });
}

// Values are collected before any is applied, so the order of the options in the scenario has no
// influence on the result.
void TextLayerCmdExecutor::setStyle() {
  std::optional<std::int32_t> id;
  TextStyle s;
  readOptions(*reader_, {{0, id},
                         {1, s.width},
                         {2, s.size},
                         {3, s.face},
                         {4, s.vertical},
                         {5, s.italic},
                         {6, s.underline},
                         {7, s.strikeout},
                         {8, s.bold},
                         {10, s.shadow},
                         {11, s.outline},
                         {12, s.bodyColor},
                         {13, s.decorColor}});
  if (!id) return;
  if (const auto layer = textLayer(layers_, *id)) s.applyTo(*layer);
}

void TextLayerCmdExecutor::setLayout() {
  std::optional<std::int32_t> id, horizontal, vertical, lineSpacing, letterSpacing;
  readOptions(*reader_, {{0, id}, {2, horizontal}, {3, vertical}, {4, lineSpacing}, {5, letterSpacing}});
  if (!id) return;
  const auto layer = textLayer(layers_, *id);
  if (!layer) return;
  // Only a given value is mapped; an absent one stays absent and keeps the layer's alignment. A 7
  // becomes 0 horizontally but 3 vertically.
  if (horizontal && *horizontal != 1 && *horizontal != 2) horizontal = 0;
  if (vertical && (*vertical < 0 || *vertical > 2)) vertical = 3;
  setLayoutValues(*layer, horizontal, vertical, lineSpacing, letterSpacing);
}

void initTextLayerFunctions(NativeFunctionManager& natives, LayerManager& layers, const SecReader* secReader) {
  struct Fun {
    LayerManager* layers;
    const SecReader* secReader;

    std::u16string wideArg(tolvex::NativeCall& call, std::uint32_t i) const {
      return vmStringToWString(call.objectArg(i), stringCodePage(secReader));
    }
    void setText(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      TextOptions t;
      t.text = wideArg(call, 1);
      applyText(id, t);
    }
    // The script passes x and y before width and height, while the command numbers width and
    // height first. All four are set, so nothing is taken from the present box.
    void setTextRect(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 5, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      TextOptions t;
      t.x = call.int32Arg(1);
      t.y = call.int32Arg(2);
      t.width = call.int32Arg(3);
      t.height = call.int32Arg(4);
      applyText(id, t);
    }
    // applyValues makes the pending box size and text take effect; an id without a text layer is
    // ignored.
    void applyText(std::int32_t id, const TextOptions& t) {
      if (const auto layer = textLayer(*layers, id)) {
        t.applyTo(*layer);
        layer->applyValues();
      }
    }
    // Every setting but the body colour is given here, so the call replaces the whole font and
    // decoration. A zero flag switches its setting off rather than leaving it; zero for bold means
    // weight 400.
    void setTextStyle(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 12, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      TextStyle s;
      s.face = wideArg(call, 1);
      s.size = call.int32Arg(2);
      s.width = call.int32Arg(3);
      s.vertical = call.int32Arg(4) != 0;
      s.italic = call.int32Arg(5) != 0;
      s.underline = call.int32Arg(6) != 0;
      s.strikeout = call.int32Arg(7) != 0;
      s.bold = call.int32Arg(8) != 0;
      s.shadow = call.int32Arg(9) != 0;
      s.outline = call.int32Arg(10) != 0;
      s.decorColor = call.int32Arg(11);
      if (const auto layer = textLayer(*layers, id)) s.applyTo(*layer);
    }
    void setTextColor(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      const auto rgb = static_cast<std::uint32_t>(call.int32Arg(1));
      // Any alpha from the script is overwritten: 0x80FF0000 is drawn as 0xFFFF0000, whereas
      // setTextColorARGB keeps the 0x80.
      setBody(id, 0xFF000000u | (rgb & 0x00FFFFFFu));
    }
    void setTextColorARGB(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      setBody(id, static_cast<std::uint32_t>(call.int32Arg(1)));
    }
    void setBody(std::int32_t id, std::uint32_t argb) {
      const auto layer = textLayer(*layers, id);
      if (!layer) return;
      layer->rasterizer().setBodyColor(argb);
      // A colour does not alter the measured text, so only the drawing is marked, not the size.
      layer->box().setRenderPending();
      layer->refresh();
    }
    void setTextLayout(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 5, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      // Out-of-range values go to the nearest end, -1 to 0 and 5 to 2, unlike the fixed
      // substitutes of 0x124.
      const std::int32_t horizontal = std::clamp(call.int32Arg(1), 0, 2);
      const std::int32_t vertical = std::clamp(call.int32Arg(2), 0, 2);
      const std::int32_t lineSpacing = call.int32Arg(3);
      const std::int32_t letterSpacing = call.int32Arg(4);
      if (const auto layer = textLayer(*layers, id)) setLayoutValues(*layer, horizontal, vertical, lineSpacing, letterSpacing);
    }
  };
  Fun fun{&layers, secReader};
  auto bind = [&](const char* guid, void (Fun::*f)(tolvex::ExecutionContext&)) {
    // Each registered function owns a copy of fun, but the copies share the pointers inside it, so
    // the layer manager and the reader must outlive the registrations.
    natives.addFunction(NativeFunctionId::parse(guid), [fun, f](tolvex::ExecutionContext& c) mutable { (fun.*f)(c); });
  };
  bind("{5e60ed93-efcc-4273-801f-ca130df8fdf4}", &Fun::setText);
  bind("{1246193d-d4f4-4329-a392-ec195e794a53}", &Fun::setTextRect);
  bind("{8016afb3-69da-419c-81ea-5235334a650f}", &Fun::setTextStyle);
  bind("{80a197f3-15e9-421c-a9f0-b57b0e81140c}", &Fun::setTextColor);
  bind("{b4032372-a950-49eb-98b8-d3cd3d658628}", &Fun::setTextColorARGB);
  bind("{97c30f35-5d3f-436d-8d5a-c789258033df}", &Fun::setTextLayout);
}

}  // namespace kiv
