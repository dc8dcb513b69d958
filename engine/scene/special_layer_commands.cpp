/*
 * Reads a layer command's options in one pass: id, parent, then attribute tags gathered into the
 * value map.
 */
#include "engine/scene/special_layer_commands.h"

#include "engine/script/command_options.h"

namespace kiv {

SpecialLayerOptions readSpecialLayerOptions(CodeReader& reader, std::int32_t count) {
  SpecialLayerOptions o;
  const AttributeTagOptions others{o.values, count};
  readOptions(reader, {{0, o.id}, {1, o.parent}, CommandOption::otherTags(others)});
  return o;
}

}  // namespace kiv
