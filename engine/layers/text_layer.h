#pragma once
// A box of text drawn with a font, as an image-drawing layer. The font is named as the script
// gave it (a virtual font id or a face) and resolved through the virtual font table; when the
// table announces a change, a layer whose face resolves differently is drawn again. IMAGE
// (attribute 0) is the resource of the box's background picture. Unlike the other image layers
// a text layer takes pointer input from the start.
//
// State block "TxLy" (little-endian, i32 unless noted):
//   tag "TxLy", u32 version 256, the text (u32 count of UTF-16 units, then the units), box x, y,
//   width, height, the font name (as the text), font size, width, weight, italic, fixed pitch,
//   vertical, underline, strikeout (each 0 or 1), body colour (ARGB), body blur width, height,
//   scale, body shift x, y, decoration colour, decoration blur width, height, scale, decoration
//   shift x, y, line spacing, letter spacing, block alignment, line alignment, margins left,
//   top, right, bottom, the attribute block of 72 values, the filter sequence.
//   A foreign tag or version, short data, a text or name over 0x100000 units, a picture (the box
//   united with its background) over kMaxPicturePixels, a shift, alignment factor or margin beyond
//   ±4096, a blur over 1024 or a filter sequence that cannot be read raise IOFormatException.
//   Boxes, font sizes and spacings are otherwise read as they are.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/layers/image_layer_base.h"
#include "framework/core/event_message.h"
#include "framework/screen/text_box_image.h"

namespace kiv {

class VirtualFontNameTable;

class TextLayer final : public ImageLayerBase, public vell::core::ChangeListener {
 public:
  static constexpr const char* kTypeName = "TextLayer";
  static constexpr std::uint32_t kTag = 0x794C7854;  // "TxLy"
  static constexpr std::uint32_t kVersion = 256;
  static constexpr std::uint32_t kMaxTextLength = 0x100000;
  // The largest picture a text layer makes (its box united with its background), in pixels:
  // 512 MiB of ARGB, a staff roll of 1920 x 69,000. Boxes and backgrounds beyond it are refused
  // when set and a saved block holding one is damaged, so every state the layer takes loads back
  // and no saved layer makes the game allocate more.
  static constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 27;
  // Whether the box with the background (either may be empty or absent) fits kMaxPicturePixels.
  static bool fitsPicture(const vell::Rect& box, const vell::image::Image* background);

  TextLayer(const SecReader* secReader, Camera3DManager* cameras, std::shared_ptr<VirtualFontNameTable> fontTable);
  ~TextLayer() override;

  const char* getTypeName() const override { return kTypeName; }
  void save(vell::io::OutputStream& out) override;
  // Only the common attributes have descriptors (values 24-71 still work).
  const LayerAttributeInfo* getAttributeInfo(int index) override { return getCommonAttributeInfo(index); }

  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  void setText(const std::u16string& text);
  // Sets the text box (its size pending); false, with nothing changed, when the picture would
  // not fit.
  bool setTextBox(const vell::Rect& box);
  // Keeps the name as given and draws with the face it resolves to.
  void setFont(const std::u16string& name, std::int32_t size, std::int32_t width, std::int32_t weight, bool italic,
               bool fixedPitch, bool vertical);
  // False, with nothing changed, when the picture of the box with the new background would not fit.
  bool setBackground(std::int32_t resource);
  // After box changes: the new picture is drawn when the box had to be sized or rendered again.
  void refresh();

  void onChanged(const vell::core::ChangeEvent& event) override;

  vell::imagecompo::TextBoxImage& box() { return box_; }
  vell::image::TextRasterizer& rasterizer() { return *box_.rasterizer(); }
  const std::u16string& fontName() const { return fontName_; }
  std::int32_t backgroundResource() const { return backgroundResource_; }

  // The block after its head, read into a new layer (the type's load).
  void loadState(vell::io::InputStream& in);

 private:
  vell::imagecompo::TextBoxImage box_;
  std::u16string fontName_;
  std::shared_ptr<VirtualFontNameTable> fontTable_;
  std::int32_t backgroundResource_ = -1;
  double pendingImage_ = 0;
  bool hasPendingImage_ = false;
};

class TextLayerType final : public ManagedLayerType {
 public:
  TextLayerType(const SecReader* secReader, Camera3DManager* cameras, std::shared_ptr<VirtualFontNameTable> fontTable)
      : secReader_(secReader), cameras_(cameras), fontTable_(std::move(fontTable)) {}
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return TextLayer::kTypeName; }

 private:
  const SecReader* secReader_;
  Camera3DManager* cameras_;
  std::shared_ptr<VirtualFontNameTable> fontTable_;
};

}  // namespace kiv
