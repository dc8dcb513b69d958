#pragma once
// Helpers shared by the script tests.
#include <memory>
#include <span>
#include <string>

#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_type.h"
#include "engine/script/vm_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/sec_writer.h"

namespace scripttest {

inline tolvex::TypePtr prim(int kind) { return std::make_shared<tolvex::PrimitiveType>(kind); }

// The message of the VMException that f raises, or "<no error>".
template <class F>
std::string vmError(F&& f) {
  try {
    f();
  } catch (const tolvex::VMException& e) {
    return e.what();
  }
  return "<no error>";
}

// Opens a scenario held in memory as if it lay at `path`.
inline bool openBytes(kiv::SecReader& r, const vell::testsupport::ByteVector& file,
                      const std::u16string& path = u"/tmp/scenario/game.sec5") {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
  return r.open(in, path);
}

}  // namespace scripttest
