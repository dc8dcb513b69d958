#pragma once
// One image over a background, stretched into the content area.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/image/image.h"
#include "framework/ui/background.h"

namespace vell::wul {

class ImageLabel : public UIComponentWithBG {
 public:
  ImageLabel(imagecompo::Component* parent, std::string id, std::string className);

  void setImage(std::shared_ptr<image::Image> image);
  const std::shared_ptr<image::Image>& getImage() const { return image_; }
  // Pixels as given, Percent of the image's size (0 without an image), else 0.
  std::int32_t getImageWidth() const;
  std::int32_t getImageHeight() const;
  // Number as given, Percent scaled to 0-255, else 255.
  std::int32_t getImageAlpha() const;

  Size getContentSize() override { return computePreferredSize(getImageWidth(), getImageHeight()); }
  void paint(imagecompo::Canvas& canvas) override;

 private:
  std::shared_ptr<image::Image> image_;
  LayoutProperty imageWidth_{LayoutProperty::Percent, 100};
  LayoutProperty imageHeight_{LayoutProperty::Percent, 100};
  LayoutProperty imageOpacity_{LayoutProperty::Percent, 100};
};

}  // namespace vell::wul
