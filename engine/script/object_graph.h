#pragma once
// Saving graphs of script objects and reading them back against the current scenario's types.
//
// ObjectWriter saves every object reachable from a list of roots: first a table of the types
// it uses (each named when the scenario's type table names it), then each object with its
// data. ObjectReader reads such a stream against the scenario loaded now, which may be a newer
// build: named types are matched by name, record members by name, array and tuple elements by
// position, and primitive values convert between kinds when that loses nothing. Object and
// variable references keep pointing at the same objects (a reference's path is saved by member
// names and element indexes, so it survives reordered members and grown arrays).
//
// Stream (little-endian; names are a u32 length and bytes, at most 1,048,576):
//   types:    u32 N, N x {name, form byte, by form: 0 kind byte; 1 u32 count, u32 element;
//             2 u32 M, M x u32 member; 3 u32 M, M x {name, u32 member}}
//   objects:  u32 K, K x {u32 type index, value}
//   value:    a converter's form; composite: the members in order; primitive by kind: 1, 2, 4,
//             8 bytes, float, double, 6: u32 object index (0xFFFFFFFF null), 7: reference form,
//             8: code pointer
//   reference form: byte 0 (none), or byte 1, u32 object, u32 its type, steps {1 u32 element,
//             2 u32 tuple member, 3 record member name}, byte 255
//
// Structural faults raise tolvex::VMException, short data vell::io::IOFormatException.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/script/tolvex_object.h"
#include "engine/script/tolvex_type.h"
#include "framework/io/stream.h"

namespace kiv {
class SecReader;

// The streams of a graph and the scenario they belong to (code positions and converters need
// it; null when neither occurs).
struct ObjectWriterKIV5Stream {
  vell::io::OutputStream& out;
  const SecReader* reader;
};
struct ObjectReaderKIV5Stream {
  vell::io::InputStream& in;
  const SecReader* reader;
};
}  // namespace kiv

namespace tolvex {

// A value of a type written its own way: (stream, object, byte offset, the value's type).
using WriterConverter = std::function<void(kiv::ObjectWriterKIV5Stream&, Object*, std::uint32_t, const Type*)>;
// A value read into a current type: (stream, object, byte offset, saved type, current type).
using ReaderConverter =
    std::function<void(kiv::ObjectReaderKIV5Stream&, Object*, std::uint32_t, const Type*, const Type*)>;

inline constexpr std::uint32_t kNullObjectIndex = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxSavedTypeCount = 0x40000;
inline constexpr std::uint32_t kMaxSavedObjectCount = 0xA00000;
inline constexpr std::uint32_t kMaxSavedNameBytes = 1048576;

class ObjectWriter {
 public:
  ObjectWriter(kiv::ObjectWriterKIV5Stream adapter, std::shared_ptr<TypeManager> types);
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  void addConverter(const Type* type, WriterConverter converter);
  // The object's index, adding it when new; -1 for null (nothing added).
  std::int64_t addObject(Object* object);
  // Adds every object reachable from the table's objects (breadth first from the roots).
  void collectObjects();
  // Adds the objects one object's value refers to.
  void collectObjects(Object* object);
  void collectTypes();
  void writeTypes();
  void writeObjects();
  // A reference form for {object, offset, type}; the object must be in the table.
  void writeReference(const Object* object, std::uint32_t offset, const Type* type);

  std::uint32_t objectCount() const { return static_cast<std::uint32_t>(objects_.size()); }
  std::uint32_t typeCount() const { return static_cast<std::uint32_t>(types_.size()); }

 private:
  void collectValue(const std::uint8_t* data, const Type* type);
  void addType(const Type* type);
  std::uint32_t typeIndex(const Type* type) const;
  std::uint32_t objectIndex(const Object* object) const;
  void writeValue(Object* object, std::uint32_t offset, const Type* type);
  void writePrimitive(Object* object, std::uint32_t offset, std::int32_t kind);

