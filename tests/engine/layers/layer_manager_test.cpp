// The layer manager: registration, deletion and its listeners, and the saved layer tree "LayM"
// against blocks written by hand from its layout.
#include "engine/layers/layer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/layers/color_layer.h"
#include "framework/io/io_exception.h"
#include "framework/screen/component.h"
#include "tests/support/saved_bytes.h"

namespace layerstest {
namespace {

using kiv::ColorLayer;
using kiv::LayerManager;
using vell::imagecompo::Component;
namespace attr = kiv::attr;

// A manager with the colour layer type and a plain component registered as system layer -1.
struct Managed {
  Managed() {
    layers.registerType(std::make_shared<kiv::ColorLayerType>());
    screen->setVisible(true);
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(screen.get(), nullptr));
  }
  ~Managed() { layers.deleteAllLayers(); }

  // A colour layer of that width under the parent's component.
  std::shared_ptr<ColorLayer> add(std::int32_t id, std::int32_t parent, double width, double z = 0) {
    auto layer = std::static_pointer_cast<ColorLayer>(layers.createLayer(ColorLayer::kTypeName));
    layer->setValue(attr::kWidth, width);
    layer->setValue(attr::kZ, z);
    layer->applyValues();
    EXPECT_TRUE(layers.addLayer(id, layer));
    EXPECT_TRUE(layers.attachToLayer(layer.get(), parent));
    return layer;
  }
  // The layer's own block as its save writes it.
  ByteVector state(std::int32_t id) { return bytesOf([&](auto& out) { layers.getLayer(id)->save(out); }); }
  ByteVector save() { return bytesOf([&](auto& out) { layers.write(out); }); }
  bool load(const ByteVector& b) {
    layers.clear();
    return readFrom(b, [&](auto& in) { return layers.read(in); });
  }
  std::int32_t idOf(const Component* c) const {
    std::int32_t id = 0;
    EXPECT_TRUE(layers.findIdByComponent(c, id));
    return id;
  }
  std::vector<std::int32_t> childIds(std::int32_t parent) {
    std::vector<std::int32_t> ids;
    for (const Component* c : layers.getComponent(parent)->getChildren()) ids.push_back(idOf(c));
    return ids;
  }

