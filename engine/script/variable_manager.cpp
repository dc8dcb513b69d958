/*
 * Keeps the script's variables in reference-counted objects typed by the scenario's type table,
 * and moves them to and from saved blocks. Creation, scenario reloads and context clears all go
 * through the two reset methods, while scenario code pushes and pops frames in between. Live
 * references sit in a ring around a sentinel, and the oldest-first walk of that ring gives each
 * one its number in a save. Saving and loading depend on order: the graph comes first and the
 * trailing fields after it, and a game block must be read before other holders can read their
 * references back.
 */
#include "engine/script/variable_manager.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "engine/script/object_graph.h"
#include "engine/script/vm_exception.h"
#include "engine/script/vm_string.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"
#include "framework/io/text_encoding.h"

namespace kiv {

namespace {

constexpr char kGameTag[4] = {'V', 'a', 'r', 'G'};
constexpr char kSystemTag[4] = {'V', 'a', 'r', 'S'};
constexpr const char* kResourceIdTypeName = "___ResourceId";

// The first character lands in the lowest byte, so "VarG" gives 0x47726156, the form compared with
// the integer read from a block. The unsigned casts stop sign extension, and the last byte is
// widened before its shift so that it cannot run into the sign bit of an int.
std::uint32_t tagValue(const char (&tag)[4]) {
  return static_cast<std::uint8_t>(tag[0]) | static_cast<std::uint8_t>(tag[1]) << 8 |
         static_cast<std::uint8_t>(tag[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[3])) << 24;
}

void report(const char* id) { vell::core::logPrintf(2, u"%s", vell::i18n::translate(id)); }

// The context manager treats only IOException as a failed holder: script-level faults and
// exhausted memory while a block is written or read become one.
template <class F>
auto asIOFailure(F&& f) {
  // Exceptions of other types, I/O errors included, pass through unchanged. The deduced return
  // type lets one wrapper serve both the writes, which return nothing, and the reads, which return
  // a bool.
  try {
    return f();
  } catch (const tolvex::VMException&) {
    throw vell::io::IOException();
  } catch (const std::bad_alloc&) {
    throw vell::io::IOException();
  }
}

// Runs f; false when a script-level fault stopped it (whatever it had stored so far stays).
template <class F>
bool withoutVmFault(F&& f) {
  try {
    f();
    return true;
  } catch (const tolvex::VMException&) {
    return false;
  }
}

// Guards the converters below, which load or store four raw bytes at an offset: with any other
// type those bytes would not be one resource index.
void requireInt32Primitive(const tolvex::Type* type) {
  const tolvex::PrimitiveType* p = tolvex::asPrimitive(type);
  if (!p || p->kind() != tolvex::kKindInt32) throw tolvex::VMException(tolvex::msg::kResourceIdNotInt32);
}

}  // namespace

// ---- construction and resets

VariableManager::VariableManager(SecReader& reader) : reader_(reader), gameProxy_(*this), systemProxy_(*this) {
  for (std::int32_t k = 0; k < 3; ++k) primitives_[k] = std::make_shared<tolvex::PrimitiveType>(k);
  onSecReload(reader);
  // Registered last: if building the variables throws, the destructor does not run, and the reader
  // must not be left with a pointer to a half-built listener.
  reader_.addListener(this);
}

VariableManager::~VariableManager() { reader_.removeListener(this); }

void VariableManager::onSecReload(SecReader& reader) {
  // The table has to be replaced first, since both resets look up their type indexes in it.
  types_ = reader.types();
  resetSystemVariables();
  resetGameState();
}

const tolvex::TypePtr& VariableManager::typeAtIndex(std::int32_t index) const {
  // The sign is tested before the cast, and a missing table counts as an invalid index too.
  if (!types_ || index < 0 || static_cast<std::uint32_t>(index) >= types_->size()) {
    throw tolvex::VMException(tolvex::msg::kInvalidTypeIndex);
  }
  return types_->typeAt(static_cast<std::uint32_t>(index));
}

const tolvex::TypePtr& VariableManager::gameVariableType() const { return typeAtIndex(reader_.gameVariableType()); }

void VariableManager::resetSystemVariables() {
  systemVariables_ = tolvex::Object::create(typeAtIndex(reader_.systemVariableType()));
}

void VariableManager::resetGameState() {
  // Creation can raise, and it comes before every other change, so a fault here leaves the
  // previous game's variables, frames and references as they were.
  gameVariables_ = tolvex::Object::create(gameVariableType());
  serialCounter_ = 1;
  frames_.clear();
  currentFrame_ = kNoFrame;
  // References made before stay valid among themselves; they are no longer saved.
  sentinel_.unlink();
  referenceTable_.clear();
}

// ---- frames

void VariableManager::enterFrame(std::int32_t typeIndex) { pushFrame(tolvex::Object::create(typeAtIndex(typeIndex))); }

void VariableManager::pushFrame(tolvex::ObjectRef frame) {
  // The frame takes the counter's value before it advances: after a reset the first frame gets
  // serial 1 and the second 2.
  frames_.push_back({serialCounter_, std::move(frame)});
  currentFrame_ = frames_.size() - 1;
  // A counter of 0 only comes from saved data: it is handed out unchanged.
  if (serialCounter_ != 0) {
    ++serialCounter_;
    // Wrapping past the largest value skips 0, because a counter of 0 would stop advancing.
    if (serialCounter_ == 0) serialCounter_ = 1;
  }
}

void VariableManager::leaveFrame(std::int32_t typeIndex) {
  if (frames_.empty()) {
    report(
        "Auto variable stack is empty. Failed to leave frame.\nPlease check the scenario files.\nThe scenario file may "
        "have lost saved game data compatibility.");
    return;
  }
  // An invalid index raises here, before the stack is touched.
  const tolvex::Type* wanted = typeAtIndex(typeIndex).get();
  const tolvex::Object* newest = frames_.back().object.get();
  // A frame read from a save may carry a type rebuilt from the save (an unnamed type is not
  // mapped back to the table): it matches when it has the same structure.
  if (newest && (newest->type() == wanted || newest->type()->equals(wanted))) {
    frames_.pop_back();
    // The newest remaining frame becomes current even if selectFrame had picked another. With
    // three frames and frame 0 selected, leaving the newest makes frame 1 current.
    currentFrame_ = frames_.empty() ? kNoFrame : frames_.size() - 1;
    return;
  }
  report(
      "Auto variable stack has lost consistency. Failed to leave frame.\nPlease check the scenario files.\nThe "
      "scenario file may have lost saved game data compatibility.");
}

void VariableManager::selectFrame(std::uint64_t serial) {
  // Searches from the newest end because serials can repeat, as when a loaded counter of 0 gives
  // several frames the serial 0. The test decrements the unsigned index, so three frames are
  // visited as 2, 1, 0.
  for (std::size_t i = frames_.size(); i-- > 0;) {
    if (frames_[i].serial == serial) {
      currentFrame_ = i;
      return;
    }
  }
  currentFrame_ = kNoFrame;
}

const VariableManager::AutoVariableFrame* VariableManager::currentFrame() const {
  // The pointer leads into the frame vector, so it must not be kept across a push, a pop or a
  // load.
  return currentFrame_ == kNoFrame ? nullptr : &frames_[currentFrame_];
}

tolvex::Object* VariableManager::currentFrameObject() const {
  // Also null when the current frame was loaded without an object.
  return currentFrame_ == kNoFrame ? nullptr : frames_[currentFrame_].object.get();
}

// ---- references

tolvex::VariableRef VariableManager::makeVariableRef(const tolvex::ObjectPosition& position) {
  tolvex::VariableRef ref(position);
  ref.insertAfter(sentinel_);  // the newest live reference
  return ref;
}

std::size_t VariableManager::liveReferenceCount() const {
  std::size_t n = 0;
  // Walks the whole ring, so the cost grows with the number of live references.
  for (const tolvex::VariableRef* r = sentinel_.prev(); r != &sentinel_; r = r->prev()) ++n;
  return n;
}

void VariableManager::indexLiveReferences() const {
  // The change counter is shared by all rings, so a change in an unrelated ring also forces a
  // rebuild; that costs time but never leaves a stale index.
  if (liveIndexValid_ && liveIndexChanges_ == tolvex::VariableRef::ringChanges()) return;
  liveIndex_.clear();
  std::uint32_t i = 0;
  // Numbers run from the oldest: references made in the order A, B, C get 0, 1, 2.
  // writeGameContext walks the ring the same way, which makes these numbers positions in the saved
  // table.
  for (const tolvex::VariableRef* r = sentinel_.prev(); r != &sentinel_; r = r->prev()) liveIndex_.emplace(r, i++);
  liveIndexChanges_ = tolvex::VariableRef::ringChanges();
  liveIndexValid_ = true;
}

void VariableManager::writeVariableRef(vell::io::OutputStream& out, const tolvex::VariableRef& ref) const {
  if (!ref.empty()) {
    // Every holder of a save writes its references in turn: the index of the live list is
    // built once per save, not searched per reference.
    indexLiveReferences();
    // The lookup is by address, so the caller must pass the very reference that is linked in the
    // ring, not another one over the same position.
    auto it = liveIndex_.find(&ref);
    if (it != liveIndex_.end()) {
      out.writeByte(0);
      vell::io::writeUInt32(out, it->second);
      return;
    }
  }
  // Empty, or no longer live (detached by a new game): nothing to restore.
  out.writeByte(1);
}

tolvex::VariableRef VariableManager::readVariableRef(vell::io::InputStream& in) {
  // Any non-zero byte means an empty reference, and no index follows it.
  if (vell::io::readUInt8(in) != 0) return {};
  const std::uint32_t index = vell::io::readUInt32(in);
  if (index >= referenceTable_.size()) vell::io::throwFormatError();
  // Moving the entry out and blanking its slot is what makes a second read of the same index come
  // back empty. With three entries, index 2 is the last valid one and 3 is a format error.
  ReferenceEntry entry = std::move(referenceTable_[index]);
  referenceTable_[index] = ReferenceEntry{};
  if (!entry.object) return {};
  // The restored reference joins the ring as the newest, so after a load the live order follows
  // the order in which holders read, not the saved order.
  return makeVariableRef(tolvex::ObjectPosition(std::move(entry.object), entry.offset, entry.type));
}

// ---- strings and setters

tolvex::ObjectRef VariableManager::newString(const std::u16string& text) const {
  const std::uint32_t codePage = reader_.stringCodePage();
  const std::string bytes = vell::text::wideToBytes(text, static_cast<int>(codePage));
  const std::int32_t kind = tolvex::stringUnitKind(codePage);
  // The length is counted in units, not bytes: ten bytes of a two-byte unit make a count of 5.
  const std::uint32_t count = static_cast<std::uint32_t>(bytes.size() / tolvex::stringUnitSize(kind));
  return tolvex::newStringObject(primitives_[kind], bytes.data(), count);
}

void VariableManager::setVariableString(const tolvex::VariableRef& ref, const std::u16string& text) {
  if (ref.empty()) return;
  withoutVmFault([&] {
    std::uint8_t* slot = tolvex::primitivePointer(ref);
    // Made before the slot is changed, so a fault while building the string leaves the old one in
    // place.
    tolvex::ObjectRef string = newString(text);
    tolvex::Object* previous = tolvex::loadObjectSlot(slot);
    // The slot holds a bare pointer that owns one count. Without this retain the new string would
    // lose its last owner when the local reference goes out of scope.
    string->retain();
    tolvex::storeObjectSlot(slot, string.get());
    // Released only once the slot no longer points to it, since this may be the old string's last
    // count.
    if (previous) previous->release();
  });
}

std::u16string VariableManager::getVariableString(const tolvex::VariableRef& ref) const {
  if (ref.empty()) return {};
  try {
    const std::uint8_t* slot = tolvex::primitivePointer(ref);
    return vmStringToWString(tolvex::loadObjectSlot(slot), reader_.stringCodePage());
  } catch (const tolvex::VMException&) {
    // A fault reads as an empty string, so callers cannot tell a slot of the wrong type from a
    // string without text.
    return {};
  }
}

void setVariableInt(const tolvex::VariableRef& ref, std::int32_t value) {
  // The slot address is worked out before the store, so a kind mismatch raises with nothing
  // written.
  if (!ref.empty()) withoutVmFault([&] { tolvex::storeRaw(ref.primitiveDataKind2(), value); });
}

void setVariableBool(const tolvex::VariableRef& ref, bool value) {
  // Stores exactly one byte, matching the one-byte slot of this kind.
  if (!ref.empty()) withoutVmFault([&] { tolvex::storeRaw(ref.primitiveDataKind0(), static_cast<std::int8_t>(value ? 1 : 0)); });
}

void setVariableDouble(const tolvex::VariableRef& ref, double value) {
  if (!ref.empty()) withoutVmFault([&] { tolvex::storeRaw(ref.primitiveDataKind5(), value); });
}

// ---- saved blocks

void VariableManager::registerConverters(tolvex::ObjectWriter& writer) const {
  if (!types_) return;
  const tolvex::TypePtr id = types_->findTypeByName(kResourceIdTypeName);
  if (!id) return;
  // Resource indexes are saved by name, so they survive a renumbered resource table.
  writer.addConverter(id.get(), [](ObjectWriterKIV5Stream& s, tolvex::Object* o, std::uint32_t offset,
                                   const tolvex::Type* type) {
    // Checked before the four bytes are loaded from the object.
    requireInt32Primitive(type);
    writeResourceRef(s.out, tolvex::loadRaw<std::int32_t>(o->data() + offset), *s.reader);
  });
}

void VariableManager::registerConverters(tolvex::ObjectReader& reader) const {
  if (!types_) return;
  const tolvex::TypePtr id = types_->findTypeByName(kResourceIdTypeName);
  if (!id) return;
  // Must stay the counterpart of the writer's converter: a name takes the place of the raw index
  // in the data, so registering only one side would misplace everything read after it.
  reader.addConverter(
      id.get(),
      [](ObjectReaderKIV5Stream& s, tolvex::Object* o, std::uint32_t offset, const tolvex::Type* saved,
         const tolvex::Type* current) {
        // Both types are checked because the saved one describes the data while the current one
        // describes the slot written to.
        requireInt32Primitive(saved);
        requireInt32Primitive(current);
        tolvex::storeRaw(o->data() + offset, readResourceRef(s.in, *s.reader));
      },
      4);  // a sized name: at least its length
}

void VariableManager::writeGameContext(vell::io::OutputStream& out) {
  out.write(kGameTag, 4);
  ObjectWriterKIV5Stream adapter{out, &reader_};
  tolvex::ObjectWriter writer(adapter, types_);
  registerConverters(writer);
  // The order of these additions fixes the object numbers that the loader relies on. With two
  // frames, the game variables are object 0 and the frames are objects 1 and 2.
  writer.addObject(gameVariables_.get());
  // Frame i is read back as object i + 1: a frame without an object (one a save with fewer
  // objects left behind) is written as an empty object so the frames after it keep theirs.
  std::vector<tolvex::ObjectRef> placeholders;
  for (const AutoVariableFrame& f : frames_) {
    if (f.object) {
      writer.addObject(f.object.get());
    } else {
      static const tolvex::TypePtr empty = std::make_shared<tolvex::RecordType>(std::vector<tolvex::RecordType::Member>{});
      // The writer is handed a bare pointer, so the vector has to own the placeholder until the
      // objects are written.
      placeholders.push_back(tolvex::Object::create(empty));
      writer.addObject(placeholders.back().get());
    }
  }
  // Live references, oldest first.
  for (const tolvex::VariableRef* r = sentinel_.prev(); r != &sentinel_; r = r->prev()) {
    writer.addObject(r->object.get());
  }
  // Objects and types are gathered before anything of the graph is written. Types then go out
  // ahead of objects, as readGameContext expects them.
  writer.collectObjects();
  writer.collectTypes();
  writer.writeTypes();
  writer.writeObjects();
  // From here the fields must match takeGameContext one for one: counter, frame count, frame
  // serials, reference count, references.
  vell::io::writeInt64(out, static_cast<std::int64_t>(serialCounter_));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(frames_.size()));
  for (const AutoVariableFrame& f : frames_) vell::io::writeInt64(out, static_cast<std::int64_t>(f.serial));
  indexLiveReferences();
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(liveIndex_.size()));
  for (const tolvex::VariableRef* r = sentinel_.prev(); r != &sentinel_; r = r->prev()) {
    writer.writeReference(r->object.get(), r->offset, r->type);
  }
  // Entries from an earlier load that no holder has claimed are dropped by a save; readVariableRef
  // then needs another readGameContext before it can resolve an index.
  referenceTable_.clear();
}

