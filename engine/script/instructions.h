#pragma once
// The script machine's instruction loop and the handlers it calls out of line.
//
// execute() runs instructions from the reader's position until the halt instruction. Control
// flow, constants, stack and frame instructions and the common int32 arithmetic run inside the
// loop, dispatched by one label table indexed by the opcode byte; object, reference and array
// instructions and the rest of the arithmetic are handlers of one function table, the invalid
// bytes sharing one handler.
#include <array>
#include <cstdint>

#include "engine/script/execution_context.h"

namespace tolvex {

// Reaches the native functions of an import table entry: its two 64-bit members, "fun" and
// "data", come as they are stored, so the invoker must refuse values it did not hand out.
class NativeInvoker {
 public:
  virtual void invokeNative(ExecutionContext& context, std::int64_t entry, std::int64_t datum) = 0;

 protected:
  ~NativeInvoker() = default;
};

// Runs until the halt instruction (at once when the context has halted before). Failures raise
// VMException, or whatever a native function raised; the reader then stands behind the opcode
// (and the operands read) of the failing instruction. There is no instruction budget: a script
// that loops forever keeps the caller here.
void execute(ExecutionContext& context, NativeInvoker* natives);

using InstructionHandler = void (*)(ExecutionContext&);

// Handlers by opcode of the object, reference, array and numeric instructions (the loop runs
// control flow, constants, stack and frame instructions itself; their bytes, and the invalid
// ones, map to invalidOpcode here).
extern const std::array<InstructionHandler, 256> kInstructionTable;

void invalidOpcode(ExecutionContext& c);

// 0xFE: the native call through a preset's import table.
void nativeCall(ExecutionContext& c, NativeInvoker* natives);

// Object, reference and array instructions (operands are read from the context's reader).
namespace instr {
void pushConstant(ExecutionContext& c);       // 0x1D
void pushArrayConstant(ExecutionContext& c);  // 0x1E
void pushShortArray(ExecutionContext& c);     // 0x7A
void newObject(ExecutionContext& c);          // 0x20
void copyObject(ExecutionContext& c);         // 0x21
void objectToRef(ExecutionContext& c);        // 0x23
void recordMember(ExecutionContext& c);       // 0x24
void tupleMember(ExecutionContext& c);        // 0x25
void arrayElement(ExecutionContext& c);       // 0x26
void pushNull(ExecutionContext& c);           // 0x28
void pushPreset(ExecutionContext& c);         // 0x29
void pushPresetRef(ExecutionContext& c);      // 0x2A
void loadI8(ExecutionContext& c);             // 0x30
void loadI16(ExecutionContext& c);            // 0x31
void loadI32(ExecutionContext& c);            // 0x32, 0x36
void loadI64(ExecutionContext& c);            // 0x33, 0x37
void loadU8(ExecutionContext& c);             // 0x34
void loadU16(ExecutionContext& c);            // 0x35
void loadFloat(ExecutionContext& c);          // 0x38
void loadDouble(ExecutionContext& c);         // 0x39
void loadObject(ExecutionContext& c);         // 0x3A
void loadRef(ExecutionContext& c);            // 0x3B
void loadAddress(ExecutionContext& c);        // 0x71
void storeI8(ExecutionContext& c);            // 0x3C
void storeI16(ExecutionContext& c);           // 0x3D
void storeI32(ExecutionContext& c);           // 0x3E
void storeI64(ExecutionContext& c);           // 0x3F
void storeFloat(ExecutionContext& c);         // 0x40
void storeDouble(ExecutionContext& c);        // 0x41
void storeObject(ExecutionContext& c);        // 0x42
void storeRef(ExecutionContext& c);           // 0x43
void storeAddress(ExecutionContext& c);       // 0x72
void copyValue(ExecutionContext& c);          // 0x44
void newArray(ExecutionContext& c);           // 0x5A
void concat(ExecutionContext& c);             // 0x5B
void resize(ExecutionContext& c);             // 0x5C
void compareArrays(ExecutionContext& c);      // 0x5D
void arrayCount(ExecutionContext& c);         // 0x5E
void newObjectRef(ExecutionContext& c);       // 0x78
void memberRef(ExecutionContext& c);          // 0x79
void setFlag(ExecutionContext& c);            // 0x7B
void addressAdd(ExecutionContext& c);         // 0x73
void addressEqual(ExecutionContext& c);       // 0x74
void addressNotEqual(ExecutionContext& c);    // 0x75
}  // namespace instr

}  // namespace tolvex
