// The common attributes 1-8 reach the component of every kind of layer, whatever the size of the
// value set the layer collects a pass in, and a value that is not finite is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "engine/layers/color_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/scene/adjustment_layer.h"
#include "engine/scene/mesh3d_layer.h"
#include "framework/screen/input_component.h"

namespace scenetest {
namespace {

namespace attr = kiv::attr;

// Makes each kind of layer in turn, sets the common attributes through its animation target and
// reads the outcome back from its component, so one loop holds all four kinds to the same rules.
// Values that are set stay pending until applyValues carries them to the component, so the checks
// of the component come after that call. A second round offers a NaN and an infinity and expects
// the component to stay as it was.
TEST(LayerCommonValues, ReachTheComponentOfEveryKindOfLayer) {
  kiv::Camera3DManager cameras(640, 480);
  struct Kind {
    const char* name;
    std::function<std::shared_ptr<kiv::ManagedLayer>()> make;
  };
  const Kind kinds[] = {
      {"image", [&] { return std::make_shared<kiv::ImageLayer>(nullptr, &cameras); }},
      {"colour", [] { return std::make_shared<kiv::ColorLayer>(); }},
      {"adjustment", [] { return std::make_shared<kiv::AdjustmentLayer>(); }},
      {"mesh", [&] { return std::make_shared<kiv::Mesh3DLayer>(nullptr, cameras); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::shared_ptr<kiv::ManagedLayer> layer = kind.make();
    auto& values = *layer->getAnimationTarget();
    // The cast to a reference raises std::bad_cast if a layer's component takes no input, so the
    // test fails here instead of going on with a null pointer.
    auto& component = dynamic_cast<vell::imagecompo::InputableComponent&>(*layer->getComponent());
    // The component's position is whole, so 5.5 arrives as 5; the switches take 1 as on and 0 as
    // off.
    for (auto [index, value] : {std::pair{attr::kX, 5.5}, {attr::kY, -6.0}, {attr::kZ, 7.0}, {attr::kVisible, 1.0},
                                {attr::kMouseEnabled, 1.0}, {attr::kMouseTransparent, 0.0},
                                {attr::kMouseTransparentSpecs, 3.0}, {attr::kKeyEnabled, 1.0}})
      values.setValue(index, value);
    values.applyValues();
    EXPECT_EQ(component.getX(), 5);
    EXPECT_EQ(component.getY(), -6);
    EXPECT_EQ(component.getZ(), 7);
    EXPECT_TRUE(component.isVisible());
    EXPECT_TRUE(component.isInputEnabled());
    EXPECT_FALSE(component.isPointerTransparent());
    EXPECT_EQ(component.getInputMask(), 3u);
    EXPECT_TRUE(component.isFocusable());

    values.setValue(attr::kX, std::numeric_limits<double>::quiet_NaN());
    values.setValue(attr::kY, std::numeric_limits<double>::infinity());
    EXPECT_EQ(values.getValue(attr::kX), 5) << "not kept as a pending value";
    values.applyValues();
    EXPECT_EQ(component.getX(), 5);
    EXPECT_EQ(component.getY(), -6);
  }
}

}  // namespace
}  // namespace scenetest
