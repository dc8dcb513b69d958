/*
 * Computes sizes, offsets and nesting depths for primitive, array, tuple and record types, and
 * keeps the table that finds them by index or name. The constructors check the limits once, with
 * 64-bit sizes, so member lookups can then use plain 32-bit arithmetic. Tuples and records pass
 * their member types to one shared packed layout, which also answers their offset searches.
 * Equality compares structure and recurses into members, while the table tells types apart by
 * address.
 */
#include "engine/script/tolvex_type.h"

#include <algorithm>
#include <stdexcept>

#include "engine/script/vm_exception.h"

namespace tolvex {

// With 8-byte pointers kind 6 takes 8 bytes and kind 7 takes 20 (two pointers and a 32-bit
// offset); with 4-byte pointers they take 4 and 12. Negative kinds give 0 too.
std::uint32_t primitiveKindSize(std::int32_t kind) {
  switch (kind) {
    case kKindInt8: return 1;
    case kKindInt16: return 2;
    case kKindInt32: return 4;
    case kKindInt64: return 8;
    case kKindFloat: return 4;
    case kKindDouble: return 8;
    case kKindObject: return kObjectSlotSize;
    case kKindReference: return kReferenceSlotSize;
    case kKindCodeAddress: return 4;
    default: return 0;
  }
}

bool PrimitiveType::equals(const Type* other) const {
  const PrimitiveType* p = asPrimitive(other);
  return p && p->kind_ == kind_;
}

// ---- arrays

ArrayType::ArrayType(TypePtr element, std::uint32_t count)
    : CompositionType(element ? element->depth() + 1 : 1),
      element_(std::move(element)),
      count_(count),
      needsDestruction_(false),
      byteSize_(0) {
  // The base class is initialised first, so it reads the depth before the element is moved away.
  // It uses depth 1 for a null element, which lets this check raise the error instead of a null
  // dereference.
  if (!element_) throw std::invalid_argument(msg::kInvalidArgArrayType);
  if (depth() > kMaxTypeDepth) throw VMException(msg::kTypeNestingTooDeep);
  // Multiplying in 32 bits could wrap: 4-byte elements times 0x40000000 would give 0 and pass the
  // limit.
  const std::uint64_t size = std::uint64_t{element_->byteSize()} * count_;
  if (size > kMaxTypeByteSize) throw VMException(msg::kTypeSizeTooLarge);
  byteSize_ = static_cast<std::uint32_t>(size);
  needsDestruction_ = element_->needsDestruction();
}

bool ArrayType::equals(const Type* other) const {
  if (other == this) return true;
  if (!other || other->form() != kFormArray) return false;
  const auto* a = static_cast<const ArrayType*>(other);
  return a->count_ == count_ && element_->equals(a->element_.get());
}

std::uint32_t ArrayType::memberOffset(std::uint32_t i) const {
  if (i >= count_) throw VMException(msg::kArrayIndexOutOfRange);
  return i * element_->byteSize();  // below byteSize_, so no wrap
}

const TypePtr& ArrayType::memberType(std::uint32_t i) const {
  if (i >= count_) throw VMException(msg::kArrayIndexOutOfRange);
  return element_;
}

std::uint32_t ArrayType::memberIndexAt(std::uint32_t offset) const {
  // With 4-byte elements, offset 10 gives index 2 even if the array has only two elements, so the
  // result can reach or exceed the element count.
  const std::uint32_t size = element_->byteSize();
  return size == 0 ? count_ : offset / size;
}

// ---- packed members

PackedMembers PackedMembers::layout(const std::vector<const Type*>& types) {
  // Each member starts where the previous one ends: sizes 1, 4 and 2 give offsets 0, 1 and 5 and a
  // total of 7.
  PackedMembers m;
  m.offsets_.reserve(types.size());
  std::uint64_t running = 0;
  std::uint32_t deepest = 0;
  for (const Type* t : types) {
    m.offsets_.push_back(static_cast<std::uint32_t>(running));
    running += t->byteSize();
    // Testing after each addition keeps the running total within 31 bits, so the narrowing cast of
    // the next offset loses nothing.
    if (running > kMaxTypeByteSize) throw VMException(msg::kTypeSizeTooLarge);
    if (t->needsDestruction()) m.needsDestruction_ = true;
    deepest = std::max(deepest, t->depth());
  }
  // An empty member list gives depth 1 and size 0.
  m.depth_ = deepest + 1;
  if (m.depth_ > kMaxTypeDepth) throw VMException(msg::kTypeNestingTooDeep);
  m.totalSize_ = static_cast<std::uint32_t>(running);
  return m;
}

std::uint32_t PackedMembers::indexAt(std::uint32_t offset) const {
  if (offset >= totalSize_) return count();
  // Finds the first member starting beyond the offset and steps back one: with offsets 0, 1, 5 and
  // total 7, offset 4 gives member 1. A zero-size member shares its offset with the next one, and
  // stepping back from the upper bound picks the last of them, the one that really covers the
  // byte.
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
  if (it == offsets_.begin()) return 0;
  return static_cast<std::uint32_t>(it - offsets_.begin() - 1);
}

// ---- tuples

namespace {
// Rejects null members before the layout dereferences them. The raw pointers are needed only
// during the call, while the members vector keeps the types alive.
PackedMembers tupleLayout(const std::vector<TypePtr>& members) {
  std::vector<const Type*> types;
  types.reserve(members.size());
  for (const TypePtr& t : members) {
    if (!t) throw std::invalid_argument(msg::kInvalidArgTupleType);
    types.push_back(t.get());
  }
  return PackedMembers::layout(types);
}

PackedMembers recordLayout(const std::vector<RecordType::Member>& members) {
  std::vector<const Type*> types;
  types.reserve(members.size());
  for (const RecordType::Member& m : members) {
    if (!m.type) throw std::invalid_argument(msg::kInvalidArgRecordType);
    types.push_back(m.type.get());
  }
  return PackedMembers::layout(types);
}
}  // namespace

// The members are copied, not moved, into the delegated constructor: argument order is
// unspecified, so a move could empty the vector before tupleLayout reads it.
TupleType::TupleType(std::vector<TypePtr> members) : TupleType(members, tupleLayout(members)) {}

// The depth is read before the layout is moved, because the base class is initialised ahead of the
// fields.
TupleType::TupleType(std::vector<TypePtr> members, PackedMembers layout)
    : CompositionType(layout.depth()), members_(std::move(members)), layout_(std::move(layout)) {}

// Offsets need no comparison, since equal members in the same order produce the same layout.
bool TupleType::equals(const Type* other) const {
  if (other == this) return true;
  if (!other || other->form() != kFormTuple) return false;
  const auto* t = static_cast<const TupleType*>(other);
  if (t->members_.size() != members_.size()) return false;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!members_[i]->equals(t->members_[i].get())) return false;
  }
  return true;
}