  kiv::ObjectWriterKIV5Stream adapter_;
  std::shared_ptr<TypeManager> typeTable_;
  std::vector<ObjectRef> objects_;
  std::unordered_map<const Object*, std::uint32_t> objectIndexes_;
  std::vector<const Type*> types_;
  std::unordered_map<const Type*, std::uint32_t> typeIndexes_;
  std::unordered_map<const Type*, WriterConverter> converters_;
  bool zeroSizeConverter_ = false;
};

class ObjectReader {
 public:
  // One reference of the game context's table: the object (counted), offset and type.
  struct TableReference {
    ObjectRef object;
    std::uint32_t offset = 0;
    const Type* type = nullptr;
  };

  ObjectReader(kiv::ObjectReaderKIV5Stream adapter, std::shared_ptr<TypeManager> types);
  ~ObjectReader();
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // A converter must read at least minimumBytes for each value it fills (a bound the reader
  // relies on before it allocates a large object for data not yet seen).
  void addConverter(const Type* current, ReaderConverter converter, std::uint32_t minimumBytes);
  void readTypes();
  void readObjects();
  void resolvePending();
  // For a read that fails after its objects were linked: empties every object read and drops
  // them, so the links among them (cycles too) do not outlive the reader. Objects a user took
  // from the reader are emptied as well.
  void discard();
  // Null when the index is not below the object count.
  ObjectRef objectAt(std::uint32_t index) const;
  std::uint32_t objectCount() const { return static_cast<std::uint32_t>(objects_.size()); }
  // A reference form as an {object, offset, type} entry: index 0xFFFFFFFF gives an empty one.
  TableReference readTableReference();

  // The scenario type a saved entry stands for now: its namesake, or the saved type itself.
  const TypePtr& currentType(std::uint32_t index);
  std::uint32_t typeCount() const { return static_cast<std::uint32_t>(saved_.size()); }
  const TypePtr& savedType(std::uint32_t index) const { return saved_.at(index).type; }

  // The stream the reader reads from (the adapter's stream, with bytes it looked ahead at).
  vell::io::InputStream& input();

 private:
  class Lookahead;
  // A saved type entry: the type built from the stream, its name, and the current type once
  // looked up.
  struct SavedEntry {
    std::string name;
    std::int32_t form = 0;
    TypePtr type;
    TypePtr current;
    std::vector<std::uint32_t> members;  // element (arrays) or member type indexes
    std::vector<std::string> memberNames;
    std::uint32_t count = 0;  // array element count
    std::uint64_t minimumBytes = 0;
    bool minimumKnown = false;
  };
  // A slot waiting for an object not read yet: kind 6 (object pointer) or kind 7 (reference
  // with its offset and type, checked against the object's own type when it is filled).
  struct Pending {
    Object* owner;
    std::uint32_t slot;
    std::uint32_t index;
    bool reference;
    std::uint32_t offset;
    const Type* type;
    const Type* objectType;
  };
  struct ReadReference {
    std::uint32_t index;
    std::uint32_t offset;
    const Type* type;
    const Type* objectType;  // current type of the entry the reference names
  };

  void resolveTypes();
  void readObjectList(std::uint32_t count);
  void readValue(const Type* saved, const Type* current, Object* object, std::uint32_t offset);
  void convertPrimitive(std::int32_t savedKind, std::int32_t currentKind, Object* object, std::uint32_t offset);
  ReadReference readReference();
  std::uint64_t minimumBytes(const Type* saved, const Type* current, std::uint32_t depth) const;
  // Member index by name of a current record type (the first member of a name).
  const std::unordered_map<std::string, std::uint32_t>& memberNames(const RecordType* record) const;

  std::unique_ptr<Lookahead> input_;
  kiv::ObjectReaderKIV5Stream adapter_;
  std::shared_ptr<TypeManager> typeTable_;
  std::vector<SavedEntry> saved_;
  std::uint32_t declaredObjects_ = 0;
  std::vector<ObjectRef> objects_;
  std::vector<Pending> pending_;
  struct Converter {
    ReaderConverter function;
    std::uint32_t minimumBytes;
  };
  std::unordered_map<const Type*, Converter> converters_;
  mutable std::unordered_map<const RecordType*, std::unordered_map<std::string, std::uint32_t>> memberNames_;
};

}  // namespace tolvex
