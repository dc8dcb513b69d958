#pragma once
// The context manager's holder protocol over plain byte vectors, for tests of holders: a save is
// every holder's output in order, a restore clears them all, reads each and ends with afterRead.
#include <memory>

#include "engine/context/context_manager.h"
#include "tests/support/sec_writer.h"

namespace vell::testsupport {

// False when a holder could not be written.
inline bool saveHolders(const kiv::ContextHolderList& holders, ByteVector& out) {
  const kiv::ContextBlock block = kiv::ContextManager::captureHolders(holders);
  if (!block) return false;
  out.assign(block->begin(), block->end());
  return true;
}

inline bool restoreHolders(const kiv::ContextHolderList& holders, const ByteVector& data) {
  return kiv::ContextManager::restoreHolders(holders, std::make_shared<const ByteVector>(data));
}

}  // namespace vell::testsupport
