#pragma once
// Reader of pux archives ("PUX " version 1.0): one file cut into consecutive blocks listed in a
// block allocation table, holding a tree of collections whose children carry named, typed
// properties. An entry's data lies in a block of the archive or in a byte range of another file
// in the archive's folder. Archives are read whole, once per process, through a cache; entry
// bytes are later read through new file streams, so the archive file is not held open.
//
// Every failure inside the reader is a `pux::IOException` with its message; the archive
// operations answer that message (empty on success) and the entry points drop it, answering
// empty results.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/io/pux_stream.h"
#include "framework/io/stream.h"

namespace pux {

struct Block {
  bool hasId = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::int32_t id = -1;
};

class BlockAllocationTable {
 public:
  static constexpr std::uint64_t maxEnd = 0xFFFFFFFFFFFFFFFEull;
  static constexpr std::int32_t kMaxId = 16777215;

  // Appends the next block; false when it does not start where the blocks so far end, when the
  // end would pass maxEnd, or when its id is out of range or already taken.
  bool addBlock(std::uint64_t offset, std::uint64_t size, std::int32_t id);
  // The block of an id, or null.
  const Block* findBlock(std::int32_t id) const;

  std::vector<Block> blocks;
  // Id to index into `blocks`. A map rather than a table indexed by id, so that one large id
  // costs no large allocation.
  std::unordered_map<std::int32_t, std::size_t> idTable;
  std::uint64_t endOffset = 0;
  bool modified = false;
};

// Property values as stored: a type tag byte, then the payload.
using PropertyMap = std::map<std::string, std::string>;
constexpr std::uint8_t kTagString = 1;
constexpr std::uint8_t kTagInt32 = 5;
constexpr std::uint8_t kTagInt64 = 10;
// A value read as another type than it was stored counts as absent.
std::optional<std::string> getString(const PropertyMap& properties, std::string_view name);
std::optional<std::int32_t> getInt32(const PropertyMap& properties, std::string_view name);
std::optional<std::uint64_t> getInt64(const PropertyMap& properties, std::string_view name);

class Collection;

struct Child {
  PropertyMap properties;
  // The child's collection (content type 1), null until read.
  std::shared_ptr<Collection> subCollection;
};

class Collection {
 public:
  Collection() = default;
  // Releases the tree below without recursion (a hostile archive can nest deeply) and clears
  // the parent link of every sub-collection this one loaded.
  ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // Adds a child by its properties; false without a string "NAME", with a "CTYPE" other than
  // 0, 1 and 2, without a 32-bit "BID" for types 0 and 1, or for a name already present.
  bool addChild(PropertyMap properties);

  std::map<std::string, Child> children;
  Collection* parent = nullptr;
  // The block the collection was read from; a collection naming it again below is a cycle.
  std::int32_t blockId = -1;
  bool modified = false;
};

struct EntryLocation {
  std::u16string path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool operator==(const EntryLocation&) const = default;
};

struct PuxFileState {
  BinaryFileStreamVell stream;
  std::uint64_t batOffset = 0;
  std::uint32_t headerValue1 = 0xFFFFFFFFu;
  std::uint32_t headerValue2 = 0xFFFFFFFFu;
  std::int32_t rootBlockId = -1;
  std::shared_ptr<BlockAllocationTable> blockTable;
  std::shared_ptr<Collection> root;
  std::u16string fullPath;
  // The archive's folder with its trailing separator.
  std::u16string directory;
  // The archive file's size when opened: no length read from it may exceed what it holds.
  std::uint64_t fileSize = 0;
};

class PuxFile {
 public:
  // Opens the file and reads header, block table and root collection (nothing happens when the
  // file is already open).
  std::string open(std::u16string_view path);
  // Reads every collection of the tree.
  std::string loadAllCollections();
  // Where an entry's data lies; collections not read yet are read on demand.
  std::string resolve(std::string_view innerPath, EntryLocation& location);
  // Closes the archive's file; the tree stays in memory.
  void closeFile();

  const PuxFileState& state() const { return state_; }

 private:
  void loadAll();
  Collection& enterSubCollection(Collection& current, Child& child);
  Collection& walkPath(std::string_view innerPath, std::string_view& rest);
  EntryLocation findLeaf(Collection& current, std::string_view rest, std::string_view innerPath);

  PuxFileState state_;
};

// The reading steps, over any seekable stream; `limit` bounds every length read (the size of
// the data behind the stream).
struct FileHeader {
  std::uint64_t batOffset = 0;
  std::uint32_t headerValue1 = 0;
  std::uint32_t headerValue2 = 0;
  std::int32_t rootBlockId = -1;
};
FileHeader readFileHeader(InputStream& in);
std::shared_ptr<BlockAllocationTable> readBlockAllocationTable(InputStream& in, std::uint64_t offset);
std::shared_ptr<Collection> readCollection(InputStream& in, const BlockAllocationTable& table, std::uint64_t limit,
                                           std::int32_t blockId, Collection* parent);

// True when an external file's path stays inside the archive's folder: relative, without a
// drive or root prefix, without ".." segments ("." segments are allowed).
bool isContainedRelativePath(std::u16string_view path);

// Text conversion: the NUL-terminated text in a code page (0 the system code page).
std::u16string toWide(std::string_view text, int codePage);
std::u16string toWideFromSystemCodePage(std::string_view text);

// Entry points (main thread). The archive of an absolute path (compared exactly) is read once
// and kept until process exit; a failed open caches nothing.
std::shared_ptr<PuxFile> getCachedPuxFile(std::u16string_view archivePath);
EntryLocation resolveEntryLocation(std::u16string_view archivePath, std::string_view innerPath);
// A stream at the entry's first byte limited to its size, or null.
std::shared_ptr<vell::io::InputStream> openEntryStream(std::u16string_view archivePath, std::string_view innerPath);
// The same for a location already resolved: null for an empty path, a path that is no regular
// file (a folder among others), or an offset the file cannot be positioned at.
std::shared_ptr<vell::io::InputStream> openLocationStream(const EntryLocation& location);

}  // namespace pux
