/*
 * Saves a graph of script objects as a table of types and a table of objects, and rebuilds it. On
 * the writer, addObject takes the roots, then collectObjects, collectTypes, writeTypes and
 * writeObjects follow in that order, since each step looks up indexes given out before it. The
 * reader runs readTypes, readObjects and resolvePending, which fills the slots that name objects
 * later in the stream. It keeps the saved shape of a type beside the current type of the same name
 * and converts values between them.
 */
#include "engine/script/object_graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>

#include "engine/script/code_pointer.h"
#include "engine/script/vm_exception.h"
#include "framework/io/io_exception.h"

namespace tolvex {

static_assert(std::endian::native == std::endian::little, "primitive values are stored in stream order");

namespace {

// Tags of the steps in a saved reference path. Steps 1 and 2 are followed by an index and step 3
// by a member name. The numbers are part of the stream format, so changing one makes existing data
// unreadable.
constexpr std::uint8_t kStepElement = 1;
constexpr std::uint8_t kStepTupleMember = 2;
constexpr std::uint8_t kStepRecordMember = 3;
constexpr std::uint8_t kStepEnd = 255;

// Objects above this size are allocated only once the stream holds the least their saved value
// needs.
constexpr std::uint32_t kLookaheadThreshold = 64 * 1024;

[[noreturn]] void fail(const char* message) { throw VMException(message); }

// Kinds 0 to 5 are stored as their bytes.
bool plainKind(std::int32_t kind) { return kind >= kKindInt8 && kind <= kKindDouble; }

// Nested arrays multiply their counts, and a wrapped product would make a huge value look small:
// 2^32 times 2^32 would come out as 0. Capping keeps it larger than what a stream can deliver. The
// division tests for overflow without causing one.
std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > std::numeric_limits<std::uint64_t>::max() / b) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// ================================================================ writer

ObjectWriter::ObjectWriter(kiv::ObjectWriterKIV5Stream adapter, std::shared_ptr<TypeManager> types)
    : adapter_(adapter), typeTable_(std::move(types)) {}

void ObjectWriter::addConverter(const Type* type, WriterConverter converter) {
  // A converter may write bytes even for a type that has none itself. The flag tells writeValue
  // that it can no longer skip arrays of zero-size elements.
  if (type && type->byteSize() == 0) zeroSizeConverter_ = true;
  converters_[type] = std::move(converter);
}

// Answers the object's position in the table, the same one when it is added again, or -1 for null.
// The index is taken before the append, so with five objects held a new one gets 5. Saved object
// slots and references store this number.
std::int64_t ObjectWriter::addObject(Object* object) {
  if (!object) return -1;
  auto [it, added] = objectIndexes_.try_emplace(object, static_cast<std::uint32_t>(objects_.size()));
  if (added) objects_.emplace_back(object);
  return it->second;
}

// The size is read again on each turn, so objects appended by the inner call get their own turn.
// An object already known is not appended a second time, which is what ends the walk on cyclic
// graphs.
void ObjectWriter::collectObjects() {
  // The table grows while it is walked: objects appear in breadth-first order of discovery.
  for (std::size_t i = 0; i < objects_.size(); ++i) collectObjects(objects_[i].get());
}

void ObjectWriter::collectObjects(Object* object) { collectValue(object->data(), object->type()); }

void ObjectWriter::collectValue(const std::uint8_t* data, const Type* type) {
  if (!type->needsDestruction()) return;  // holds no references
  if (const PrimitiveType* p = asPrimitive(type)) {
    // A reference points into the middle of an object, but the whole object has to be saved for
    // it, so both kinds of slot add the object itself. Null slots add nothing.
    if (p->kind() == kKindObject) addObject(loadObjectSlot(data));
    else if (p->kind() == kKindReference) addObject(loadReferenceSlot(data).object);
    return;
  }
  const CompositionType* c = asComposition(type);
  if (!c || c->form() > kFormRecord) fail(msg::kUnknownType);
  forEachMember(*c, [&](std::uint32_t offset, const Type* member) { collectValue(data + offset, member); });
}

// Must run after collectObjects, because it sees only the objects in the table at that time.
void ObjectWriter::collectTypes() {
  for (const ObjectRef& o : objects_) addType(o->type());
}

void ObjectWriter::addType(const Type* type) {
  if (!type || type->form() < kFormPrimitive || type->form() > kFormRecord) fail(msg::kUnknownTypeForm);
  // The index is given before the members are visited, so a type comes before the members it
  // introduces: an array of int32 gets 0 and its int32 gets 1. The reader must therefore accept
  // indexes that point forward. Types are told apart by address, so two equal types may take two
  // entries.
  if (!typeIndexes_.try_emplace(type, static_cast<std::uint32_t>(types_.size())).second) return;
  types_.push_back(type);
  if (type->form() == kFormPrimitive) return;
  const auto* c = static_cast<const CompositionType*>(type);
  if (c->form() == kFormArray) {
    addType(static_cast<const ArrayType*>(c)->elementType().get());
    return;
  }
  for (std::uint32_t i = 0; i < c->memberCount(); ++i) addType(c->memberType(i).get());
}

std::uint32_t ObjectWriter::typeIndex(const Type* type) const {
  auto it = typeIndexes_.find(type);
  if (it == typeIndexes_.end()) fail(msg::kUnknownTypeForm);
  return it->second;
}

// Fails for an object that collectObjects did not reach, for example one put into a slot after the
// collection ran.
std::uint32_t ObjectWriter::objectIndex(const Object* object) const {
  auto it = objectIndexes_.find(object);
  if (it == objectIndexes_.end()) fail(msg::kFailedToFindObjectIndex);
  return it->second;
}

void ObjectWriter::writeTypes() {
  auto& out = adapter_.out;
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(types_.size()));
  for (const Type* t : types_) {
    // Every type the scenario names is saved under its name, so a rebuilt scenario maps it to
    // its own type of that name.
    vell::io::writeString(out, typeTable_ ? typeTable_->typeName(t) : std::string());
    // The layout is written for named types too. The reader needs it to decode the old values when
    // the type now known by that name looks different.
    out.writeByte(static_cast<std::uint8_t>(t->form()));
    switch (t->form()) {
      case kFormPrimitive:
        out.writeByte(static_cast<std::uint8_t>(static_cast<const PrimitiveType*>(t)->kind()));
        break;
      case kFormArray: {
        const auto* a = static_cast<const ArrayType*>(t);
        vell::io::writeUInt32(out, a->elementCount());
        vell::io::writeUInt32(out, typeIndex(a->elementType().get()));
        break;
      }
      case kFormTuple: {
        const auto* c = static_cast<const TupleType*>(t);
        vell::io::writeUInt32(out, c->memberCount());
        for (std::uint32_t i = 0; i < c->memberCount(); ++i) vell::io::writeUInt32(out, typeIndex(c->memberType(i).get()));
        break;
      }
      case kFormRecord: {
        const auto* r = static_cast<const RecordType*>(t);
        vell::io::writeUInt32(out, r->memberCount());
        for (std::uint32_t i = 0; i < r->memberCount(); ++i) {
          // Member names are saved because the reader matches record members by name, which lets a
          // record change the order of its members between saving and loading.
          vell::io::writeString(out, r->member(i).name);
          vell::io::writeUInt32(out, typeIndex(r->member(i).type.get()));
        }
        break;
      }
      default:
        fail(msg::kUnknownTypeForm);
    }
  }
}

