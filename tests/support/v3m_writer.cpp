/*
 * Builds trees of tagged objects in memory and turns them into the bytes of a model file. The
 * builders fill an Obj through make(), with a Body collecting its fields, and write() walks the
 * tree through writeTo(). Objects refer to each other by id numbers that nothing here checks, so
 * the caller must keep them consistent. quadFile() and boneChainFile() put the same builders
 * together into ready-made files.
 */
#include "tests/support/v3m_writer.h"

#include <cstring>
#include <utility>

#include "tests/support/byte_buffer.h"

namespace vell::testsupport::v3m {
namespace {

void putF32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits);
}

Obj make(const std::string& tag, std::uint32_t id, std::vector<std::vector<Obj>> lists, std::vector<std::uint8_t> body) {
  Obj o;
  o.tag = tag;
  o.id = id;
  o.lists = std::move(lists);
  o.body = std::move(body);
  return o;
}

}  // namespace

Body& Body::u32(std::uint32_t v) {
  put32(bytes, v);
  return *this;
}
Body& Body::f32(float v) {
  putF32(bytes, v);
  return *this;
}
Body& Body::str(const std::string& s) {
  put32(bytes, static_cast<std::uint32_t>(s.size()));
  bytes.insert(bytes.end(), s.begin(), s.end());
  return *this;
}
Body& Body::raw(const std::vector<std::uint8_t>& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

// The sizes stand ahead of the data, so the children first go into a buffer of their own. The
// header takes 20 bytes: tag, id, list count, child size and body size. The child size includes
// the 4-byte count before each list: a version object takes 20 + 8 = 28 bytes, so a file holding
// just that one has a child size of 32.
void writeTo(std::vector<std::uint8_t>& out, const Obj& o) {
  std::vector<std::uint8_t> children;
  for (const auto& list : o.lists) {
    put32(children, static_cast<std::uint32_t>(list.size()));
    for (const auto& child : list) writeTo(children, child);
  }
  // A tag shorter than four characters is padded with zeros, and a longer one is cut.
  for (int i = 0; i < 4; ++i) out.push_back(i < static_cast<int>(o.tag.size()) ? static_cast<std::uint8_t>(o.tag[static_cast<std::size_t>(i)]) : 0);
  put32(out, o.id);
  // An override changes just the number in the header; the bytes that follow stay the same, so a
  // test can make the two disagree.
  put32(out, o.childListCount.value_or(static_cast<std::uint32_t>(o.lists.size())));
  put32(out, o.childDataSize.value_or(static_cast<std::uint32_t>(children.size())));
  put32(out, o.bodySize.value_or(static_cast<std::uint32_t>(o.body.size())));
  out.insert(out.end(), children.begin(), children.end());
  out.insert(out.end(), o.body.begin(), o.body.end());
}

std::vector<std::uint8_t> write(const Obj& o) {
  std::vector<std::uint8_t> out;
  writeTo(out, o);
  return out;
}

Obj file(std::vector<std::vector<Obj>> lists, std::uint32_t id) { return make("VcxF", id, std::move(lists), {}); }

Obj version(std::uint32_t id, std::uint32_t major, std::uint32_t minor) {
  return make("VcxV", id, {}, Body().u32(major).u32(minor).bytes);
}

Obj model(std::uint32_t id, std::uint32_t rootBone, std::vector<Obj> children) {
  std::vector<std::vector<Obj>> lists;
  // Without children there is no list and the header's list count is 0; an empty list would give a
  // count of 1 and a zero after it.
  if (!children.empty()) lists.push_back(std::move(children));
  return make("Modl", id, std::move(lists), Body().u32(rootBone).bytes);
}

Obj mesh(std::uint32_t id, const std::string& name, std::uint32_t vertexBuffer, std::uint32_t indexBuffer,
         std::uint32_t bone, std::vector<Obj> subsets) {
  std::vector<std::vector<Obj>> lists;
  if (!subsets.empty()) lists.push_back(std::move(subsets));
  return make("Mesh", id, std::move(lists), Body().str(name).u32(vertexBuffer).u32(indexBuffer).u32(bone).bytes);
}

Obj subset(std::uint32_t id, std::uint32_t primitiveType, std::uint32_t startIndex, std::uint32_t indexCount,
           std::uint32_t baseVertex, std::uint32_t vertexCount, std::uint32_t material) {
  return make("MSub", id, {},
              Body().u32(primitiveType).u32(startIndex).u32(indexCount).u32(baseVertex).u32(vertexCount).u32(material).bytes);
}

Obj byteArray(std::uint32_t id, std::vector<std::uint8_t> bytes) { return make("BytA", id, {}, std::move(bytes)); }

// The vertices sit in a child byte array with its own id, while stride and count go into the body
// as passed, without a comparison with the data's length.
Obj vertexBuffer(std::uint32_t id, std::uint32_t formatFlags, std::uint32_t stride, std::uint32_t vertexCount,
                 std::vector<std::uint8_t> data, std::uint32_t dataId) {
  return make("VtxB", id, {{byteArray(dataId, std::move(data))}}, Body().u32(formatFlags).u32(stride).u32(vertexCount).bytes);
}

Obj indexBuffer(std::uint32_t id, std::uint32_t indexSize, std::uint32_t indexCount, std::vector<std::uint8_t> data,
                std::uint32_t dataId) {
  return make("IdxB", id, {{byteArray(dataId, std::move(data))}}, Body().u32(indexSize).u32(indexCount).bytes);
}

Obj material(std::uint32_t id, const std::string& name, const std::string& textureName, std::uint32_t extra) {
  Body b;
  b.str(name);
  // Four groups of four floats, whose first values are 0, 0.25, 0.5 and 0.75, so a reader that
  // mixes up the groups gets different numbers.
  for (int c = 0; c < 4; ++c) b.f32(0.25f * static_cast<float>(c)).f32(0.5f).f32(0.75f).f32(1.0f);
  b.u32(extra).str(textureName);
  return make("Mtrl", id, {}, b.bytes);
}

Obj bone(std::uint32_t id, const std::string& name, const std::array<float, 16>& m, std::uint32_t parent) {
  Body b;
  b.str(name);
  for (float f : m) b.f32(f);
  b.u32(parent);
  return make("Bone", id, {}, b.bytes);
}

Obj other(const std::string& tag, std::uint32_t id, std::vector<std::vector<Obj>> lists, std::vector<std::uint8_t> body) {
  return make(tag, id, std::move(lists), std::move(body));
}

// Adds up what comes before the texture coordinates. Bits 1 to 3 pick the base, which 0x4000
// forces to 0, and three more flags add to it: 0x2 gives 12, 0x12 gives 12 + 12 = 24, and 0x52
// gives 28.
std::uint32_t texCoordOffset(std::uint32_t flags) {
  static const std::uint32_t kBase[8] = {0, 12, 16, 12, 16, 20, 24, 28};
  const std::uint32_t base = (flags & 0x4000) ? 0 : kBase[(flags & 0xE) >> 1];
  return base + ((flags & 0x1000) ? 4 : 0) + ((flags & 0x10) ? 12 : 0) + ((flags & 0x40) ? 4 : 0);
}

std::vector<std::uint8_t> packVertices(const std::vector<Vertex>& vertices, std::uint32_t flags, std::uint32_t stride) {
  std::vector<std::uint8_t> out(vertices.size() * stride, 0xCD);
  const std::uint32_t uvAt = texCoordOffset(flags);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    std::uint8_t* p = out.data() + i * stride;
    const float pos[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
    const float uv[2] = {vertices[i].u, vertices[i].v};
    if (stride >= 12) std::memcpy(p, pos, 12);
    // Written only if all 8 bytes fit: flags 0x2 with stride 20 need 12 + 8 = 20, which just fits,
    // while stride 16 would leave the 0xCD filler in place.
    if (uvAt + 8 <= stride) std::memcpy(p + uvAt, uv, 8);
  }
  return out;
}

std::vector<std::uint8_t> packIndices16(const std::vector<std::uint32_t>& indices) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i : indices) {
    // Low byte first, and only the low 16 bits are kept, so 65537 becomes 1.
    out.push_back(static_cast<std::uint8_t>(i));
    out.push_back(static_cast<std::uint8_t>(i >> 8));
  }
  return out;
}

