#pragma once
// What the create and change commands of the special layers share: attribute options (tag - 16
// = attribute index, real values, unscaled) gathered in index order, and the one way a new layer
// is made, filled, registered under its id and attached.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "engine/script/code_reader.h"

namespace kiv {

class LayerManager;
class ManagedLayer;

// Attribute values by index; a repeated tag overrides.
using AttributeValues = std::map<std::int32_t, double>;

inline constexpr std::uint8_t kFirstAttributeTag = 16;

// An otherTags row: tags 16 .. 16 + count - 1 are attributes, any other tag is evaluated and
// ignored.
struct AttributeTagOptions {
  AttributeValues& values;
  std::int32_t count;
  void operator()(CodeReader& r, std::uint8_t tag) const {
    if (tag >= kFirstAttributeTag && tag < kFirstAttributeTag + count) values[tag - kFirstAttributeTag] = r.readDouble();
    else r.evalVoid();
  }
};

// The common attributes 0-23 that were not given take their defaults (Z: minus the id).
void fillCommonDefaults(AttributeValues& values, std::int32_t id);

// setValue of every value in index order on the layer's animation target, then applyValues.
void setAndApply(ManagedLayer& layer, const AttributeValues& values);

// A new layer of the type: values set and applied (defaults are the caller's), the non-system layer under the id erased,
// the new one added and, when that succeeds and a parent is given, attached under it. Null when
// the type is unknown or the id is held by a system layer.
std::shared_ptr<ManagedLayer> createSpecialLayer(LayerManager& layers, const char* typeName, std::int32_t id,
                                                 const AttributeValues& values, std::optional<std::int32_t> parent);

}  // namespace kiv
