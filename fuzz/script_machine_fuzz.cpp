// Runs arbitrary byte code in the script machine with presets of every kind of value, under the
// address and undefined-behaviour sanitizers.
//
// The machine has no instruction budget, so the input is made loop-free first: every byte that
// could decode as a jump, call or return becomes a push of zero (then no position can move the
// reader backwards). Bytes of the instructions that allocate by a count taken from the stack
// (new array, concatenation, resize) become pops: a script may ask for gigabytes on purpose,
// which is not a fault. Everything else reaches the machine as it is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/script/expression_evaluator.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/vm_exception.h"
#include "framework/core/log.h"

namespace {

using namespace tolvex;

struct Presets : kiv::EvaluatorVariables {
  ObjectRef game, system, frame;
  Object* gameVariables() const override { return game.get(); }
  Object* systemVariables() const override { return system.get(); }
  Object* currentFrameObject() const override { return frame.get(); }
  VariableRef makeVariableRef(const ObjectPosition& p) override { return VariableRef(p); }
};

struct World {
  std::shared_ptr<TypeManager> types = std::make_shared<TypeManager>();
  kiv::NativeFunctionManager natives;

  World() {
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    std::vector<TypePtr> prim;
    for (int k = 0; k <= 8; ++k) {
      prim.push_back(std::make_shared<PrimitiveType>(k));
      types->addType(prim.back());  // indexes 0-8: the primitives
    }
    std::vector<RecordType::Member> all;
    for (int k = 0; k <= 8; ++k) all.push_back({"k" + std::to_string(k), prim[static_cast<std::size_t>(k)]});
    auto record = std::make_shared<RecordType>(all);
    types->addType(record);                                                      // 9
    types->addType(std::make_shared<TupleType>(std::vector<TypePtr>{prim[2], record, prim[6]}));  // 10
    types->addType(std::make_shared<ArrayType>(record, 3));                      // 11
    types->addType(std::make_shared<ArrayType>(prim[0], 5));                     // 12
    types->addType(std::make_shared<RecordType>(std::vector<RecordType::Member>{{"a", types->typeAt(11)}, {"b", prim[7]}}));  // 13
    natives.addFunction({1, 0, 0, {}}, [](ExecutionContext& c) {
      NativeCall call(c, 2);
      call.returnDouble(call.doubleArg(0) * call.int32Arg(1));
    });
    natives.addFunction({2, 0, 0, {}}, [](ExecutionContext& c) {
      NativeCall call(c, 1);
      if (call.objectArg(0)) call.returnObject(call.objectArg(0));
      ArrayView::ofObject(nullptr).at(0);  // std::out_of_range, reported like a script error
    });
    auto imports = std::make_shared<kiv::SecOptionTuple>();
    imports->items.push_back(std::make_shared<kiv::SecOptionBinary>(kiv::NativeFunctionId{1, 0, 0, {}}.key()));
    imports->items.push_back(std::make_shared<kiv::SecOptionBinary>(std::string()));
    imports->items.push_back(std::make_shared<kiv::SecOptionBinary>(kiv::NativeFunctionId{2, 0, 0, {}}.key()));
    natives.bindImports(imports);
  }

  Presets presets() const {
    Presets p;
    p.game = Object::create(types->typeAt(13));
    p.system = Object::create(types->typeAt(9));
    p.frame = Object::create(types->typeAt(10));
    // The tuple's object member holds the system variables: a shared object reachable twice.
    p.system->retain();
    storeObjectSlot(p.frame->data() + p.frame->byteSize() - kObjectSlotSize, p.system.get());
    return p;
  }
};

}  // namespace

// Scripts may link objects into cycles, which are never reclaimed by design (the reference counts
// themselves are checked by the unit tests), so the leak checker stays off for this target.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size > 4096) return 0;
  std::vector<std::uint8_t> code(data, data + size);
  for (std::uint8_t& b : code) {
    if (b >= 0x08 && b <= 0x11) b = 0x54;
    if (b == 0x5A || b == 0x5B || b == 0x5C) b = 0x52;
  }
  Presets p = world.presets();
  const auto n = static_cast<std::uint32_t>(code.size());
  {
    kiv::ExpressionEvaluator ev(&p, code.data(), n, 0, world.types, &world.natives);
    ev.run();
    (void)ev.resultAsDouble();
    (void)ev.resultAsString(932);
    (void)ev.resultVariableRef();
  }
  // The same bytes as an option: a length, then the expression.
  try {
    kiv::ExpressionEvaluator ev(&p, code.data(), n, 0, world.types, &world.natives);
    ev.evaluate();
    (void)ev.resultObject();
  } catch (const tolvex::VMException&) {
  }
  return 0;
}
