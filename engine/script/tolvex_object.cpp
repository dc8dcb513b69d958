/*
 * Manages reference-counted objects whose raw bytes are described by a Type, with positions,
 * variable references and array views that point into them. walkSlots uses the type to find the
 * object pointers inside a value, and destroyValue and retainValue use it to drop or add counts. A
 * position joins an object, an offset and a type, and moving it steps into a member; array views
 * build on positions. Variable references also form a doubly linked ring, which assign joins.
 */
#include "engine/script/tolvex_object.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "engine/script/vm_exception.h"

namespace tolvex {

static_assert(sizeof(Object) <= 32, "object header must fit its reserved space");

namespace {
// Objects whose last count went while another object was being destroyed: the outermost release
// frees them one after another, so a long chain never deepens the call stack.
thread_local std::vector<Object*>* tPendingRelease = nullptr;

// The sum is 64-bit so that a large offset cannot wrap. In a 16-byte object a 4-byte value fits at
// 12 and throws at 13.
void checkInside(const Object* object, std::uint32_t offset, const Type* type) {
  if (std::uint64_t{offset} + type->byteSize() > object->byteSize()) {
    throw std::out_of_range("value outside its object");
  }
}

// Calls f(slot pointer) for every non-null kind-6 and kind-7 object slot of the value.
template <class F>
void walkSlots(std::uint8_t* at, const Type* type, F&& f) {
  if (!type->needsDestruction()) return;
  if (const PrimitiveType* p = asPrimitive(type)) {
    if (p->kind() == kKindObject || p->kind() == kKindReference) {
      if (Object* o = loadObjectSlot(at)) f(o);
    }
    return;
  }
  const CompositionType* c = asComposition(type);
  if (!c) throw VMException(msg::kUnknownType);
  forEachMember(*c, [&](std::uint32_t offset, const Type* member) { walkSlots(at + offset, member, f); });
}
}  // namespace

Object::Object(TypePtr type) : type_(type.get()), typeRef_(std::move(type)), count_(1) {}

ObjectRef Object::create(TypePtr type) {
  if (!type) throw VMException(msg::kNullTypePointer);
  const std::size_t size = type->byteSize();
  void* mem = ::operator new(kHeaderSize + size);
  Object* o = new (mem) Object(std::move(type));
  // Zeroed slots load as null, so an object released before it is filled releases nothing else.
  std::memset(o->data(), 0, size);
  return ObjectRef(o, false);
}

void Object::destroy(Object* o) {
  o->~Object();
  ::operator delete(static_cast<void*>(o));
}

void Object::releaseContents() {
  // Has to precede the reset: type_ is a bare pointer, and typeRef_ may hold the last reference to
  // the type.
  destroyValue(this, 0, type_);
  typeRef_.reset();
}

void Object::release() {
  if (--count_ > 0) return;
  // In a chain A to B to C, dropping A queues B here from inside A's releaseContents; the loop
  // below then frees B, which queues C. Queued objects have count zero but stay allocated until
  // their turn.
  if (tPendingRelease) {
    tPendingRelease->push_back(this);
    return;
  }
  std::vector<Object*> pending;
  tPendingRelease = &pending;
  Object* o = this;
  for (;;) {
    try {
      o->releaseContents();
    } catch (...) {
      // Only a foreign type form can throw here; the memory is still freed.
    }
    destroy(o);
    if (pending.empty()) break;
    o = pending.back();
    pending.pop_back();
  }
  // The list is a local, so the pointer must be cleared before returning.
  tPendingRelease = nullptr;
}

void destroyValue(Object* object, std::uint32_t offset, const Type* type) {
  if (!object || !type || !type->needsDestruction()) return;
  checkInside(object, offset, type);
  // The slots keep their old pointers, so a second call on the same bytes would drop the counts
  // again.
  walkSlots(object->data() + offset, type, [](Object* o) { o->release(); });
}

void retainValue(Object* object, std::uint32_t offset, const Type* type) {
  if (!object || !type || !type->needsDestruction()) return;
  checkInside(object, offset, type);
  walkSlots(object->data() + offset, type, [](Object* o) { o->retain(); });
}

ReferenceSlot loadReferenceSlot(const std::uint8_t* p) {
  return {loadRaw<Object*>(p), loadRaw<std::uint32_t>(p + kReferenceOffsetAt),
          loadRaw<const Type*>(p + kReferenceTypeAt)};
}

// Writes bytes only: the counts of the old and new objects are left to the caller.
void storeReferenceSlot(std::uint8_t* p, const ReferenceSlot& r) {
  storeRaw(p, r.object);
  storeRaw(p + kReferenceOffsetAt, r.offset);
  storeRaw(p + kReferenceTypeAt, r.type);
}

// ---- positions

ObjectPosition ObjectPosition::ofObject(ObjectRef object) {
  // Read before the move below empties object.
  const Type* t = object ? object->type() : nullptr;
  return ObjectPosition(std::move(object), 0, t);
}

namespace {
const CompositionType* compositionOfForm(const Type* type, std::int32_t form) {
  if (!type || type->form() != form) throw VMException(msg::kNotCompositionType);
  return static_cast<const CompositionType*>(type);
}
}  // namespace

void ObjectPosition::moveTo(std::int32_t form, std::uint32_t i) {
  const CompositionType* c = compositionOfForm(type, form);
  // Both lookups finish before anything changes, so a throw leaves the position as it was.
  const std::uint32_t at = c->memberOffset(i);
  const Type* t = c->memberType(i).get();
  offset += at;
  type = t;
}

void ObjectPosition::moveToMember(std::uint32_t i) { moveTo(kFormArray, i); }
void ObjectPosition::moveToTupleMember(std::uint32_t i) { moveTo(kFormTuple, i); }
void ObjectPosition::selectMember(std::uint32_t i) { moveTo(kFormRecord, i); }

std::uint8_t* ObjectPosition::primitiveData(std::int32_t kind) const {
  if (!object) throw VMException(msg::kNullObjectReference);
  const PrimitiveType* p = asPrimitive(type);
  if (!p) throw VMException(msg::kNotPrimitiveType);
  if (p->kind() != kind) throw VMException(msg::kPrimitiveTypeMismatch);
  checkInside(object.get(), offset, type);
  return object->data() + offset;
}

// ---- variable references

void VariableRef::unlink() {
  ++ringChanges_;
  prev_->next_ = next_;
  next_->prev_ = prev_;
  prev_ = next_ = this;
}

void VariableRef::insertBefore(const VariableRef& at) {
  if (&at == this) return;
  // Comes first because at may be a neighbour: in a ring of two, at.prev_ is this reference until
  // unlinking makes it at itself.
  unlink();
  prev_ = at.prev_;
  next_ = &at;
  at.prev_->next_ = this;
  at.prev_ = this;
}

void VariableRef::insertAfter(const VariableRef& at) {
  if (&at == this) return;
  unlink();
  next_ = at.next_;
  prev_ = &at;
  at.next_->prev_ = this;
  at.next_ = this;
}

void VariableRef::assign(const VariableRef& other) {
  // Without this test the move below would empty the source too, and the value would be lost.
  if (&other == this) return;
  ObjectRef previous = std::move(object);  // released after the copy, at scope end
  object = other.object;
  offset = other.offset;
  type = other.type;
  insertBefore(other);
}

// ---- array views

namespace {
std::uint32_t arrayCountAt(const ObjectPosition& p) {
  if (!p.object) return 0;
  return compositionOfForm(p.type, kFormArray)->memberCount();
}
}  // namespace

ArrayView ArrayView::ofObject(ObjectRef object) { return ofPosition(ObjectPosition::ofObject(std::move(object))); }

ArrayView ArrayView::ofPosition(ObjectPosition position) {
  ArrayView v;
  v.count_ = arrayCountAt(position);
  v.position_ = std::move(position);
  return v;
}

ObjectPosition ArrayView::at(std::uint32_t i) const {
  // A view of a null object has count 0, so any index stops here before moveToMember meets the
  // null type.
  if (i >= count_) throw std::out_of_range(msg::kIndexOutOfRange);
  ObjectPosition p = position_;
  p.moveToMember(i);
  return p;
}

}  // namespace tolvex