bool VariableManager::readGameContext(vell::io::InputStream& in) {
  // A foreign tag gives false rather than an exception, but its four bytes have been consumed by
  // then.
  if (vell::io::readUInt32(in) != tagValue(kGameTag)) return false;
  ObjectReaderKIV5Stream adapter{in, &reader_};
  tolvex::ObjectReader reader(adapter, types_);
  registerConverters(reader);
  reader.readTypes();
  reader.readObjects();
  reader.resolvePending();
  try {
    return takeGameContext(reader);
  } catch (...) {
    // The objects already exist when the trailing fields turn out to be bad, so the reader
    // discards them before the same exception goes on to the caller.
    reader.discard();
    throw;
  }
}

bool VariableManager::takeGameContext(tolvex::ObjectReader& reader) {
  vell::io::InputStream& rest = reader.input();

  // The game variables must be an object of the game-variable type: every evaluation takes
  // them as its first preset.
  tolvex::ObjectRef game = reader.objectAt(0);
  // The comparison is by structure, because a type rebuilt from the save need not be the table's
  // own instance.
  if (!game || !game->type()->equals(gameVariableType().get())) vell::io::throwFormatError();
  const auto serial = static_cast<std::uint64_t>(vell::io::readInt64(rest));
  const std::uint32_t frameCount = vell::io::readUInt32(rest);
  std::vector<AutoVariableFrame> frames;
  // The 64-bit index keeps i + 1 from wrapping at the largest possible count. Frames beyond the
  // saved objects get none: with three objects and three frames, the first two take objects 1 and
  // 2 and the third stays empty.
  for (std::uint64_t i = 0; i < frameCount; ++i) {
    const auto frameSerial = static_cast<std::uint64_t>(vell::io::readInt64(rest));
    frames.push_back({frameSerial, i + 1 < reader.objectCount() ? reader.objectAt(static_cast<std::uint32_t>(i + 1))
                                                                : tolvex::ObjectRef()});
  }
  const std::uint32_t referenceCount = vell::io::readUInt32(rest);
  // The count comes from the data, so nothing is reserved from it; the table grows only as entries
  // are actually read.
  std::vector<ReferenceEntry> table;
  for (std::uint32_t i = 0; i < referenceCount; ++i) {
    tolvex::ObjectReader::TableReference r = reader.readTableReference();
    table.push_back({std::move(r.object), r.offset, r.type});
  }

  // Everything has been read into locals by now, and only assignments follow. The live ring is
  // left alone: saved references become live one at a time through readVariableRef.
  gameVariables_ = std::move(game);
  serialCounter_ = serial;
  frames_ = std::move(frames);
  // A selection made with selectFrame is not part of the block, so loading starts at the newest
  // frame.
  currentFrame_ = frames_.empty() ? kNoFrame : frames_.size() - 1;
  referenceTable_ = std::move(table);
  return true;
}

