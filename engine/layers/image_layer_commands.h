#pragma once
// Scenario commands of image layers and image filters: create and change image layers with
// attributes (option tags 16-87 carry attribute tag - 16 as real values, unscaled), map a point
// through a layer's matrices, and manage the filters of any image-drawing layer (0x180-0x18D,
// no 0x182), with one shortcut command per filter type. Three natives do the filter work from
// compiled script code.
//
// The layer commands and 0x183 accept only image layers; the filter commands and natives accept
// every image-drawing layer. A list option keeps its first 50 values. After changing a layer
// each command applies its pending values once, which also picks up a changed filter sequence.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class LayerManager;
class NativeFunctionManager;
class SecReader;

class ImageLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<ImageLayerCmdExecutor> {
 public:
  static constexpr std::int32_t kDefaultParent = -3;  // the graph area
  static constexpr std::size_t kMaxListValues = 50;

  explicit ImageLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void createLayer();             // 0x180
  void modifyLayer();             // 0x181
  void mapPoint();                // 0x183
  void setFilter();               // 0x184
  void removeFilters();           // 0x185
  void setFilterParameters();     // 0x186
  void setImageBlendFilter();     // 0x187
  void setHorWaveFilter();        // 0x188
  void setVerWaveFilter();        // 0x189
  void setBoxBlurFilter();        // 0x18A
  void setMaskFilter();           // 0x18B
  void setColorOverlayFilter();   // 0x18C
  void setNoiseOverlayFilter();   // 0x18D

 private:
  // A shortcut: the filter under the id (created of this type when there is none) gets the
  // parameters given by tags 4 and up.
  void setTypedFilter(const char* typeName);

  LayerManager& layers_;
};

// {5dcddf77-15be-4f44-b733-b47b3e610632} set a filter, {85ee8870-7d5b-4e32-ab31-88320913337b}
// remove one, {0d575064-c449-4a6e-88d8-23879bf8d137} remove all.
void initImageFilterFunctions(NativeFunctionManager& natives, LayerManager& layers, const SecReader* secReader);

}  // namespace kiv
