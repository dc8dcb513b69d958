/*
 * Reads a byte stream into a tree of model objects. For one object, readObject takes the header,
 * createObject picks the class by tag, and load reads the children through the same manager, then
 * the body, then runs the checks. The manager files an object under its id only after load
 * returns, so a reference can reach finished objects but not the one being read or those around
 * it. Shared pointers keep what is linked alive after the manager is gone.
 */
#include <cstring>

#include "framework/gl/v3m/v3m.h"

namespace vell::gl::v3m {
namespace {

template <class T>
std::shared_ptr<T> typed(const std::shared_ptr<V3MObject>& object) {
  if (!object) return nullptr;
  auto t = std::dynamic_pointer_cast<T>(object);
  if (!t) io::throwFormatError();
  return t;
}

// Keeps the recursion depth of one manager.
struct NestingGuard {
  explicit NestingGuard(int& depth) : depth_(depth) {
    // When a constructor throws, its destructor does not run, so the count is taken back by hand
    // before raising. 64 nested objects pass; the next one makes the count 65 and is refused.
    if (++depth_ > kMaxNesting) {
      --depth_;
      io::throwFormatError();
    }
  }
  ~NestingGuard() { --depth_; }
  int& depth_;
};

}  // namespace

// ---- V3MObject ----

void V3MObject::acceptChild(const std::shared_ptr<V3MObject>&) {}

void V3MObject::readBody() { io::skipExactly(*stream, bodySize); }

// Children come before the body so that the body can refer to them by id: a model's root bone may
// stand in the model's own lists. The checks run last because they need both, such as a buffer's
// byte array from its children and its sizes from its body.
void V3MObject::load(V3MObjectManager& m, io::InputStream& s, const V3MObjectHeader& header) {
  manager = &m;
  stream = &s;
  tag = header.tag;
  id = header.id;
  childListCount = header.childListCount;
  childDataSize = header.childDataSize;
  bodySize = header.bodySize;
  for (std::uint32_t list = 0; list < childListCount; ++list) {
    const std::uint32_t n = readU32();
    for (std::uint32_t i = 0; i < n; ++i) {
      std::shared_ptr<V3MObject> child = m.readObject(s);
      if (child) acceptChild(child);
    }
  }
  readBody();
  resolve();
}

std::uint32_t V3MObject::readU32() { return io::readUInt32(*stream); }

float V3MObject::readF32() {
  const std::uint32_t bits = readU32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string V3MObject::readString() { return io::readString(*stream, kMaxStringLength); }

std::array<float, 4> V3MObject::readColor() {
  std::array<float, 4> c;
  for (float& f : c) f = readF32();
  return c;
}

Matrix44 V3MObject::readMatrix() {
  Matrix44 m;
  for (float& f : m.m) f = readF32();
  return m;
}

// Only the none value gives an empty result; an id with no finished object under it is a format
// error.
std::shared_ptr<V3MObject> V3MObject::readObjectRef() {
  const std::uint32_t ref = readU32();
  if (ref == kNoReference) return nullptr;
  std::shared_ptr<V3MObject> object = manager->findObject(ref);
  if (!object) io::throwFormatError();
  return object;
}

std::shared_ptr<V3MBone> V3MObject::readBoneRef() { return typed<V3MBone>(readObjectRef()); }
std::shared_ptr<V3MMaterial> V3MObject::readMaterialRef() { return typed<V3MMaterial>(readObjectRef()); }
std::shared_ptr<V3MVertexBuffer> V3MObject::readVertexBufferRef() { return typed<V3MVertexBuffer>(readObjectRef()); }
std::shared_ptr<V3MIndexBuffer> V3MObject::readIndexBufferRef() { return typed<V3MIndexBuffer>(readObjectRef()); }

// ---- Manager ----

std::shared_ptr<V3MObject> V3MObjectManagerConcrete::readObject(io::InputStream& stream) {
  NestingGuard guard(depth_);
  const V3MObjectHeader header = readObjectHeader(stream);
  std::shared_ptr<V3MObject> object = createObject(header.tag);
  // An unknown kind is passed over by its two sizes: 40 bytes of child data and 12 of body move
  // the stream 52 bytes on. Objects inside it are not read, so they do not enter the map.
  if (!object) {
    io::skipExactly(stream, header.childDataSize);
    io::skipExactly(stream, header.bodySize);
    return nullptr;
  }
  object->load(*this, stream, header);
  objects.emplace(header.id, object);  // the first object under an id keeps it
  return object;
}

std::shared_ptr<V3MObject> V3MObjectManagerConcrete::findObject(std::uint32_t id) const {
  const auto it = objects.find(id);
  return it == objects.end() ? nullptr : it->second;
}

// ---- Kinds ----

void V3MByteArray::readBody() { bytes = io::readExactly(*stream, bodySize); }

void V3MFileVersion::readBody() {
  major = readU32();
  minor = readU32();
}

void V3MMaterial::readBody() {
  name = readString();
  for (auto& c : colors) c = readColor();
  extra = readU32();
  textureName = readString();
}

void V3MBone::readBody() {
  name = readString();
  matrix = readMatrix();
  parent = readBoneRef();
}

Matrix44 V3MBone::getWorldMatrix() const {
  Matrix44 w = matrix;
  // Each step multiplies the next ancestor on the right. The walk ends because a parent reference
  // finds only bones completed earlier, so a file cannot form a loop.
  for (const V3MBone* p = parent.get(); p != nullptr; p = p->parent.get()) w.setProduct(w, p->matrix);
  return w;
}

void V3MVertexBuffer::acceptChild(const std::shared_ptr<V3MObject>& child) {
  if (child->tag == kTagByteArray) data = std::dynamic_pointer_cast<V3MByteArray>(child);
}

// The masked bits choose a base, and three single bits add to it. For flags 0x52, bit 0x2 gives
// 12, 0x10 adds 12 and 0x40 adds 4, so the offset is 28. The largest result is 28 + 4 + 12 + 4 =
// 48.
std::uint32_t V3MVertexBuffer::texCoordOffsetFor(std::uint32_t flags) {
  std::uint32_t base = 0;
  switch (flags & 0x400E) {
    case 0x2: base = 12; break;
    case 0x4: base = 16; break;
    case 0x6: base = 12; break;
    case 0x8: base = 16; break;
    case 0xA: base = 20; break;
    case 0xC: base = 24; break;
    case 0xE: base = 28; break;
    default: base = 0; break;
  }
  return base + ((flags & 0x1000) ? 4 : 0) + ((flags & 0x10) ? 12 : 0) + ((flags & 0x40) ? 4 : 0);
}

void V3MVertexBuffer::readBody() {
  formatFlags = readU32();
  stride = readU32();
  vertexCount = readU32();
  positionOffset = 0;
  texCoordOffset = texCoordOffsetFor(formatFlags);
}

void V3MVertexBuffer::resolve() {
  if (stride > kMaxStride || !data) io::throwFormatError();
  // Every vertex must hold its 12 position bytes: the bake writes them.
  if (vertexCount > 0 && stride < 12) io::throwFormatError();
  // The product is taken in 64 bits: stride 128 with 33554432 vertices is 2^32, which would wrap
  // to 0 in 32 bits and match an empty array.
  if (static_cast<std::uint64_t>(stride) * vertexCount != data->bytes.size()) io::throwFormatError();
}

void V3MIndexBuffer::acceptChild(const std::shared_ptr<V3MObject>& child) {
  if (child->tag == kTagByteArray) data = std::dynamic_pointer_cast<V3MByteArray>(child);
}

void V3MIndexBuffer::readBody() {
  indexSize = readU32();
  indexCount = readU32();
}

void V3MIndexBuffer::resolve() {
  if ((indexSize != 2 && indexSize != 4) || !data) io::throwFormatError();
  if (static_cast<std::uint64_t>(indexSize) * indexCount != data->bytes.size()) io::throwFormatError();
}

std::uint32_t V3MIndexBuffer::getIndex(std::uint32_t position) const {
  // Position 5 with 2-byte indices starts at byte 10. Copying with memcpy needs no alignment of
  // the data.
  const std::uint8_t* p = data->bytes.data() + static_cast<std::size_t>(position) * indexSize;
  if (indexSize == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (indexSize == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return 0xFFFFFFFFu;
}

void V3MSubset::readBody() {
  primitiveType = readU32();
  startIndex = readU32();
  indexCount = readU32();
  baseVertex = readU32();
  vertexCount = readU32();
  material = readMaterialRef();
}

void V3MSubset::validate(std::uint32_t bufferVertexCount, std::uint32_t bufferIndexCount) const {
  // Sums in 64 bits: in 32 they could wrap below the count.
  if (primitiveType < 1 || primitiveType > 5) io::throwFormatError();
  // A start equal to the count is already outside, so an empty index buffer refuses every subset,
  // even one with no indices.
  if (startIndex >= bufferIndexCount) io::throwFormatError();
  // Of 36 indices, start 30 with count 6 ends at 36 and fits; start 31 ends at 37 and fails.
  if (indexCount != 0 && static_cast<std::uint64_t>(startIndex) + indexCount > bufferIndexCount) io::throwFormatError();
  if (baseVertex >= bufferVertexCount) io::throwFormatError();
  if (vertexCount != 0 && static_cast<std::uint64_t>(baseVertex) + vertexCount > bufferVertexCount) {
    io::throwFormatError();
  }
}

void V3MMesh::acceptChild(const std::shared_ptr<V3MObject>& child) {
  if (child->tag == kTagSubset) subsets.push_back(std::dynamic_pointer_cast<V3MSubset>(child));
}

void V3MMesh::readBody() {
  name = readString();
  vertexBuffer = readVertexBufferRef();
  indexBuffer = readIndexBufferRef();
  bone = readBoneRef();
}

void V3MMesh::resolve() {
  // Both buffers are required, a bone is not. Subsets are checked here since they hold no link to
  // the buffers whose counts limit them.
  if (!vertexBuffer || !indexBuffer) io::throwFormatError();
  for (const auto& s : subsets) s->validate(vertexBuffer->vertexCount, indexBuffer->indexCount);
}

// Keeps children in file order, which is also the drawing order of the meshes. Other kinds are
// dropped here, though a later reference can still find them by id.
void V3MModel::acceptChild(const std::shared_ptr<V3MObject>& child) {
  switch (child->tag) {
    case kTagVertexBuffer: vertexBuffers.push_back(std::dynamic_pointer_cast<V3MVertexBuffer>(child)); break;
    case kTagIndexBuffer: indexBuffers.push_back(std::dynamic_pointer_cast<V3MIndexBuffer>(child)); break;
    case kTagMaterial: materials.push_back(std::dynamic_pointer_cast<V3MMaterial>(child)); break;
    case kTagBone: bones.push_back(std::dynamic_pointer_cast<V3MBone>(child)); break;
    case kTagMesh: meshes.push_back(std::dynamic_pointer_cast<V3MMesh>(child)); break;
    default: break;
  }
}

void V3MModel::readBody() { rootBone = readBoneRef(); }

void V3MFile::acceptChild(const std::shared_ptr<V3MObject>& child) {
  if (child->tag == kTagVersion) version = std::dynamic_pointer_cast<V3MFileVersion>(child);
  if (child->tag == kTagModel) model = std::dynamic_pointer_cast<V3MModel>(child);
}

// Neither load nor readFile calls this, so checking the version and the presence of a model is a
// separate step for the caller.
void V3MFile::validate() const {
  if (!version || version->major != 2 || !model) io::throwFormatError();
}

// ---- Reading ----

V3MObjectHeader readObjectHeader(io::InputStream& stream) {
  V3MObjectHeader h;
  h.tag = io::readUInt32(stream);
  h.id = io::readUInt32(stream);
  h.childListCount = io::readUInt32(stream);
  h.childDataSize = io::readUInt32(stream);
  h.bodySize = io::readUInt32(stream);
  return h;
}

std::shared_ptr<V3MObject> createObject(std::uint32_t tag) {
  switch (tag) {
    case kTagFile: return std::make_shared<V3MFile>();
    case kTagVersion: return std::make_shared<V3MFileVersion>();
    case kTagModel: return std::make_shared<V3MModel>();
    case kTagMesh: return std::make_shared<V3MMesh>();
    case kTagSubset: return std::make_shared<V3MSubset>();
    case kTagVertexBuffer: return std::make_shared<V3MVertexBuffer>();
    case kTagIndexBuffer: return std::make_shared<V3MIndexBuffer>();
    case kTagByteArray: return std::make_shared<V3MByteArray>();
    case kTagMaterial: return std::make_shared<V3MMaterial>();
    case kTagBone: return std::make_shared<V3MBone>();
    default: return nullptr;
  }
}

std::shared_ptr<V3MFile> readFile(io::InputStream& stream) {
  V3MObjectManagerConcrete manager;
  std::shared_ptr<V3MObject> root = manager.readObject(stream);
  // A skipped root is already empty and another kind casts to empty, so one test covers both.
  auto file = std::dynamic_pointer_cast<V3MFile>(root);
  if (!file) io::throwFormatError();
  return file;
}

}  // namespace vell::gl::v3m