void VariableManager::writeSystemContext(vell::io::OutputStream& out) {
  out.write(kSystemTag, 4);
  ObjectWriterKIV5Stream adapter{out, &reader_};
  tolvex::ObjectWriter writer(adapter, types_);
  registerConverters(writer);
  // The system variables are the only root, so readSystemContext finds them as object 0 and no
  // fields follow the graph.
  writer.addObject(systemVariables_.get());
  writer.collectObjects();
  writer.collectTypes();
  writer.writeTypes();
  writer.writeObjects();
}

bool VariableManager::readSystemContext(vell::io::InputStream& in) {
  if (vell::io::readUInt32(in) != tagValue(kSystemTag)) return false;
  ObjectReaderKIV5Stream adapter{in, &reader_};
  tolvex::ObjectReader reader(adapter, types_);
  registerConverters(reader);
  reader.readTypes();
  reader.readObjects();
  reader.resolvePending();
  tolvex::ObjectRef system = reader.objectAt(0);
  if (!system || !system->type()->equals(typeAtIndex(reader_.systemVariableType()).get())) {
    // The local reference is let go first, so that it does not hold on to an object the reader is
    // about to discard.
    system.reset();
    reader.discard();
    vell::io::throwFormatError();
  }
  // Replaced only after the type check, so a block that fails leaves the previous system variables
  // in use.
  systemVariables_ = std::move(system);
  return true;
}

bool VariableManager::GameContextProxy::clear() {
  // False means that the fresh variables could not be created; the old game state is then still in
  // place.
  return withoutVmFault([&] { owner_.resetGameState(); });
}

void VariableManager::GameContextProxy::write(vell::io::OutputStream& out) {
  asIOFailure([&] { owner_.writeGameContext(out); });
}

bool VariableManager::GameContextProxy::read(vell::io::InputStream& in) {
  // Three outcomes reach the caller: true when loaded, false for another block's tag, and an I/O
  // exception for bad data or a script fault.
  return asIOFailure([&] { return owner_.readGameContext(in); });
}

bool VariableManager::SystemContextProxy::clear() {
  // Leaves game variables, frames and references untouched, which is how system variables outlive
  // a single game.
  return withoutVmFault([&] { owner_.resetSystemVariables(); });
}

void VariableManager::SystemContextProxy::write(vell::io::OutputStream& out) {
  asIOFailure([&] { owner_.writeSystemContext(out); });
}

bool VariableManager::SystemContextProxy::read(vell::io::InputStream& in) {
  return asIOFailure([&] { return owner_.readSystemContext(in); });
}

}  // namespace kiv
