#pragma once
// A context manager for tests, until the save subsystem exists: the game and system holder
// lists in registration order, and save points kept in memory. Restoring follows the real
// protocol: clear every holder (a false fails), read each in list order from one stream (a
// false or an IOException fails), then afterRead on every holder (a false fails).
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/script/context_holder.h"

namespace vell::testsupport {

class ContextManagerDouble {
 public:
  using Bytes = std::vector<std::uint8_t>;

  kiv::ContextHolderList gameHolders;
  kiv::ContextHolderList systemHolders;
  std::size_t savePointLimit = 1;

  // Serializes every game holder into a new save point; false (no save point) when a holder
  // raises IOException.
  bool pushSavePoint();
  const std::deque<Bytes>& savePoints() const { return savePoints_; }
  // The newest save point; empty when there is none.
  Bytes newestSavePoint() const { return savePoints_.empty() ? Bytes() : savePoints_.back(); }

  // The game context written now, or false when a holder refused.
  static bool save(const kiv::ContextHolderList& holders, Bytes& out);
  bool restoreHolders(const Bytes& data) { return restore(gameHolders, data); }
  static bool restore(const kiv::ContextHolderList& holders, const Bytes& data);
  // Clears the save points and every game holder.
  bool clearAll();

 private:
  std::deque<Bytes> savePoints_;
};

}  // namespace vell::testsupport
