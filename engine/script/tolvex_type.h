#pragma once
// The script machine's type system: primitive kinds, arrays, tuples and records laid out packed
// (no alignment, no padding), and the scenario's type table.
//
// Sizes are computed in 64 bits and refused above kMaxTypeByteSize, and every type knows its
// nesting depth, refused above kMaxTypeDepth: counts come from the scenario and from saved
// data, and both limits keep the value walks (which recurse once per level) and every offset
// inside 32 bits safe.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvex {

class Object;
class Type;
using TypePtr = std::shared_ptr<const Type>;

enum TypeForm : std::int32_t { kFormPrimitive = 0, kFormArray = 1, kFormTuple = 2, kFormRecord = 3 };

// Primitive kinds.
enum PrimitiveKind : std::int32_t {
  kKindInt8 = 0,
  kKindInt16 = 1,
  kKindInt32 = 2,
  kKindInt64 = 3,
  kKindFloat = 4,
  kKindDouble = 5,
  kKindObject = 6,     // counted object pointer
  kKindReference = 7,  // counted object pointer, u32 offset, type pointer
  kKindCodeAddress = 8,
};
inline constexpr std::int32_t kMaxPrimitiveKind = 8;

// Kinds 6 and 7 hold native pointers, so their widths follow the pointer size. The layout of a
// kind-7 slot: object pointer at 0, offset at kReferenceOffsetAt, type pointer at
// kReferenceTypeAt.
inline constexpr std::uint32_t kObjectSlotSize = sizeof(void*);
inline constexpr std::uint32_t kReferenceOffsetAt = sizeof(void*);
inline constexpr std::uint32_t kReferenceTypeAt = sizeof(void*) + 4;
inline constexpr std::uint32_t kReferenceSlotSize = 2 * sizeof(void*) + 4;

inline constexpr std::uint64_t kMaxTypeByteSize = 0x7FFFFFFFu;
inline constexpr std::uint32_t kMaxTypeDepth = 256;

// Byte size of one value of a primitive kind; 0 for a kind above 8.
std::uint32_t primitiveKindSize(std::int32_t kind);

class Type {
 public:
  virtual ~Type() = default;
  virtual std::int32_t form() const = 0;
  virtual std::uint32_t byteSize() const = 0;
  virtual bool equals(const Type* other) const = 0;
  virtual bool needsDestruction() const = 0;

  // Levels of nesting: 1 for a primitive, 1 + the deepest member for a composite.
  std::uint32_t depth() const { return depth_; }

 protected:
  explicit Type(std::uint32_t depth) : depth_(depth) {}

 private:
  std::uint32_t depth_;
};

class PrimitiveType final : public Type {
 public:
  explicit PrimitiveType(std::int32_t kind) : Type(1), kind_(kind) {}
  std::int32_t kind() const { return kind_; }

  std::int32_t form() const override { return kFormPrimitive; }
  std::uint32_t byteSize() const override { return primitiveKindSize(kind_); }
  bool equals(const Type* other) const override;
  bool needsDestruction() const override { return kind_ == kKindObject || kind_ == kKindReference; }

 private:
  std::int32_t kind_;
};

class CompositionType : public Type {
 public:
  virtual std::uint32_t memberCount() const = 0;
  virtual std::uint32_t memberOffset(std::uint32_t i) const = 0;
  virtual const TypePtr& memberType(std::uint32_t i) const = 0;
  virtual std::uint32_t memberIndexAt(std::uint32_t offset) const = 0;

 protected:
  using Type::Type;
};

class ArrayType final : public CompositionType {
 public:
  // Raises std::invalid_argument for a null element type, VMException when the size or the
  // nesting is too large.
  ArrayType(TypePtr element, std::uint32_t count);

  const TypePtr& elementType() const { return element_; }
  std::uint32_t elementCount() const { return count_; }

  std::int32_t form() const override { return kFormArray; }
  std::uint32_t byteSize() const override { return byteSize_; }
  bool equals(const Type* other) const override;
  bool needsDestruction() const override { return needsDestruction_; }
  std::uint32_t memberCount() const override { return count_; }
  std::uint32_t memberOffset(std::uint32_t i) const override;
  const TypePtr& memberType(std::uint32_t i) const override;
  // Offset divided by the element size, without a range test; an element size of 0 gives the
  // element count (no element covers any byte).
  std::uint32_t memberIndexAt(std::uint32_t offset) const override;

 private:
  TypePtr element_;
  std::uint32_t count_;
  bool needsDestruction_;
  std::uint32_t byteSize_;
};