std::vector<std::uint8_t> packIndices32(const std::vector<std::uint32_t>& indices) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i : indices) put32(out, i);
  return out;
}

std::array<float, 16> identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

std::array<float, 16> translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

namespace {

std::vector<Obj> quadParts(bool clockwise, std::uint32_t bone) {
  const std::vector<Vertex> v = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {1, 1, 0.5f, 1, 1}, {0, 1, 0.5f, 0, 1}};
  // Both orders cover the same two triangles; the second reverses each, so 0 1 2 becomes 0 2 1.
  const std::vector<std::uint32_t> idx =
      clockwise ? std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3} : std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2};
  // The ids tie the parts together: the mesh names buffers 10 and 11, and its subset names
  // material 12. The byte arrays take 20 and 21.
  return {vertexBuffer(10, 0x2, 20, 4, packVertices(v, 0x2, 20), 20),
          indexBuffer(11, 2, 6, packIndices16(idx), 21), material(12, "mat", "tex"),
          mesh(13, "quad", 10, 11, bone, {subset(14, 4, 0, 6, 0, 4, 12)})};
}

}  // namespace

Obj quadFile(bool clockwise) {
  return file({{version(2, 2, 0), model(3, kNone, quadParts(clockwise, kNone))}});
}

Obj boneChainFile(const std::array<float, 16>& root, const std::array<float, 16>& middle,
                  const std::array<float, 16>& leaf) {
  // Each bone after the first names the one before it as parent, and the mesh hangs on the leaf,
  // 32. Ids 30 to 32 keep clear of those used in quadParts().
  std::vector<Obj> parts = {bone(30, "root", root, kNone), bone(31, "middle", middle, 30), bone(32, "leaf", leaf, 31)};
  for (Obj& o : quadParts(true, 32)) parts.push_back(std::move(o));
  return file({{version(2, 2, 0), model(3, 30, std::move(parts))}});
}

}  // namespace vell::testsupport::v3m