// Objects carry no number in the stream: their position is their index. The type index comes first
// because the reader needs it to create the object before it reads the value.
void ObjectWriter::writeObjects() {
  auto& out = adapter_.out;
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(objects_.size()));
  for (const ObjectRef& o : objects_) {
    vell::io::writeUInt32(out, typeIndex(o->type()));
    writeValue(o.get(), 0, o->type());
  }
}

void ObjectWriter::writeValue(Object* object, std::uint32_t offset, const Type* type) {
  if (!converters_.empty()) {
    // The converter is asked before anything else about the type is examined and takes over the
    // whole value, members included. It has to write just what the reader's converter for that
    // value will consume.
    auto it = converters_.find(type);
    if (it != converters_.end()) {
      it->second(adapter_, object, offset, type);
      return;
    }
  }
  if (!type) fail(msg::kUnknownTypeForm);
  if (const PrimitiveType* p = asPrimitive(type)) {
    writePrimitive(object, offset, p->kind());
    return;
  }
  const CompositionType* c = asComposition(type);
  if (!c || c->form() > kFormRecord) fail(msg::kUnknownTypeForm);
  if (c->form() == kFormArray) {
    const auto* a = static_cast<const ArrayType*>(c);
    // A converter for the element type rules out the single write, since it has to be called for
    // each element. Without one, an array of 100 int32 goes out as 400 bytes.
    const PrimitiveType* e = asPrimitive(a->elementType().get());
    // Arrays of plain numbers go out as their bytes in one write.
    if (e && plainKind(e->kind()) && (converters_.empty() || !converters_.count(e))) {
      if (a->byteSize()) adapter_.out.write(object->data() + offset, a->byteSize());
      return;
    }
    // Elements without bytes hold no values to write, however many there are.
    if (a->elementType()->byteSize() == 0 && !zeroSizeConverter_) return;
  }
  forEachMember(*c, [&](std::uint32_t at, const Type* member) { writeValue(object, offset + at, member); });
}

void ObjectWriter::writePrimitive(Object* object, std::uint32_t offset, std::int32_t kind) {
  auto& out = adapter_.out;
  const std::uint8_t* p = object->data() + offset;
  switch (kind) {
    case kKindInt8:
    case kKindInt16:
    case kKindInt32:
    case kKindInt64:
    case kKindFloat:
    case kKindDouble:
      out.write(p, primitiveKindSize(kind));
      return;
    case kKindObject: {
      const Object* o = loadObjectSlot(p);
      vell::io::writeUInt32(out, o ? objectIndex(o) : kNullObjectIndex);
      return;
    }
    case kKindReference: {
      const ReferenceSlot r = loadReferenceSlot(p);
      writeReference(r.object, r.offset, r.type);
      return;
    }
    case kKindCodeAddress: {
      const std::uint32_t address = loadRaw<std::uint32_t>(p);
      // The leading byte of the bare form is a tag: convertPrimitive requires it to be 0 when it
      // has no scenario reader either.
      if (adapter_.reader) {
        kiv::writeCodePointer(out, *adapter_.reader, address);
      } else {
        // Without a scenario, the bare offset form.
        out.writeByte(0);
        vell::io::writeUInt32(out, address);
      }
      return;
    }
    default:
      fail(msg::kUnknownPrimitiveType);
  }
}

