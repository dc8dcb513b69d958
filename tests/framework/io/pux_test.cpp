// The pux archive reader: entry lookup by inner path, external entries, the cache, entry
// streams, and archives damaged in every field the reader checks.
#include "framework/io/pux.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/io/path.h"
#include "tests/support/pux_writer.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace vell::testsupport;
using vell::io::testing::TempFolder;

// Expected texts pass through the same narrowing as the reader's messages, so the comparisons hold
// byte for byte whatever encoding that narrowing produces.
std::string msg(std::u16string_view text) { return pux::narrowMessage(text); }

// The inner path goes in as raw bytes between the two converted parts, because the messages repeat
// it exactly as the caller passed it.
std::string quoted(std::u16string_view before, std::string_view inner, std::u16string_view after) {
  return msg(before) + std::string(inner) + msg(after);
}

// Reads until a read returns 0 and appends just the n bytes delivered, since the last piece may be
// shorter than the buffer.
std::string readAll(vell::io::InputStream& in) {
  std::string out;
  char buffer[7];  // small on purpose: several reads per entry
  for (std::uint32_t n; (n = in.read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

// root (block 0): a (collection, block 1), top.dat (block 3), plain (data, block 3),
//   movie (external movie.mpg 1024+2048), partial (external without EXTF-OFF)
// a (block 1): b.dat (block 2)
PuxArchive sampleArchive() {
  // Several tests rely on these sizes and ids: block 2 is 13 bytes long and block 3 is 3 bytes.
  // The erase below depends on the order in which puxExternalChild lists its properties, so a
  // change there would remove a different one.
  PuxArchive archive;
  PuxChildPlan partial = puxExternalChild("partial", "movie.mpg", 0, 0);
  partial.properties.erase(partial.properties.begin() + 3);  // EXTF-OFF
  archive.blocks.push_back({0, puxCollection({{puxCollectionChild("a", 1), puxDataChild("top.dat", 3),
                                               puxDataChild("plain", 3),
                                               puxExternalChild("movie", "movie.mpg", 1024, 2048), partial}})});
  archive.blocks.push_back({1, puxCollection({{puxDataChild("b.dat", 2)}})});
  archive.blocks.push_back({2, "contents of b"});
  archive.blocks.push_back({3, "top"});
  return archive;
}

// Gives each test a fresh folder and the helpers to put an archive in it. The cache behind the
// free functions is keyed by path, so a test that reuses a file name through them gets the tree
// read first, not the new bytes.
class PuxTest : public ::testing::Test {
 protected:
  std::u16string write(const std::string& name, const PuxArchive& archive) {
    folder.writeFile(name, writePux(archive));
    return folder.wide(name);
  }
  // Opens and reads the whole tree outside the cache; the first message met.
  std::string openAll(const PuxArchive& archive, pux::PuxFile& file) {
    // Opening reads the root collection, and loadAllCollections then reads the ones below. Damage
    // under the root therefore shows up in the second call, and the first failure is the one
    // returned.
    std::string m = file.open(write("x.pux", archive));
    if (m.empty()) m = file.loadAllCollections();
    return m;
  }
  TempFolder folder;
};

TEST_F(PuxTest, InnerPathsResolveWithEitherSeparator) {
  const PuxLayout layout = writePuxLayout(sampleArchive());
  folder.writeFile("arc.pux", layout.bytes);
  const std::u16string path = folder.wide("arc.pux");
  // An entry inside the archive is located by the archive's full path, the file offset of its
  // block and the block's size. Here that is block 2 with the 13 bytes of "contents of b".
  const pux::EntryLocation expected{vell::io::getFullPath(path), layout.blockOffsets[2], 13};
  for (const char* inner : {"/a/b.dat", "\\a\\b.dat", "/a\\b.dat"}) {
    SCOPED_TRACE(inner);
    EXPECT_EQ(pux::resolveEntryLocation(path, inner), expected);
    auto stream = pux::openEntryStream(path, inner);
    ASSERT_TRUE(stream);
    EXPECT_EQ(readAll(*stream), "contents of b");  // and not a byte of the next block
  }
  auto top = pux::openEntryStream(path, "/top.dat");
  ASSERT_TRUE(top);
  EXPECT_EQ(readAll(*top), "top");
}

TEST_F(PuxTest, InvalidInnerPathsFailWithTheirMessages) {
  pux::PuxFile file;
  ASSERT_EQ(openAll(sampleArchive(), file), "");
  // The message tells how far the walk got. In "/a/B.dat" the collection a is found and just the
  // last name is missing, so the resource is not found. In "/A/b.dat" the first name already fails
  // to match, which leaves more than one name over, so the whole path is called invalid.
  struct Case {
    std::string inner;
    std::string message;
  } cases[] = {
      {"", msg(u"アーカイブ内パス指定が空です。")},
      {"a/b.dat", msg(u"アーカイブ内パス指定は必ず/や\\で始まらなければなりません。")},
      {"/", quoted(u"リソース名'", "/", u"'が無効です。")},
      {"/a/", quoted(u"リソース名'", "/a/", u"'が無効です。")},
      {"/a", quoted(u"リソース名'", "/a", u"'が無効です。")},
      {"//a", quoted(u"アーカイブ内パス指定'", "//a", u"'が無効です。")},
      // plain is data: the rest "plain/b.dat" is more than one name
      {"/plain/b.dat", quoted(u"アーカイブ内パス指定'", "/plain/b.dat", u"'が無効です。")},
      {"/movie/x", quoted(u"アーカイブ内パス指定'", "/movie/x", u"'が無効です。")},
      {"/\x82\xa0.dat", msg(u"パス名に使用できない文字が含まれています。")},
      {"/a/b\x01", msg(u"パス名に使用できない文字が含まれています。")},
      {"/a/c.dat", quoted(u"リソース'", "/a/c.dat", u"'が見つかりません。")},
      {"/a/B.dat", quoted(u"リソース'", "/a/B.dat", u"'が見つかりません。")},
      {"/A/b.dat", quoted(u"アーカイブ内パス指定'", "/A/b.dat", u"'が無効です。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    // The location starts with stale values to show that a failed resolve clears it rather than
    // leaving the old result behind.
    pux::EntryLocation location{u"stale", 1, 2};
    EXPECT_EQ(file.resolve(c.inner, location), c.message);
    EXPECT_EQ(location, pux::EntryLocation{});
    // The free function has no way to return a message, so every failure looks the same here: an
    // empty location.
    EXPECT_EQ(pux::resolveEntryLocation(write("arc.pux", sampleArchive()), c.inner), pux::EntryLocation{});
  }
}

TEST_F(PuxTest, ExternalEntries) {
  const std::u16string path = write("arc.pux", sampleArchive());
  // The external name is appended straight to this folder, which is why the trailing slash
  // matters.
  const std::u16string dir = vell::io::getFullPathDirectory(path);
  ASSERT_EQ(dir.back(), u'/');
  // movie.mpg does not exist yet at this point. Resolving an external entry works from the stored
  // name, offset and size, and the file is needed only when the stream is opened.
  EXPECT_EQ(pux::resolveEntryLocation(path, "/movie"), (pux::EntryLocation{dir + u"movie.mpg", 1024, 2048}));
  // Without EXTF-OFF: the folder itself, which opens no stream.
  EXPECT_EQ(pux::resolveEntryLocation(path, "/partial"), (pux::EntryLocation{dir, 0, 0}));
  EXPECT_FALSE(pux::openEntryStream(path, "/partial"));

  // The entry covers bytes 1024 to 3071. They are filled with m and the rest with x, so a wrong
  // offset or size would bring an x into the result or change its length.
  std::string movie(4096, 'x');
  movie.replace(1024, 2048, std::string(2048, 'm'));
  folder.writeFile("movie.mpg", movie);
  auto stream = pux::openEntryStream(path, "/movie");
  ASSERT_TRUE(stream);
  EXPECT_EQ(readAll(*stream), std::string(2048, 'm'));
}

TEST_F(PuxTest, ExternalPathsStayInTheArchiveFolder) {
  folder.writeFile("sub/inner.bin", "0123456789");
  folder.writeFile("outside.bin", "secret");
  // These names climb out with "..", start at a root or carry a drive letter, with both kinds of
  // separator. In "sub/../../outside.bin" the first ".." only cancels sub and the second one
  // leaves the folder.
  for (const char* extf : {"../outside.bin", "sub/../../outside.bin", "/etc/passwd", "\\etc\\passwd", "C:x.bin",
                           "c:\\x.bin", "./../outside.bin", "sub\\..\\..\\outside.bin", ".."}) {
    SCOPED_TRACE(extf);
    PuxArchive archive;
    archive.blocks.push_back({0, puxCollection({{puxExternalChild("e", extf, 0, 4)}})});
    pux::PuxFile file;
    // The archive still opens: a refused external name spoils its own entry and not the whole
    // tree. The error comes when the entry is resolved.
    ASSERT_EQ(openAll(archive, file), "");
    pux::EntryLocation location;
    EXPECT_EQ(file.resolve("/e", location), quoted(u"内容が取得できないリソース'", "/e", u"'が指定されました。"));
    EXPECT_FALSE(pux::openLocationStream(location));
  }
  // "." segments stay where they are.
  int n = 0;
  for (const char* extf : {"sub\\inner.bin", "./sub/inner.bin", "sub/./inner.bin", ".\\sub\\.\\inner.bin"}) {
    SCOPED_TRACE(extf);
    PuxArchive archive;
    archive.blocks.push_back({0, puxCollection({{puxExternalChild("e", extf, 2, 4)}})});
    const std::u16string path = write("ok" + std::to_string(n++) + ".pux", archive);  // one cache entry each
    // Offset 2 and size 4 in "0123456789" select "2345".
    auto stream = pux::openEntryStream(path, "/e");
    ASSERT_TRUE(stream);
    EXPECT_EQ(readAll(*stream), "2345");
  }
}

TEST_F(PuxTest, EntriesWithoutContent) {
  PuxArchive archive;
  PuxChildPlan odd = puxDataChild("odd", 0);
  odd.properties.push_back({"CTYPE", puxInt64(7)});  // stored as 64-bit: counts as absent, so type 0
  // The child without a BID has type 2 and is accepted. Types 0 and 1 without one make the whole
  // collection fail, as DamagedCollectionsFail shows.
  archive.blocks.push_back({0, puxCollection({{puxCollectionChild("dir", 1), puxDataChild("nowhere", 9), odd,
                                               {{{"NAME", puxString("nobid")}, {"CTYPE", puxInt32(2)}}}}})});
  archive.blocks.push_back({1, puxCollection({})});
  pux::PuxFile file;
  // Block 9 is not in the archive, yet the open succeeds. A data child's block id is looked up
  // when the entry is resolved, not when its collection is read.
  ASSERT_EQ(openAll(archive, file), "");
  pux::EntryLocation location;
  EXPECT_EQ(file.resolve("/dir", location), quoted(u"リソース名'", "/dir", u"'が無効です。"));
  EXPECT_EQ(file.resolve("/nowhere", location), msg(u"ブロック情報を取得できませんでした。"));
  EXPECT_EQ(file.resolve("/odd", location), "");
  EXPECT_EQ(location.offset, 28u);  // block 0, the root's own bytes
  EXPECT_EQ(file.resolve("/nobid", location), "");
  EXPECT_EQ(location.size, 0u);
}

TEST_F(PuxTest, DamagedHeaderAndBlockTableFailTheOpen) {
  // Each case damages one thing in a fresh sample archive, so the message points to a single
  // check. The counts probe the limit from both sides: 16777216 is refused as a count, while
  // 16777215 passes that check and fails when the table is read. The blocks must also lie back to
  // back, so moving one offset by 1 is enough to fail.
  struct Case {
    const char* name;
    std::function<void(PuxArchive&)> damage;
    std::u16string message;
  } cases[] = {
      {"magic", [](PuxArchive& a) { a.magic = "PUX!"; }, u"ファイルヘッダーの識別子が合っていません。"},
      {"major", [](PuxArchive& a) { a.major = 2; }, u"ファイルヘッダーのバージョンが合っていません。"},
      {"minor", [](PuxArchive& a) { a.minor = 1; }, u"ファイルヘッダーのバージョンが合っていません。"},
      {"one block", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.count = 1; }; },
       u"ファイル内のブロック数が正しくありません。"},
      {"n below 2", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.count = 0; }; },
       u"ファイル内のブロック数が正しくありません。"},
      {"n above the limit", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.count = 16777216; }; },
       u"ファイル内のブロック数が正しくありません。"},
      {"n larger than the file", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.count = 16777215; }; },
       u"ファイルの読み込みに失敗しました。"},
      {"gap", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.entries[2].offset += 1; }; },
       u"ブロックの読み込み・登録に失敗しました。"},
      {"first block not at 0", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.entries[0].offset = 1; }; },
       u"ブロックの読み込み・登録に失敗しました。"},
      {"sum mismatch", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.endOffset += 1; }; },
       u"全ブロック末尾位置が合っていません。"},
      {"duplicate id", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.entries[2].id = 0; }; },
       u"ブロックの読み込み・登録に失敗しました。"},
      {"id out of range", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.entries[3].id = 16777216; }; },
       u"ブロックの読み込み・登録に失敗しました。"},
      {"negative id", [](PuxArchive& a) { a.editTable = [](PuxBlockTable& t) { t.entries[3].id = -2; }; },
       u"ブロックの読み込み・登録に失敗しました。"},
      {"end past the limit",
       [](PuxArchive& a) {
         a.editTable = [](PuxBlockTable& t) { t.entries.back().size = 0xFFFFFFFFFFFFFFFFull; };
       },
       u"ブロックの読み込み・登録に失敗しました。"},
      {"root without block", [](PuxArchive& a) { a.rootBlockId = 42; },
       u"コレクションデータのブロック情報を取得できませんでした。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PuxArchive archive = sampleArchive();
    c.damage(archive);
    pux::PuxFile file;
    EXPECT_EQ(file.open(write("bad.pux", archive)), msg(c.message));
    // A failed open must not keep the file open, and the cache must hand out nothing for it.
    EXPECT_FALSE(file.state().stream.isOpen());
    EXPECT_FALSE(pux::getCachedPuxFile(folder.wide("bad.pux")));
  }
  pux::PuxFile file;
  EXPECT_EQ(file.open(u""), msg(u"ファイル名が空です。"));
  EXPECT_EQ(file.open(folder.wide("missing.pux")), msg(u"アーカイブファイルが開けませんでした。"));
  EXPECT_EQ(file.open(folder.wide()), msg(u"アーカイブファイルが開けませんでした。"));  // a folder
  // Five bytes end inside the header, so the result is the read failure and not the message about
  // a wrong identifier.
  folder.writeFile("short.pux", "PUX \x01");
  EXPECT_EQ(file.open(folder.wide("short.pux")), msg(u"ファイルの読み込みに失敗しました。"));
}

