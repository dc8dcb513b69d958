/*
 * Loads a SEC5 scenario into memory and answers lookups on it. open() leads to readAll(), which
 * checks the header and walks tagged chunks up to ENDS: code is unscrambled while streaming, other
 * known chunks are buffered and parsed through readChunk(), unknown ones are skipped. Parsers fill
 * locals and move them into members last, so a chunk that raises leaves its own members unchanged,
 * while earlier chunks stay applied. A repeated chunk replaces the former one. CHAR must precede
 * chunks with text, because toWide() uses the name code page known at that moment.
 */
#include "engine/script/sec_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/script/sec_body_reader.h"
#include "engine/script/sec_scramble.h"
#include "engine/script/tolvex_type.h"
#include "engine/script/vm_exception.h"
#include "framework/core/log.h"
#include "framework/io/io_exception.h"
#include "framework/io/path.h"
#include "framework/io/stream.h"
#include "framework/io/stream_file.h"
#include "framework/io/text_encoding.h"

namespace kiv {

namespace {

// The tag is four raw bytes without a terminator, so it is compared by length and not as a C
// string.
bool tagIs(const char tag[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

// A charset chunk naming a page outside this list makes the whole open fail, since readCharset()
// raises on it.
bool isAllowedCodePage(std::uint32_t cp) {
  return cp == 0 || cp == 932 || cp == 950 || cp == 1200 || cp == 12000 || cp == 65001;
}

}  // namespace

SecReader::SecReader() : options_(std::make_shared<SecOptionMap>()) {}
SecReader::~SecReader() = default;

std::u16string SecReader::toWide(std::string_view bytes) const {
  return vell::text::stringToWide(bytes, static_cast<int>(nameCodePage_));
}

bool SecReader::open(const std::u16string& path) {
  // The stream is constructed inside the try, so a file that cannot be opened gives false just as
  // a read error does.
  try {
    vell::io::FileInputStream in(path);
    return open(in, path);
  } catch (const vell::io::IOException&) {
    return false;
  }
}

bool SecReader::open(vell::io::InputStream& in, const std::u16string& path) {
  try {
    if (!readAll(in)) return false;
  } catch (const vell::io::IOException&) {
    return false;
  }
  // The path is not used for reading here, only to derive the folder, so the caller of this
  // overload must supply it. When no directory can be derived the open fails even though the
  // parsed chunks and path_ are already set.
  path_ = path;
  folder_ = vell::io::getFullPathDirectory(path);
  if (folder_.empty()) {
    // The message catalog is not linked here yet; the English text is the message id.
    vell::core::logPrintf(
        2, u"%s", u"Cannot get full-path name of the SEC file. An error occured in opening the SEC file.");
    return false;
  }
  return true;
}

bool SecReader::checkHeader(vell::io::InputStream& in) {
  std::uint8_t magic[4];
  vell::io::readFully(in, magic, 4);
  // The version is read only once the magic matches. A wrong magic or version gives false, while a
  // header cut short raises.
  return std::memcmp(magic, "SEC5", 4) == 0 && vell::io::readUInt32(in) == kSecVersion;
}

bool SecReader::readAll(vell::io::InputStream& in) {
  if (!checkHeader(in)) return false;
  for (;;) {
    // The end of the file before the end chunk is short data.
    char tag[4];
    vell::io::readFully(in, tag, 4);
    const std::uint32_t length = vell::io::readUInt32(in);
    // The end chunk's length has been read but is not used, and bytes after it stay in the stream.
    if (tagIs(tag, "ENDS")) return true;
    if (tagIs(tag, "CODE")) {
      readCode(in, length);
      continue;
    }
    static const char* const kKnown[] = {"CHAR", "RTFC", "OPTN", "RES2", "DTDE", "VARI", "EXPL", "CZIT", "DSPI"};
    const bool known = std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return tagIs(tag, k); });
    if (!known) {
      // Skipping by the stored length puts the stream on the next chunk header, so a file with
      // additional chunk kinds still loads.
      vell::io::skipExactly(in, length);
      continue;
    }
    // The body leaves the stream in full before it is parsed, so a parser that stops early cannot
    // misalign the next chunk header; leftover body bytes are ignored.
    const std::vector<std::uint8_t> body = vell::io::readExactly(in, length);
    SecBodyReader br(body.data(), body.size());
    readChunk(tag, br);
  }
}

// A tag handled here must also be in kKnown, or readAll() skips its chunk before this dispatch. A
// tag present only in kKnown would be read and dropped without an error.
void SecReader::readChunk(const char tag[4], SecBodyReader& body) {
  if (tagIs(tag, "CHAR")) readCharset(body);
  else if (tagIs(tag, "RTFC")) readRequiredFiles(body);
  else if (tagIs(tag, "OPTN")) readOptions(body);
  else if (tagIs(tag, "RES2")) readResources(body);
  else if (tagIs(tag, "DTDE")) readTypeTable(body);
  else if (tagIs(tag, "VARI")) readVariableTypes(body);
  else if (tagIs(tag, "EXPL")) readExports(body);
  else if (tagIs(tag, "CZIT")) readCodeZones(body);
  else if (tagIs(tag, "DSPI")) readDspi(body);
}

void SecReader::readCharset(SecBodyReader& in) {
  // Separate declarators are evaluated from left to right, so the three fields are taken in file
  // order.
  const std::uint32_t name = in.u32(), text = in.u32(), string = in.u32();
  in.u32();  // read and ignored
  if (!isAllowedCodePage(name) || !isAllowedCodePage(text) || !isAllowedCodePage(string)) {
    SecBodyReader::fail("unsupported code page in scenario");
  }
  nameCodePage_ = name;
  textCodePage_ = text;
  stringCodePage_ = string;
}

void SecReader::readRequiredFiles(SecBodyReader& in) {
  const std::uint32_t count = in.u32();
  // The count comes from the file. Asking for one byte per name, its terminator, before reserve()
  // keeps a huge count in a tiny chunk from causing a huge allocation.
  in.needItems(count, 1);
  std::vector<std::u16string> files;
  files.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) files.push_back(toWide(in.terminatedString()));
  requiredFiles_ = std::move(files);
  requiredFilesRead_ = true;
}