std::uint32_t TupleType::memberOffset(std::uint32_t i) const {
  if (i >= layout_.count()) throw VMException(msg::kTupleIndexOutOfRange);
  return layout_.offsetAt(i);
}

const TypePtr& TupleType::memberType(std::uint32_t i) const {
  if (i >= layout_.count()) throw VMException(msg::kTupleIndexOutOfRange);
  return members_[i];
}

// ---- records

RecordType::RecordType(std::vector<Member> members) : RecordType(members, recordLayout(members)) {}

RecordType::RecordType(std::vector<Member> members, PackedMembers layout)
    : CompositionType(layout.depth()), members_(std::move(members)), layout_(std::move(layout)) {}

const RecordType::Member& RecordType::member(std::uint32_t i) const {
  if (i >= layout_.count()) throw VMException(msg::kInvalidMemberIndex);
  return members_[i];
}

// A result equal to the member count means not found; passing it on to member() raises the invalid
// index error.
std::uint32_t RecordType::memberIndexByName(const std::string& name) const {
  for (std::uint32_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name == name) return i;
  }
  return layout_.count();
}

// Names count as well as types and order, so records with the same member types under different
// names are not equal.
bool RecordType::equals(const Type* other) const {
  if (other == this) return true;
  if (!other || other->form() != kFormRecord) return false;
  const auto* r = static_cast<const RecordType*>(other);
  if (r->members_.size() != members_.size()) return false;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name != r->members_[i].name) return false;
    if (!members_[i].type->equals(r->members_[i].type.get())) return false;
  }
  return true;
}

std::uint32_t RecordType::memberOffset(std::uint32_t i) const {
  if (i >= layout_.count()) throw VMException(msg::kInvalidMemberIndex);
  return layout_.offsetAt(i);
}

const TypePtr& RecordType::memberType(std::uint32_t i) const {
  if (i >= layout_.count()) throw VMException(msg::kInvalidMemberIndex);
  return members_[i].type;
}

// ---- type table

std::int32_t TypeManager::addType(TypePtr type) { return addNamedType(std::move(type), std::string()); }

std::int32_t TypeManager::addNamedType(TypePtr type, const std::string& name) {
  if (!type) throw VMException(msg::kNullTypePointer);
  // Only the same object is refused; a separate type of equal structure gets its own index.
  if (registered_.count(type.get())) throw VMException(msg::kTypeAlreadyRegistered);
  if (!name.empty() && typesByName_.count(name)) throw VMException(msg::kTypeNameDuplicated);
  // Reserving first means the final push_back cannot fail on allocation after the set and maps
  // have been changed.
  types_.reserve(types_.size() + 1);
  registered_.insert(type.get());
  if (!name.empty()) {
    try {
      typesByName_.emplace(name, type);
      namesByType_.emplace(type.get(), name);
    } catch (...) {
      // Undoes a partial registration. The name was checked as unused above, so erasing it cannot
      // remove another type's entry, and erasing a missing key does nothing.
      registered_.erase(type.get());
      typesByName_.erase(name);
      throw;
    }
  }
  types_.push_back(std::move(type));
  return static_cast<std::int32_t>(types_.size() - 1);
}

// The reference points into the vector, so a later addition may invalidate it; copy the TypePtr to
// keep it longer.
const TypePtr& TypeManager::typeAt(std::uint32_t index) const {
  if (index >= types_.size()) throw VMException(msg::kInvalidTypeIndex);
  return types_[index];
}

const TypePtr& TypeManager::typeByName(const std::string& name) const {
  auto it = typesByName_.find(name);
  if (it == typesByName_.end()) throw VMException(msg::kInvalidTypeName);
  return it->second;
}

// Gives null for an unknown name, where typeByName throws.
TypePtr TypeManager::findTypeByName(const std::string& name) const {
  auto it = typesByName_.find(name);
  return it == typesByName_.end() ? TypePtr() : it->second;
}

// An empty result covers both a type added without a name and one not in the table.
std::string TypeManager::typeName(const Type* type) const {
  auto it = namesByType_.find(type);
  return it == namesByType_.end() ? std::string() : it->second;
}

}  // namespace tolvex
