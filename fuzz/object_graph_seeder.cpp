// Writes the seed corpus of the object-graph reader: the game variables of the fuzz target's
// scenario in a few states, written by the variable manager itself.
#include <fstream>
#include <string>

#include "engine/script/object_graph.h"
#include "engine/script/tolvex_object.h"
#include "framework/io/stream_memory.h"
#include "tests/support/rebuilt_scenario.h"

namespace {

void writeSeed(const std::string& folder, int n, const kiv::SecReader& s, const std::vector<tolvex::Object*>& roots) {
  vell::io::ByteArrayOutputStream out;
  tolvex::ObjectWriter w(kiv::ObjectWriterKIV5Stream{out, &s}, s.types());
  for (tolvex::Object* r : roots) w.addObject(r);
  w.collectObjects();
  w.collectTypes();
  w.writeTypes();
  w.writeObjects();
  // One table reference to the first root's first member and one empty one.
  if (!roots.empty()) w.writeReference(roots[0], 0, roots[0]->type());
  w.writeReference(nullptr, 0, nullptr);
  std::ofstream f(folder + "/seed" + std::to_string(n), std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.buffer()), static_cast<std::streamsize>(out.length()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto s = scripttest::openRebuilt(scripttest::Build());
  if (!s) return 1;
  const auto t = scripttest::typeIndexes(false);
  const auto& types = *s->types();
  tolvex::ObjectRef game = tolvex::Object::create(types.typeAt(t.game));
  tolvex::ObjectRef child = tolvex::Object::create(types.typeAt(t.child));
  tolvex::ObjectRef frame = tolvex::Object::create(types.typeAt(t.unnamedFrame));
  writeSeed(argv[1], 0, *s, {game.get()});
  // The game variables with a child, a reference into it and code positions of every form.
  const auto* g = static_cast<const tolvex::RecordType*>(game->type());
  auto at = [&](const char* name) { return game->data() + g->memberOffset(g->memberIndexByName(name)); };
  child->retain();
  tolvex::storeObjectSlot(at("child"), child.get());
  child->retain();
  tolvex::storeReferenceSlot(at("ref"), {child.get(), 0, child->type()});
  tolvex::storeRaw<std::uint32_t>(at("at0"), 3);
  tolvex::storeRaw<std::uint32_t>(at("at1"), scripttest::kMain + 60);
  tolvex::storeRaw<std::uint32_t>(at("at2"), scripttest::kMark0 + 4);
  tolvex::storeRaw<std::int32_t>(at("count"), 1234);
  writeSeed(argv[1], 1, *s, {game.get(), frame.get()});
  writeSeed(argv[1], 2, *s, {child.get(), game.get()});
  return 0;
}