  boost::intrusive_ptr<Component> screen = vell::imagecompo::makeComponent<Component>();
  LayerManager layers;
};

// One record's head: id, type name, parent flag, parent id, child index.
Bytes& record(Bytes& b, std::int32_t id, const char* type, bool hasParent, std::int32_t parent, std::uint32_t index) {
  return b.i32(id).sized(type).u32(hasParent ? 1 : 0).i32(parent).u32(index);
}

TEST(LayerManagerBlock, TheEmptyTreeIsSeventeenBytes) {
  Managed m;
  EXPECT_EQ(m.save(), Bytes().raw("LayM").u32(0).u32(0).u8(0).i32(0).data());
  EXPECT_EQ(m.save().size(), 17u);
}

TEST(LayerManagerBlock, RecordsGoInAscendingIdWithTheirParentsAndChildIndexes) {
  Managed m;
  m.add(3, -1, 30, 5);
  m.add(-5, -1, 50, 1);
  m.add(7, 3, 70);
  m.layers.setFocusLayer(7);
  // Children are kept in descending z: 3 (z 5) is child 0 of -1, -5 (z 1) child 1.
  Bytes expected;
  expected.raw("LayM").u32(0).u32(3);
  record(expected, -5, "ColorLayer", true, -1, 1).raw(m.state(-5));
  record(expected, 3, "ColorLayer", true, -1, 0).raw(m.state(3));
  record(expected, 7, "ColorLayer", true, 3, 0).raw(m.state(7));
  expected.u8(1).i32(7);
  const ByteVector saved = m.save();
  EXPECT_EQ(saved, expected.data());

  // Read back into a manager that has only its system layer: the same tree and the same bytes.
  Managed other;
  ASSERT_TRUE(other.load(saved));
  EXPECT_EQ(other.childIds(-1), (std::vector<std::int32_t>{3, -5}));
  EXPECT_EQ(other.childIds(3), (std::vector<std::int32_t>{7}));
  EXPECT_TRUE(other.layers.hasFocusLayer());
  EXPECT_EQ(other.layers.focusedId(), 7);
  EXPECT_EQ(other.save(), saved);
}

// Children of one parent are re-attached by child index, whatever order their records have, so
// children with equal z come back in their old order.
TEST(LayerManagerBlock, ChildrenAreReattachedInChildIndexOrder) {
  Managed source;
  source.add(1, -1, 10);
  const ByteVector state = source.state(1);
  Bytes block;
  block.raw("LayM").u32(0).u32(2);
  record(block, 4, "ColorLayer", true, -1, 2).raw(state);
  record(block, 9, "ColorLayer", true, -1, 0).raw(state);
  block.u8(0).i32(0);

  Managed m;
  ASSERT_TRUE(m.load(block.data()));
  // What attaching 9 and then 4 gives.
  Managed direct;
  direct.add(9, -1, 10);
  direct.add(4, -1, 10);
  EXPECT_EQ(m.childIds(-1), direct.childIds(-1));
}

TEST(LayerManagerBlock, BadRecordsFailTheRead) {
  Managed source;
  source.add(1, -1, 10);
  const ByteVector state = source.state(1);
  struct Case {
    const char* what;
    ByteVector block;
    bool throws;
  };
  auto one = [&](std::int32_t id, const char* type) {
    Bytes b;
    b.raw("LayM").u32(0).u32(2);
    record(b, id, type, true, -1, 0).raw(state);
    // A second, good record: a reader that skipped the bad one's state would read it out of step.
    record(b, 2, "ColorLayer", true, -1, 0).raw(state);
    return b.u8(0).i32(0).take();
  };
  const Case cases[] = {
      // The state has no length: nothing after an unknown type can be read.
      {"an unregistered type name", one(1, "NoSuchLayer"), true},
      // A layer loaded under a system id could never be addressed or deleted.
      {"an id taken by a system layer", one(-1, "ColorLayer"), true},
      {"a foreign tag", Bytes().raw("LayX").u32(0).u32(0).u8(0).i32(0).take(), false},
      {"another version", Bytes().raw("LayM").u32(1).u32(0).u8(0).i32(0).take(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Managed m;
    if (c.throws) {
      EXPECT_THROW(m.load(c.block), vell::io::IOFormatException);
    } else {
      EXPECT_FALSE(m.load(c.block));
    }
    // The scene holds nothing of the refused record, and the system layer is the one it was.
    EXPECT_TRUE(m.screen->getChildren().empty());
    EXPECT_EQ(m.layers.getComponent(-1), m.screen.get());
    EXPECT_FALSE(m.layers.getLayer(1));
  }
}

struct DeleteLog final : kiv::ManagedLayerDeleteListener {
  void layerDeleted(int id, kiv::ManagedLayer*) override { ids.push_back(id); }
  std::vector<int> ids;
};

TEST(LayerManager, DeletionSparesSystemLayersAndTellsTheListenersFirst) {
  Managed m;
  DeleteLog log;
  m.layers.addDeleteListener(&log);
  m.add(1, -1, 10);
  m.add(2, 1, 10);
  m.add(5, -1, 10);
  m.layers.setFocusLayer(2);
  m.layers.deleteLayers(-10, 2);
  EXPECT_EQ(log.ids, (std::vector<int>{1, 2})) << "the system layer -1 is in the range but stays";
  EXPECT_TRUE(m.layers.isSystemLayer(-1));
  EXPECT_FALSE(m.layers.hasFocusLayer()) << "the focused layer went";
  m.layers.deleteAllLayers("ImageLayer");
  EXPECT_TRUE(m.layers.getLayer(5)) << "another type";
  m.layers.deleteAllLayers();
  EXPECT_EQ(log.ids, (std::vector<int>{1, 2, 5}));
  EXPECT_TRUE(m.screen->getChildren().empty());
  m.layers.removeDeleteListener(&log);
}

// A range given backwards deletes nothing; the type lookup lists the ids of that type in
// ascending order.
TEST(LayerManager, ABackwardRangeDeletesNothingAndLayersAreFoundByType) {
  Managed m;
  DeleteLog log;
  m.layers.addDeleteListener(&log);
  for (const std::int32_t id : {5, 1, 2}) m.add(id, -1, 10);
  m.layers.deleteLayers(5, 1);
  EXPECT_TRUE(log.ids.empty());
  EXPECT_EQ(m.layers.findLayersByType("ColorLayer"), (std::vector<std::int32_t>{1, 2, 5}));
  EXPECT_TRUE(m.layers.findLayersByType("ImageLayer").empty());
  EXPECT_TRUE(m.layers.findLayersByType(nullptr).empty());
  m.layers.deleteLayers(2, 2);
  EXPECT_EQ(log.ids, (std::vector<int>{2})) << "a range of one id";
  EXPECT_EQ(m.layers.findLayersByType("ColorLayer"), (std::vector<std::int32_t>{1, 5}));
  m.layers.removeDeleteListener(&log);
}

// Focus moves only to a layer that takes input: the screen's plain component (-1) or a missing
// id leaves no layer focused.
TEST(LayerManager, FocusGoesOnlyToALayerThatTakesInput) {
  Managed m;
  m.add(1, -1, 10);
  m.layers.setFocusLayer(1);
  ASSERT_TRUE(m.layers.hasFocusLayer());
  EXPECT_EQ(m.layers.focusedId(), 1);
  for (const std::int32_t id : {-1, 99}) {
    m.layers.setFocusLayer(1);
    m.layers.setFocusLayer(id);
    EXPECT_FALSE(m.layers.hasFocusLayer()) << id;
    EXPECT_EQ(m.layers.focusedId(), 0) << id;
  }
}

}  // namespace
}  // namespace layerstest
