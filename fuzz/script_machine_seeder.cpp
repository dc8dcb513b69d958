// Writes the seed corpus of the script machine's fuzz target: expressions built with the
// expression builder over the fuzz target's presets (game variables: a record of an array of
// all-kinds records and a reference; system variables: an all-kinds record).
#include <string>

#include "fuzz/seed_files.h"
#include "tests/support/expr_builder.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles seeds(argv[1], "");
  auto put = [&](const Expr& e) { seeds(e.bytes()); };
  put(Expr().i32(5).halt());
  put(Expr().i32(7).i32(3).op(op::add32).i64(-1).op(op::i64ToI32).op(op::mul32).halt());
  put(Expr().f64(2.5).op(op::f64ToI32).f32(-0.0f).op(op::lnot32 + 2).halt());
  put(Expr().assign(1, {2}, Expr().i32(9), kind::i32).var(1, {2}).load(kind::i32).halt());
  put(Expr().var(0, {0}).element(1).member(6).op(op::newObject).u32(9).store(kind::object).halt());
  put(Expr().var(0, {1}).var(1, {5}).store(kind::reference).var(0, {1}).load(kind::reference).f64(1).store(kind::f64).halt());
  put(Expr().op(op::newObjectRef).u32(13).member(0).op(op::copyValue).halt());
  put(Expr().byteStr(0, "abc").byteStr(0, "abd").op(op::compareArrays).halt());
  put(Expr().nativeCall(0, {Expr().f64(1.5), Expr().i32(2)}).nativeCall(2, {Expr().null()}).halt());
  put(Expr().enterFrame().i32(1).i32(2).local(1).setLocal(2).op(op::pick).u8(1).leaveFrame().halt());
  put(Expr().op(op::preset).u8(2).op(op::objectToRef).tupleMember(1).member(3).load(kind::i64).halt());
  put(Expr().constant(12, ConstData().i8(1).i8(2).i8(3).i8(4).i8(5)).op(op::objectToRef).element(4).load(kind::i8).halt());
  return 0;
}
