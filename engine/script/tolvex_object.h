#pragma once
// Script heap objects with intrusive counts, typed positions inside them, variable references
// linked in rings, and array views.
//
// An object is one allocation: a small header and the value's bytes, laid out by its type's
// packed rules. The bytes are unaligned, so every access goes through memcpy (loadRaw/storeRaw).
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <cstring>

#include "engine/script/tolvex_type.h"

namespace tolvex {

class Object;
using ObjectRef = boost::intrusive_ptr<Object>;

template <class T>
inline T loadRaw(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void storeRaw(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

class Object {
 public:
  // A new object of that type with zeroed data and count 1, owned by the returned reference.
  static ObjectRef create(TypePtr type);

  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void retain() { ++count_; }
  // Drops one count; the last one destroys the value (releasing what it references) and frees
  // the memory. Chains of objects are released iteratively, never by recursion.
  void release();

  std::int32_t count() const { return count_; }
  const Type* type() const { return type_; }
  const TypePtr& typePtr() const { return typeRef_; }
  std::uint32_t byteSize() const { return type_->byteSize(); }
  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this) + kHeaderSize; }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this) + kHeaderSize; }

 private:
  static constexpr std::size_t kHeaderSize = 32;
  explicit Object(TypePtr type);
  ~Object() = default;
  void releaseContents();
  static void destroy(Object* o);

  const Type* type_;
  TypePtr typeRef_;
  std::int32_t count_;
};
static_assert(sizeof(void*) != 8 || sizeof(TypePtr) == 16, "object header layout");

inline void intrusive_ptr_add_ref(Object* o) { o->retain(); }
inline void intrusive_ptr_release(Object* o) { o->release(); }

// Releases every object count held by the value of that type at that offset of the object's data
// (kinds 6 and 7, through composites). The bytes are left as they are.
void destroyValue(Object* object, std::uint32_t offset, const Type* type);
// Adds one count to every object referenced by that value (the same walk).
void retainValue(Object* object, std::uint32_t offset, const Type* type);

// Pointer slots inside object data (kinds 6 and 7).
inline Object* loadObjectSlot(const std::uint8_t* p) { return loadRaw<Object*>(p); }
inline void storeObjectSlot(std::uint8_t* p, Object* o) { storeRaw(p, o); }

// A typed position: {object, byte offset into its data, type of the value there}. The type is
// the object's own or a member type reachable from it, kept alive by the object.
class ObjectPosition {
 public:
  ObjectPosition() = default;
  ObjectPosition(ObjectRef object, std::uint32_t offset, const Type* type)
      : object(std::move(object)), offset(offset), type(type) {}
  // The whole object: (object, 0, its type); a null object gives (null, 0, no type).
  static ObjectPosition ofObject(ObjectRef object);

  // Move to a member (adding its offset, taking its type); the object stays.
  void moveToMember(std::uint32_t i);       // array element
  void moveToTupleMember(std::uint32_t i);  // tuple member
  void selectMember(std::uint32_t i);       // record member

  // Pointer to the value's bytes when it is a primitive of that kind.
  std::uint8_t* primitiveData(std::int32_t kind) const;
  std::uint8_t* primitiveDataKind0() const { return primitiveData(kKindInt8); }
  std::uint8_t* primitiveDataKind1() const { return primitiveData(kKindInt16); }
  std::uint8_t* primitiveDataKind2() const { return primitiveData(kKindInt32); }
  std::uint8_t* primitiveDataKind3() const { return primitiveData(kKindInt64); }
  std::uint8_t* primitiveDataKind4() const { return primitiveData(kKindFloat); }
  std::uint8_t* primitiveDataKind5() const { return primitiveData(kKindDouble); }
  std::uint8_t* primitiveDataKind7() const { return primitiveData(kKindReference); }
  std::uint8_t* primitiveDataKind8() const { return primitiveData(kKindCodeAddress); }

  ObjectRef object;
  std::uint32_t offset = 0;
  const Type* type = nullptr;

 private:
  // "Not composition type." unless the type has that form; then the member's own failure.
  void moveTo(std::int32_t form, std::uint32_t i);
};

// Kind-6 access of a position.
inline std::uint8_t* primitivePointer(const ObjectPosition& p) { return p.primitiveData(kKindObject); }

// A kind-7 slot's contents, read without taking a count.
struct ReferenceSlot {
  Object* object;
  std::uint32_t offset;
  const Type* type;
};
ReferenceSlot loadReferenceSlot(const std::uint8_t* p);
// Writes the slot as raw fields (no counts changed).
void storeReferenceSlot(std::uint8_t* p, const ReferenceSlot& r);

// A typed position that is also a member of a ring of references (a fresh one is a ring of
// itself). The variable manager keeps the references saved with the game in one ring.
class VariableRef : public ObjectPosition {
 public:
  VariableRef() { prev_ = next_ = this; }
  // An entry of a ring of itself over a position.
  explicit VariableRef(ObjectPosition position) : ObjectPosition(std::move(position)) {
    prev_ = next_ = this;
  }
  VariableRef(const VariableRef& other) : VariableRef() { assign(other); }
  VariableRef& operator=(const VariableRef& other) {
    assign(other);
    return *this;
  }
  ~VariableRef() { unlink(); }

  // Takes other's position and joins other's ring right before other.
  void assign(const VariableRef& other);

  // Ring maintenance.
  void unlink();                       // leaves the ring (becomes a ring of itself)
  // The links are not part of the position, so joining a ring does not change the entry joined.
  void insertBefore(const VariableRef& at);  // joins at's ring as at's previous entry
  void insertAfter(const VariableRef& at);   // joins at's ring as at's next entry
  const VariableRef* prev() const { return prev_; }
  const VariableRef* next() const { return next_; }
  bool empty() const { return !object; }

  // Advances on every ring change of any reference, so an index of a ring's entries can tell
  // whether it still holds (main thread only, like the rings).
  static std::uint64_t ringChanges() { return ringChanges_; }

 private:
  inline static std::uint64_t ringChanges_ = 0;
  mutable const VariableRef* prev_;
  mutable const VariableRef* next_;
};

// A position of an array and its element count.
class ArrayView {
 public:
  static ArrayView ofObject(ObjectRef object);
  static ArrayView ofPosition(ObjectPosition position);

  std::uint32_t count() const { return count_; }
  const ObjectPosition& position() const { return position_; }
  // Position of element i; std::out_of_range ("index out of range.") at or above the count.
  ObjectPosition at(std::uint32_t i) const;

 private:
  ObjectPosition position_;
  std::uint32_t count_ = 0;
};

}  // namespace tolvex
