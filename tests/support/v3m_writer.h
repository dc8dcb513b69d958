#pragma once
// Writes 3D model files for tests: a tree of objects whose child-data and body sizes are
// computed, with per-object overrides so that negative tests can write wrong sizes, body
// builders per kind, and vertex and index packers. All integers u32 and reals f32,
// little-endian; a string is a u32 length and its bytes; a reference is an id, 0xFFFFFFFF none.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vell::testsupport::v3m {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The byte layout of a body.
struct Body {
  std::vector<std::uint8_t> bytes;
  Body& u32(std::uint32_t v);
  Body& f32(float v);
  Body& str(const std::string& s);
  // A length field followed by other bytes than it promises (for the string limit tests).
  Body& raw(const std::vector<std::uint8_t>& b);
};

struct Obj {
  std::string tag;  // four characters in file order
  std::uint32_t id = 0;
  std::vector<std::vector<Obj>> lists;
  std::vector<std::uint8_t> body;
  // Written in place of the computed values when set.
  std::optional<std::uint32_t> childListCount, childDataSize, bodySize;
};

std::vector<std::uint8_t> write(const Obj& object);
// Appends the encoding of the object.
void writeTo(std::vector<std::uint8_t>& out, const Obj& object);

// ---- Objects per kind ----
Obj file(std::vector<std::vector<Obj>> lists = {}, std::uint32_t id = 1);
Obj version(std::uint32_t id, std::uint32_t major, std::uint32_t minor);
Obj model(std::uint32_t id, std::uint32_t rootBone, std::vector<Obj> children);
Obj mesh(std::uint32_t id, const std::string& name, std::uint32_t vertexBuffer, std::uint32_t indexBuffer,
         std::uint32_t bone, std::vector<Obj> subsets);
Obj subset(std::uint32_t id, std::uint32_t primitiveType, std::uint32_t startIndex, std::uint32_t indexCount,
           std::uint32_t baseVertex, std::uint32_t vertexCount, std::uint32_t material);
Obj byteArray(std::uint32_t id, std::vector<std::uint8_t> bytes);
// The data as a "BytA" child with id dataId.
Obj vertexBuffer(std::uint32_t id, std::uint32_t formatFlags, std::uint32_t stride, std::uint32_t vertexCount,
                 std::vector<std::uint8_t> data, std::uint32_t dataId = 0);
Obj indexBuffer(std::uint32_t id, std::uint32_t indexSize, std::uint32_t indexCount, std::vector<std::uint8_t> data,
                std::uint32_t dataId = 0);
Obj material(std::uint32_t id, const std::string& name, const std::string& textureName, std::uint32_t extra = 0);
// m is a Matrix44 row by row.
Obj bone(std::uint32_t id, const std::string& name, const std::array<float, 16>& m, std::uint32_t parent);
Obj other(const std::string& tag, std::uint32_t id, std::vector<std::vector<Obj>> lists, std::vector<std::uint8_t> body);

// ---- Vertex and index data ----
struct Vertex {
  float x, y, z, u, v;
};
// The texture coordinates' offset for the format flags (the format's table).
std::uint32_t texCoordOffset(std::uint32_t formatFlags);
// Positions at 0, (u, v) at the flags' offset when they fit, every other byte 0xCD.
std::vector<std::uint8_t> packVertices(const std::vector<Vertex>& vertices, std::uint32_t formatFlags,
                                       std::uint32_t stride);
std::vector<std::uint8_t> packIndices16(const std::vector<std::uint32_t>& indices);
std::vector<std::uint8_t> packIndices32(const std::vector<std::uint32_t>& indices);

std::array<float, 16> identity();
std::array<float, 16> translation(float x, float y, float z);

// ---- Fixtures ----
// The textured quad (0,0)-(1,1) in model units at z 0.5: a version 2.0, a model with a
// vertex buffer (flags 0x2, stride 20, ids 10/20), an index buffer (u16, 6 indices, ids
// 11/21), material 12 ("mat", texture "tex") and mesh 13 ("quad") with one triangle-list
// subset 14. The two triangles turn clockwise on screen with y down when clockwise is set.
Obj quadFile(bool clockwise = true);
// Three bones 30 <- 31 <- 32 (each naming the earlier one as parent) with the given local
// matrices, and the quad's mesh bound to the leaf 32.
Obj boneChainFile(const std::array<float, 16>& root, const std::array<float, 16>& middle,
                  const std::array<float, 16>& leaf);

}  // namespace vell::testsupport::v3m