// Saves a reference as a path of members instead of a byte offset, so it still finds its target
// when the layout has changed. For offset 12 in an array of int32 the stream gets 1, the object
// index, the type index, step 1 with element 3, and 255.
void ObjectWriter::writeReference(const Object* object, std::uint32_t offset, const Type* type) {
  auto& out = adapter_.out;
  if (!object) {
    out.writeByte(0);
    return;
  }
  out.writeByte(1);
  vell::io::writeUInt32(out, objectIndex(object));
  vell::io::writeUInt32(out, typeIndex(object->type()));
  const Type* current = object->type();
  std::uint32_t reached = 0;
  // Walks down from the whole object until the type reached is the one the reference names. A
  // reference to the whole object matches at once and writes no step.
  while (!current->equals(type)) {
    const CompositionType* c = asComposition(current);
    // A primitive has no members to go down into, and an offset below the point reached would wrap
    // in the unsigned subtraction that follows.
    if (!c || offset < reached) fail("");
    const std::uint32_t i = c->memberIndexAt(offset - reached);
    if (i >= c->memberCount()) fail(msg::kInvalidMemberIndex);
    switch (c->form()) {
      case kFormArray:
        out.writeByte(kStepElement);
        vell::io::writeUInt32(out, i);
        break;
      case kFormTuple:
        out.writeByte(kStepTupleMember);
        vell::io::writeUInt32(out, i);
        break;
      case kFormRecord:
        out.writeByte(kStepRecordMember);
        vell::io::writeString(out, static_cast<const RecordType*>(c)->member(i).name);
        break;
      default:
        fail("");
    }
    // The offset of the member chosen is added up, so the next turn looks only at the remainder
    // inside that member.
    reached += c->memberOffset(i);
    current = c->memberType(i).get();
  }
  out.writeByte(kStepEnd);
}

// ================================================================ reader

// The adapter's stream with bytes pulled ahead of the reader: before a large object is
// allocated, the bytes its value needs at least are fetched, so a short or forged stream fails
// without the allocation. Everything pulled is consumed by that value's reading.
class ObjectReader::Lookahead final : public vell::io::InputStream {
 public:
  explicit Lookahead(vell::io::InputStream& source) : source_(source) {}

  // Only the reader's own calls count as consumed; bytes fetched by require do not. The array loop
  // in readValue depends on this to see whether an element took anything from the stream.
  std::uint32_t read(void* buffer, std::uint32_t n) override {
    const std::uint32_t done = readSome(buffer, n);
    consumed_ += done;
    return done;
  }
  int readByte() override {
    const int b = nextByte();
    if (b >= 0) ++consumed_;
    return b;
  }
  std::uint64_t skip(std::uint64_t n) override {
    const std::uint64_t done = skipSome(n);
    consumed_ += done;
    return done;
  }
  // Bytes taken by the reader so far.
  std::uint64_t consumed() const { return consumed_; }

 private:
  std::uint32_t readSome(void* buffer, std::uint32_t n) {
    std::uint32_t done = 0;
    if (position_ < buffer_.size()) {
      done = static_cast<std::uint32_t>(std::min<std::size_t>(n, buffer_.size() - position_));
      std::memcpy(buffer, buffer_.data() + position_, done);
      position_ += done;
      compact();
    }
    // Buffered bytes go out first and the source supplies the rest. A request may straddle both:
    // with 3 bytes buffered and 8 wanted, 5 come from the source.
    if (done < n) done += source_.read(static_cast<std::uint8_t*>(buffer) + done, n - done);
    return done;
  }
  int nextByte() {
    if (position_ < buffer_.size()) {
      const int b = buffer_[position_++];
      compact();
      return b;
    }
    return source_.readByte();
  }
  std::uint64_t skipSome(std::uint64_t n) {
    const std::uint64_t buffered = std::min<std::uint64_t>(n, buffer_.size() - position_);
    position_ += static_cast<std::size_t>(buffered);
    compact();
    return buffered + (buffered < n ? source_.skip(n - buffered) : 0);
  }

 public:
  // At least n bytes lie ahead, or IOFormatException.
  void require(std::uint64_t n) {
    // Bytes still buffered from an earlier call count towards n, so only the difference is
    // fetched.
    std::uint64_t have = buffer_.size() - position_;
    constexpr std::uint64_t kPiece = 1u << 20;
    while (have < n) {
      // Fetching in pieces of at most 1 MiB keeps memory in line with what the stream really
      // holds. A damaged count that asks for gigabytes fails at the first short piece instead of
      // reserving them all.
      const auto piece = static_cast<std::uint32_t>(std::min(n - have, kPiece));
      const std::size_t old = buffer_.size();
      try {
        buffer_.resize(old + piece);
      } catch (const std::bad_alloc&) {
        // Running out of memory here is reported as a stream error, the kind of failure callers of
        // a reader have to expect anyway.
        throw vell::io::IOException();
      }
      const std::uint32_t got = source_.read(buffer_.data() + old, piece);
      // The buffer is cut back to the bytes that arrived before the failure is raised, so it never
      // holds bytes the source did not supply.
      buffer_.resize(old + got);
      if (got < piece) vell::io::throwFormatError();
      have += got;
    }
  }

