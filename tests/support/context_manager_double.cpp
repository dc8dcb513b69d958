/*
 * Turns a list of holders into one block of bytes and plays such a block back into them. Nothing
 * here marks where one holder's bytes end, so a restore needs the holders in the order that wrote
 * the block. A holder's IOException comes back as false.
 */
#include "tests/support/context_manager_double.h"

#include <span>

#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"

namespace vell::testsupport {

bool ContextManagerDouble::save(const kiv::ContextHolderList& holders, Bytes& out) {
  vell::io::ByteArrayOutputStream stream;
  try {
    for (kiv::ContextHolder* h : holders) h->write(stream);
  } catch (const vell::io::IOException&) {
    return false;
  }
  out.assign(stream.buffer(), stream.buffer() + stream.length());
  return true;
}

bool ContextManagerDouble::pushSavePoint() {
  Bytes b;
  if (!save(gameHolders, b)) return false;
  // With a limit of 1 a second push drops the first block; a failed save returns before this and
  // keeps the old ones.
  savePoints_.push_back(std::move(b));
  while (savePoints_.size() > savePointLimit) savePoints_.pop_front();
  return true;
}

bool ContextManagerDouble::restore(const kiv::ContextHolderList& holders, const Bytes& data) {
  for (kiv::ContextHolder* h : holders) {
    if (!h->clear()) return false;
  }
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(data.data(), data.size()));
  try {
    for (kiv::ContextHolder* h : holders) {
      if (!h->read(in)) return false;
    }
  } catch (const vell::io::IOException&) {
    return false;
  }
  bool ok = true;
  // afterRead stands left of && so that it still runs for the remaining holders after one has
  // failed.
  for (kiv::ContextHolder* h : holders) ok = h->afterRead() && ok;
  return ok;
}

bool ContextManagerDouble::clearAll() {
  savePoints_.clear();
  bool ok = true;
  for (kiv::ContextHolder* h : gameHolders) ok = h->clear() && ok;
  return ok;
}

}  // namespace vell::testsupport
