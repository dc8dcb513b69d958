/*
 * Turns an archive file into a tree of collections in memory, and paths inside it into byte ranges
 * of files. Opening reads the header, which gives the position of the block table and the id of
 * the root collection; that table then turns ids into the file positions of collection blocks.
 * Helpers throw IOException, and the operations that return a string catch it and hand back its
 * message. Reading a collection needs the open stream, so the cached route loads the whole tree
 * before closing the file, and later lookups work from memory.
 */
#include "framework/io/pux.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "framework/io/path.h"
#include "framework/io/stream_file.h"
#include "framework/io/stream_limited.h"
#include "framework/io/text_encoding.h"

namespace pux {

// ---- Block allocation table

bool BlockAllocationTable::addBlock(std::uint64_t offset, std::uint64_t size, std::int32_t id) {
  // Comparing with maxEnd - size avoids forming a sum that could wrap; size is tested first so
  // that the subtraction cannot wrap either.
  if (size > maxEnd || endOffset > maxEnd - size) return false;
  // endOffset starts at 0, so the first block must start there; after blocks of 28 and 100 bytes
  // the next must start at 128. Gaps and overlaps are both refused.
  if (offset != endOffset) return false;
  // -1 marks a block without an id: it takes up space in the file, findBlock cannot reach it, and
  // several blocks may have it.
  if (id != -1) {
    if (id < 0 || id > kMaxId) return false;
    if (idTable.count(id)) return false;
  }
  blocks.push_back(Block{id != -1, offset, size, id});
  endOffset += size;
  // Indexes stay valid when the vector grows, which pointers would not.
  if (id != -1) idTable.emplace(id, blocks.size() - 1);
  modified = true;
  return true;
}

// The pointer goes into the blocks vector, so a later addBlock may invalidate it.
const Block* BlockAllocationTable::findBlock(std::int32_t id) const {
  if (id < 0) return nullptr;
  const auto it = idTable.find(id);
  return it == idTable.end() ? nullptr : &blocks[it->second];
}

// ---- Properties

namespace {

const std::string* findValue(const PropertyMap& properties, std::string_view name) {
  const auto it = properties.find(std::string(name));
  return it == properties.end() ? nullptr : &it->second;
}

// Goes from the last byte down so that the first ends up lowest: 10 27 00 00 gives 0x2710, 10000.
// The caller must have checked that the range lies within the string. The cast stops a negative
// char from spreading its sign bits over the result.
std::uint64_t littleEndian(const std::string& bytes, std::size_t from, std::size_t count) {
  std::uint64_t v = 0;
  for (std::size_t i = count; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes[from + i]);
  return v;
}

}  // namespace

std::optional<std::string> getString(const PropertyMap& properties, std::string_view name) {
  const std::string* v = findValue(properties, name);
  // A tag with nothing after it is a present but empty string; a value without even a tag counts
  // as absent.
  if (!v || v->empty() || static_cast<std::uint8_t>((*v)[0]) != kTagString) return std::nullopt;
  return v->substr(1);
}

std::optional<std::int32_t> getInt32(const PropertyMap& properties, std::string_view name) {
  const std::string* v = findValue(properties, name);
  // One tag byte and four payload bytes; the exact length also keeps littleEndian within the
  // value.
  if (!v || v->size() != 5 || static_cast<std::uint8_t>((*v)[0]) != kTagInt32) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(*v, 1, 4)));
}

std::optional<std::uint64_t> getInt64(const PropertyMap& properties, std::string_view name) {
  const std::string* v = findValue(properties, name);
  if (!v || v->size() != 9 || static_cast<std::uint8_t>((*v)[0]) != kTagInt64) return std::nullopt;
  return littleEndian(*v, 1, 8);
}

// ---- Collection

Collection::~Collection() {
  std::vector<std::shared_ptr<Collection>> pending;
  auto detach = [&pending](Collection& c) {
    for (auto& [name, child] : c.children) {
      if (!child.subCollection) continue;
      // A collection shared by several children keeps the parent it was read under, so another
      // owner going away must leave that link alone.
      if (child.subCollection->parent == &c) child.subCollection->parent = nullptr;
      pending.push_back(std::move(child.subCollection));
    }
  };
  detach(*this);
  // A collection shared by two children is listed twice. If nothing else holds it, the first pop
  // sees a use count of 2 and leaves it alone, and the last sees 1 and detaches its children.
  while (!pending.empty()) {
    std::shared_ptr<Collection> c = std::move(pending.back());
    pending.pop_back();
    // The last owner empties it first, so its own destruction has nothing below to recurse into.
    if (c.use_count() == 1) detach(*c);
  }
}

