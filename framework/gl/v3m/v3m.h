#pragma once
// The 3D model file: a tree of tagged objects that refer to each other by id, read into shared
// objects and checked as it is read. Every failure of the format raises IOFormatException; an
// IOException of the stream passes through.
//
// Object layout: tag (4 bytes in file order), id, childListCount, childDataSize, bodySize (u32
// little-endian each), then childListCount lists (a u32 count, then that many objects), then
// the body. References are ids of objects completed earlier in the file; 0xFFFFFFFF is none.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/gl/matrix.h"
#include "framework/io/stream.h"

namespace vell::gl::v3m {

// The little-endian u32 of a tag's four bytes.
constexpr std::uint32_t makeTag(const char (&t)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

inline constexpr std::uint32_t kTagFile = makeTag("VcxF");
inline constexpr std::uint32_t kTagVersion = makeTag("VcxV");
inline constexpr std::uint32_t kTagModel = makeTag("Modl");
inline constexpr std::uint32_t kTagMesh = makeTag("Mesh");
inline constexpr std::uint32_t kTagSubset = makeTag("MSub");
inline constexpr std::uint32_t kTagVertexBuffer = makeTag("VtxB");
inline constexpr std::uint32_t kTagIndexBuffer = makeTag("IdxB");
inline constexpr std::uint32_t kTagByteArray = makeTag("BytA");
inline constexpr std::uint32_t kTagMaterial = makeTag("Mtrl");
inline constexpr std::uint32_t kTagBone = makeTag("Bone");
inline constexpr std::uint32_t kTagAnimation = makeTag("AniS");

inline constexpr std::uint32_t kNoReference = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxStringLength = 1048576;
inline constexpr std::uint32_t kMaxStride = 128;
// Reading recurses once per nesting level; deeper files are refused.
inline constexpr int kMaxNesting = 64;

struct V3MObjectHeader {
  std::uint32_t tag = 0;
  std::uint32_t id = 0;
  std::uint32_t childListCount = 0;
  std::uint32_t childDataSize = 0;
  std::uint32_t bodySize = 0;
};

class V3MObjectManager;
class V3MBone;
class V3MMaterial;
class V3MVertexBuffer;
class V3MIndexBuffer;

class V3MObject {
 public:
  virtual ~V3MObject() = default;
  // Offered each loaded child; the base keeps nothing.
  virtual void acceptChild(const std::shared_ptr<V3MObject>& child);
  // The base skips bodySize bytes.
  virtual void readBody();
  // Checks once the body is read; the base checks nothing.
  virtual void resolve() {}

  // Reads the child lists through the manager, then the body, then runs the checks.
  void load(V3MObjectManager& manager, io::InputStream& stream, const V3MObjectHeader& header);

  std::uint32_t tag = 0;
  std::uint32_t id = 0;
  std::uint32_t childListCount = 0;
  std::uint32_t childDataSize = 0;
  std::uint32_t bodySize = 0;
  V3MObjectManager* manager = nullptr;  // only during loading
  io::InputStream* stream = nullptr;    // only during loading

 protected:
  std::uint32_t readU32();
  float readF32();
  std::string readString();
  std::array<float, 4> readColor();
  Matrix44 readMatrix();
  std::shared_ptr<V3MObject> readObjectRef();
  std::shared_ptr<V3MBone> readBoneRef();
  std::shared_ptr<V3MMaterial> readMaterialRef();
  std::shared_ptr<V3MVertexBuffer> readVertexBufferRef();
  std::shared_ptr<V3MIndexBuffer> readIndexBufferRef();
};

class V3MObjectManager {
 public:
  virtual ~V3MObjectManager() = default;
  // One object from the stream; empty for a skipped (unknown) kind.
  virtual std::shared_ptr<V3MObject> readObject(io::InputStream& stream) = 0;
  virtual std::shared_ptr<V3MObject> findObject(std::uint32_t id) const = 0;
};

class V3MObjectManagerConcrete : public V3MObjectManager {
 public:
  std::shared_ptr<V3MObject> readObject(io::InputStream& stream) override;
  std::shared_ptr<V3MObject> findObject(std::uint32_t id) const override;

  std::map<std::uint32_t, std::shared_ptr<V3MObject>> objects;

 private:
  int depth_ = 0;
};

class V3MByteArray : public V3MObject {
 public:
  void readBody() override;
  std::vector<std::uint8_t> bytes;
};

class V3MFileVersion : public V3MObject {
 public:
  void readBody() override;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

class V3MMaterial : public V3MObject {
 public:
  void readBody() override;
  std::string name;
  std::array<std::array<float, 4>, 4> colors = {{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
  std::uint32_t extra = 0;
  std::string textureName;
};

class V3MBone : public V3MObject {
 public:
  void readBody() override;
  const std::shared_ptr<V3MBone>& getParent() const { return parent; }
  // Local x parent x grandparent x ...: bone-local points to model space.
  Matrix44 getWorldMatrix() const;

  std::string name;
  Matrix44 matrix;
  std::shared_ptr<V3MBone> parent;
};

class V3MVertexBuffer : public V3MObject {
 public:
  void acceptChild(const std::shared_ptr<V3MObject>& child) override;
  void readBody() override;
  void resolve() override;

  // The texture coordinates' byte offset within a vertex for the format flags.
  static std::uint32_t texCoordOffsetFor(std::uint32_t formatFlags);

  std::uint32_t formatFlags = 0;
  std::uint32_t stride = 0;
  std::uint32_t vertexCount = 0;
  std::uint32_t positionOffset = 0;
  std::uint32_t texCoordOffset = 0;
  std::shared_ptr<V3MByteArray> data;
};

class V3MIndexBuffer : public V3MObject {
 public:
  void acceptChild(const std::shared_ptr<V3MObject>& child) override;
  void readBody() override;
  void resolve() override;
  // The index at a position (not range-checked: callers stay inside a validated subset), or
  // 0xFFFFFFFF for an index size other than 2 and 4.
  std::uint32_t getIndex(std::uint32_t position) const;

  std::uint32_t indexSize = 0;
  std::uint32_t indexCount = 0;
  std::shared_ptr<V3MByteArray> data;
};

class V3MSubset : public V3MObject {
 public:
  void readBody() override;
  // Raises IOFormatException unless the primitive type and both ranges fit the buffers.
  void validate(std::uint32_t bufferVertexCount, std::uint32_t bufferIndexCount) const;
  const std::shared_ptr<V3MMaterial>& getMaterial() const { return material; }

  std::uint32_t primitiveType = 0;
  std::uint32_t startIndex = 0;
  std::uint32_t indexCount = 0;
  std::uint32_t baseVertex = 0;
  std::uint32_t vertexCount = 0;
  std::shared_ptr<V3MMaterial> material;
};

class V3MMesh : public V3MObject {
 public:
  void acceptChild(const std::shared_ptr<V3MObject>& child) override;
  void readBody() override;
  void resolve() override;
  const std::shared_ptr<V3MVertexBuffer>& getVertexBuffer() const { return vertexBuffer; }
  const std::shared_ptr<V3MIndexBuffer>& getIndexBuffer() const { return indexBuffer; }

  std::string name;
  std::shared_ptr<V3MVertexBuffer> vertexBuffer;
  std::shared_ptr<V3MIndexBuffer> indexBuffer;
  std::shared_ptr<V3MBone> bone;
  std::vector<std::shared_ptr<V3MSubset>> subsets;
};

class V3MFile;

class V3MModel : public V3MObject {
 public:
  void acceptChild(const std::shared_ptr<V3MObject>& child) override;
  void readBody() override;

  // Bakes m into the file's model: its vertex buffers, and (when m is invertible) its bones
  // as inverse(m) x bone x m.
  static void applyTransform(V3MFile& file, const Matrix44& m);
  // Min x, y, z, max x, y, z of the points that the subsets reach; zeros when none count.
  static std::array<float, 6> computeBounds(const std::shared_ptr<V3MModel>& model);

  std::shared_ptr<V3MBone> rootBone;
  std::vector<std::shared_ptr<V3MVertexBuffer>> vertexBuffers;
  std::vector<std::shared_ptr<V3MIndexBuffer>> indexBuffers;
  std::vector<std::shared_ptr<V3MMaterial>> materials;
  std::vector<std::shared_ptr<V3MBone>> bones;
  std::vector<std::shared_ptr<V3MMesh>> meshes;
};

class V3MFile : public V3MObject {
 public:
  void acceptChild(const std::shared_ptr<V3MObject>& child) override;
  // Raises IOFormatException unless a version with major 2 and a model are present.
  virtual void validate() const;

  std::shared_ptr<V3MFileVersion> version;
  std::shared_ptr<V3MModel> model;
};

V3MObjectHeader readObjectHeader(io::InputStream& stream);
// A new empty object of the tag's kind, or empty for a tag without one ("AniS" included).
std::shared_ptr<V3MObject> createObject(std::uint32_t tag);
// Reads one file; the root must be a "VcxF" object. Bytes after the root are not read.
std::shared_ptr<V3MFile> readFile(io::InputStream& stream);

}  // namespace vell::gl::v3m

namespace vell::gl {
// Transforms every vertex position of the buffer in place (x, y, z divided by the row
// product's w).
void transformVertexBuffer(v3m::V3MVertexBuffer& buffer, const Matrix44& m);
}  // namespace vell::gl
