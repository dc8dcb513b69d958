// Reading model files: the tree, references and ids, skipped kinds, buffer and subset checks,
// strings, and every malformed case raising IOFormatException.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/gl/v3m/v3m.h"
#include "framework/io/stream_memory.h"
#include "tests/support/v3m_writer.h"

namespace vell::gl::v3m {
namespace {

namespace w = vell::testsupport::v3m;
using w::kNone;
using w::Obj;

std::shared_ptr<V3MFile> read(const std::vector<std::uint8_t>& bytes) {
  io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  return readFile(in);
}
std::shared_ptr<V3MFile> read(const Obj& o) { return read(w::write(o)); }

void expectMalformed(const Obj& o, const std::string& what) {
  EXPECT_THROW(read(o), io::IOFormatException) << what;
}

// The quad file with its model's children replaced.
Obj quadWith(const std::function<void(std::vector<Obj>&)>& change) {
  Obj f = w::quadFile();
  change(f.lists[0][1].lists[0]);
  return f;
}
// Model children of the quad: 0 vertex buffer, 1 index buffer, 2 material, 3 mesh.
constexpr int kVb = 0, kIb = 1, kMat = 2, kMesh = 3;

TEST(V3MReaderTest, BareRootLoadsWithoutVersionOrModel) {
  const auto bytes = w::write(w::file());
  ASSERT_EQ(bytes.size(), 20u);
  const auto f = read(bytes);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->version);
  EXPECT_FALSE(f->model);
  EXPECT_THROW(f->validate(), io::IOFormatException);
}

TEST(V3MReaderTest, RootMustBeAFileObject) {
  expectMalformed(w::version(1, 2, 0), "version as root");
  expectMalformed(w::other("Abcd", 1, {}, {}), "unknown root");
  expectMalformed(w::other("AniS", 1, {}, {}), "animation root");
  // Bytes after the root are not read.
  auto bytes = w::write(w::quadFile());
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6, 7});
  EXPECT_NO_THROW(read(bytes));
}

TEST(V3MReaderTest, QuadLoadsIntoTheExpectedTree) {
  const auto f = read(w::quadFile());
  ASSERT_TRUE(f->version);
  EXPECT_EQ(f->version->major, 2u);
  EXPECT_EQ(f->version->minor, 0u);
  EXPECT_NO_THROW(f->validate());
  const auto& m = f->model;
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->rootBone);
  ASSERT_EQ(m->vertexBuffers.size(), 1u);
  ASSERT_EQ(m->indexBuffers.size(), 1u);
  ASSERT_EQ(m->materials.size(), 1u);
  ASSERT_EQ(m->meshes.size(), 1u);
  EXPECT_TRUE(m->bones.empty());
  const auto& vb = m->vertexBuffers[0];
  EXPECT_EQ(vb->id, 10u);
  EXPECT_EQ(vb->stride, 20u);
  EXPECT_EQ(vb->vertexCount, 4u);
  EXPECT_EQ(vb->positionOffset, 0u);
  EXPECT_EQ(vb->texCoordOffset, 12u);
  ASSERT_TRUE(vb->data);
  EXPECT_EQ(vb->data->bytes.size(), 80u);
  float u;
  std::memcpy(&u, vb->data->bytes.data() + 20 + 12, 4);
  EXPECT_EQ(u, 1.0f);
  const auto& mesh = m->meshes[0];
  EXPECT_EQ(mesh->name, "quad");
  EXPECT_EQ(mesh->getVertexBuffer(), vb);
  EXPECT_EQ(mesh->getIndexBuffer(), m->indexBuffers[0]);
  EXPECT_FALSE(mesh->bone);
  ASSERT_EQ(mesh->subsets.size(), 1u);
  const auto& s = mesh->subsets[0];
  EXPECT_EQ(s->primitiveType, 4u);
  EXPECT_EQ(s->indexCount, 6u);
  EXPECT_EQ(s->vertexCount, 4u);
  EXPECT_EQ(s->getMaterial(), m->materials[0]);
  EXPECT_EQ(m->materials[0]->name, "mat");
  EXPECT_EQ(m->materials[0]->textureName, "tex");
  EXPECT_EQ(m->materials[0]->colors[1][0], 0.25f);
  EXPECT_EQ(m->indexBuffers[0]->getIndex(4), 2u);
}