 private:
  // An emptied buffer is just reset. Otherwise the front is erased only when more than 1 MiB and
  // more than half of the buffer is used up, because erasing moves the remaining bytes and doing
  // so on each small read would be slow.
  void compact() {
    if (position_ == buffer_.size()) {
      buffer_.clear();
      position_ = 0;
    } else if (position_ > (1u << 20) && position_ > buffer_.size() / 2) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
      position_ = 0;
    }
  }

  vell::io::InputStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::uint64_t consumed_ = 0;
};

// adapter_ binds to *input_, so input_ has to be declared before it in the class. Converters are
// given this adapter, and so read through the lookahead; reading the original stream directly
// would miss the bytes already fetched.
ObjectReader::ObjectReader(kiv::ObjectReaderKIV5Stream adapter, std::shared_ptr<TypeManager> types)
    : input_(std::make_unique<Lookahead>(adapter.in)), adapter_{*input_, adapter.reader}, typeTable_(std::move(types)) {}

ObjectReader::~ObjectReader() = default;

vell::io::InputStream& ObjectReader::input() { return *input_; }

// minimumBytes must not be more than the converter can consume. Too high a number makes require
// reject a good stream or fetch bytes that belong to what follows; 0 only gives up the early
// check.
void ObjectReader::addConverter(const Type* current, ReaderConverter converter, std::uint32_t minimumBytes) {
  converters_[current] = Converter{std::move(converter), minimumBytes};
}

void ObjectReader::readTypes() {
  auto& in = *input_;
  const std::uint32_t n = vell::io::readUInt32(in);
  if (n > kMaxSavedTypeCount) fail(msg::kTypeCountTooLong);
  saved_.clear();
  // Entries are added as the stream delivers them, never sized by the count alone.
  saved_.reserve(std::min<std::uint32_t>(n, 1024));
  auto memberIndex = [&]() {
    const std::uint32_t i = vell::io::readUInt32(in);
    // Checked against the declared count and not the entries read so far, because the writer
    // numbers a type before its members and indexes point forward.
    if (i >= n) fail(msg::kInvalidTypeIdLoaded);
    return i;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    SavedEntry e;
    e.name = vell::io::readString(in, kMaxSavedNameBytes);
    e.form = vell::io::readUInt8(in);
    if (e.form > kFormRecord) fail(msg::kInvalidTypeForm);
    switch (e.form) {
      case kFormPrimitive: {
        const std::int32_t kind = vell::io::readUInt8(in);
        if (kind > kMaxPrimitiveKind) fail(msg::kInvalidPrimitiveTypeId);
        if (!e.name.empty()) {
          if (!typeTable_) fail(msg::kInvalidTypeName);
          const TypePtr& named = typeTable_->typeByName(e.name);
          const PrimitiveType* p = asPrimitive(named.get());
          // The scenario's own type object is used only when its kind is still the saved one.
          // Otherwise a fresh primitive keeps the saved kind, which is what decides how many bytes
          // a value takes in the stream.
          if (p && p->kind() == kind) e.type = named;
        }
        if (!e.type) e.type = std::make_shared<PrimitiveType>(kind);
        break;
      }
      case kFormArray:
        e.count = vell::io::readUInt32(in);
        e.members.push_back(memberIndex());
        break;
      case kFormTuple: {
        // The count needs no limit of its own: each member costs at least the 4 bytes of its
        // index, so an excessive count runs into the end of the stream.
        const std::uint32_t m = vell::io::readUInt32(in);
        for (std::uint32_t k = 0; k < m; ++k) e.members.push_back(memberIndex());
        break;
      }
      case kFormRecord: {
        const std::uint32_t m = vell::io::readUInt32(in);
        for (std::uint32_t k = 0; k < m; ++k) {
          e.memberNames.push_back(vell::io::readString(in, kMaxSavedNameBytes));
          e.members.push_back(memberIndex());
        }
        break;
      }
    }
    saved_.push_back(std::move(e));
  }
  resolveTypes();
}

void ObjectReader::resolveTypes() {
  // Each entry is built once all its member entries are: a worklist in dependency order, so
  // long chains cost one pass. Entries that contain themselves are never built.
  const std::size_t n = saved_.size();
  // Counts the uses of unbuilt members, not the distinct ones. A tuple that names the same unbuilt
  // entry twice waits for 2 and stands twice among that entry's dependents, so the count still
  // comes down to 0.
  std::vector<std::uint32_t> waiting(n, 0);
  std::vector<std::vector<std::uint32_t>> dependents(n);
  std::deque<std::uint32_t> ready;
  for (std::uint32_t i = 0; i < n; ++i) {
    const SavedEntry& e = saved_[i];
    if (e.type) continue;
    for (std::uint32_t m : e.members) {
      if (!saved_[m].type) {
        ++waiting[i];
        dependents[m].push_back(i);
      }
    }
    // Entries whose members are all built, or that have none, start the worklist.
    if (waiting[i] == 0) ready.push_back(i);
  }
  while (!ready.empty()) {
    const std::uint32_t i = ready.front();
    ready.pop_front();
    SavedEntry& e = saved_[i];
    switch (e.form) {
      case kFormArray:
        e.type = std::make_shared<ArrayType>(saved_[e.members[0]].type, e.count);
        break;
      case kFormTuple: {
        std::vector<TypePtr> members;
        members.reserve(e.members.size());
        for (std::uint32_t m : e.members) members.push_back(saved_[m].type);
        e.type = std::make_shared<TupleType>(std::move(members));
        break;
      }
      case kFormRecord: {
        std::vector<RecordType::Member> members;
        members.reserve(e.members.size());
        for (std::size_t k = 0; k < e.members.size(); ++k) {
          members.push_back({e.memberNames[k], saved_[e.members[k]].type});
        }
        e.type = std::make_shared<RecordType>(std::move(members));
        break;
      }
      default:
        fail(msg::kInvalidTypeForm);
    }
    for (std::uint32_t d : dependents[i]) {
      if (--waiting[d] == 0) ready.push_back(d);
    }
  }
  // Whatever is still unbuilt contains itself or rests on an entry that does.
  for (const SavedEntry& e : saved_) {
    if (!e.type) fail(msg::kFailedToReadTypes);
  }
}