// ---- options

void SecReader::readOptions(SecBodyReader& in) {
  SecOptionPtr root = readOption(in, 1);
  SecOptionMapPtr map = secOptionAs<SecOptionMap>(root);
  if (!map) SecBodyReader::fail("scenario option root is not a map");
  options_ = std::move(map);
  optionsRead_ = true;
}

// Reads one node and, by recursion, its children in file order. The root is depth 1, so a chain of
// kSecMaxOptionDepth nodes is accepted and one more is refused, which bounds the recursion
// whatever the file holds.
SecOptionPtr SecReader::readOption(SecBodyReader& in, std::uint32_t depth) {
  if (depth > kSecMaxOptionDepth) SecBodyReader::fail("scenario options nested too deeply");
  // Every node takes at least its kind byte and a 32-bit field.
  constexpr std::uint64_t kMinNode = 5;
  const std::uint8_t kind = in.u8();
  switch (kind) {
    case kSecOptionMap: {
      const std::uint32_t count = in.u32();
      // A map entry takes at least a 4-byte name length and a 5-byte node, so a count of 3 with 26
      // bytes left is refused before an entry is built.
      in.needItems(count, 4 + kMinNode);
      auto map = std::make_shared<SecOptionMap>();
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string name(in.sizedString(kSecMaxNameBytes));
        SecOptionPtr value = readOption(in, depth + 1);
        // The value of a repeated name has still been read in full, because the cursor must get
        // past it, and is dropped here.
        map->insert(std::move(name), std::move(value));
      }
      return map;
    }
    case kSecOptionTuple: {
      const std::uint32_t count = in.u32();
      in.needItems(count, kMinNode);
      auto tuple = std::make_shared<SecOptionTuple>();
      tuple->items.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) tuple->items.push_back(readOption(in, depth + 1));
      return tuple;
    }
    case kSecOptionInteger: return std::make_shared<SecOptionInteger>(in.i32());
    case kSecOptionString: return std::make_shared<SecOptionString>(toWide(in.sizedString(kSecMaxNameBytes)));
    case kSecOptionResource: return std::make_shared<SecOptionResource>(in.u32());
    case kSecOptionLabel: return std::make_shared<SecOptionLabel>(in.u32());
    case kSecOptionBinary:
      return std::make_shared<SecOptionBinary>(std::string(in.sizedString(kSecMaxBinaryBytes)));
    default: throw vell::io::IOException();  // an unknown kind is reported as a plain I/O error
  }
}

