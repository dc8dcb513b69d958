#pragma once
// Which scenario resources the player has ever been shown: one bit per entry of the resource
// table, kept in the system context by resource name so the marks survive a renumbered table.
// The scenario reader marks a resource each time it is fetched by index.
#include <cstdint>
#include <vector>

#include "engine/script/context_holder.h"
#include "engine/script/sec_reader.h"

namespace kiv {

class ResourceReadCheckList final : public ContextHolder, public ResourceReadMarks {
 public:
  static constexpr std::uint32_t kMaxNameBytes = 0x100000;

  explicit ResourceReadCheckList(const SecReader& reader);

  bool isRead(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < readBits_.size() && readBits_[index];
  }
  void markRead(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < readBits_.size()) readBits_[index] = true;
  }
  void markAllRead();
  std::int32_t resourceCount() const { return static_cast<std::int32_t>(readBits_.size()); }

  std::size_t markCount() const override { return readBits_.size(); }
  void markRead(std::size_t index) override {
    if (index < readBits_.size()) readBits_[index] = true;
  }

  // Every bit clear, sized to the scenario's resource count.
  bool clear() override;
  // The names of the read resources in index order, ended by an empty name.
  void write(vell::io::OutputStream& out) override;
  // Names until an empty one; unknown names are ignored.
  bool read(vell::io::InputStream& in) override;

 private:
  const SecReader& reader_;
  std::vector<bool> readBits_;
};

}  // namespace kiv
