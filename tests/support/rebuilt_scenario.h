#pragma once
// One scenario in the builds a player's saves meet: a first build, and rebuilds that insert code
// before its zones, inside a zone or change bytes near a saved position, reorder and extend the
// variable types and renumber the resources. Code pointer and variable tests save against one
// build and load against another.
//
// Code of the first build (offsets in k* below):
//   16 bytes before any zone | zone "intro": 48 bytes, mark 0, 48 bytes | zone "main": 80
//   bytes without marks, mark 5, 64 bytes, mark 6, 128 bytes.
#include <memory>
#include <optional>

#include "engine/script/sec_reader.h"
#include "tests/support/script_test_util.h"
#include "tests/support/sec_writer.h"

namespace scripttest {

using vell::testsupport::ByteVector;
using vell::testsupport::CodeBuilder;
using vell::testsupport::Opt;
using vell::testsupport::ResEntry;
using vell::testsupport::SecWriter;
using vell::testsupport::TypeDesc;
using vell::testsupport::ZonePlan;

struct Build {
  std::uint32_t insertBefore = 0;  // bytes inserted before the first zone
  std::uint32_t insertInside = 0;  // bytes inserted at main + 40
  bool editBeforeMain60 = false;   // the 3 bytes before main + 60 of the first build changed
  bool withZones = true;
  std::optional<Opt> codePointerOptions;
  // The second generation of types and resources (see variableTypes).
  bool newTypes = false;

  Build& before(std::uint32_t n) { insertBefore = n; return *this; }
  Build& inside(std::uint32_t n) { insertInside = n; return *this; }
  Build& edited() { editBeforeMain60 = true; return *this; }
  Build& noZones() { withZones = false; return *this; }
  Build& pointerOptions(Opt o) { codePointerOptions = std::move(o); return *this; }
  Build& secondGeneration() { newTypes = true; return *this; }
};

inline constexpr std::uint32_t kIntro = 16, kIntroMark = 64, kMain = 112, kMark0 = 192, kMark1 = 256, kEnd = 384;

// Bytes that do not repeat within a scenario, so a saved window is found in one place only.
inline ByteVector noise(std::uint32_t seed, std::size_t n) {
  ByteVector v(n);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

inline CodeBuilder& put(CodeBuilder& c, const ByteVector& v) {
  for (std::uint8_t b : v) c.u8(b);
  return c;
}

// Type table indexes of both generations.
struct TypeIndexes {
  std::uint32_t resourceId, frame, unnamedFrame, game, system, child;
};
inline TypeIndexes typeIndexes(bool newTypes) {
  return newTypes ? TypeIndexes{1, 5, 0, 2, 3, 4} : TypeIndexes{0, 1, 2, 3, 4, 5};
}

// First generation:
//   Game {flag i8, count i32, ratio f64, title object, list i32[3], res ___ResourceId, at0, at1,
//         at2 code addresses, child object, ref variable reference}
//   System {seen i32}, Frame {x i32}, an unnamed frame {y i32}, Child {v i32, back object}
// Second generation: the table reordered, Game's members reordered with "extra" added and list
// grown to 5, System with "more", Child with "w" first.
inline std::vector<TypeDesc::Member> variableTypes(bool newTypes) {
  using T = TypeDesc;
  if (!newTypes) {
    return {{"___ResourceId", T::prim(2)},
            {"Frame", T::record({{"x", T::prim(2)}})},
            {"", T::record({{"y", T::prim(2)}})},
            {"Game", T::record({{"flag", T::prim(0)},
                                {"count", T::prim(2)},
                                {"ratio", T::prim(5)},
                                {"title", T::prim(6)},
                                {"list", T::array(3, T::prim(2))},
                                {"res", T::ref(0)},
                                {"at0", T::prim(8)},
                                {"at1", T::prim(8)},
                                {"at2", T::prim(8)},
                                {"child", T::prim(6)},
                                {"ref", T::prim(7)}})},
            {"System", T::record({{"seen", T::prim(2)}})},
            {"Child", T::record({{"v", T::prim(2)}, {"back", T::prim(6)}})}};
  }
  return {{"", T::record({{"y", T::prim(2)}})},
          {"___ResourceId", T::prim(2)},
          {"Game", T::record({{"extra", T::prim(2)},
                              {"ref", T::prim(7)},
                              {"list", T::array(5, T::prim(2))},
                              {"child", T::prim(6)},
                              {"at2", T::prim(8)},
                              {"at1", T::prim(8)},
                              {"at0", T::prim(8)},
                              {"res", T::ref(1)},
                              {"title", T::prim(6)},
                              {"ratio", T::prim(5)},
                              {"count", T::prim(2)},
                              {"flag", T::prim(0)}})},
          {"System", T::record({{"more", T::prim(5)}, {"seen", T::prim(2)}})},
          {"Child", T::record({{"w", T::prim(1)}, {"v", T::prim(2)}, {"back", T::prim(6)}})},
          {"Frame", T::record({{"x", T::prim(2)}})}};
}

inline std::vector<ResEntry> resources(bool newTypes) {
  std::vector<ResEntry> r = {{"bg01", "image", "file", {{"path", "bg01.png"}}},
                             {"bg02", "image", "file", {{"path", "bg02.png"}}}};
  if (newTypes) r = {{"new", "image", "file", {}}, r[1], r[0]};
  return r;
}

inline SecWriter rebuiltScenario(const Build& b) {
  CodeBuilder c;
  put(c, noise(1, 16));
  if (b.insertBefore) put(c, noise(2, b.insertBefore));
  c.label("intro");
  put(c, noise(3, 48)).label("introMark");
  put(c, noise(4, 48)).label("main");
  put(c, noise(5, 40));
  if (b.insertInside) put(c, noise(6, b.insertInside));
  ByteVector second = noise(7, 40);
  if (b.editBeforeMain60) {
    for (int i = 17; i < 20; ++i) second[i] ^= 0xFF;
  }
  put(c, second).label("mark0");
  put(c, noise(8, 64)).label("mark1");
  put(c, noise(9, 128));
  std::vector<Opt::Entry> options{{"Title", Opt::str(u"Zones")}};
  if (b.codePointerOptions) options.emplace_back("CodePointer", *b.codePointerOptions);
  const TypeIndexes t = typeIndexes(b.newTypes);
  SecWriter w;
  w.charset(65001, 65001, 65001)
      .options(Opt::map(std::move(options)))
      .resources(resources(b.newTypes))
      .types(variableTypes(b.newTypes))
      .variables(t.game, t.system)
      .code(c);
  if (b.withZones) {
    ZonePlan::Run introRun, mainRun;
    introRun.marks = {"introMark"};
    mainRun.firstIndex = 5;
    mainRun.marks = {"mark0", "mark1"};
    w.zones({ZonePlan{"intro", "intro", {introRun}}, ZonePlan{"main", "main", {mainRun}}});
  }
  return w;
}

inline std::unique_ptr<kiv::SecReader> openRebuilt(const Build& b) {
  auto r = std::make_unique<kiv::SecReader>();
  if (!openBytes(*r, rebuiltScenario(b).bytes())) return nullptr;
  return r;
}

}  // namespace scripttest