TEST(V3MReaderTest, DuplicateIdsKeepTheFirstObject) {
  const auto f = read(quadWith([](std::vector<Obj>& c) {
    c.insert(c.begin() + kMat + 1, w::material(12, "second", "other"));
  }));
  ASSERT_EQ(f->model->materials.size(), 2u);
  EXPECT_EQ(f->model->meshes[0]->subsets[0]->getMaterial()->name, "mat");
}

TEST(V3MReaderTest, ReferencesReachOnlyEarlierCompleteObjectsOfTheirClass) {
  expectMalformed(quadWith([](std::vector<Obj>& c) { std::swap(c[kVb], c[kMesh]); }), "forward vertex buffer");
  expectMalformed(quadWith([](std::vector<Obj>& c) { c[kMesh] = w::mesh(13, "q", 12, 11, kNone, {}); }),
                  "material as vertex buffer");
  expectMalformed(quadWith([](std::vector<Obj>& c) { c[kMesh] = w::mesh(13, "q", 10, 11, 99, {}); }), "unknown bone");
  expectMalformed(quadWith([](std::vector<Obj>& c) { c.insert(c.begin(), w::bone(40, "self", w::identity(), 40)); }),
                  "self parent");
  expectMalformed(quadWith([](std::vector<Obj>& c) {
                    c.insert(c.begin(), w::bone(41, "b", w::identity(), 42));
                    c.insert(c.begin() + 1, w::bone(42, "later", w::identity(), kNone));
                  }),
                  "later parent");
  // A mesh without buffers.
  expectMalformed(quadWith([](std::vector<Obj>& c) { c[kMesh] = w::mesh(13, "q", kNone, 11, kNone, {}); }),
                  "no vertex buffer");
  expectMalformed(quadWith([](std::vector<Obj>& c) { c[kMesh] = w::mesh(13, "q", 10, kNone, kNone, {}); }),
                  "no index buffer");
}

TEST(V3MReaderTest, AnimationsAndUnknownKindsAreSkippedExactly) {
  const Obj anim = w::other("AniS", 50, {{w::material(51, "inner", "x"), w::other("Zzzz", 52, {{}}, {1, 2, 3})}},
                            {9, 8, 7, 6, 5});
  Obj f = w::quadFile();
  f.lists[0].insert(f.lists[0].begin(), anim);
  f.lists.push_back({w::other("Qqqq", 53, {}, {1, 2})});
  const auto file = read(f);
  ASSERT_TRUE(file->model);
  EXPECT_EQ(file->model->meshes.size(), 1u);
  // A material directly under the root can be referred to, but no list of the model holds it.
  Obj g = w::quadFile();
  g.lists[0].insert(g.lists[0].begin(), w::material(60, "root", "rootTex"));
  g.lists[0][2].lists[0][kMesh].lists[0][0] = w::subset(14, 4, 0, 6, 0, 4, 60);
  const auto file2 = read(g);
  EXPECT_EQ(file2->model->materials.size(), 1u);
  EXPECT_EQ(file2->model->meshes[0]->subsets[0]->getMaterial()->name, "root");
}

