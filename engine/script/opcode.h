#pragma once
// The script machine's instruction bytes. Each instruction is one opcode byte followed by its
// operands (little-endian, unaligned). Bytes without a name here are invalid.
#include <cstdint>

namespace tolvex {

enum Opcode : std::uint8_t {
  // Control flow and code addresses.
  kOpJump = 0x08,            // u32 address
  kOpJumpRel = 0x09,         // i32 displacement from the next instruction
  kOpJumpPop = 0x0A,         // [addr]
  kOpJumpIf = 0x0B,          // u32 address; [c]
  kOpJumpIfRel = 0x0C,       // i32 displacement; [c]
  kOpJumpIfPop = 0x0D,       // [c, addr]
  kOpCall = 0x0E,            // u32 address; pushes the return address
  kOpCallRel = 0x0F,         // i32 displacement
  kOpCallPop = 0x10,         // [addr] to [ret]
  kOpReturn = 0x11,          // [ret]
  kOpPushAddressRel = 0x12,  // i32 displacement
  // Constants.
  kOpPushI8 = 0x13,
  kOpPushI16 = 0x14,
  kOpPushU32 = 0x15,
  kOpPushI64 = 0x16,
  kOpPushU8 = 0x17,
  kOpPushU16 = 0x18,
  kOpPushU32b = 0x19,
  kOpPushI64b = 0x1A,
  kOpPushFloat = 0x1B,
  kOpPushDouble = 0x1C,
  kOpPushConstant = 0x1D,       // u32 type index, data
  kOpPushArrayConstant = 0x1E,  // u32 element type index, u32 count, data
  // Objects, references and presets.
  kOpNewObject = 0x20,      // u32 type index
  kOpCopyObject = 0x21,
  kOpObjectToRef = 0x23,
  kOpRecordMember = 0x24,   // [ref, i]
  kOpTupleMember = 0x25,    // [ref, i]
  kOpArrayElement = 0x26,   // [ref, i]
  kOpPushNull = 0x28,
  kOpPushPreset = 0x29,     // u8 preset
  kOpPushPresetRef = 0x2A,  // u8 preset
  // Loads through a reference.
  kOpLoadI8 = 0x30,
  kOpLoadI16 = 0x31,
  kOpLoadI32 = 0x32,
  kOpLoadI64 = 0x33,
  kOpLoadU8 = 0x34,
  kOpLoadU16 = 0x35,
  kOpLoadI32b = 0x36,
  kOpLoadI64b = 0x37,
  kOpLoadFloat = 0x38,
  kOpLoadDouble = 0x39,
  kOpLoadObject = 0x3A,
  kOpLoadRef = 0x3B,
  // Stores through a reference: [ref, value].
  kOpStoreI8 = 0x3C,
  kOpStoreI16 = 0x3D,
  kOpStoreI32 = 0x3E,
  kOpStoreI64 = 0x3F,
  kOpStoreFloat = 0x40,
  kOpStoreDouble = 0x41,
  kOpStoreObject = 0x42,
  kOpStoreRef = 0x43,
  kOpCopyValue = 0x44,  // [destination ref, source ref]
  // Stack and frames.
  kOpDup = 0x50,
  kOpSwap = 0x51,
  kOpPop = 0x52,
  kOpPopMany = 0x53,     // u8 n
  kOpPushZero = 0x54,
  kOpPushZeros = 0x55,   // u8 n
  kOpEnterFrame = 0x56,
  kOpLeaveFrame = 0x57,
  kOpLoadLocal = 0x58,   // i8 d
  kOpStoreLocal = 0x59,  // i8 d
  // Arrays.
  kOpNewArray = 0x5A,  // u32 element type index; [n]
  kOpConcat = 0x5B,
  kOpResize = 0x5C,
  kOpCompareArrays = 0x5D,
  kOpArrayCount = 0x5E,
  // More stack access.
  kOpPick = 0x60,        // u8 n
  kOpPut = 0x61,         // u8 n
  kOpPickAt = 0x62,      // [i]
  kOpPutAt = 0x63,       // [i, v]
  kOpPushFrameBase = 0x64,
  kOpPushDepth = 0x65,
  // Code addresses.
  kOpPushAddress = 0x70,  // u32 address
  kOpLoadAddress = 0x71,
  kOpStoreAddress = 0x72,
  kOpAddressAdd = 0x73,
  kOpAddressEqual = 0x74,
  kOpAddressNotEqual = 0x75,
  // Records.
  kOpNewObjectRef = 0x78,   // u32 type index
  kOpMemberRef = 0x79,      // u8 member
  kOpPushShortArray = 0x7A, // u8 element type index, u8 count, data
  kOpSetFlag = 0x7B,        // u8 member
  // Arithmetic and comparisons: 0x80-0xC5; unary operations and conversions: 0xC8-0xE5.
  kOpBinaryFirst = 0x80,
  kOpBinaryLast = 0xC5,
  kOpUnaryFirst = 0xC8,
  kOpUnaryLast = 0xE5,
  kOpNativeCall = 0xFE,  // u8 preset, u32 entry
  kOpHalt = 0xFF,
};

}  // namespace tolvex