// ---- resources

void SecReader::readResources(SecBodyReader& in) {
  const std::uint32_t poolSize = in.u32();
  // The pool is a heap string behind a shared pointer, so moving the pointer into stringPool_ at
  // the end leaves the characters at the same address for views taken during parsing.
  auto pool = std::make_shared<const std::string>(in.bytes(poolSize));
  const std::string_view p(*pool);
  const std::uint32_t count = in.u32();
  // An entry is at least its four packed values of one byte each.
  in.needItems(count, 4);
  std::vector<SecResourceEntry> entries;
  entries.reserve(count);
  auto stringValue = [&](SecBodyReader& r) {
    const SecPackedValue v = readPackedValue(r, p);
    if (!v.isString) SecBodyReader::fail("resource table expects a string");
    return v.string;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    SecResourceEntry e;
    e.name = stringValue(in);
    e.kind = stringValue(in);
    e.storage = stringValue(in);
    const SecPackedValue n = readPackedValue(in, p);
    if (n.isString || n.integer < 0) SecBodyReader::fail("bad resource property count");
    // A property is two packed values of at least one byte each. The negative test above makes the
    // cast to unsigned keep the value.
    in.needItems(static_cast<std::uint32_t>(n.integer), 2);
    e.properties.reserve(static_cast<std::uint32_t>(n.integer));
    for (std::int32_t k = 0; k < n.integer; ++k) {
      SecResourceEntry::Property prop;
      prop.name = stringValue(in);
      const SecPackedValue v = readPackedValue(in, p);
      // Both value fields are copied whatever the kind, so type tells which one counts: 1 for the
      // string, 0 for the integer.
      prop.type = v.isString ? 1 : 0;
      prop.integer = v.integer;
      prop.string = v.string;
      e.properties.push_back(prop);
    }
    entries.push_back(std::move(e));
  }
  std::unordered_map<NameKey, std::int32_t> index;
  index.reserve(entries.size());
  // emplace() keeps the first entry of a repeated name, so findResource() gives the lowest index;
  // later ones are reachable by index only.
  for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(NameKey(entries[i].name), static_cast<std::int32_t>(i));
  stringPool_ = std::move(pool);
  resources_ = std::move(entries);
  nameIndex_ = std::move(index);
  resourcesRead_ = true;
}

// Although const, this has a side effect: when marks are attached and cover the index, the entry
// is marked as read. An index outside the table gives null and marks nothing. The pointer refers
// into resources_, so reading another resource chunk invalidates it.
const SecResourceEntry* SecReader::getResource(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= resources_.size()) return nullptr;
  if (readMarks_ && static_cast<std::size_t>(index) < readMarks_->markCount()) readMarks_->markRead(index);
  return &resources_[index];
}

std::string SecReader::getResourceName(std::int32_t index) const {
  // Unlike getResource(), this leaves the read marks alone, so asking for a name does not count as
  // reading the entry.
  if (index < 0 || static_cast<std::size_t>(index) >= resources_.size()) return {};
  return std::string(resources_[index].name);
}

std::int32_t SecReader::findResource(std::string_view name) const {
  // Entries may have empty names; refusing an empty query keeps it from matching one of them.
  if (name.empty()) return -1;
  auto it = nameIndex_.find(NameKey(name));
  return it == nameIndex_.end() ? -1 : it->second;
}

// ---- code

void SecReader::readCode(vell::io::InputStream& in, std::uint32_t length) {
  // Unscrambled piece by piece while each piece is still in the cache.
  std::uint8_t key = secscramble::kInitialKey;
  // Each piece continues with the key returned by the previous one, so pieces must be processed in
  // file order. A further code chunk would start again from kInitialKey.
  std::vector<std::uint8_t> bytes = vell::io::readExactly(
      in, length, [&key](std::uint8_t* piece, std::size_t n) { key = secscramble::unscramble(piece, n, key); });
  code_ = SecCodeBlock(std::move(bytes));
  codeRead_ = true;
}

// ---- types

