// Scenario files of any content: SecReader::open must answer true or false, never crash, read
// outside a buffer or leak.
#include <cstddef>
#include <cstdint>

#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_type.h"
#include "framework/io/stream_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vell::io::MemoryInputStream in(data, data + size);
  kiv::SecReader reader;
  if (reader.open(in, u"/tmp/fuzz/scenario.sec5")) {
    // What an opened scenario offers must be safe to walk.
    for (std::size_t i = 0; i < reader.resourceCount(); ++i) {
      const kiv::SecResourceEntry* e = reader.getResource(static_cast<std::int32_t>(i));
      if (e) {
        (void)e->getFilePath(u"", reader);
        (void)e->getArcIndex();
      }
    }
    (void)reader.variableTypesValid();
    if (reader.types()) {
      for (std::uint32_t i = 0; i < reader.types()->size(); ++i) (void)reader.types()->typeAt(i)->byteSize();
    }
  }
  return 0;
}