// Pairs a saved entry with the type to create now. An unnamed entry uses its saved shape; a named
// one is looked up and the result kept. The lookup waits until an object or a reference path uses
// the entry directly, so names of nested members are not looked up here.
const TypePtr& ObjectReader::currentType(std::uint32_t index) {
  if (index >= saved_.size()) fail(msg::kInvalidTypeIdLoaded);
  SavedEntry& e = saved_[index];
  if (!e.current) {
    if (e.name.empty()) {
      e.current = e.type;
    } else {
      if (!typeTable_) fail(msg::kInvalidTypeName);
      e.current = typeTable_->typeByName(e.name);
    }
  }
  return e.current;
}

std::uint64_t ObjectReader::minimumBytes(const Type* saved, const Type* current, std::uint32_t depth) const {
  // The least the value's reading consumes when it succeeds; mismatches fail anyway (0).
  if (!converters_.empty()) {
    auto it = converters_.find(current);
    if (it != converters_.end()) return it->second.minimumBytes;
  }
  // Answering 0 is harmless, because it only gives up the early check; readValue still raises the
  // proper error.
  if (!saved || !current || depth > kMaxTypeDepth + 1) return 0;
  switch (saved->form()) {
    case kFormPrimitive: {
      // Indexed by kind. An object slot takes a 4-byte index, a null reference only its marker
      // byte, and a bare code address a tag and 4 bytes.
      static constexpr std::uint8_t kLeast[] = {1, 2, 4, 8, 4, 8, 4, 1, 5};
      const std::int32_t kind = static_cast<const PrimitiveType*>(saved)->kind();
      return (kind >= 0 && kind <= kMaxPrimitiveKind) ? kLeast[kind] : 0;
    }
    case kFormArray: {
      if (current->form() != kFormArray) return 0;
      const auto* s = static_cast<const ArrayType*>(saved);
      const auto* c = static_cast<const ArrayType*>(current);
      // Counts the saved elements, since only they are in the stream: a million int32 need
      // 4,000,000 bytes, even when the current array is longer.
      return saturatingMultiply(s->elementCount(),
                                minimumBytes(s->elementType().get(), c->elementType().get(), depth + 1));
    }
    case kFormTuple: {
      if (current->form() != kFormTuple) return 0;
      const auto* s = static_cast<const TupleType*>(saved);
      const auto* c = static_cast<const TupleType*>(current);
      if (c->memberCount() < s->memberCount()) return 0;
      std::uint64_t total = 0;
      for (std::uint32_t i = 0; i < s->memberCount(); ++i) {
        total = saturatingAdd(total, minimumBytes(s->memberType(i).get(), c->memberType(i).get(), depth + 1));
      }
      return total;
    }
    case kFormRecord: {
      if (current->form() != kFormRecord) return 0;
      const auto* s = static_cast<const RecordType*>(saved);
      const auto* c = static_cast<const RecordType*>(current);
      const auto& names = memberNames(c);
      std::uint64_t total = 0;
      for (std::uint32_t i = 0; i < s->memberCount(); ++i) {
        auto found = names.find(s->member(i).name);
        if (found == names.end()) return 0;
        const std::uint32_t j = found->second;
        total = saturatingAdd(total, minimumBytes(s->member(i).type.get(), c->memberType(j).get(), depth + 1));
      }
      return total;
    }
    default:
      return 0;
  }
}

void ObjectReader::readObjects() {
  const std::uint32_t k = vell::io::readUInt32(*input_);
  if (k > kMaxSavedObjectCount) fail(msg::kObjectCountTooLong);
  // The declared count tells a reference to an object not read yet, which is valid, from an index
  // that can never exist.
  declaredObjects_ = k;
  objects_.clear();
  pending_.clear();
  // The reservation is capped, so a damaged count costs little memory. Beyond 4096 the list grows
  // as objects arrive.
  objects_.reserve(std::min<std::uint32_t>(k, 4096));
  try {
    readObjectList(k);
  } catch (...) {
    // Pending slots point into objects that may be gone now.
    pending_.clear();
    throw;
  }
}

void ObjectReader::readObjectList(std::uint32_t k) {
  auto& in = *input_;
  for (std::uint32_t i = 0; i < k; ++i) {
    const std::uint32_t t = vell::io::readUInt32(in);
    if (t >= saved_.size()) fail(msg::kInvalidTypeIdLoaded);
    const TypePtr& current = currentType(t);
    SavedEntry& e = saved_[t];
    if (current->byteSize() > kLookaheadThreshold) {
      // The estimate walks the whole type, so it is worked out once for each saved type and kept
      // for later objects of it.
      if (!e.minimumKnown) {
        e.minimumBytes = minimumBytes(e.type.get(), current.get(), 0);
        e.minimumKnown = true;
      }
      input_->require(e.minimumBytes);
    }
    ObjectRef o = Object::create(current);
    readValue(e.type.get(), current.get(), o.get(), 0);
    // The object joins the list only after its value is read. While object 3 is read the list
    // holds 3 entries, so a slot in it that names index 3, itself, counts as not yet available and
    // goes to the pending list.
    objects_.push_back(std::move(o));
  }
}