bool Collection::addChild(PropertyMap properties) {
  const std::optional<std::string> name = getString(properties, "NAME");
  if (!name) return false;
  const std::optional<std::int32_t> type = getInt32(properties, "CTYPE");
  if (type && (*type < 0 || *type > 2)) return false;
  // A missing CTYPE is treated like type 0, here and in findLeaf. Type 2 takes its location from
  // the EXTF properties instead of a block. A BID of -1 passes here and fails once the child is
  // resolved or entered.
  if ((!type || *type != 2) && !getInt32(properties, "BID")) return false;
  if (children.count(*name)) return false;
  children.emplace(*name, Child{std::move(properties), nullptr});
  modified = true;
  return true;
}

// ---- Reading

FileHeader readFileHeader(InputStream& in) {
  in.seek(0);
  char magic[4];
  in.read(magic, 4);
  if (std::memcmp(magic, "PUX ", 4) != 0) fail(u"ファイルヘッダーの識別子が合っていません。");
  const std::uint16_t major = readUInt16(in);
  const std::uint16_t minor = readUInt16(in);
  if (major != 1 || minor != 0) fail(u"ファイルヘッダーのバージョンが合っていません。");
  FileHeader h;
  // The fields follow each other without padding: 4 bytes of magic, two 16-bit versions, a 64-bit
  // offset and three 32-bit values, 28 bytes in all, so the reads must keep this order. A negative
  // offset becomes a value above the signed maximum, which BinaryFileStreamVell::seek refuses.
  h.batOffset = static_cast<std::uint64_t>(readInt64(in));
  h.headerValue1 = static_cast<std::uint32_t>(readInt32(in));
  h.headerValue2 = static_cast<std::uint32_t>(readInt32(in));
  h.rootBlockId = readInt32(in);
  return h;
}

std::shared_ptr<BlockAllocationTable> readBlockAllocationTable(InputStream& in, std::uint64_t offset) {
  in.seek(offset);
  const std::int32_t n = readInt32(in);
  // One unsigned comparison tests both bounds: 2 to 16777215 pass, while 1, 0 and negative counts
  // wrap to large values, 1 - 2 giving 0xFFFFFFFF.
  if (static_cast<std::uint32_t>(n) - 2u > 0xFFFFFDu) fail(u"ファイル内のブロック数が正しくありません。");
  const auto end = static_cast<std::uint64_t>(readInt64(in));
  auto table = std::make_shared<BlockAllocationTable>();
  // Entries are read one by one: a count larger than the file holds ends in a read failure
  // before it costs memory.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t id = readInt32(in);
    const auto blockOffset = static_cast<std::uint64_t>(readInt64(in));
    const auto size = static_cast<std::uint64_t>(readInt64(in));
    if (!table->addBlock(blockOffset, size, id)) fail(u"ブロックの読み込み・登録に失敗しました。");
  }
  // addBlock has kept the blocks contiguous from 0, so its running end is the sum of their sizes,
  // and the stored end must agree with it.
  if (table->endOffset != end) fail(u"全ブロック末尾位置が合っていません。");
  // addBlock set the flag, but a table just read has no changes against its file.
  table->modified = false;
  return table;
}

namespace {

// Reads inside one collection's block, so that a length stored in it is checked against the
// bytes that can follow before anything is allocated for it.
class BlockReader {
 public:
  BlockReader(InputStream& in, std::uint64_t position, std::uint64_t end) : in_(in), position_(position), end_(end) {}

  std::uint32_t readUInt32() {
    // Counted without a test against end_, so position_ may pass it; readBytes allows for that.
    position_ += 4;
    return static_cast<std::uint32_t>(readInt32(in_));
  }
  std::string readBytes(std::uint32_t n) {
    // The first test guards the subtraction, which would wrap if position_ were past end_. In a
    // block at 100 with 50 bytes, position_ is 108 after two integers and at most 42 bytes are
    // accepted.
    if (position_ > end_ || n > end_ - position_) fail(u"ファイルの読み込みに失敗しました。");
    std::string bytes(n, '\0');
    if (n > 0) in_.read(bytes.data(), n);
    position_ += n;
    return bytes;
  }