// Shared by tuples and records: member offsets packed in order and the upper-bound search.
class PackedMembers {
 public:
  std::uint32_t totalSize() const { return totalSize_; }
  std::uint32_t offsetAt(std::uint32_t i) const { return offsets_[i]; }
  std::uint32_t count() const { return static_cast<std::uint32_t>(offsets_.size()); }
  std::uint32_t indexAt(std::uint32_t offset) const;
  bool needsDestruction() const { return needsDestruction_; }
  std::uint32_t depth() const { return depth_; }

  // Builds the layout from member types (each non-null: checked by the caller). Raises
  // VMException when the total size or the nesting is too large.
  static PackedMembers layout(const std::vector<const Type*>& types);

 private:
  std::vector<std::uint32_t> offsets_;
  std::uint32_t totalSize_ = 0;
  bool needsDestruction_ = false;
  std::uint32_t depth_ = 1;
};

class TupleType final : public CompositionType {
 public:
  explicit TupleType(std::vector<TypePtr> members);

  std::int32_t form() const override { return kFormTuple; }
  std::uint32_t byteSize() const override { return layout_.totalSize(); }
  bool equals(const Type* other) const override;
  bool needsDestruction() const override { return layout_.needsDestruction(); }
  std::uint32_t memberCount() const override { return layout_.count(); }
  std::uint32_t memberOffset(std::uint32_t i) const override;
  const TypePtr& memberType(std::uint32_t i) const override;
  std::uint32_t memberIndexAt(std::uint32_t offset) const override { return layout_.indexAt(offset); }

 private:
  TupleType(std::vector<TypePtr> members, PackedMembers layout);
  std::vector<TypePtr> members_;
  PackedMembers layout_;
};

class RecordType final : public CompositionType {
 public:
  struct Member {
    std::string name;
    TypePtr type;
  };
  explicit RecordType(std::vector<Member> members);

  const Member& member(std::uint32_t i) const;
  // Index of the first member of that name; the member count when none has it.
  std::uint32_t memberIndexByName(const std::string& name) const;

  std::int32_t form() const override { return kFormRecord; }
  std::uint32_t byteSize() const override { return layout_.totalSize(); }
  bool equals(const Type* other) const override;
  bool needsDestruction() const override { return layout_.needsDestruction(); }
  std::uint32_t memberCount() const override { return layout_.count(); }
  std::uint32_t memberOffset(std::uint32_t i) const override;
  const TypePtr& memberType(std::uint32_t i) const override;
  std::uint32_t memberIndexAt(std::uint32_t offset) const override { return layout_.indexAt(offset); }

 private:
  RecordType(std::vector<Member> members, PackedMembers layout);
  std::vector<Member> members_;
  PackedMembers layout_;
};

// Casts for the walks; null when the type is of another form.
inline const CompositionType* asComposition(const Type* t) {
  return (t && t->form() != kFormPrimitive) ? static_cast<const CompositionType*>(t) : nullptr;
}
inline const PrimitiveType* asPrimitive(const Type* t) {
  return (t && t->form() == kFormPrimitive) ? static_cast<const PrimitiveType*>(t) : nullptr;
}

// Calls f(offset, member type) for every member of a composite value, in order; arrays walk
// their elements without a call per member lookup.
template <class F>
void forEachMember(const CompositionType& c, F&& f) {
  if (c.form() == kFormArray) {
    const auto& a = static_cast<const ArrayType&>(c);
    const Type* element = a.elementType().get();
    const std::uint32_t step = element->byteSize();
    for (std::uint32_t i = 0; i < a.elementCount(); ++i) f(i * step, element);
    return;
  }
  for (std::uint32_t i = 0; i < c.memberCount(); ++i) f(c.memberOffset(i), c.memberType(i).get());
}

// The scenario's type table: a type's index is its position in the list.
class TypeManager {
 public:
  TypeManager() = default;
  TypeManager(const TypeManager&) = delete;
  TypeManager& operator=(const TypeManager&) = delete;

  std::int32_t addType(TypePtr type);
  std::int32_t addNamedType(TypePtr type, const std::string& name);
  const TypePtr& typeAt(std::uint32_t index) const;
  const TypePtr& typeByName(const std::string& name) const;
  TypePtr findTypeByName(const std::string& name) const;
  std::string typeName(const Type* type) const;
  std::uint32_t size() const { return static_cast<std::uint32_t>(types_.size()); }

 private:
  std::vector<TypePtr> types_;
  std::unordered_set<const Type*> registered_;
  std::unordered_map<const Type*, std::string> namesByType_;
  std::unordered_map<std::string, TypePtr> typesByName_;
};

}  // namespace tolvex
