// The system context file reader over arbitrary bytes; a data block that reads must restore the
// play-time counter or fail cleanly, and write again as a file that reads.
#include <cstddef>
#include <cstdint>

#include "engine/context/context_file.h"
#include "engine/context/context_manager.h"
#include "engine/context/use_time.h"
#include "framework/io/stream_memory.h"
#include "fuzz/context_file_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace contextfuzz;
  if (size < 1) return 0;
  const std::uint8_t key = (data[0] & kKeyed) ? kKey : 0;
  vell::io::MemoryInputStream in(data + 1, data + size);
  const kiv::ContextBlock block = kiv::readSystemContextFile(in, size - 1, kSystemHeader, key);
  if (!block) return 0;
  if (block->empty() || block->size() > size) __builtin_trap();
  vell::io::ByteArrayOutputStream again;
  kiv::writeSystemContextFile(again, kSystemHeader, key, block);
  vell::io::MemoryInputStream reread(again.buffer(), again.buffer() + again.length());
  const kiv::ContextBlock back = kiv::readSystemContextFile(reread, again.length(), kSystemHeader, key);
  if (!back || *back != *block) __builtin_trap();
  tessaro09sys::UseTimeCounter counter([] { return std::int64_t{1000}; });
  if (kiv::ContextManager::restoreHolders({&counter}, block) && counter.getUseTime() != 0) {
    (void)kiv::ContextManager::captureHolders({&counter});
  }
  return 0;
}