 private:
  InputStream& in_;
  std::uint64_t position_;
  std::uint64_t end_;
};

}  // namespace

// Parses one block: a skipped integer, the name table with its size, another skipped integer, the
// child count, then the children, whose properties are stored as name offset, value length and
// value. Sub-collections are not followed here; their pointers stay null until enterSubCollection
// or loadAll fills them. The parent is held as a plain pointer, which ~Collection clears when the
// parent goes first.
std::shared_ptr<Collection> readCollection(InputStream& in, const BlockAllocationTable& table, std::uint64_t limit,
                                           std::int32_t blockId, Collection* parent) {
  const Block* block = table.findBlock(blockId);
  if (!block) fail(u"コレクションデータのブロック情報を取得できませんでした。");
  in.seek(block->offset);
  // The block, and no further than the data behind the stream.
  const std::uint64_t blockEnd =
      block->size > std::numeric_limits<std::uint64_t>::max() - block->offset ? std::numeric_limits<std::uint64_t>::max()
                                                                              : block->offset + block->size;
  BlockReader r(in, block->offset, std::min(blockEnd, limit));

  auto collection = std::make_shared<Collection>();
  collection->parent = parent;
  collection->blockId = blockId;
  (void)r.readUInt32();
  const std::uint32_t nameTableSize = r.readUInt32();
  const std::string names = r.readBytes(nameTableSize);
  (void)r.readUInt32();
  const std::uint32_t count = r.readUInt32();
  if (count >= 1048576u) fail(u"コレクション内の子要素数が大きすぎます。");
  for (std::uint32_t c = 0; c < count; ++c) {
    const std::uint32_t propertyCount = r.readUInt32();
    if (propertyCount >= 1024u) fail(u"プロパティ数が多すぎます。");
    PropertyMap properties;
    for (std::uint32_t p = 0; p < propertyCount; ++p) {
      const std::uint32_t nameOffset = r.readUInt32();
      const std::uint32_t length = r.readUInt32();
      std::string value = r.readBytes(length);
      // A name is a length byte followed by its characters: offset 0 in a table of the bytes 04 4E
      // 41 4D 45 gives length 4 and "NAME". The name must also end within the table; here 5 - 0 -
      // 1 leaves room for exactly 4.
      const std::size_t nameLength = nameOffset < names.size() ? static_cast<std::uint8_t>(names[nameOffset]) : 0;
      if (nameOffset >= names.size() || nameLength == 0 || nameLength > 127 ||
          nameLength > names.size() - nameOffset - 1) {
        fail(u"プロパティ名の位置が正しくありません。");
      }
      // A name that occurs twice in one child keeps its last value.
      properties[names.substr(nameOffset + 1, nameLength)] = std::move(value);
    }
    // One duplicate or incomplete child fails the whole collection.
    if (!collection->addChild(std::move(properties))) fail(u"読み込んだ子要素をコレクションへ追加できませんでした。");
  }
  collection->modified = false;
  return collection;
}

// ---- Archive

std::string PuxFile::open(std::u16string_view path) {
  try {
    // Returns success without looking at the path, so an open PuxFile must be closed before it can
    // read another archive.
    if (state_.stream.isOpen()) return {};
    if (path.empty()) fail(u"ファイル名が空です。");
    std::u16string fullPath = vell::io::getFullPath(path);
    std::u16string directory = vell::io::getFullPathDirectory(path);
    if (fullPath.empty() || directory.empty()) fail(u"ファイルのフルパス名が取得できませんでした。");
    if (!state_.stream.openRead(path)) fail(u"アーカイブファイルが開けませんでした。");
    try {
      const std::uint64_t fileSize = state_.stream.size();
      const FileHeader header = readFileHeader(state_.stream);
      auto table = readBlockAllocationTable(state_.stream, header.batOffset);
      auto root = readCollection(state_.stream, *table, fileSize, header.rootBlockId, nullptr);
      // Filled in after the reads have succeeded, so a failure in them leaves these fields as they
      // were.
      state_.batOffset = header.batOffset;
      state_.headerValue1 = header.headerValue1;
      state_.headerValue2 = header.headerValue2;
      state_.rootBlockId = header.rootBlockId;
      state_.blockTable = std::move(table);
      state_.root = std::move(root);
      state_.fileSize = fileSize;
    } catch (const IOException&) {
      // Without this the stream would stay open, and the next call would report success at the
      // isOpen test with no tree read.
      state_.stream.close();
      throw;
    }
    state_.fullPath = std::move(fullPath);
    state_.directory = std::move(directory);
    return {};
  } catch (const IOException& e) {
    return e.message;
  }
}

