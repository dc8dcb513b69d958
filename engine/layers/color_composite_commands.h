#pragma once
// Scenario commands of the two layer kinds without an image of their own: colour layers
// (0x190 create, 0x191 change) and composite layers (0x130 create, 0x131 change). Attribute
// options carry attribute index + 16 as real values, unscaled: 16-44 for colour layers (their
// 29 values), 16-87 for composite layers; other tags are evaluated and ignored. Options act in
// the order they stand, so a later value of the same attribute wins.
//
// Colour option 2 is a colour 0xRRGGBB that sets RED, GREEN and BLUE (the top byte is ignored).
// A colour layer made without a size takes its parent's component size, or 100 x 100 when the
// parent has no component. Nothing is reported: a missing id, a layer of another kind, a system
// id or a parent without component leave the state as it was (or the new layer unattached).
#include <cstdint>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class LayerManager;

class ColorLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<ColorLayerCmdExecutor> {
 public:
  static constexpr std::int32_t kDefaultParent = -3;  // the graph area
  static constexpr std::int32_t kDefaultSize = 100;

  explicit ColorLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void createLayer();  // 0x190
  void modifyLayer();  // 0x191

 private:
  LayerManager& layers_;
};

class CompositeLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<CompositeLayerCmdExecutor> {
 public:
  static constexpr std::int32_t kDefaultParent = -3;

  explicit CompositeLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void createLayer();  // 0x130
  void modifyLayer();  // 0x131

 private:
  LayerManager& layers_;
};

}  // namespace kiv