TEST(V3MReaderTest, VertexBufferChecks) {
  const std::vector<w::Vertex> v4 = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}};
  struct Case {
    std::uint32_t stride, count;
    std::size_t dataBytes;
    bool ok;
  } cases[] = {{128, 4, 512, true}, {129, 4, 516, false}, {0, 0, 0, true}, {20, 4, 79, false},
               {11, 4, 44, false}, {0, 4, 0, false}, {12, 4, 48, true}};
  for (const auto& c : cases) {
    const Obj f = quadWith([&](std::vector<Obj>& m) {
      std::vector<std::uint8_t> data(c.dataBytes, 0);
      m[kVb] = w::vertexBuffer(10, 0x2, c.stride, c.count, data);
      // A subset needs a vertex to start at.
      if (c.count == 0) m[kMesh].lists.clear();
    });
    if (c.ok) {
      EXPECT_NO_THROW(read(f)) << "stride " << c.stride << " count " << c.count;
    } else {
      expectMalformed(f, "stride " + std::to_string(c.stride) + " count " + std::to_string(c.count));
    }
  }
  // The last byte block wins, also after one of a wrong size; a buffer without one fails.
  const auto f = read(quadWith([&](std::vector<Obj>& m) {
    m[kVb].lists[0].insert(m[kVb].lists[0].begin(), w::byteArray(0, {1, 2, 3}));
  }));
  EXPECT_EQ(f->model->vertexBuffers[0]->data->bytes.size(), 80u);
  expectMalformed(quadWith([&](std::vector<Obj>& m) { m[kVb].lists.clear(); }), "no data");
}

TEST(V3MReaderTest, TexCoordOffsetTable) {
  struct Case {
    std::uint32_t flags, offset;
  } cases[] = {{0x112, 24}, {0x152, 28}, {0x142, 16}, {0x1006, 16}, {0x4002, 0}, {0x2, 12}, {0x4, 16},
               {0x6, 12},   {0x8, 16},   {0xA, 20},   {0xC, 24},    {0xE, 28},   {0, 0},   {0x1, 0}};
  for (const auto& c : cases) EXPECT_EQ(V3MVertexBuffer::texCoordOffsetFor(c.flags), c.offset) << std::hex << c.flags;
}

TEST(V3MReaderTest, IndexBufferAndSubsetChecks) {
  struct Case {
    const char* what;
    std::function<void(std::vector<Obj>&)> change;
    bool ok;
  } cases[] = {
      {"index size 1", [](auto& m) { m[kIb] = w::indexBuffer(11, 1, 6, std::vector<std::uint8_t>(6)); }, false},
      {"index size 3", [](auto& m) { m[kIb] = w::indexBuffer(11, 3, 6, std::vector<std::uint8_t>(18)); }, false},
      {"index size 2, 3 indices", [](auto& m) {
         m[kIb] = w::indexBuffer(11, 2, 3, w::packIndices16({0, 1, 2}));
         m[kMesh].lists[0][0] = w::subset(14, 4, 0, 3, 0, 4, 12);
       }, true},
      {"u32 indices", [](auto& m) { m[kIb] = w::indexBuffer(11, 4, 6, w::packIndices32({0, 1, 2, 0, 2, 3})); }, true},
      {"short index data", [](auto& m) { m[kIb] = w::indexBuffer(11, 2, 6, std::vector<std::uint8_t>(11)); }, false},
      {"start equal to count", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 6, 0, 0, 4, 12); }, false},
      {"empty subset at 0", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 0, 0, 0, 4, 12); }, true},
      {"indices past the end", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 3, 4, 0, 4, 12); }, false},
      // 32-bit sums would wrap to 2 and pass.
      {"wrapping index range", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 4, 0xFFFFFFFE, 0, 4, 12); }, false},
      {"wrapping vertex range", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 0, 6, 2, 0xFFFFFFFF, 12); }, false},
      {"base vertex equal to count", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 0, 6, 4, 0, 12); }, false},
      {"primitive type 0", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 0, 0, 6, 0, 4, 12); }, false},
      {"primitive type 6", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 6, 0, 6, 0, 4, 12); }, false},
      {"primitive type 5", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 5, 0, 6, 0, 4, 12); }, true},
      {"no material", [](auto& m) { m[kMesh].lists[0][0] = w::subset(14, 4, 0, 6, 0, 4, kNone); }, true},
  };
  for (const auto& c : cases) {
    const Obj f = quadWith(c.change);
    if (c.ok) {
      EXPECT_NO_THROW(read(f)) << c.what;
    } else {
      expectMalformed(f, c.what);
    }
  }
}

// Counts the bytes handed out, to show where a read stopped.
class CountingStream : public io::MemoryInputStream {
 public:
  using io::MemoryInputStream::MemoryInputStream;
  std::uint32_t read(void* b, std::uint32_t n) override {
    const std::uint32_t got = io::MemoryInputStream::read(b, n);
    count += got;
    return got;
  }
  std::uint64_t count = 0;
};