namespace {
// Builds one type from its description, recursing for array elements and record members: kind 0 is
// a primitive, 1 an array, 3 a record and 255 a reference to a registered type. The depth limit
// bounds the recursion, as nested arrays could otherwise go as deep as the chunk is long.
tolvex::TypePtr readType(SecBodyReader& in, const tolvex::TypeManager& registered, std::uint32_t depth) {
  using namespace tolvex;
  if (depth > kMaxTypeDepth) SecBodyReader::fail("scenario type nested too deeply");
  const std::uint8_t kind = in.u8();
  switch (kind) {
    case 0: {
      const std::uint8_t prim = in.u8();
      if (prim > kMaxPrimitiveKind) SecBodyReader::fail("unknown primitive kind in scenario types");
      return std::make_shared<PrimitiveType>(prim);
    }
    case 1: {
      // The element count precedes the element description in the file, so it is read first
      // although the constructor takes it second.
      const std::uint32_t count = in.u32();
      TypePtr element = readType(in, registered, depth + 1);
      return std::make_shared<ArrayType>(std::move(element), count);
    }
    case 3: {
      const std::uint32_t count = in.u32();
      in.needItems(count, 3);  // a name terminator and the shortest description
      std::vector<RecordType::Member> members;
      members.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string name(in.terminatedString());
        TypePtr t = readType(in, registered, depth + 1);
        members.push_back({std::move(name), std::move(t)});
      }
      return std::make_shared<RecordType>(std::move(members));
    }
    case 255: {
      const std::uint32_t index = in.u32();
      // Only types already in the manager can be referred to: with 5 registered, indexes 0 to 4
      // are valid. A description therefore cannot name itself or a later one, and references form
      // no cycles.
      if (index >= registered.size()) SecBodyReader::fail("scenario type refers to an entry not yet defined");
      return registered.typeAt(index);
    }
    default: SecBodyReader::fail("unknown type kind in scenario types");
  }
}
}  // namespace

void SecReader::readTypeTable(SecBodyReader& in) {
  auto manager = std::make_shared<tolvex::TypeManager>();
  const std::uint32_t count = in.u32();
  in.needItems(count, 3);
  // The manager refuses a type with VMException, which open() does not catch. Turning it into a
  // format error makes a bad table fail the load like other malformed data.
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string name(in.terminatedString());
      tolvex::TypePtr type = readType(in, *manager, 1);
      // A top-level reference registers an already registered type again, which the manager
      // refuses, as it refuses a repeated name.
      manager->addNamedType(std::move(type), name);
    }
  } catch (const tolvex::VMException&) {
    vell::io::throwFormatError();
  }
  types_ = std::move(manager);
  typesRead_ = true;
}

void SecReader::readVariableTypes(SecBodyReader& in) {
  const std::int32_t game = in.i32();
  const std::int32_t system = in.i32();
  // The indexes are stored unchecked because the type table may follow later in the file;
  // variableTypesValid() tests them against it.
  gameVariableType_ = game;
  systemVariableType_ = system;
  variableTypesRead_ = true;
}

// Meant to be asked after loading, before the two indexes are used with types_. It needs both
// chunks read and both indexes inside the table, so -1 or an index equal to the table size gives
// false.
bool SecReader::variableTypesValid() const {
  if (!typesRead_ || !types_ || !variableTypesRead_) return false;
  const auto inside = [&](std::int32_t i) { return i >= 0 && static_cast<std::uint32_t>(i) < types_->size(); };
  return inside(gameVariableType_) && inside(systemVariableType_);
}

// ---- exports, zones, DSPI

void SecReader::readExports(SecBodyReader& in) {
  const std::uint32_t count = in.u32();
  // An export takes at least its name's terminator and a 32-bit value, hence 5 bytes.
  in.needItems(count, 5);
  std::vector<SecExport> exports;
  exports.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name(in.terminatedString());
    exports.push_back({std::move(name), in.u32()});
  }
  exports_ = std::move(exports);
  exportsRead_ = true;
}

