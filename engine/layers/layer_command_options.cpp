/*
 * Sorts a command's options into the two ids, the command's own rows and the attribute set, with
 * one fallback handler for the remaining tags.
 */
#include "engine/layers/layer_command_options.h"

#include <vector>

namespace kiv {

void LayerCommandOptions::read(CodeReader& reader, std::initializer_list<CommandOption> own) {
  constexpr std::uint8_t kFirstAttributeTag = 16;
  constexpr std::uint8_t kLastAttributeTag = kFirstAttributeTag + attr::kImageLayerCount - 1;  // 87
  const auto others = [this](CodeReader& r, std::uint8_t tag) {
    // Tag 26 becomes index 10, OPACITY.
    if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag) attributes.set(tag - kFirstAttributeTag, r.readDouble());
    else r.evalVoid();
  };
  std::vector<CommandOption> rows{{0, id}, {1, parent}};
  rows.insert(rows.end(), own.begin(), own.end());
  rows.push_back(CommandOption::otherTags(others));
  readOptions(reader, rows);
}

}  // namespace kiv
