// Where the toolkit's classes plug into the style-sheet object factory: each class built from a
// factory record sets its entry here, e.g.
//   makers.filledRectShape = [](const FilledRectShapeProps& p) { return std::make_shared<FilledRectShape>(p); };
// Types without an entry keep their record as the value.
#include "framework/ui/style_factory.h"

#include "framework/ui/layout.h"
#include "framework/ui/shape.h"
#include "framework/ui/slider.h"
#include "framework/ui/text_renderer.h"

namespace vell::wul {

StyleObjectMakers defaultStyleObjectMakers() {
  StyleObjectMakers makers;
  makers.flowLayout = [](const FlowLayoutProps& p) { return std::make_shared<FlowLayout>(p); };
  makers.gridLayout = [](const GridLayoutProps& p) { return std::make_shared<GridLayout>(p); };
  makers.overLayout = [](const OverLayoutProps& p) { return std::make_shared<OverLayout>(p); };
  makers.singleImageShape = [](const SingleImageShapeProps& p) { return std::make_shared<SingleImageShape>(p); };
  makers.tiledImageShape = [](const TiledImageShapeProps& p) { return std::make_shared<TiledImageShape>(p); };
  makers.filledRectShape = [](const FilledRectShapeProps& p) { return std::make_shared<FilledRectShape>(p); };
  makers.roundRectShape = [](const RoundRectShapeProps& p) { return std::make_shared<RoundRectShape>(p); };
  makers.checkedRectShape = [](const CheckedRectShapeProps& p) { return std::make_shared<CheckedRectShape>(p); };
  makers.doubleCircleShape = [](const DoubleCircleShapeProps& p) { return std::make_shared<DoubleCircleShape>(p); };
  makers.triangleInFilledRectShape = [](const TriangleInFilledRectShapeProps& p) {
    return std::make_shared<TriangleInFilledRectShape>(p);
  };
  makers.compositeShape = [](const CompositeShapeProps& p) { return std::make_shared<CompositeShape>(p); };
  makers.textRenderer = [](const TextRendererProps& p) { return std::make_shared<TextRenderer>(p); };
  makers.scrollTrackView = [](const ScrollTrackViewProps& p) { return std::make_shared<ScrollTrackView>(p); };
  makers.sliderView = [](const SliderViewProps& p) { return std::make_shared<SliderView>(p); };
  return makers;
}

}  // namespace vell::wul
