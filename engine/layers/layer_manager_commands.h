#pragma once
// Generic scenario access to the layer manager: create a layer of any registered type, delete
// layers by id, range or type, set and read attributes by index, move the keyboard focus
// (commands 0x170-0x174), and ten natives doing the same from compiled script code. It works
// with attribute indexes and type names only, so it reaches every layer type.
//
// Only 0x172 and 0x173 scale script integers by the attribute's descriptor (real = integer /
// scale on the way in, integer = trunc(real x scale) on the way out); natives and real-valued
// options never scale.
#include <cstdint>

#include "engine/script/code_cmd_executor.h"

namespace tolvex {
class ExecutionContext;
}

namespace kiv {

class LayerManager;
class NativeFunctionManager;
class SecReader;

class LayerManagerCmdExecutor final : public NoBlockCodeCmdExecutorImpl<LayerManagerCmdExecutor> {
 public:
  LayerManagerCmdExecutor(LayerManager& layers, const SecReader* secReader) : layers_(layers), secReader_(secReader) {}
  static const CommandRow* commandTable();

  void createLayer();    // 0x170
  void deleteLayers();   // 0x171
  void setAttributes();  // 0x172
  void getAttributes();  // 0x173
  void setFocus();       // 0x174

  // The ten natives of the layer manager.
  void initNativeFunction(NativeFunctionManager& natives);

 private:
  LayerManager& layers_;
  const SecReader* secReader_;
};

// The function object bound into each native.
class LayerOperator {
 public:
  LayerOperator(LayerManager* layers, const SecReader* secReader) : layers_(layers), secReader_(secReader) {}

  void createLayer(tolvex::ExecutionContext& c);       // id, type name, parent id, attribute list
  void deleteLayer(tolvex::ExecutionContext& c);       // id
  void deleteLayerRange(tolvex::ExecutionContext& c);  // first id, last id
  void deleteAllLayers(tolvex::ExecutionContext& c);
  void setAttributes(tolvex::ExecutionContext& c);     // id, attribute list
  void attachLayer(tolvex::ExecutionContext& c);       // id, parent id
  void setFocus(tolvex::ExecutionContext& c);          // id
  void clearFocus(tolvex::ExecutionContext& c);
  void getAttribute(tolvex::ExecutionContext& c);      // id, index -> double
  void getAttributeInt(tolvex::ExecutionContext& c);   // id, index -> int32

 private:
  LayerManager* layers_;
  const SecReader* secReader_;
};

}  // namespace kiv