TEST(V3MReaderTest, StringsUpToTheLimit) {
  for (std::uint32_t length : {1048576u, 1048577u}) {
    const Obj f = quadWith([&](std::vector<Obj>& m) {
      Obj mat = w::material(12, "mat", "tex");
      mat.body = w::Body().u32(length).raw(std::vector<std::uint8_t>(length, 'n')).bytes;
      const Obj tail = w::material(0, "", "tex");
      mat.body.insert(mat.body.end(), tail.body.begin() + 4, tail.body.end());
      m[kMat] = mat;
    });
    const auto bytes = w::write(f);
    CountingStream in(bytes.data(), bytes.data() + bytes.size());
    if (length == 1048576u) {
      const auto file = readFile(in);
      EXPECT_EQ(file->model->materials[0]->name.size(), length);
    } else {
      EXPECT_THROW(readFile(in), io::IOFormatException);
      // Nothing after the length field was read. Before the material's body: the root's header
      // and list count, the version (28 bytes), the model's header and list count, both
      // buffers and the material's own header.
      const auto& m = f.lists[0][1].lists[0];
      const std::size_t bodyStart = 20 + 4 + 28 + 20 + 4 + w::write(m[kVb]).size() + w::write(m[kIb]).size() + 20;
      EXPECT_EQ(in.count, bodyStart + 4);
    }
  }
}

TEST(V3MReaderTest, EveryProperPrefixIsMalformed) {
  for (const Obj& f : {w::quadFile(), w::boneChainFile(w::identity(), w::identity(), w::identity())}) {
    const auto bytes = w::write(f);
    EXPECT_NO_THROW(read(bytes));
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_THROW(read(prefix), io::IOFormatException) << "prefix of " << n << " bytes";
    }
  }
}

TEST(V3MReaderTest, WrongSizesAreMalformed) {
  expectMalformed(quadWith([](auto& m) { m[kVb].lists[0][0].bodySize = 81; }), "byte block one too long");
  expectMalformed(quadWith([](auto& m) { m[kVb].lists[0][0].bodySize = 0xFFFFFFFF; }), "byte block of 4 GB");
  Obj f = w::quadFile();
  f.lists[0].push_back(w::other("AniS", 7, {{w::version(8, 1, 1)}}, {1, 2, 3}));
  f.lists[0].back().childDataSize = 200;
  expectMalformed(f, "skipped object larger than the file");
  Obj h = w::quadFile();
  h.childListCount = 3;
  expectMalformed(h, "child list count");
}

// A byte block's size comes from the header; the bytes are read in bounded steps, so a short
// file fails as malformed instead of asking for the whole size at once.
TEST(V3MReaderTest, HugeByteBlockInAShortFileIsMalformedNotOutOfMemory) {
  Obj f = w::file({{w::byteArray(1, {1, 2, 3})}});
  f.lists[0][0].bodySize = 0xFFFFFFF0u;
  const auto bytes = w::write(f);
  try {
    read(bytes);
    FAIL() << "no exception";
  } catch (const io::IOFormatException&) {
  } catch (const std::bad_alloc&) {
    FAIL() << "bad_alloc";
  }
}

TEST(V3MReaderTest, NestingDepthIsLimited) {
  auto nested = [](int depth) {
    Obj o = w::file();
    for (int i = 1; i < depth; ++i) o = w::file({{o}}, static_cast<std::uint32_t>(i + 1));
    return o;
  };
  EXPECT_NO_THROW(read(nested(kMaxNesting)));
  expectMalformed(nested(kMaxNesting + 1), "one level too deep");
  // Far deeper than the stack would take without the limit.
  std::vector<std::uint8_t> deep;
  for (int i = 0; i < 200000; ++i) {
    const std::uint8_t header[24] = {'V', 'c', 'x', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    deep.insert(deep.end(), header, header + 24);
  }
  EXPECT_THROW(read(deep), io::IOFormatException);
}

}  // namespace
}  // namespace vell::gl::v3m