// The saved type decides what is taken from the stream, the current type where it goes and what it
// must become. Converters are looked up by the current type and replace the reading of the whole
// value.
void ObjectReader::readValue(const Type* saved, const Type* current, Object* object, std::uint32_t offset) {
  if (!converters_.empty()) {
    auto it = converters_.find(current);
    if (it != converters_.end()) {
      it->second.function(adapter_, object, offset, saved, current);
      return;
    }
  }
  if (!saved) fail(msg::kUnknownTypeForm);
  switch (saved->form()) {
    case kFormArray: {
      if (current->form() != kFormArray) fail(msg::kTypeMismatch);
      const auto* s = static_cast<const ArrayType*>(saved);
      const auto* c = static_cast<const ArrayType*>(current);
      // An array may have grown since it was saved but not shrunk. With 3 saved elements and 5
      // current ones, the last two stay as created.
      if (c->elementCount() < s->elementCount()) fail(msg::kTooShortArraySize);
      const Type* se = s->elementType().get();
      const Type* ce = c->elementType().get();
      const PrimitiveType* sp = asPrimitive(se);
      const PrimitiveType* cp = asPrimitive(ce);
      // Plain numbers of the same kind come in as their bytes in one read.
      if (sp && cp && sp->kind() == cp->kind() && plainKind(sp->kind()) &&
          (converters_.empty() || !converters_.count(ce))) {
        const std::uint32_t bytes = s->elementCount() * primitiveKindSize(sp->kind());
        if (bytes && input_->read(object->data() + offset, bytes) != bytes) vell::io::throwFormatError();
        return;
      }
      const std::uint32_t step = ce->byteSize();
      for (std::uint32_t i = 0; i < s->elementCount(); ++i) {
        const std::uint64_t before = input_->consumed();
        readValue(se, ce, object, offset + i * step);
        // Elements that hold nothing (empty records, empty arrays) read nothing: the first one
        // checked the types, the others would only spin through a count of up to 2^32.
        if (i == 0 && input_->consumed() == before) break;
      }
      return;
    }
    case kFormTuple: {
      if (current->form() != kFormTuple) fail(msg::kTypeMismatch);
      const auto* s = static_cast<const TupleType*>(saved);
      const auto* c = static_cast<const TupleType*>(current);
      // Members are matched by position, so a tuple can gain members only at its end; those stay
      // as created.
      if (c->memberCount() < s->memberCount()) fail(msg::kTooShortTupleSize);
      for (std::uint32_t i = 0; i < s->memberCount(); ++i) {
        readValue(s->memberType(i).get(), c->memberType(i).get(), object, offset + c->memberOffset(i));
      }
      return;
    }
    case kFormRecord: {
      if (current->form() != kFormRecord) fail(msg::kTypeMismatch);
      const auto* s = static_cast<const RecordType*>(saved);
      const auto* c = static_cast<const RecordType*>(current);
      if (c->memberCount() < s->memberCount()) fail(msg::kTooShortRecordSize);
      const auto& names = memberNames(c);
      for (std::uint32_t i = 0; i < s->memberCount(); ++i) {
        const RecordType::Member& m = s->member(i);
        // Members are matched by name, so their order may differ: saved {a, b} fits a current {b,
        // c, a}, and c stays as created. A saved member that no longer exists fails the read
        // instead of being dropped.
        auto found = names.find(m.name);
        if (found == names.end()) fail(msg::kRecordMemberNotFound);
        const std::uint32_t j = found->second;
        readValue(m.type.get(), c->memberType(j).get(), object, offset + c->memberOffset(j));
      }
      return;
    }
    case kFormPrimitive: {
      if (current->form() != kFormPrimitive) fail(msg::kTypeMismatch);
      convertPrimitive(static_cast<const PrimitiveType*>(saved)->kind(),
                       static_cast<const PrimitiveType*>(current)->kind(), object, offset);
      return;
    }
    default:
      fail(msg::kUnknownTypeForm);
  }
}

namespace {

bool isInteger(std::int32_t kind) { return kind >= kKindInt8 && kind <= kKindInt64; }

// An integer into an integer slot of that kind when it fits the kind's range.
bool storeInteger(std::uint8_t* p, std::int32_t kind, std::int64_t v) {
  switch (kind) {
    case kKindInt8:
      // A value out of range leaves the slot untouched: 300 into an int8 answers false, and the
      // caller raises the error.
      if (v < INT8_MIN || v > INT8_MAX) return false;
      storeRaw(p, static_cast<std::int8_t>(v));
      return true;
    case kKindInt16:
      if (v < INT16_MIN || v > INT16_MAX) return false;
      storeRaw(p, static_cast<std::int16_t>(v));
      return true;
    case kKindInt32:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      storeRaw(p, static_cast<std::int32_t>(v));
      return true;
    case kKindInt64:
      storeRaw(p, v);
      return true;
    default:
      return false;
  }
}

// A floating value into an integer slot: a whole number within the kind's range.
bool storeWhole(std::uint8_t* p, std::int32_t kind, double d) {
  // Refuses 3.5 but lets 3.0 through. Infinity equals its own truncation and passes here; the
  // range test below stops it.
  if (std::isnan(d) || std::trunc(d) != d) return false;
  // -2^63 <= d < 2^63 converts to int64 exactly; the narrower kinds check their range after.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return storeInteger(p, kind, static_cast<std::int64_t>(d));
}

}  // namespace