// Returns the collection already attached to the child, or reads and attaches it. Reading needs
// the open stream: after closeFile, a child without its collection makes this throw.
Collection& PuxFile::enterSubCollection(Collection& current, Child& child) {
  if (child.subCollection) return *child.subCollection;
  const std::optional<std::int32_t> bid = getInt32(child.properties, "BID");
  if (!bid || *bid == -1) fail(u"ブロックと関連づけられていないコレクションが見つかりました。");
  // A collection that names its own block or an ancestor's would nest without end.
  for (const Collection* c = &current; c; c = c->parent) {
    // With blocks 1, 4 and 7 entered one below the other, a child in 7 that names 1, 4 or 7 is
    // refused.
    if (c->blockId == *bid) fail(u"コレクションの読み取りに失敗しました。");
  }
  child.subCollection = readCollection(state_.stream, *state_.blockTable, state_.fileSize, *bid, &current);
  return *child.subCollection;
}

void PuxFile::loadAll() {
  if (!state_.root) fail(u"ルートコレクションが読み込まれていません。");
  // Depth first without recursion. `onPath` holds the blocks of the collections being walked
  // (a child naming one of them is a cycle); a block whose whole tree is already read is shared
  // by the children that name it, so siblings naming one block read it once, and an archive
  // whose collections name each other many times over costs no more than its blocks.
  struct Frame {
    std::shared_ptr<Collection> collection;
    std::map<std::string, Child>::iterator next;
  };
  std::unordered_set<std::int32_t> onPath;
  std::unordered_map<std::int32_t, std::shared_ptr<Collection>> complete;
  std::unordered_set<const Collection*> done;
  std::vector<Frame> stack;
  stack.push_back({state_.root, state_.root->children.begin()});
  onPath.insert(state_.root->blockId);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.collection->children.end()) {
      onPath.erase(frame.collection->blockId);
      // Recorded when its children are finished, not when it was read: until then a child naming
      // this block is a cycle and must not be given the collection.
      complete.emplace(frame.collection->blockId, frame.collection);
      done.insert(frame.collection.get());
      stack.pop_back();
      continue;
    }
    // The iterator moves on before the child is handled, so the walk resumes at the next child
    // once a pushed sub-collection is finished.
    Child& child = (frame.next++)->second;
    const std::optional<std::int32_t> type = getInt32(child.properties, "CTYPE");
    if (!type || *type != 1) continue;
    if (!child.subCollection) {
      const std::optional<std::int32_t> bid = getInt32(child.properties, "BID");
      if (!bid || *bid == -1) fail(u"ブロックと関連づけられていないコレクションが見つかりました。");
      if (onPath.count(*bid)) fail(u"コレクションの読み取りに失敗しました。");
      if (const auto it = complete.find(*bid); it != complete.end()) {
        // If children A and B of the root both name block 7, A reads it and B gets the same object
        // here.
        child.subCollection = it->second;
        continue;
      }
      child.subCollection =
          readCollection(state_.stream, *state_.blockTable, state_.fileSize, *bid, frame.collection.get());
    } else if (done.count(child.subCollection.get())) {
      // Attached earlier and already walked in this run, as when loadAll runs again over shared
      // collections. One attached by resolve but not yet walked goes on to the push, since its own
      // children may still be unread.
      continue;
    } else if (onPath.count(child.subCollection->blockId)) {
      fail(u"コレクションの読み取りに失敗しました。");
    }
    std::shared_ptr<Collection> sub = child.subCollection;  // `frame` is invalid after the push
    onPath.insert(sub->blockId);
    stack.push_back({sub, sub->children.begin()});
  }
}

std::string PuxFile::loadAllCollections() {
  try {
    loadAll();
    return {};
  } catch (const IOException& e) {
    return e.message;
  }
}

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isNameByte(char c) {
  // Cast first, because a byte above 0x7F is negative where char is signed. Such bytes are
  // refused, so names outside ASCII cannot be reached by a path.
  const auto b = static_cast<std::uint8_t>(c);
  return b >= 0x20 && b <= 0x7F;
}

