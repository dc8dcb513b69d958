// Scenario files of any content: SecReader::open must answer true or false, never crash, read
// outside a buffer or leak; the code pointers of an opened scenario read back unchanged.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/script/code_pointer.h"
#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_type.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"

namespace {

// Every position of the code, saved as a code pointer against the scenario itself, reads back
// unchanged (when zone names are unique: a mark pointer names its zone).
void checkCodePointers(const kiv::SecReader& reader) {
  const auto& zones = reader.codeZones();
  std::set<std::string> names;
  for (const kiv::CodeZone& z : zones) names.insert(z.name);
  const bool unique = names.size() == zones.size();
  const std::uint32_t length = reader.code().length();
  std::vector<std::uint32_t> offsets = {0, length / 2, length ? length - 1 : 0, length, kiv::kNoCodePosition};
  for (const kiv::CodeZone& z : zones) {
    offsets.push_back(z.start);
    for (const kiv::CodeZone::MarkRun& r : z.runs) {
      const kiv::CodeZone::Lookup first = r.markOffset(r.firstIndex);
      if (first.found) offsets.push_back(z.start + first.offset + 1);
      (void)z.findMarkAtOrBefore(first.offset);
    }
    if (offsets.size() > 64) break;
  }
  for (std::uint32_t a : offsets) {
    if (a != kiv::kNoCodePosition && a > length) continue;
    (void)reader.findCodeZoneAt(a);
    vell::io::ByteArrayOutputStream out;
    kiv::writeCodePointer(out, reader, a);
    vell::io::MemoryInputStream in(out.buffer(), out.buffer() + out.length());
    std::uint32_t back = 0;
    try {
      back = kiv::readCodePointer(in, reader);
    } catch (const vell::io::IOException&) {
      if (unique) __builtin_trap();
      continue;
    }
    if (unique && back != a) __builtin_trap();
  }
}

}  // namespace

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
    checkCodePointers(reader);
  }
  return 0;
}
