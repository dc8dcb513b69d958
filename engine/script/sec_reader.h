#pragma once
// The scenario file (".sec5"): a header and chunks, read once at start-up. SecReader holds
// everything the engine and the companion tools take from it, read-only after open().
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/script/sec_option.h"
#include "engine/script/sec_resource.h"

namespace vell::io {
class InputStream;
}
namespace tolvex {
class TypeManager;
class Type;
}

namespace kiv {

class SecReader;
class SecBodyReader;

inline constexpr std::uint32_t kSecVersion = 110000;
// Limits of the format.
inline constexpr std::uint32_t kSecMaxNameBytes = 1048576;    // option names and strings
inline constexpr std::uint32_t kSecMaxBinaryBytes = 65536;    // binary options
inline constexpr std::uint32_t kSecMaxDspiCount = 1048576;    // DSPI entries and arrays
// Option trees and type descriptions nest at most this deep; deeper data fails the open
// cleanly instead of exhausting the stack.
inline constexpr std::uint32_t kSecMaxOptionDepth = 256;

// Objects that take data from the reader (the code reader, the variable manager).
class SecReaderEventListener {
 public:
  virtual ~SecReaderEventListener() = default;
  virtual void onSecReload(SecReader& reader) = 0;
};

// The marks of resources seen by the player (the system context's read-check list implements
// it); the reader sets a mark on every lookup by index.
class ResourceReadMarks {
 public:
  virtual ~ResourceReadMarks() = default;
  virtual std::size_t markCount() const = 0;
  virtual void markRead(std::size_t index) = 0;
};

struct SecExport {
  std::string name;
  std::uint32_t offset;
};

struct SecDspiEntry {
  std::u16string name;
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t count;
  std::shared_ptr<const std::vector<std::uint16_t>> firstArray;
  std::shared_ptr<const std::vector<std::uint16_t>> secondArray;
};

// A named code range with numbered marks, so saved positions survive a rebuilt scenario.
struct CodeZone {
  struct Lookup {
    bool found = false;
    std::uint32_t offset = 0;  // zone-relative mark offset
    std::uint32_t index = 0;   // mark index
  };
  struct MarkRun {
    std::uint32_t base;
    std::uint32_t firstIndex;
    std::uint32_t count;
    // Exactly one is present: 16-bit values when the run's flag bit 0 is set.
    std::shared_ptr<const std::vector<std::uint16_t>> values16;
    std::shared_ptr<const std::vector<std::uint32_t>> values32;
    std::uint32_t value(std::uint32_t k) const { return values16 ? (*values16)[k] : (*values32)[k]; }
    // The last mark of the run at or before a zone-relative offset (the run's base not above it).
    Lookup findMarkAtOrBefore(std::uint32_t offset) const;
    // The zone-relative offset of a mark index of this run.
    Lookup markOffset(std::uint32_t index) const;
  };
  // The mark at or before a zone-relative offset, searched in the run of the greatest base not
  // above it.
  Lookup findMarkAtOrBefore(std::uint32_t offset) const;
  Lookup markOffset(std::uint32_t index) const;