// The inner path goes in with its bytes unchanged, between texts converted to the system code
// page.
std::string quotedMessage(std::u16string_view before, std::string_view innerPath, std::u16string_view after) {
  return narrowMessage(before) + std::string(innerPath) + narrowMessage(after);
}

}  // namespace

// Enters collections as long as a segment names a child of type 1 and leaves what follows in rest.
// For "/img/a.png" with img a collection, it returns img with rest "a.png". An unknown segment
// stops the walk too: "/x/y" without x returns the root with rest "x/y", which findLeaf refuses
// for its separator.
Collection& PuxFile::walkPath(std::string_view innerPath, std::string_view& rest) {
  if (innerPath.empty()) fail(u"アーカイブ内パス指定が空です。");
  if (!isSeparator(innerPath[0])) fail(u"アーカイブ内パス指定は必ず/や\\で始まらなければなりません。");
  if (!state_.root) fail(u"ルートコレクションが読み込まれていません。");
  Collection* current = state_.root.get();
  std::size_t i = 0;
  for (;;) {
    i += 1;
    if (i >= innerPath.size()) {
      // The path ended in a separator or in a collection's name; findLeaf reports the empty rest.
      rest = {};
      return *current;
    }
    std::size_t end = i;
    while (end < innerPath.size() && !isSeparator(innerPath[end])) ++end;
    const std::string segment(innerPath.substr(i, end - i));
    if (!std::all_of(segment.begin(), segment.end(), isNameByte)) fail(u"パス名に使用できない文字が含まれています。");
    const auto it = current->children.find(segment);
    if (it != current->children.end() && getInt32(it->second.properties, "CTYPE") == 1) {
      current = &enterSubCollection(*current, it->second);
      i = end;
      continue;
    }
    rest = innerPath.substr(i);
    return *current;
  }
}

EntryLocation PuxFile::findLeaf(Collection& current, std::string_view rest, std::string_view innerPath) {
  // all_of holds for an empty rest, so that case has its own test and message below.
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return isNameByte(c) && !isSeparator(c); })) {
    throw IOException(quotedMessage(u"アーカイブ内パス指定'", innerPath, u"'が無効です。"));
  }
  if (rest.empty()) throw IOException(quotedMessage(u"リソース名'", innerPath, u"'が無効です。"));
  const auto it = current.children.find(std::string(rest));
  if (it == current.children.end()) throw IOException(quotedMessage(u"リソース'", innerPath, u"'が見つかりません。"));
  const PropertyMap& properties = it->second.properties;
  std::int32_t type = getInt32(properties, "CTYPE").value_or(0);
  if (type < 0 || type > 2) type = -1;
  if (type == 0) {
    const std::optional<std::int32_t> bid = getInt32(properties, "BID");
    // A missing BID, a BID of -1 and an id absent from the table end in the same failure.
    const Block* block = bid && *bid != -1 ? state_.blockTable->findBlock(*bid) : nullptr;
    if (!block) fail(u"ブロック情報を取得できませんでした。");
    return EntryLocation{state_.fullPath, block->offset, block->size};
  }
  if (type == 2) {
    const std::optional<std::string> path = getString(properties, "EXTF-PATH");
    const std::optional<std::uint64_t> offset = getInt64(properties, "EXTF-OFF");
    const std::optional<std::uint64_t> size = getInt64(properties, "EXTF-SIZE");
    // This counts as a successful resolve: the caller gets no message, and the location names a
    // folder, not a file.
    if (!path || !offset || !size) return EntryLocation{state_.directory, 0, 0};
    // Converted before the test, so that the text tested is the very text joined to the folder,
    // already cut at its first NUL.
    const std::u16string relative = toWideFromSystemCodePage(*path);
    // The archive names files beside it, never anywhere else on the system.
    if (!isContainedRelativePath(relative)) {
      throw IOException(quotedMessage(u"内容が取得できないリソース'", innerPath, u"'が指定されました。"));
    }
    return EntryLocation{state_.directory + relative, *offset, *size};
  }
  throw IOException(quotedMessage(u"内容が取得できないリソース'", innerPath, u"'が指定されました。"));
}

