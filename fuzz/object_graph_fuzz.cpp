// Saved object graphs of any content, read against a fixed scenario (named and unnamed types,
// resources, code zones): the reader must succeed or raise VMException / IOException, never
// crash, read outside a buffer or allocate for data the stream does not hold. A graph that
// reads must write again and read back to the same number of objects.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/script/object_graph.h"
#include "engine/script/sec_reader.h"
#include "engine/script/vm_exception.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/rebuilt_scenario.h"

namespace {

const kiv::SecReader& scenario() {
  static std::unique_ptr<kiv::SecReader> r = scripttest::openRebuilt(scripttest::Build());
  if (!r) __builtin_trap();
  return *r;
}

struct Graph {
  std::vector<tolvex::ObjectRef> objects;
  std::vector<tolvex::ObjectReader::TableReference> references;
};

// Reads types, objects and then table references while data remains.
bool readGraph(const std::uint8_t* data, std::size_t size, Graph& g) {
  vell::io::MemoryInputStream in(data, data + size);
  tolvex::ObjectReader r(kiv::ObjectReaderKIV5Stream{in, &scenario()}, scenario().types());
  try {
    r.readTypes();
    r.readObjects();
    r.resolvePending();
    for (int i = 0; i < 8 && in.remaining() > 0; ++i) g.references.push_back(r.readTableReference());
    for (std::uint32_t i = 0; i < r.objectCount(); ++i) g.objects.push_back(r.objectAt(i));
    return true;
  } catch (const tolvex::VMException&) {
  } catch (const vell::io::IOException&) {
  }
  // A failed read leaves no cycles behind.
  g.references.clear();
  r.discard();
  return false;
}

// Drops every reference the objects hold among themselves, so cycles do not outlive the run.
void breakCycles(Graph& g) {
  for (const tolvex::ObjectRef& o : g.objects) {
    tolvex::destroyValue(o.get(), 0, o->type());
    std::memset(o->data(), 0, o->byteSize());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Graph g;
  if (readGraph(data, size, g)) {
    vell::io::ByteArrayOutputStream out;
    tolvex::ObjectWriter w(kiv::ObjectWriterKIV5Stream{out, &scenario()}, scenario().types());
    for (const tolvex::ObjectRef& o : g.objects) w.addObject(o.get());
    w.collectObjects();
    w.collectTypes();
    w.writeTypes();
    w.writeObjects();
    for (const auto& r : g.references) w.writeReference(r.object.get(), r.offset, r.type);
    Graph again;
    if (!readGraph(out.buffer(), out.length(), again) || again.objects.size() != g.objects.size()) __builtin_trap();
    breakCycles(again);
  }
  breakCycles(g);
  return 0;
}