void ObjectReader::convertPrimitive(std::int32_t savedKind, std::int32_t currentKind, Object* object,
                                    std::uint32_t offset) {
  // The kinds run from 0 to 8, so the highest valid pair gives 8 + 9 * 8 = 80.
  if (savedKind < 0 || currentKind < 0 || savedKind + 9 * currentKind > 80) fail(msg::kUnknownPrimitiveType);
  auto& in = *input_;
  std::uint8_t* p = object->data() + offset;

  if (plainKind(savedKind)) {
    std::uint8_t raw[8];
    const std::uint32_t size = primitiveKindSize(savedKind);
    // Read into a scratch buffer of the largest plain size, because the slot may be smaller than
    // the saved value, as when a double goes into a float.
    vell::io::readFully(in, raw, size);
    if (!plainKind(currentKind)) fail(msg::kConversionFails);
    if (isInteger(savedKind)) {
      std::int64_t v = 0;
      switch (savedKind) {
        case kKindInt8: v = loadRaw<std::int8_t>(raw); break;
        case kKindInt16: v = loadRaw<std::int16_t>(raw); break;
        case kKindInt32: v = loadRaw<std::int32_t>(raw); break;
        default: v = loadRaw<std::int64_t>(raw); break;
      }
      if (isInteger(currentKind)) {
        if (!storeInteger(p, currentKind, v)) fail(msg::kConversionFails);
      } else if (currentKind == kKindFloat) {
        // Integers go into floating slots as the nearest value, without the exactness test used
        // for double into float: 16777217 is stored in a float as 16777216.
        storeRaw(p, static_cast<float>(v));
      } else {
        storeRaw(p, static_cast<double>(v));
      }
      return;
    }
    const double d = savedKind == kKindFloat ? static_cast<double>(loadRaw<float>(raw)) : loadRaw<double>(raw);
    if (isInteger(currentKind)) {
      if (!storeWhole(p, currentKind, d)) fail(msg::kConversionFails);
      return;
    }
    if (currentKind == savedKind) {
      // Values of the same kind are copied as bytes, ahead of the NaN test, so a NaN keeps its
      // exact bits. It is refused only when the width changes.
      std::memcpy(p, raw, size);
      return;
    }
    if (std::isnan(d)) fail(msg::kConversionFails);
    if (currentKind == kKindDouble) {
      storeRaw(p, d);  // float widened
      return;
    }
    // Double into float only when nothing is lost.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
      fail(msg::kConversionFails);
    }
    const float f = static_cast<float>(d);
    // Converting back shows whether anything was lost: 0.5 passes, 0.1 does not, and infinity
    // does. The range test above has to come first, since casting a finite value beyond the float
    // range is undefined.
    if (static_cast<double>(f) != d) fail(msg::kConversionFails);
    storeRaw(p, f);
    return;
  }

  if (savedKind != currentKind) fail(msg::kConversionFails);
  switch (savedKind) {
    case kKindObject: {
      const std::uint32_t index = vell::io::readUInt32(in);
      // The old content is released last, after the new object is retained and stored. If both are
      // the same object its count never drops to zero in between, and the slot never points to a
      // released object.
      Object* previous = loadObjectSlot(p);
      if (index == kNullObjectIndex) {
        storeObjectSlot(p, nullptr);
      } else if (index >= declaredObjects_) {
        fail(msg::kInvalidObjectIndex);
      } else if (index < objects_.size()) {
        Object* o = objects_[index].get();
        o->retain();
        storeObjectSlot(p, o);
      } else {
        storeObjectSlot(p, nullptr);
        // The slot stays null until resolvePending fills it. The entry holds the owner as a bare
        // pointer, which is good only while that object lives; readObjects clears the list when
        // reading fails for this reason.
        pending_.push_back({object, offset, index, false, 0, nullptr, nullptr});
      }
      if (previous) previous->release();
      return;
    }
    case kKindReference: {
      const ReadReference r = readReference();
      if (r.index == kNullObjectIndex) return;  // the slot stays as created
      if (r.index >= declaredObjects_) fail(msg::kInvalidObjectIndex);
      const ReferenceSlot previous = loadReferenceSlot(p);
      if (r.index < objects_.size()) {
        Object* o = objects_[r.index].get();
        // The offset was worked out in the layout of the type the stream named. In an object of
        // another type it could fall on unrelated bytes.
        if (o->type() != r.objectType) fail("");
        o->retain();
        storeReferenceSlot(p, {o, r.offset, r.type});
      } else {
        // The offset and type are already known and are stored with a null object, so the slot
        // reads as a null reference until resolvePending writes it again.
        storeReferenceSlot(p, {nullptr, r.offset, r.type});
        pending_.push_back({object, offset, r.index, true, r.offset, r.type, r.objectType});
      }
      if (previous.object) previous.object->release();
      return;
    }
    case kKindCodeAddress: {
      std::uint32_t address;
      if (adapter_.reader) {
        address = kiv::readCodePointer(in, *adapter_.reader);
      } else {
        // Without a scenario only the bare offset form can be read.
        if (vell::io::readUInt8(in) != 0) vell::io::throwFormatError();
        address = vell::io::readUInt32(in);
      }
      storeRaw(p, address);
      return;
    }
    default:
      fail(msg::kUnknownPrimitiveType);
  }
}