void SecReader::readCodeZones(SecBodyReader& in) {
  const std::uint32_t count = in.u32();
  in.needItems(count, 5);
  std::vector<CodeZone> zones;
  zones.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CodeZone z;
    z.name = std::string(in.terminatedString());
    z.start = in.u32();
    // Saved positions are found by the last zone starting at or before them, so the zones
    // must come in ascending order.
    if (!zones.empty() && z.start < zones.back().start) SecBodyReader::fail("code zones out of order");
    zones.push_back(std::move(z));
  }
  // The marks are optional, and a body that ends here gives zones without them. One to three
  // leftover bytes raise, and four that are not CZPT are ignored with what follows. The section
  // has one block per zone in zone order, so the zones must all be known first.
  if (in.remaining() > 0 && in.bytes(4) == "CZPT") {
    for (CodeZone& z : zones) {
      const std::uint32_t runCount = in.u32();
      in.needItems(runCount, 16);
      std::vector<std::pair<std::uint64_t, std::uint64_t>> indexRanges;
      for (std::uint32_t r = 0; r < runCount; ++r) {
        const std::uint32_t flags = in.u32();
        CodeZone::MarkRun run;
        run.base = in.u32();
        run.firstIndex = in.u32();
        run.count = in.u32();
        // Bit 0 selects 16-bit values instead of 32-bit ones; the other bits are not examined.
        // Either way a value is a distance from run.base.
        const bool sixteen = (flags & 1) != 0;
        in.needItems(run.count, sixteen ? 2 : 4);
        std::uint32_t previous = 0;
        auto ascending = [&](std::uint32_t k, std::uint32_t v) {
          // Equal neighbours pass and only a decrease is refused, as the binary search in
          // findMarkAtOrBefore() needs sorted values.
          if (k > 0 && v < previous) SecBodyReader::fail("code marks out of order");
          previous = v;
        };
        if (sixteen) {
          auto values = std::make_shared<std::vector<std::uint16_t>>(run.count);
          for (std::uint32_t k = 0; k < run.count; ++k) ascending(k, (*values)[k] = in.u16());
          run.values16 = std::move(values);
        } else {
          auto values = std::make_shared<std::vector<std::uint32_t>>(run.count);
          for (std::uint32_t k = 0; k < run.count; ++k) ascending(k, (*values)[k] = in.u32());
          run.values32 = std::move(values);
        }
        // An empty run is dropped once its header is consumed, so it takes no part in the order
        // and overlap checks.
        if (run.count == 0) continue;
        // Bases must rise strictly because the zone lookup chooses a run by binary search on them.
        if (!z.runs.empty() && run.base <= z.runs.back().base) SecBodyReader::fail("code mark runs out of order");
        // Computed in 64 bits so that the end may be exactly 2^32: firstIndex 0xFFFFFFFF with
        // count 1 is accepted, with count 2 refused.
        const std::uint64_t first = run.firstIndex, end = first + run.count;
        if (end > 0x100000000ull) SecBodyReader::fail("code mark indexes out of range");
        indexRanges.emplace_back(first, end);
        z.runs.push_back(std::move(run));
      }
      // A mark index must name one mark only.
      std::sort(indexRanges.begin(), indexRanges.end());
      // Once sorted by first index, comparing neighbours is enough: [0,5) and [5,8) pass, [0,5)
      // and [4,8) fail. The ranges are collected per zone, so two zones may use the same index.
      for (std::size_t k = 1; k < indexRanges.size(); ++k) {
        if (indexRanges[k].first < indexRanges[k - 1].second) SecBodyReader::fail("code mark runs overlap");
      }
    }
  }
  codeZones_ = std::move(zones);
  codeZonesRead_ = true;
}

// Finds the nearest mark not after the offset. With base 1000, values 0, 4, 10 and firstIndex 50,
// offset 1007 wants 7: the search stops at position 2, steps back to 1 and returns offset 1004
// with index 51. Among equal values an exact hit gives the first, a step back the last.
CodeZone::Lookup CodeZone::MarkRun::findMarkAtOrBefore(std::uint32_t offset) const {
  if (count == 0 || offset < base) return {};
  const std::uint32_t wanted = offset - base;
  // The first value not below the wanted one: taken when equal, else the one before it.
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (value(mid) < wanted) lo = mid + 1;
    else hi = mid;
  }
  std::uint32_t k;
  if (lo < count && value(lo) == wanted) k = lo;
  else if (lo == 0) return {};
  else k = lo - 1;
  // The sum cannot wrap, since value(k) is at most wanted and the result therefore at most offset.
  return {true, base + value(k), firstIndex + k};
}

CodeZone::Lookup CodeZone::MarkRun::markOffset(std::uint32_t index) const {
  // The first test keeps the subtraction from wrapping for an index below firstIndex.
  if (index < firstIndex || index - firstIndex >= count) return {};
  // Reading does not limit base plus value, so the sum is taken in 64 bits and one beyond 32 bits
  // counts as not found.
  const std::uint64_t at = std::uint64_t{base} + value(index - firstIndex);
  if (at > 0xFFFFFFFFu) return {};
  return {true, static_cast<std::uint32_t>(at), index};
}