// Collections damaged in the root (failing the open) or below it (failing the full read).
TEST_F(PuxTest, DamagedCollectionsFail) {
  // Builds a child with NAME first and the given properties after it, so a case can leave out or
  // falsify the others.
  auto withName = [](std::string name, std::vector<PuxProperty> more) {
    PuxChildPlan c{{{"NAME", puxString(name)}}};
    c.properties.insert(c.properties.end(), more.begin(), more.end());
    return c;
  };
  PuxChildPlan nameOutside = puxDataChild("n", 2);
  nameOutside.properties[0].nameOffset = 1000;
  // A name table entry is a length byte followed by the name. The table begins with 4, N, A, M, E,
  // so offset 2 points into the middle of an entry instead of at its length byte.
  PuxChildPlan nameZero = puxDataChild("n", 2);
  nameZero.properties[1].nameOffset = 2;  // the 'A' of "NAME" read as a length byte: 65, past the table
  const std::u16string badChild = u"読み込んだ子要素をコレクションへ追加できませんでした。";
  const std::u16string badName = u"プロパティ名の位置が正しくありません。";
  // The case with 1048576 children stores just one. It gets the message about the count instead of
  // a read failure, so the count is checked before the children are read. A repeated property name
  // is legal, so the 1024 NAME properties fail by their number and not as duplicates.
  struct Case {
    const char* name;
    PuxCollectionPlan plan;
    std::u16string message;
  } cases[] = {
      {"no NAME", {{{{{"BID", puxInt32(2)}}}}}, badChild},
      {"NAME not a string", {{{{{"NAME", puxInt32(1)}, {"BID", puxInt32(2)}}}}}, badChild},
      {"CTYPE 3", {{withName("x", {{"CTYPE", puxInt32(3)}, {"BID", puxInt32(2)}})}}, badChild},
      {"CTYPE -1", {{withName("x", {{"CTYPE", puxInt32(-1)}, {"BID", puxInt32(2)}})}}, badChild},
      {"data without BID", {{withName("x", {})}}, badChild},
      {"collection without BID", {{withName("x", {{"CTYPE", puxInt32(1)}})}}, badChild},
      {"duplicate name", {{puxDataChild("x", 2), puxDataChild("x", 2)}}, badChild},
      {"name offset outside", {{nameOutside}}, badName},
      {"name past the table", {{nameZero}}, badName},
      {"too many children", {{puxDataChild("x", 2)}, std::nullopt, 1048576}, u"コレクション内の子要素数が大きすぎます。"},
      {"too many properties", {{{std::vector<PuxProperty>(1024, {"NAME", puxString("x")})}}}, u"プロパティ数が多すぎます。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PuxArchive root;
    root.blocks.push_back({0, puxCollection(c.plan)});
    root.blocks.push_back({2, "data"});
    pux::PuxFile file;
    // The damaged collection is the root here, so open itself reports it.
    EXPECT_EQ(file.open(write("root.pux", root)), msg(c.message));

    // The same plan one level down: the root is sound, and the message has to come through
    // unchanged from the full read. The cache refuses such an archive too, because it takes in
    // only trees that can be read completely.
    PuxArchive below;
    below.blocks.push_back({0, puxCollection({{puxCollectionChild("sub", 1)}})});
    below.blocks.push_back({1, puxCollection(c.plan)});
    below.blocks.push_back({2, "data"});
    pux::PuxFile belowFile;
    EXPECT_EQ(openAll(below, belowFile), msg(c.message));
    EXPECT_FALSE(pux::getCachedPuxFile(write("below.pux", below)));
  }
  // A name table entry whose length byte is 0.
  PuxArchive zero;
  std::string block = puxCollection({{puxDataChild("x", 2)}});
  block[8] = '\0';  // first length byte of the name table ("NAME")
  zero.blocks.push_back({0, block});
  zero.blocks.push_back({2, "data"});
  pux::PuxFile file;
  EXPECT_EQ(file.open(write("zero.pux", zero)), msg(badName));
}

TEST_F(PuxTest, LaterPropertyOfTheSameNameWins) {
  PuxArchive archive;
  // Block 5 is not in the archive, so a size of 3, the length of "two", can come only from the
  // second BID.
  PuxChildPlan child = puxDataChild("x", 5);
  child.properties.push_back({"BID", puxInt32(2)});
  archive.blocks.push_back({0, puxCollection({{child}})});
  archive.blocks.push_back({2, "two"});
  pux::PuxFile file;
  ASSERT_EQ(openAll(archive, file), "");
  pux::EntryLocation location;
  ASSERT_EQ(file.resolve("/x", location), "");
  EXPECT_EQ(location.size, 3u);
}

// Lengths stored in a collection are checked against its block before anything is allocated for
// them (under the sanitizer build a 4 GiB allocation would end the test).
TEST_F(PuxTest, HugeLengthsFailWithoutHugeAllocations) {
  PuxChildPlan hugeValue = puxDataChild("x", 2);
  hugeValue.properties[0].valueLength = 0xFFFFFFF0u;
  PuxChildPlan pastBlock = puxDataChild("x", 2);
  pastBlock.properties[0].valueLength = 40;  // inside the file (the next block), not the collection's
  // Two plans overstate a length of the collection itself and two overstate the length of a
  // property value. 0x7FFFFFFF is the largest length that stays positive as a signed 32-bit
  // number, and 0xFFFFFFF0 would turn negative.
  const PuxCollectionPlan plans[] = {
      {{puxDataChild("x", 2)}, 0xFFFFFFF0u},
      {{puxDataChild("x", 2)}, 0x7FFFFFFFu},
      {{hugeValue}},
      {{pastBlock}},
  };
  for (const PuxCollectionPlan& plan : plans) {
    PuxArchive archive;
    archive.blocks.push_back({0, puxCollection(plan)});
    // With 100 bytes following, a value of 40 bytes still ends inside the file. A check against
    // the file size alone would let it through.
    archive.blocks.push_back({2, std::string(100, 'd')});
    pux::PuxFile file;
    EXPECT_EQ(file.open(write("huge.pux", archive)), msg(u"ファイルの読み込みに失敗しました。"));
  }
  // A block that claims more than the file holds does not widen the bound.
  PuxArchive archive;
  archive.blocks.push_back({0, puxCollection({{hugeValue}})});
  archive.editTable = [](PuxBlockTable& t) {
    // The two blocks stand at entries 1 and 2 of the table. When the first one grows, the next
    // offset and the end offset must move with it; otherwise the check for gaps or the one for the
    // end position would fail the open first, and the value length would not be tested.
    t.entries[1].size = 1ull << 40;
    t.entries[2].offset = t.entries[1].offset + t.entries[1].size;
    t.endOffset = t.entries[2].offset + t.entries[2].size;
  };
  pux::PuxFile file;
  EXPECT_EQ(file.open(write("huge.pux", archive)), msg(u"ファイルの読み込みに失敗しました。"));
}

TEST_F(PuxTest, CollectionCyclesFailAndSharedBlocksOpen) {
  const std::string readFailure = msg(u"コレクションの読み取りに失敗しました。");
  {  // the root names itself
    PuxArchive archive;
    archive.blocks.push_back({0, puxCollection({{puxCollectionChild("self", 0), puxDataChild("d", 2)}})});
    archive.blocks.push_back({2, "data"});
    pux::PuxFile file;
    EXPECT_EQ(openAll(archive, file), readFailure);
    pux::PuxFile onDemand;
    // Opening succeeds because the root's children are not followed yet. The cycle is noticed when
    // resolve tries to read the collection "self", whose block is already open above it.
    ASSERT_EQ(onDemand.open(write("self.pux", archive)), "");
    pux::EntryLocation location;
    EXPECT_EQ(onDemand.resolve("/self/self/d", location), readFailure);
    EXPECT_FALSE(pux::getCachedPuxFile(write("self2.pux", archive)));
  }
  {  // a grandchild names its grandparent
    PuxArchive archive;
    // The blocks are entered in the order 0, 1, 3, 1. The loop closes on block 1 and not on the
    // root, so comparing with the root alone would miss it.
    archive.blocks.push_back({0, puxCollection({{puxCollectionChild("a", 1)}})});
    archive.blocks.push_back({1, puxCollection({{puxCollectionChild("b", 3)}})});
    archive.blocks.push_back({3, puxCollection({{puxCollectionChild("back", 1)}})});
    pux::PuxFile file;
    EXPECT_EQ(openAll(archive, file), readFailure);
  }
  {  // two siblings and a cousin share one block: no cycle
    PuxArchive archive;
    // Block 1 is reached by three paths but is never its own ancestor. Refusing every block that
    // was seen before would wrongly reject this archive; only the blocks on the way down to a
    // collection count.
    archive.blocks.push_back({0, puxCollection({{puxCollectionChild("a", 1), puxCollectionChild("b", 1),
                                                 puxCollectionChild("c", 4)}})});
    archive.blocks.push_back({1, puxCollection({{puxDataChild("d", 2)}})});
    archive.blocks.push_back({2, "shared"});
    archive.blocks.push_back({4, puxCollection({{puxCollectionChild("again", 1)}})});
    const std::u16string path = write("shared.pux", archive);
    for (const char* inner : {"/a/d", "/b/d", "/c/again/d"}) {
      SCOPED_TRACE(inner);
      auto stream = pux::openEntryStream(path, inner);
      ASSERT_TRUE(stream);
      EXPECT_EQ(readAll(*stream), "shared");
    }
  }
}

// Trees that recursion or naive reading could not survive: a chain nested far deeper than any
// stack, and collections naming the next level twice over fifty levels (2^50 paths).
TEST_F(PuxTest, DeepAndWideTreesLoad) {
  constexpr int kDepth = 30000;
  PuxArchive deep;
  // Block i holds one child "n" that names block i + 1, so the nesting is as deep as the number of
  // collections.
  for (int i = 0; i < kDepth; ++i) deep.blocks.push_back({i, puxCollection({{puxCollectionChild("n", i + 1)}})});
  deep.blocks.push_back({kDepth, puxCollection({{puxDataChild("leaf", kDepth + 1)}})});
  deep.blocks.push_back({kDepth + 1, "end"});
  {
    pux::PuxFile file;
    ASSERT_EQ(openAll(deep, file), "");
    pux::EntryLocation location;
    std::string inner;
    for (int i = 0; i < 50; ++i) inner += "/n";
    // Fifty steps lead to a collection that holds just another "n"; the leaf lies 30000 levels
    // down. The walk therefore succeeds and the last name is what is missing.
    EXPECT_EQ(file.resolve(inner + "/leaf", location), quoted(u"リソース'", inner + "/leaf", u"'が見つかりません。"));
  }  // destroyed here without recursion

  PuxArchive wide;
  constexpr int kLevels = 50;
  for (int i = 0; i < kLevels; ++i) {
    // Both children name the same block, so 51 collection blocks stand for all those paths.
    // Loading stays cheap only if the work grows with the blocks and not with the paths.
    wide.blocks.push_back({i, puxCollection({{puxCollectionChild("l", i + 1), puxCollectionChild("r", i + 1)}})});
  }
  wide.blocks.push_back({kLevels, puxCollection({{puxDataChild("leaf", kLevels + 1)}})});
  wide.blocks.push_back({kLevels + 1, "bottom"});
  const std::u16string path = write("wide.pux", wide);
  std::string inner;
  // Alternates the two children and the two separators, starting with a backslash and r.
  for (int i = 0; i < kLevels; ++i) inner += i % 2 ? "/l" : "\\r";
  auto stream = pux::openEntryStream(path, inner + "/leaf");
  ASSERT_TRUE(stream);
  EXPECT_EQ(readAll(*stream), "bottom");
}

TEST_F(PuxTest, CacheKeyIsTheExactAbsolutePath) {
  std::filesystem::create_directories(folder.path() / "d");
  const std::u16string path = write("Cache.pux", sampleArchive());
  const auto first = pux::getCachedPuxFile(path);
  ASSERT_TRUE(first);
  // The cached archive keeps its tree but not its stream, so it does not hold the file open. Entry
  // streams are opened from the path in the location.
  EXPECT_FALSE(first->state().stream.isOpen());
  EXPECT_EQ(first->state().fullPath, vell::io::getFullPath(path));
  // The same absolute path by another spelling: the archive read before, even after the file
  // changed.
  PuxArchive changed;
  changed.blocks.push_back({0, puxCollection({})});
  write("Cache.pux", changed);
  // Comparing the pointers proves that the cached object itself came back; a second read would
  // give another object. The size of 13 in the next check also comes from the old tree, as the
  // file now has an empty root.
  EXPECT_EQ(pux::getCachedPuxFile(folder.wide("d/../Cache.pux")), first);
  EXPECT_EQ(pux::resolveEntryLocation(folder.wide("./Cache.pux"), "/a/b.dat").size, 13u);
  // Another case is another key (and here another file).
  write("cache.pux", changed);
  const auto other = pux::getCachedPuxFile(folder.wide("cache.pux"));
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(pux::resolveEntryLocation(folder.wide("cache.pux"), "/a/b.dat"), pux::EntryLocation{});
  // A failed open is not cached.
  folder.writeFile("later.pux", "broken");
  EXPECT_FALSE(pux::getCachedPuxFile(folder.wide("later.pux")));
  // The same path succeeds once the file is sound, which it could not do if the earlier failure
  // had been remembered.
  write("later.pux", sampleArchive());
  EXPECT_TRUE(pux::getCachedPuxFile(folder.wide("later.pux")));
  EXPECT_FALSE(pux::getCachedPuxFile(u""));
}

TEST_F(PuxTest, OpenKeepsHeaderValuesAndReadsOnDemand) {
  PuxArchive archive = sampleArchive();
  archive.headerValue1 = 0xDEADBEEF;
  archive.headerValue2 = 7;
  pux::PuxFile file;
  ASSERT_EQ(file.open(write("arc.pux", archive)), "");
  EXPECT_EQ(file.open(u"/nonexistent"), "");  // already open: nothing happens
  EXPECT_EQ(file.state().headerValue1, 0xDEADBEEFu);
  EXPECT_EQ(file.state().headerValue2, 7u);
  EXPECT_EQ(file.state().rootBlockId, 0);
  // The child is known from the root's data, but its collection is read only when a resolve first
  // passes through it.
  EXPECT_FALSE(file.state().root->children.at("a").subCollection);
  pux::EntryLocation location;
  ASSERT_EQ(file.resolve("/a/b.dat", location), "");
  EXPECT_EQ(location.size, 13u);
  // The parent link is a plain pointer to the collection above, so a subcollection must not
  // outlive the tree that holds it.
  EXPECT_EQ(file.state().root->children.at("a").subCollection->parent, file.state().root.get());
  file.closeFile();
  // This resolve needs no stream, because the one above has already read the collection "a" into
  // the tree.
  EXPECT_EQ(file.resolve("/a/b.dat", location), "");  // the tree stays
}

TEST(PuxText, ToWide) {
  EXPECT_EQ(pux::toWide("movie.mpg", 0), u"movie.mpg");
  // The length of 5 brings the zero byte into the string, and the conversion stops there: "ab"
  // comes back without "cd".
  EXPECT_EQ(pux::toWide(std::string("ab\0cd", 5), 0), u"ab");
  EXPECT_EQ(pux::toWide("", 0), u"");
  EXPECT_EQ(pux::toWideFromSystemCodePage("\x83\x80\x81\x5b\x83\x72\x81\x5b"), u"ムービー");  // system code page 932
}

TEST(PuxPaths, ContainedRelativePaths) {
  // Dots are harmless as part of a longer name, so "..a" and "a.." pass, as do "." segments and
  // doubled separators.
  for (const char16_t* ok :
       {u"a", u"a/b", u"a\\b.c", u"..a", u"a..", u"a//b", u"a.b/c", u"./a", u"a/./b", u".\\a", u"."}) {
    EXPECT_TRUE(pux::isContainedRelativePath(ok)) << std::string(ok, ok + std::char_traits<char16_t>::length(ok));
  }
  // A ".." segment is refused wherever it stands, even in "a/..", which would not leave the
  // folder. The rule needs no counting of levels. The empty path is refused as well.
  for (const char16_t* bad : {u"", u"/a", u"\\a", u"C:a", u"a/..", u"../a", u"./../a", u"a\\..\\..\\b", u".."}) {
    EXPECT_FALSE(pux::isContainedRelativePath(bad)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  }
}

}  // namespace
