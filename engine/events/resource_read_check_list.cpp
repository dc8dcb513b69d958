/*
 * Keeps the seen marks as bits by table index but stores them as names, translating through the
 * reader in both directions.
 */
#include "engine/events/resource_read_check_list.h"

#include <algorithm>

#include "framework/io/stream.h"

namespace kiv {

ResourceReadCheckList::ResourceReadCheckList(const SecReader& reader)
    : reader_(reader), readBits_(reader.resourceCount(), false) {}

void ResourceReadCheckList::markAllRead() { std::fill(readBits_.begin(), readBits_.end(), true); }

bool ResourceReadCheckList::clear() {
  readBits_.assign(reader_.resourceCount(), false);
  return true;
}

void ResourceReadCheckList::write(vell::io::OutputStream& out) {
  for (std::size_t i = 0; i < readBits_.size(); ++i) {
    if (!readBits_[i]) continue;
    // By name (a lookup that does not count as showing the resource).
    const std::string name = reader_.getResourceName(static_cast<std::int32_t>(i));
    // An empty name would end the list early for read().
    if (name.empty()) continue;
    vell::io::writeString(out, name);
  }
  vell::io::writeUInt32(out, 0);
}

// Marks are added to those already set; call clear() first for an exact restore. markRead drops an
// index outside the table.
bool ResourceReadCheckList::read(vell::io::InputStream& in) {
  for (;;) {
    const std::string name = vell::io::readString(in, kMaxNameBytes);
    if (name.empty()) return true;
    markRead(reader_.findResource(name));
  }
}

}  // namespace kiv
