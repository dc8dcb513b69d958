#pragma once
// A writer of ".sec5" scenario files for tests, fuzz seeds and the sample scenario, written from
// the format's description and independent of the reader (only the CODE scrambler's constants
// are shared). It also builds the malformed variants the reader must refuse.
//
//   SecWriter w;
//   w.charset(65001, 65001, 65001)
//    .options(Opt::map({{"Title", Opt::str(u"Sample")}, {"Start", Opt::label("start")}}))
//    .code(CodeBuilder().label("start").u8(26));
//   std::vector<std::uint8_t> file = w.bytes();
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vell::testsupport {

using ByteVector = std::vector<std::uint8_t>;

// Little-endian byte builder for chunk bodies written by hand.
class Bytes {
 public:
  Bytes& u8(std::uint8_t v);
  Bytes& u16(std::uint16_t v);
  Bytes& u32(std::uint32_t v);
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& f64(double v);  // the IEEE bits, little-endian
  Bytes& raw(std::string_view s);
  Bytes& raw(const ByteVector& v);
  Bytes& cstr(std::string_view s);   // the bytes and a 0 byte
  Bytes& sized(std::string_view s);  // u32 length and the bytes
  const ByteVector& data() const { return data_; }
  ByteVector take() { return std::move(data_); }
  std::size_t size() const { return data_.size(); }

 private:
  ByteVector data_;
};

// Texts to bytes of a code page (1200 UTF-16LE, 12000 UTF-32LE, others through the system's
// code-page conversion).
std::string encodeText(std::u16string_view text, std::uint32_t codePage);

// The 16-byte key of a GUID text "{E4244749-689E-46EC-8EF6-B87B096EA3D0}": Data1 as 4 LE bytes,
// Data2 and Data3 as 2 LE bytes each, then Data4's 8 bytes.
std::string guidKey(std::string_view guidText);

// Labels resolve to code offsets when the file is written.
using LabelMap = std::map<std::string, std::uint32_t>;

// An option tree value.
class Opt {
 public:
  using Entry = std::pair<std::string, Opt>;
  static Opt map(std::vector<Entry> entries);
  static Opt tuple(std::vector<Opt> items);
  static Opt integer(std::int32_t v);
  static Opt str(std::u16string text);         // encoded in the name code page
  static Opt rawStr(std::string bytes);        // a string node of exactly these bytes
  static Opt resource(std::uint32_t index);
  static Opt label(std::string name);          // offset of a code label
  static Opt labelAt(std::uint32_t offset);
  static Opt binary(std::string bytes);
  static Opt guid(std::string_view text) { return binary(guidKey(text)); }
  static Opt badKind(std::uint8_t kind);       // a node of an unknown kind (malformed)

  void encode(Bytes& out, std::uint32_t codePage, const LabelMap& labels) const;

 private:
  std::uint8_t kind_ = 0;
  std::vector<Entry> entries_;
  std::vector<Opt> items_;
  std::int32_t integer_ = 0;
  std::u16string text_;
  std::string bytes_;
  bool rawText_ = false;
  std::string label_;
};

// A type description of the DTDE chunk.
class TypeDesc {
 public:
  using Member = std::pair<std::string, TypeDesc>;
  static TypeDesc prim(std::uint8_t kind);
  static TypeDesc array(std::uint32_t count, TypeDesc element);
  static TypeDesc record(std::vector<Member> members);
  static TypeDesc ref(std::uint32_t index);
  static TypeDesc tuple(std::vector<TypeDesc> members);  // kind 2 (refused by the reader)
  static TypeDesc rawKind(std::uint8_t kind);            // an unknown kind byte alone

  void encode(Bytes& out) const;

 private:
  std::uint8_t kind_ = 0;
  std::uint8_t prim_ = 0;
  std::uint32_t count_ = 0;
  std::vector<Member> members_;
  std::vector<TypeDesc> items_;  // element (array) or members (tuple)
};

// A property value of a resource entry: an integer or a pool string.
struct ResValue {
  ResValue(std::int32_t v) : integer(v) {}
  ResValue(const char* s) : isString(true), string(s) {}
  ResValue(std::string s) : isString(true), string(std::move(s)) {}
  bool isString = false;
  std::int32_t integer = 0;
  std::string string;
};

struct ResEntry {
  std::string name;
  std::string kind;
  std::string storage;
  std::vector<std::pair<std::string, ResValue>> properties;
};

// Packed values of the resource table, in their shortest form.
ByteVector packInteger(std::int32_t v);
ByteVector packStringRef(std::uint32_t poolOffset);

// The plain byte code with labels; label references are patched when it is laid out.
class CodeBuilder {
 public:
  CodeBuilder& u8(std::uint8_t v);
  CodeBuilder& u16(std::uint16_t v);
  CodeBuilder& u32(std::uint32_t v);
  CodeBuilder& bytes(std::initializer_list<std::uint8_t> v);
  CodeBuilder& raw(std::string_view s);
  CodeBuilder& label(const std::string& name);      // defines a label here
  CodeBuilder& addressOf(const std::string& name);  // a u32 of that label's offset
  // An i32 displacement from the end of this field to that label.
  CodeBuilder& displacementTo(const std::string& name);
  // Appends another builder's code with its labels and label references (labels must not
  // clash).
  CodeBuilder& append(const CodeBuilder& other);
  CodeBuilder& fill(std::size_t n, std::uint8_t v = 0);

  std::uint32_t size() const { return static_cast<std::uint32_t>(code_.size()); }
  std::uint32_t offsetOf(const std::string& name) const;
  const LabelMap& labels() const { return labels_; }
  // The code with every label reference resolved.
  ByteVector plain() const;

 private:
  ByteVector code_;
  LabelMap labels_;
  std::vector<std::pair<std::size_t, std::string>> fixups_;
  std::vector<std::pair<std::size_t, std::string>> relativeFixups_;
};

// A code zone and its mark runs, all given as labels; the writer computes the offsets relative
// to the zone and asserts ascending zones, runs and marks.
struct ZonePlan {
  struct Run {
    std::uint32_t firstIndex = 0;
    std::vector<std::string> marks;
    bool sixteenBit = false;
    std::optional<std::string> baseLabel;  // default: the first mark
  };
  std::string name;
  std::string startLabel;
  std::vector<Run> runs;
};

struct DspiEntry {
  std::u16string name;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::vector<std::uint16_t> firstArray;
  std::vector<std::uint16_t> secondArray;
};

struct SecExportPlan {
  std::string name;
  std::string label;
};

class SecWriter {
 public:
  SecWriter& magic(std::string fourBytes);
  SecWriter& version(std::uint32_t v);
  // Each chunk method appends one chunk, so calling one twice writes a duplicate chunk. Texts
  // are encoded with the name code page of the last CHAR appended before them (the system code
  // page, 0, before any), as the reader converts them.
  SecWriter& charset(std::uint32_t nameCp, std::uint32_t textCp, std::uint32_t stringCp, std::uint32_t fourth = 0);
  SecWriter& options(Opt root);
  SecWriter& requiredFiles(std::vector<std::u16string> files);
  SecWriter& resources(std::vector<ResEntry> entries);
  SecWriter& code(CodeBuilder code);  // its labels serve options, exports and zones
  SecWriter& types(std::vector<TypeDesc::Member> entries);
  SecWriter& variables(std::uint32_t gameType, std::uint32_t systemType);
  SecWriter& exports(std::vector<SecExportPlan> exports);
  SecWriter& zones(std::vector<ZonePlan> zones, bool withMarks = true);
  SecWriter& dspi(std::u16string name, std::vector<DspiEntry> entries);
  SecWriter& chunk(std::string tag, ByteVector body);  // any tag, any body
  // Malformed variants: the last chunk's length field says this instead of its body's size.
  SecWriter& lengthOverride(std::uint32_t length);
  SecWriter& withoutEnds();

  const CodeBuilder& codeBuilder() const { return code_; }
  ByteVector bytes() const;
  // Writes the file (raising std::runtime_error when it cannot).
  void writeFile(const std::string& utf8Path) const;

 private:
  struct Chunk {
    std::string tag;
    std::function<ByteVector(const SecWriter&)> body;
    std::optional<std::uint32_t> length;
  };
  SecWriter& add(std::string tag, std::function<ByteVector(const SecWriter&)> body);

  std::string magic_ = "SEC5";
  std::uint32_t version_ = 110000;
  std::uint32_t nameCp_ = 0;
  bool ends_ = true;
  CodeBuilder code_;
  std::vector<Chunk> chunks_;
};

// The first n bytes (n at most the size).
ByteVector truncated(const ByteVector& file, std::size_t n);

// A small complete scenario: UTF-8 code pages, the identity options of this program, a
// game-variable and a system-variable record with VARI, and a CODE that ends at once.
SecWriter basicScenario();

}  // namespace vell::testsupport
