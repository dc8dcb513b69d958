#pragma once
// Scenario commands of text layers (0x120 create, 0x121 delete, 0x122 change, 0x123 font and
// decorations, 0x124 alignment and spacing) and six natives that do the same from compiled
// script code. 0x122-0x124 and the natives act only on a text layer; 0x120 is the one command
// that fails (stopping the scenario) when the type "TextLayer" gives no text layer.
//
// Shadow and outline share the decoration pass behind the text: shadow is an unblurred copy
// two pixels down and right, outline a copy dilated by two pixels; false switches the pass off
// (alpha 0). When both options come, the outline's settings remain.
//
// 0x124 keeps the horizontal alignment 1 or 2 (else 0) and the vertical one 0-2 (else 3, as the
// scenario format has it); the native clamps both to 0-2.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"

namespace kiv {

class LayerManager;
class NativeFunctionManager;
class SecReader;

class TextLayerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<TextLayerCmdExecutor> {
 public:
  static constexpr std::int32_t kDefaultParent = -3;  // the graph area

  explicit TextLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  static const CommandRow* commandTable();

  void createLayer();   // 0x120
  void deleteLayers();  // 0x121
  void modifyLayer();   // 0x122
  void setStyle();      // 0x123
  void setLayout();     // 0x124

 private:
  LayerManager& layers_;
};

// {5e60ed93-efcc-4273-801f-ca130df8fdf4} text, {1246193d-d4f4-4329-a392-ec195e794a53} text
// rectangle, {8016afb3-69da-419c-81ea-5235334a650f} style, {80a197f3-15e9-421c-a9f0-b57b0e81140c}
// colour, {b4032372-a950-49eb-98b8-d3cd3d658628} colour with alpha,
// {97c30f35-5d3f-436d-8d5a-c789258033df} layout.
void initTextLayerFunctions(NativeFunctionManager& natives, LayerManager& layers, const SecReader* secReader);

}  // namespace kiv