  std::string name;
  std::uint32_t start;
  std::vector<MarkRun> runs;
};

// The unscrambled byte code, one contiguous block (of at most 2^32 - 1 bytes: its chunk length).
class SecCodeBlock {
 public:
  SecCodeBlock() = default;
  explicit SecCodeBlock(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint32_t length() const { return static_cast<std::uint32_t>(bytes_.size()); }
  // Null for an empty block.
  const std::uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  const std::vector<std::uint8_t>& toVector() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class SecReader {
 public:
  SecReader();
  ~SecReader();
  SecReader(const SecReader&) = delete;
  SecReader& operator=(const SecReader&) = delete;

  // Reads the scenario file; true when its end chunk was reached and its folder resolved.
  // Malformed files give false without a message of their own.
  bool open(const std::u16string& path);
  // The same over a stream already opened on `path` (the path gives the folder).
  bool open(vell::io::InputStream& in, const std::u16string& path);

  // The folder followed by the name.
  std::u16string resolvePath(const std::u16string& name) const { return folder_ + name; }
  const std::u16string& path() const { return path_; }
  const std::u16string& folder() const { return folder_; }

  // Options.
  const SecOptionMapPtr& options() const { return options_; }
  SecOptionPtr getOption(const std::string& name) const { return options_->find(name); }
  SecOptionMapPtr getOptionMap(const std::string& name) const { return options_->findAs<SecOptionMap>(name); }
  SecOptionTuplePtr getOptionTuple(const std::string& name) const {
    return options_->findAs<SecOptionTuple>(name);
  }

  // Code pages (CHAR).
  std::uint32_t nameCodePage() const { return nameCodePage_; }
  std::uint32_t textCodePage() const { return textCodePage_; }
  std::uint32_t stringCodePage() const { return stringCodePage_; }

  // Chunk contents; each flag says whether its chunk was read.
  bool hasRequiredFiles() const { return requiredFilesRead_; }
  const std::vector<std::u16string>& requiredFiles() const { return requiredFiles_; }
  bool hasOptions() const { return optionsRead_; }
  bool hasCodeZones() const { return codeZonesRead_; }
  const std::vector<CodeZone>& codeZones() const { return codeZones_; }
  bool hasTypes() const { return typesRead_; }
  // The type table; null when the scenario has no DTDE chunk.
  const std::shared_ptr<tolvex::TypeManager>& types() const { return types_; }
  bool hasVariableTypes() const { return variableTypesRead_; }
  std::int32_t gameVariableType() const { return gameVariableType_; }
  std::int32_t systemVariableType() const { return systemVariableType_; }
  // True when DTDE and VARI were read and both variable type indexes lie inside the table: the
  // condition for building the script variables.
  bool variableTypesValid() const;
  bool hasExports() const { return exportsRead_; }
  const std::vector<SecExport>& exports() const { return exports_; }
  bool hasCode() const { return codeRead_; }
  const SecCodeBlock& code() const { return code_; }
  bool hasDspi() const { return dspiRead_; }
  const std::u16string& dspiName() const { return dspiName_; }
  const std::vector<SecDspiEntry>& dspiEntries() const { return dspiEntries_; }

  // Resources (RES2).
  bool hasResources() const { return resourcesRead_; }
  std::size_t resourceCount() const { return resources_.size(); }
  // The entry, null out of range; marks the index as seen in the read-check list.
  const SecResourceEntry* getResource(std::int32_t index) const;
  std::string getResourceName(std::int32_t index) const;
  // Index of the first entry of that name; -1 for the empty name or an unknown one.
  std::int32_t findResource(std::string_view name) const;
  // A name key: the name's bytes (equal keys, equal bytes).
  using NameKey = std::string;

  // Code zones (CZIT).
  std::size_t findCodeZoneByName(std::string_view name) const;
  // The zone holding a code offset: the last one starting at or before it (the last zone ends
  // with the code); the zone count for offsets of 0x80000000 and above (negative, -1 meaning
  // no position), before the first zone or at or beyond the end of the code in the last zone.
  std::size_t findCodeZoneAt(std::uint32_t offset) const;

  void setReadCheckList(ResourceReadMarks* marks) { readMarks_ = marks; }
  ResourceReadMarks* readCheckList() const { return readMarks_; }
  void addListener(SecReaderEventListener* l);
  void removeListener(SecReaderEventListener* l);
  const std::vector<SecReaderEventListener*>& listeners() const { return listeners_; }

  // Text of the file converted with the name code page.
  std::u16string toWide(std::string_view bytes) const;

 private:
  // "SEC5" and the version 110000; false for another magic or version (short data throws).
  bool checkHeader(vell::io::InputStream& in);
  bool readAll(vell::io::InputStream& in);
  void readChunk(const char tag[4], SecBodyReader& body);
  void readCharset(SecBodyReader& in);
  void readRequiredFiles(SecBodyReader& in);
  void readOptions(SecBodyReader& in);
  SecOptionPtr readOption(SecBodyReader& in, std::uint32_t depth);
  void readResources(SecBodyReader& in);
  void readCode(vell::io::InputStream& in, std::uint32_t length);
  void readTypeTable(SecBodyReader& in);
  void readVariableTypes(SecBodyReader& in);
  void readExports(SecBodyReader& in);
  void readCodeZones(SecBodyReader& in);
  void readDspi(SecBodyReader& in);

  std::u16string path_;
  std::u16string folder_;
  ResourceReadMarks* readMarks_ = nullptr;
  std::uint32_t nameCodePage_ = 0;
  std::uint32_t textCodePage_ = 0;
  std::uint32_t stringCodePage_ = 0;
  bool requiredFilesRead_ = false;
  std::vector<std::u16string> requiredFiles_;
  bool optionsRead_ = false;
  SecOptionMapPtr options_;
  bool codeZonesRead_ = false;
  std::vector<CodeZone> codeZones_;
  bool typesRead_ = false;
  std::shared_ptr<tolvex::TypeManager> types_;
  bool variableTypesRead_ = false;
  std::int32_t gameVariableType_ = -1;
  std::int32_t systemVariableType_ = -1;
  bool exportsRead_ = false;
  std::vector<SecExport> exports_;
  bool codeRead_ = false;
  SecCodeBlock code_;
  bool resourcesRead_ = false;
  std::vector<SecResourceEntry> resources_;
  std::shared_ptr<const std::string> stringPool_;
  std::unordered_map<NameKey, std::int32_t> nameIndex_;
  bool dspiRead_ = false;
  std::u16string dspiName_;
  std::vector<SecDspiEntry> dspiEntries_;
  std::vector<SecReaderEventListener*> listeners_;
};

}  // namespace kiv
