#pragma once
// The plain text widget: captions and list items. Transparent to the pointer, so a click on a
// label reaches what lies beneath it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "framework/ui/background.h"
#include "framework/ui/text_renderer.h"

namespace vell::wul {

class TextLabel : public UIComponentWithBG {
 public:
  static constexpr std::int32_t kDefaultLineSpace = 2;

  TextLabel(imagecompo::Component* parent, std::string id, std::string className);

  void setText(const std::u16string& text);
  const std::u16string& getText() const { return text_; }
  const std::shared_ptr<TextRenderer>& getTextRenderer() const { return renderer_; }
  // A renderer of the label's own in place of the style's (which other labels share).
  void setTextRenderer(std::shared_ptr<TextRenderer> renderer) { renderer_ = std::move(renderer); }
  std::uint32_t getTextColor() const { return color_; }
  std::int32_t getLineSpace() const { return lineSpace_; }
  std::int32_t getAlignHor() const { return alignHor_; }
  std::int32_t getAlignVer() const { return alignVer_; }

  void paint(imagecompo::Canvas& canvas) override;
  Size getContentSize() override;

 private:
  std::shared_ptr<TextRenderer> renderer_;
  std::uint32_t color_ = 0xFF000000;
  std::int32_t alignHor_ = 0;
  std::int32_t alignVer_ = 0;
  std::int32_t lineSpace_ = kDefaultLineSpace;
  std::u16string text_;
};

// Style helpers shared by the text-drawing widgets: a plain number (or colour), and pixels.
std::int32_t styleNumber(const StyleTarget* target, const std::string& name, std::int32_t def);
std::int32_t stylePixels(const StyleTarget* target, const std::string& name, std::int32_t def);

}  // namespace vell::wul