// Reads what writeReference wrote and works out the offset in the current layout. Element 3 of an
// array that held int32 was at offset 12; if the elements are int64 now, the result is 24. A
// marker of 0 gives the null index, and nothing more is read.
ObjectReader::ReadReference ObjectReader::readReference() {
  auto& in = *input_;
  if (vell::io::readUInt8(in) == 0) return {kNullObjectIndex, 0, nullptr, nullptr};
  const std::uint32_t index = vell::io::readUInt32(in);
  const std::uint32_t typeIndex = vell::io::readUInt32(in);
  const Type* objectType = currentType(typeIndex).get();
  const Type* current = objectType;
  std::uint32_t offset = 0;
  for (;;) {
    const std::uint8_t step = vell::io::readUInt8(in);
    if (step == kStepEnd) break;
    const CompositionType* c = asComposition(current);
    std::uint32_t member = 0;
    switch (step) {
      case kStepElement:
      case kStepTupleMember: {
        member = vell::io::readUInt32(in);
        const std::int32_t form = step == kStepElement ? kFormArray : kFormTuple;
        // A step must fit the form of the current type, and c is null once the path has reached a
        // primitive. These checks come before memberOffset and memberType are asked for the
        // member.
        if (!c || c->form() != form || member >= c->memberCount()) fail("");
        break;
      }
      case kStepRecordMember: {
        const std::string name = vell::io::readString(in, kMaxSavedNameBytes);
        if (!c || c->form() != kFormRecord) fail("");
        const auto& names = memberNames(static_cast<const RecordType*>(c));
        auto found = names.find(name);
        if (found == names.end()) fail("");
        member = found->second;
        break;
      }
      default:
        fail("");
    }
    offset += c->memberOffset(member);
    current = c->memberType(member).get();
  }
  return {index, offset, current, objectType};
}

void ObjectReader::resolvePending() {
  // Everything is checked before any slot is filled: filling makes the cycles (an object that
  // refers to itself or to a later one), which must not be left behind by a failed read.
  for (const Pending& p : pending_) {
    if (p.index >= objects_.size()) fail(msg::kInvalidObjectIndex);
    // The path was followed in the type the stream named: it must be the object's own.
    if (p.reference && objects_[p.index]->type() != p.objectType) fail("");
  }
  // Each object is retained before the old content of the slot is released, as in
  // convertPrimitive. All objects are in the list by now, so forward and self references find
  // their target.
  for (const Pending& p : pending_) {
    Object* o = objects_[p.index].get();
    std::uint8_t* slot = p.owner->data() + p.slot;
    if (p.reference) {
      const ReferenceSlot previous = loadReferenceSlot(slot);
      o->retain();
      storeReferenceSlot(slot, {o, p.offset, p.type});
      if (previous.object) previous.object->release();
    } else {
      Object* previous = loadObjectSlot(slot);
      o->retain();
      storeObjectSlot(slot, o);
      if (previous) previous->release();
    }
  }
  pending_.clear();
}

// Callers hold the returned reference while they go down into members, which may add further
// records. The container behind memberNames_ must therefore not move its elements when it grows.
const std::unordered_map<std::string, std::uint32_t>& ObjectReader::memberNames(const RecordType* record) const {
  // Saved records are matched member by member by name: an index per current record keeps
  // records of many members linear.
  auto [it, added] = memberNames_.try_emplace(record);
  if (added) {
    // If a record has two members of one name, the first keeps the entry, because try_emplace does
    // not overwrite.
    for (std::uint32_t i = 0; i < record->memberCount(); ++i) it->second.try_emplace(record->member(i).name, i);
  }
  return it->second;
}

void ObjectReader::discard() {
  pending_.clear();
  // Every object is still held by the list, so releasing what they hold frees none of them
  // during the walk; the list then frees them all, cycles included.
  for (const ObjectRef& o : objects_) {
    // Releases what the object's slots hold, which is what breaks reference cycles; freeing the
    // list alone would leave those objects holding each other. The bytes are then cleared so that
    // the later destruction of the object finds null slots and does not release the same objects
    // again.
    destroyValue(o.get(), 0, o->type());
    std::memset(o->data(), 0, o->byteSize());
  }
  objects_.clear();
}

// An index outside the table gives an empty reference instead of an error.
ObjectRef ObjectReader::objectAt(std::uint32_t index) const {
  return index < objects_.size() ? objects_[index] : ObjectRef();
}

// For references stored outside the objects. It must run after readObjects: there is no slot to
// fill later, so an index not in the list yet is an error here and not a pending entry. A null
// reference gives an empty result.
ObjectReader::TableReference ObjectReader::readTableReference() {
  const ReadReference r = readReference();
  if (r.index == kNullObjectIndex) return {};
  if (r.index >= objects_.size()) fail("");
  const ObjectRef& o = objects_[r.index];
  if (o->type() != r.objectType) fail("");
  return {o, r.offset, r.type};
}

}  // namespace tolvex
