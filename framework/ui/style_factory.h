#pragma once
// The style-sheet object factory: builds the objects a sheet writes as a type name and a
// property list (layouts, shapes, widget views, the text renderer, insets, image ids). Each type
// reads a fixed set of property names, fills the defaults of what is missing or of the wrong
// kind, and ignores every other name.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/ui/style_objects.h"
#include "framework/ui/style_value.h"
#include "framework/ui/wsty_parser.h"

namespace vell::wul {

// Turns the image names of a sheet into image ids; -1 for a name without an image.
class StringImageIdTranslator {
 public:
  virtual ~StringImageIdTranslator() = default;
  virtual std::int32_t translate(const std::string& name) = 0;
};

// The constructors of the classes built from the factory's records. An empty entry keeps the
// record itself as the value (a shared pointer to the const record), so a sheet still parses
// while a class is missing; an entry that answers null refuses the object.
struct StyleObjectMakers {
  std::function<std::shared_ptr<Layout>(const FlowLayoutProps&)> flowLayout;
  std::function<std::shared_ptr<Layout>(const GridLayoutProps&)> gridLayout;
  std::function<std::shared_ptr<Layout>(const OverLayoutProps&)> overLayout;
  std::function<std::shared_ptr<Shape>(const SingleImageShapeProps&)> singleImageShape;
  std::function<std::shared_ptr<Shape>(const TiledImageShapeProps&)> tiledImageShape;
  std::function<std::shared_ptr<Shape>(const FilledRectShapeProps&)> filledRectShape;
  std::function<std::shared_ptr<Shape>(const RoundRectShapeProps&)> roundRectShape;
  std::function<std::shared_ptr<Shape>(const CheckedRectShapeProps&)> checkedRectShape;
  std::function<std::shared_ptr<Shape>(const DoubleCircleShapeProps&)> doubleCircleShape;
  std::function<std::shared_ptr<Shape>(const TriangleInFilledRectShapeProps&)> triangleInFilledRectShape;
  std::function<std::shared_ptr<Shape>(const CompositeShapeProps&)> compositeShape;
  std::function<std::shared_ptr<SliderViewBase>(const ScrollTrackViewProps&)> scrollTrackView;
  std::function<std::shared_ptr<SliderViewBase>(const SliderViewProps&)> sliderView;
  std::function<std::shared_ptr<TextRenderer>(const TextRendererProps&)> textRenderer;
};

// The makers of the toolkit's own classes (style_factory_makers.cpp: one line per class).
StyleObjectMakers defaultStyleObjectMakers();

class StyleSheetObjectFactory : public wsty::ParserObjectFactory {
 public:
  using Creator = bool (*)(StyleSheetObjectFactory&, const PropertyMap&, StyleValue&);

  explicit StyleSheetObjectFactory(StyleObjectMakers makers = defaultStyleObjectMakers());

  bool create(const std::string& typeName, const PropertyMap& properties, StyleValue& result) override;

  // Not owned; may be null (every image name then reads as -1).
  void setTranslator(StringImageIdTranslator* translator) { translator_ = translator; }
  StringImageIdTranslator* getTranslator() const { return translator_; }
  const StyleObjectMakers& makers() const { return makers_; }

  // ---- Readers: the value when it is of the accepted kind, else the default.
  static std::int32_t readNumber(const PropertyMap& map, const std::string& name, std::int32_t def);
  static bool readFlag(const PropertyMap& map, const std::string& name, bool def);
  static std::int32_t readLength(const PropertyMap& map, const std::string& name, std::int32_t def);
  static std::uint32_t readColor(const PropertyMap& map, const std::string& name, std::uint32_t def);
  static std::string readString(const PropertyMap& map, const std::string& name, const std::string& def);
  // An Insets object, else the four lengths name + "-left", "-top", "-right", "-bottom".
  static Insets readInsets(const PropertyMap& map, const std::string& name, const Insets& def);
  static std::shared_ptr<Shape> readShape(const PropertyMap& map, const std::string& name,
                                          std::shared_ptr<Shape> def = nullptr);
  static std::shared_ptr<TextRenderer> readTextRenderer(const PropertyMap& map, const std::string& name,
                                                        std::shared_ptr<TextRenderer> def = nullptr);
  static std::shared_ptr<ButtonView> readButtonView(const PropertyMap& map, const std::string& name,
                                                    std::shared_ptr<ButtonView> def = nullptr);
  // A string through the translator, a Number as it is; -1 otherwise.
  std::int32_t readImageId(const PropertyMap& map, const std::string& name) const;

  // ---- The records of each type (false: a required property is missing or unusable).
  static FlowLayoutProps readFlowLayout(const PropertyMap& map);
  static GridLayoutProps readGridLayout(const PropertyMap& map);
  static OverLayoutProps readOverLayout(const PropertyMap& map);
  bool readSingleImageShape(const PropertyMap& map, SingleImageShapeProps& out) const;
  bool readTiledImageShape(const PropertyMap& map, TiledImageShapeProps& out) const;
  static EdgeColors readEdgeColors(const PropertyMap& map);
  static FilledRectShapeProps readFilledRectShape(const PropertyMap& map);
  static RoundRectShapeProps readRoundRectShape(const PropertyMap& map);
  static CheckedRectShapeProps readCheckedRectShape(const PropertyMap& map);
  static DoubleCircleShapeProps readDoubleCircleShape(const PropertyMap& map);
  static TriangleInFilledRectShapeProps readTriangleInFilledRectShape(const PropertyMap& map);
  static bool readCompositeShape(const PropertyMap& map, CompositeShapeProps& out);
  static ButtonView readButtonViewRecord(const PropertyMap& map);
  static EditBoxView readEditBoxView(const PropertyMap& map);
  static FrameView readFrameView(const PropertyMap& map);
  static ScrollTrackViewProps readScrollTrackView(const PropertyMap& map);
  static SliderViewProps readSliderView(const PropertyMap& map);
  static TextRendererProps readTextRendererProps(const PropertyMap& map);
  static Insets readInsetsObject(const PropertyMap& map);

 private:
  std::map<std::string, Creator> creators_;
  StyleObjectMakers makers_;
  StringImageIdTranslator* translator_ = nullptr;
};

}  // namespace vell::wul
