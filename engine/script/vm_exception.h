#pragma once
// The script machine's error type and every fixed text it carries. Each failure of the machine
// raises VMException with one of these messages; the evaluator reports them to the player.
#include <exception>
#include <string>

namespace tolvex {

class VMException : public std::exception {
 public:
  explicit VMException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Message texts, exactly as the player sees them (before translation).
namespace msg {
inline constexpr const char* kStackEmpty = "Stack empty.";
inline constexpr const char* kShortStackSize = "Short stack size.";
inline constexpr const char* kOutOfStackIndexRange = "Out of stack index range.";
inline constexpr const char* kLocalFrameUnderflow = "Local Frame Underflow.";
inline constexpr const char* kTypeMismatch = "Type mismatch.";
inline constexpr const char* kInstructionBufferOverrun = "Instruction buffer overrun.";
inline constexpr const char* kInvalidOpecode = "Invalid opecode.";
inline constexpr const char* kInvalidPresetObjectIndex = "Invalid preset object index.";
inline constexpr const char* kInvalidNativeFunctionCall = "Invalid native function call.";
inline constexpr const char* kNullObjectReference = "Null object reference.";
// Resizing a null array says it without the full stop.
inline constexpr const char* kNullObjectReferenceResize = "Null object reference";
inline constexpr const char* kNotPrimitiveType = "Not primitive type.";
inline constexpr const char* kPrimitiveTypeMismatch = "Primitive type mismatch.";
inline constexpr const char* kNotCompositionType = "Not composition type.";
inline constexpr const char* kInvalidTypeIndex = "Invalid type index.";
inline constexpr const char* kOperandIsNotArrayType = "Operand is not a array type.";
inline constexpr const char* kElementTypeMismatched = "Element type mismatched.";
inline constexpr const char* kInvalidNewcountRange = "Invalid newcount range.";
inline constexpr const char* kElementOfArrayIsNotPrimitive = "Element of array is not a primitive type.";
inline constexpr const char* kComparedTypesMismatched = "Compared types mismatched.";
inline constexpr const char* kUncomparablePrimitiveType = "Uncomparable primitive type.";
inline constexpr const char* kCannotReadObjectReference =
    "Cannot read a object reference from a instruction stream.";
inline constexpr const char* kUnknownPrimitiveType = "Fatal: Unknown primitive type.";
inline constexpr const char* kUnknownType = "Fatal: Unknown type.";
inline constexpr const char* kArrayIndexOutOfRange = "Array index out of range.";
inline constexpr const char* kTupleIndexOutOfRange = "Tuple index out of range.";
inline constexpr const char* kInvalidMemberIndex = "Invalid member index.";
inline constexpr const char* kNullTypePointer = "Null type pointer.";
inline constexpr const char* kTypeAlreadyRegistered = "Type is already registered.";
inline constexpr const char* kTypeNameDuplicated = "Type name duplicated.";
inline constexpr const char* kInvalidTypeName = "Invalid type name.";
// A type whose values would not fit the machine's 32-bit offsets (counts come from the
// scenario and from saved data, so the size is computed wide and refused when too large).
inline constexpr const char* kTypeSizeTooLarge = "Type size too large.";
// A type nested deeper than the machine walks values (each walk recurses once per level).
inline constexpr const char* kTypeNestingTooDeep = "Type nesting too deep.";

// Object graphs (saved script variables).
inline constexpr const char* kUnknownTypeForm = "Fatal: Unknown type form.";
inline constexpr const char* kFailedToFindObjectIndex = "Fatal: Failed to find object index.";
inline constexpr const char* kTypeCountTooLong = "Type count too long.";
inline constexpr const char* kInvalidTypeForm = "Invalid type form.";
inline constexpr const char* kInvalidPrimitiveTypeId = "Invalid primitive type id.";
inline constexpr const char* kFailedToReadTypes = "Failed to read types.";
inline constexpr const char* kInvalidTypeIdLoaded = "Invalid type id loaded.";
inline constexpr const char* kObjectCountTooLong = "Object count too long.";
inline constexpr const char* kTooShortArraySize = "Too short array size.";
inline constexpr const char* kTooShortTupleSize = "Too short tuple size.";
inline constexpr const char* kTooShortRecordSize = "Too short record size.";
inline constexpr const char* kRecordMemberNotFound = "Record member not found.";
inline constexpr const char* kConversionFails = "Conversion fails.";
inline constexpr const char* kInvalidObjectIndex = "Invalid object index.";
inline constexpr const char* kResourceIdNotInt32 = "Fatal: ResourceId type is not a int32 primitive.";

// Raised as std::invalid_argument by the type constructors.
inline constexpr const char* kInvalidArgArrayType = "Invalid argument in ArrayType constructor.";
inline constexpr const char* kInvalidArgTupleType = "Invalid argument in TupleType constructor.";
inline constexpr const char* kInvalidArgRecordType = "Invalid argument in RecordType constructor.";
// Raised as std::out_of_range by ArrayView::at.
inline constexpr const char* kIndexOutOfRange = "index out of range.";
}  // namespace msg

}  // namespace tolvex