CodeZone::Lookup CodeZone::findMarkAtOrBefore(std::uint32_t offset) const {
  // Runs are in ascending base order: the last one whose base is not above the offset.
  auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                             [](std::uint32_t o, const MarkRun& r) { return o < r.base; });
  // There are no runs, or all of them start above the offset, so nothing in this zone precedes it.
  if (it == runs.begin()) return {};
  return std::prev(it)->findMarkAtOrBefore(offset);
}

CodeZone::Lookup CodeZone::markOffset(std::uint32_t index) const {
  // Runs are ordered by base and not by mark index, so they are scanned one by one. Reading has
  // ensured that at most one run of the zone holds the index.
  for (const MarkRun& r : runs) {
    const Lookup l = r.markOffset(index);
    if (l.found) return l;
  }
  return {};
}

// Returns the position of the zone holding a code offset, or the zone count when there is none.
// With starts 0, 100 and 250, offset 120 finds 250 as the first start above it and gives zone 1.
// If zones share a start, the last of them is returned.
std::size_t SecReader::findCodeZoneAt(std::uint32_t offset) const {
  const std::size_t n = codeZones_.size();
  // Ruling out an empty list and offsets before the first zone also makes begin() + 1 valid and
  // the later subtraction of one correct.
  if (offset >= 0x80000000u || n == 0 || offset < codeZones_[0].start) return n;
  // Zones are in ascending start order (checked when read): the first start above the offset.
  auto it = std::upper_bound(codeZones_.begin() + 1, codeZones_.end(), offset,
                             [](std::uint32_t o, const CodeZone& z) { return o < z.start; });
  if (it != codeZones_.end()) return static_cast<std::size_t>(it - codeZones_.begin()) - 1;
  // The last zone has no successor to end it, so the code length is its limit.
  return offset < code_.length() ? n - 1 : n;
}

// As in findCodeZoneAt(), the zone count means no match, so callers must compare before indexing.
// The first of several zones with one name wins.
std::size_t SecReader::findCodeZoneByName(std::string_view name) const {
  for (std::size_t i = 0; i < codeZones_.size(); ++i) {
    if (codeZones_[i].name == name) return i;
  }
  return codeZones_.size();
}

void SecReader::readDspi(SecBodyReader& in) {
  std::u16string name = toWide(in.sizedString(kSecMaxNameBytes));
  const std::uint32_t count = in.u32();
  if (count > kSecMaxDspiCount) SecBodyReader::fail("too many DSPI entries");
  // An entry takes at least a name length and three 32-bit fields, 16 bytes with an empty name and
  // empty arrays.
  in.needItems(count, 16);
  std::vector<SecDspiEntry> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    SecDspiEntry e;
    e.name = toWide(in.sizedString(kSecMaxNameBytes));
    e.first = in.u32();
    e.second = in.u32();
    e.count = in.u32();
    if (e.count > kSecMaxDspiCount) SecBodyReader::fail("DSPI array too long");
    // Both arrays have e.count 16-bit values, hence 4 bytes per element. They are stored one after
    // the other, not interleaved: a count of 3 puts three values in firstArray, then three in
    // secondArray.
    in.needItems(e.count, 4);
    auto a = std::make_shared<std::vector<std::uint16_t>>(e.count);
    auto b = std::make_shared<std::vector<std::uint16_t>>(e.count);
    for (auto& v : *a) v = in.u16();
    for (auto& v : *b) v = in.u16();
    e.firstArray = std::move(a);
    e.secondArray = std::move(b);
    entries.push_back(std::move(e));
  }
  dspiName_ = std::move(name);
  dspiEntries_ = std::move(entries);
  dspiRead_ = true;
}

// ---- listeners

void SecReader::addListener(SecReaderEventListener* l) {
  // A listener added twice is kept once, so a single removeListener() detaches it. The pointer is
  // stored as given and the reader does not delete it, so a listener must be removed before it is
  // destroyed if it may still be called.
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

// Removing a listener that was not added changes nothing, and the others keep their order.
void SecReader::removeListener(SecReaderEventListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

}  // namespace kiv