std::string PuxFile::resolve(std::string_view innerPath, EntryLocation& location) {
  // Cleared first, so that a failure below cannot leave the caller with an earlier result;
  // openLocationStream answers null for the empty path.
  location = {};
  try {
    std::string_view rest;
    Collection& current = walkPath(innerPath, rest);
    location = findLeaf(current, rest, innerPath);
    return {};
  } catch (const IOException& e) {
    return e.message;
  }
}

// From here on resolve can reach just the collections already attached, so loadAllCollections has
// to come first if the whole tree is needed.
void PuxFile::closeFile() { state_.stream.close(); }

// ---- Paths and text

bool isContainedRelativePath(std::u16string_view path) {
  if (path.empty() || vell::io::isPathSeparator(path[0])) return false;
  // A drive ("C:x") or a stream name has no place in a name beside the archive.
  if (path.find(u':') != std::u16string_view::npos) return false;
  std::size_t start = 0;
  // The bound includes size() so that the empty last segment of "a/" is handled too; after the
  // last segment, end + 1 passes it and ends the loop. "a/../b" is refused at its second segment,
  // while "a..b" passes because whole segments are compared.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !vell::io::isPathSeparator(path[end])) ++end;
    const std::u16string_view segment = path.substr(start, end - start);
    // "." stays where it is; ".." would climb out.
    if (segment == u"..") return false;
    start = end + 1;
  }
  return true;
}

std::u16string toWide(std::string_view text, int codePage) {
  // getString keeps whatever follows a NUL, so the text is cut here; a NUL at the very start gives
  // an empty result.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.empty()) return {};
  return vell::text::multiByteToWide(text.data(), text.data() + text.size(), codePage);
}

std::u16string toWideFromSystemCodePage(std::string_view text) { return toWide(text, 0); }

// ---- Entry points

namespace {

// Built on first use, so it does not depend on the construction order of other statics. The map
// has no lock, so its users must stay on one thread.
std::map<std::u16string, std::shared_ptr<PuxFile>>& cache() {
  static std::map<std::u16string, std::shared_ptr<PuxFile>> archives;
  return archives;
}

}  // namespace

std::shared_ptr<PuxFile> getCachedPuxFile(std::u16string_view archivePath) {
  if (archivePath.empty()) return nullptr;
  // The full path lets relative and absolute spellings share one entry.
  const std::u16string key = vell::io::getFullPath(archivePath);
  if (key.empty()) return nullptr;
  auto& archives = cache();
  if (const auto it = archives.find(key); it != archives.end()) return it->second;
  auto archive = std::make_shared<PuxFile>();
  // Loading needs the stream that open leaves open. The archive enters the cache after both have
  // succeeded, so a failed one is tried again at the next call, while a cached tree is not read
  // again if its file changes.
  if (!archive->open(key).empty() || !archive->loadAllCollections().empty()) return nullptr;
  archive->closeFile();
  archives.emplace(key, archive);
  return archive;
}

// An unreadable archive and an entry that is not found look the same to the caller: a location
// with an empty path.
EntryLocation resolveEntryLocation(std::u16string_view archivePath, std::string_view innerPath) {
  const std::shared_ptr<PuxFile> archive = getCachedPuxFile(archivePath);
  if (!archive) return {};
  EntryLocation location;
  if (!archive->resolve(innerPath, location).empty()) return {};
  return location;
}

std::shared_ptr<vell::io::InputStream> openLocationStream(const EntryLocation& location) {
  if (location.path.empty()) return nullptr;
  // The file layer opens no folder, so the folder an incomplete external entry names gives no
  // stream here.
  auto file = std::make_shared<vell::io::FileInputStream>(location.path);
  if (!file->isOpen()) return nullptr;
  // Must precede the cast, which would turn such an offset negative.
  if (location.offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
  try {
    // The wrapper below is given a size but no offset, so the file must already stand at the
    // entry's first byte.
    file->getHandle().seek(static_cast<std::int64_t>(location.offset), vell::io::FileHandle::kBegin);
  } catch (const vell::io::IOException&) {
    return nullptr;
  }
  return std::make_shared<vell::io::LimitedSizeInputStream>(file, location.size);
}

std::shared_ptr<vell::io::InputStream> openEntryStream(std::u16string_view archivePath, std::string_view innerPath) {
  return openLocationStream(resolveEntryLocation(archivePath, innerPath));
}

}  // namespace pux
