/*
 * Builds a scenario file in two stages: the calls on SecWriter collect chunks in order, and
 * bytes() then runs each chunk's body function and puts tag and length before the result. Chunks
 * that hold code offsets wait for that second stage, so options, exports and zones may be added
 * before the code whose labels they name. Texts work the other way: their code page is fixed at
 * the call, so charset() has to come first. Opt, TypeDesc and CodeBuilder hold the parts and write
 * themselves into Bytes. A plan that cannot be laid out raises std::logic_error, for labels often
 * only once bytes() runs.
 */
#include "tests/support/sec_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/script/sec_scramble.h"
#include "framework/io/text_encoding.h"

namespace vell::testsupport {

namespace {
[[noreturn]] void misuse(const std::string& what) { throw std::logic_error("sec writer: " + what); }
}  // namespace

// ---- bytes

Bytes& Bytes::u8(std::uint8_t v) {
  data_.push_back(v);
  return *this;
}
Bytes& Bytes::u16(std::uint16_t v) {
  data_.push_back(static_cast<std::uint8_t>(v));
  data_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}
Bytes& Bytes::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
Bytes& Bytes::f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Low half first, then high half, gives eight little-endian bytes: 1.0 (0x3FF0000000000000)
  // becomes six zero bytes, then F0 3F.
  u32(static_cast<std::uint32_t>(bits));
  return u32(static_cast<std::uint32_t>(bits >> 32));
}
Bytes& Bytes::raw(std::string_view s) {
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}
Bytes& Bytes::raw(const ByteVector& v) {
  data_.insert(data_.end(), v.begin(), v.end());
  return *this;
}
Bytes& Bytes::cstr(std::string_view s) {
  // A NUL inside would end the string early for a reader and shift all that follows it.
  if (s.find('\0') != std::string_view::npos) misuse("terminated string holds a NUL");
  return raw(s).u8(0);
}
Bytes& Bytes::sized(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())).raw(s); }

std::string encodeText(std::u16string_view text, std::uint32_t codePage) {
  return vell::wideToMultiByte(text, static_cast<int>(codePage));
}

std::string guidKey(std::string_view g) {
  std::string hex;
  for (char c : g) {
    // Braces and hyphens drop out here, so only the count of hex digits is checked, not their
    // grouping.
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
  }
  if (hex.size() != 32) misuse("GUID text needs 32 hex digits");
  // Takes the i-th digit pair in text order; the table below then reorders them, so a text
  // starting E4244749-689E gives 49 47 24 E4 9E 68.
  auto byteAt = [&](std::size_t i) { return static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16)); };
  // Data1 (bytes 0-3), Data2 (4-5), Data3 (6-7) little-endian; Data4 (8-15) in order.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string key;
  for (int i : order) key.push_back(byteAt(static_cast<std::size_t>(i)));
  return key;
}

// ---- options

Opt Opt::map(std::vector<Entry> entries) {
  Opt o;
  o.kind_ = 0;
  // Entries stay a vector, so they are written in the given order and a repeated key is written
  // twice.
  o.entries_ = std::move(entries);
  return o;
}
Opt Opt::tuple(std::vector<Opt> items) {
  Opt o;
  o.kind_ = 1;
  o.items_ = std::move(items);
  return o;
}
Opt Opt::integer(std::int32_t v) {
  Opt o;
  o.kind_ = 2;
  o.integer_ = v;
  return o;
}
Opt Opt::str(std::u16string text) {
  Opt o;
  o.kind_ = 3;
  o.text_ = std::move(text);
  return o;
}
Opt Opt::rawStr(std::string bytes) {
  Opt o;
  o.kind_ = 3;
  o.bytes_ = std::move(bytes);
  o.rawText_ = true;
  return o;
}
Opt Opt::resource(std::uint32_t index) {
  Opt o;
  o.kind_ = 4;
  // The cast keeps the bit pattern, and encode() casts back: 0xFFFFFFFF is held as -1 and written
  // as FF FF FF FF.
  o.integer_ = static_cast<std::int32_t>(index);
  return o;
}
Opt Opt::label(std::string name) {
  Opt o;
  o.kind_ = 5;
  o.label_ = std::move(name);
  return o;
}
Opt Opt::labelAt(std::uint32_t offset) {
  Opt o;
  o.kind_ = 5;
  // label_ stays empty, which is how encode() tells a fixed offset from a label still to be looked
  // up.
  o.integer_ = static_cast<std::int32_t>(offset);
  return o;
}
Opt Opt::binary(std::string bytes) {
  Opt o;
  o.kind_ = 6;
  o.bytes_ = std::move(bytes);
  return o;
}
Opt Opt::badKind(std::uint8_t kind) {
  Opt o;
  o.kind_ = kind;
  return o;
}

void Opt::encode(Bytes& out, std::uint32_t cp, const LabelMap& labels) const {
  // Each node is its kind byte and then its body, with containers giving a count before their
  // children. integer(2) becomes 02 02 00 00 00.
  out.u8(kind_);
  switch (kind_) {
    case 0:
      out.u32(static_cast<std::uint32_t>(entries_.size()));
      for (const Entry& e : entries_) {
        out.sized(e.first);
        e.second.encode(out, cp, labels);
      }
      return;
    case 1:
      out.u32(static_cast<std::uint32_t>(items_.size()));
      for (const Opt& o : items_) o.encode(out, cp, labels);
      return;
    case 2:
    case 4: out.i32(integer_); return;
    // The length written counts encoded bytes, not characters: é in code page 65001 has length 2.
    // Raw bytes skip the conversion, so they can hold sequences that are not valid text.
    case 3: out.sized(rawText_ ? bytes_ : encodeText(text_, cp)); return;
    case 5:
      if (label_.empty()) {
        out.i32(integer_);
      } else {
        auto it = labels.find(label_);
        // Labels are looked up while the file is written, so a misspelt name raises from bytes(),
        // not from options().
        if (it == labels.end()) misuse("unknown label " + label_);
        out.u32(it->second);
      }
      return;
    case 6: out.sized(bytes_); return;
    default: return;  // an unknown kind: the kind byte alone
  }
}

// ---- types

TypeDesc TypeDesc::prim(std::uint8_t kind) {
  TypeDesc t;
  t.kind_ = 0;
  t.prim_ = kind;
  return t;
}
TypeDesc TypeDesc::array(std::uint32_t count, TypeDesc element) {
  TypeDesc t;
  t.kind_ = 1;
  t.count_ = count;
  // The single element sits in a vector because a TypeDesc cannot contain itself by value;
  // encode() relies on there being one.
  t.items_.push_back(std::move(element));
  return t;
}
TypeDesc TypeDesc::record(std::vector<Member> members) {
  TypeDesc t;
  t.kind_ = 3;
  t.members_ = std::move(members);
  return t;
}
TypeDesc TypeDesc::ref(std::uint32_t index) {
  TypeDesc t;
  t.kind_ = 255;
  // count_ doubles as the index here; encode() writes it as a u32 after the kind byte, as it does
  // an array's count, but with no element behind it.
  t.count_ = index;
  return t;
}
TypeDesc TypeDesc::tuple(std::vector<TypeDesc> members) {
  TypeDesc t;
  t.kind_ = 2;
  t.items_ = std::move(members);
  return t;
}
TypeDesc TypeDesc::rawKind(std::uint8_t kind) {
  TypeDesc t;
  t.kind_ = kind;
  t.prim_ = 0xFF;  // marks "no body"
  return t;
}

void TypeDesc::encode(Bytes& out) const {
  // Nested types follow directly, without lengths of their own: array(3, prim(2)) becomes 01 03 00
  // 00 00 00 02.
  out.u8(kind_);
  switch (kind_) {
    case 0: out.u8(prim_); return;
    case 1:
      out.u32(count_);
      items_.front().encode(out);
      return;
    case 2:
      out.u32(static_cast<std::uint32_t>(items_.size()));
      for (const TypeDesc& t : items_) t.encode(out);
      return;
    case 3:
      out.u32(static_cast<std::uint32_t>(members_.size()));
      for (const Member& m : members_) {
        out.cstr(m.first);
        m.second.encode(out);
      }
      return;
    case 255: out.u32(count_); return;
    default: return;
  }
}

// ---- packed values

ByteVector packInteger(std::int32_t v) {
  // Small values fit in one byte as five-bit two's complement: 15 gives 0F, -1 gives 1F and -16
  // gives 10.
  if (v >= -16 && v <= 15) return {static_cast<std::uint8_t>(v & 0x1F)};
  // The fewest bytes whose sign extension gives v back.
  for (unsigned n = 1; n <= 4; ++n) {
    // 200 exceeds the one-byte range of -128 to 127, so it takes two and becomes 81 C8 00. The
    // bounds are 64-bit because 1 << 31 does not fit a 32-bit signed integer.
    const std::int64_t lo = -(std::int64_t{1} << (8 * n - 1)), hi = (std::int64_t{1} << (8 * n - 1)) - 1;
    if (n == 4 || (v >= lo && v <= hi)) {
      ByteVector out{static_cast<std::uint8_t>(0x80 | (n - 1))};
      for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
      return out;
    }
  }
  return {};
}

// Unlike packInteger there is no single-byte form: offset 0 gives 90 00. Offset 0x80 gives 91 80
// 00, as a lone 80 would read back as -128.
ByteVector packStringRef(std::uint32_t offset) {
  // The offset is read sign-extended, so it needs a byte more once its top bit is set.
  const unsigned n = offset <= 0x7F ? 1 : offset <= 0x7FFF ? 2 : offset <= 0x7FFFFF ? 3 : 4;
  ByteVector out{static_cast<std::uint8_t>(0x90 | (n - 1))};
  for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  return out;
}

// ---- code

CodeBuilder& CodeBuilder::u8(std::uint8_t v) {
  code_.push_back(v);
  return *this;
}
CodeBuilder& CodeBuilder::u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
CodeBuilder& CodeBuilder::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
CodeBuilder& CodeBuilder::bytes(std::initializer_list<std::uint8_t> v) {
  code_.insert(code_.end(), v.begin(), v.end());
  return *this;
}
CodeBuilder& CodeBuilder::raw(std::string_view s) {
  code_.insert(code_.end(), s.begin(), s.end());
  return *this;
}
CodeBuilder& CodeBuilder::fill(std::size_t n, std::uint8_t v) {
  code_.insert(code_.end(), n, v);
  return *this;
}
CodeBuilder& CodeBuilder::label(const std::string& name) {
  // emplace leaves an existing entry alone and reports it, so a second definition raises instead
  // of moving the label.
  if (!labels_.emplace(name, size()).second) misuse("label defined twice: " + name);
  return *this;
}
CodeBuilder& CodeBuilder::addressOf(const std::string& name) {
  // The position is noted before the four placeholder bytes are added, so it points at the field
  // itself. The label may be defined later, since plain() does the lookup.
  fixups_.emplace_back(code_.size(), name);
  return u32(0);
}
CodeBuilder& CodeBuilder::displacementTo(const std::string& name) {
  relativeFixups_.emplace_back(code_.size(), name);
  return u32(0);
}
CodeBuilder& CodeBuilder::append(const CodeBuilder& other) {
  // Taken before the other code is inserted, because its labels and references all shift by this
  // amount: with 10 bytes already here, a label at 4 moves to 14. References are carried over by
  // name, so either part may point into the other.
  const std::size_t base = code_.size();
  for (const auto& [name, at] : other.labels_) {
    if (!labels_.emplace(name, static_cast<std::uint32_t>(base + at)).second) misuse("label defined twice: " + name);
  }
  for (const auto& [at, name] : other.fixups_) fixups_.emplace_back(base + at, name);
  for (const auto& [at, name] : other.relativeFixups_) relativeFixups_.emplace_back(base + at, name);
  code_.insert(code_.end(), other.code_.begin(), other.code_.end());
  return *this;
}
std::uint32_t CodeBuilder::offsetOf(const std::string& name) const {
  auto it = labels_.find(name);
  if (it == labels_.end()) misuse("unknown label " + name);
  return it->second;
}
ByteVector CodeBuilder::plain() const {
  // Patches a copy, so the builder keeps its placeholders and can still be extended and laid out
  // again.
  ByteVector out = code_;
  const auto put = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (const auto& [at, name] : fixups_) put(at, offsetOf(name));
  // A displacement counts from the end of its own four bytes.
  for (const auto& [at, name] : relativeFixups_) put(at, offsetOf(name) - static_cast<std::uint32_t>(at + 4));
  return out;
}

// ---- container

SecWriter& SecWriter::magic(std::string fourBytes) {
  magic_ = std::move(fourBytes);
  return *this;
}
SecWriter& SecWriter::version(std::uint32_t v) {
  version_ = v;
  return *this;
}

SecWriter& SecWriter::add(std::string tag, std::function<ByteVector(const SecWriter&)> body) {
  if (tag.size() != 4) misuse("chunk tags have four bytes");
  // The body gets the writer as an argument when it runs. Bodies must not capture `this`, since a
  // SecWriter can be copied or returned by value and would leave them pointing at the old object.
  chunks_.push_back({std::move(tag), std::move(body), std::nullopt});
  return *this;
}

SecWriter& SecWriter::charset(std::uint32_t nameCp, std::uint32_t textCp, std::uint32_t stringCp, std::uint32_t fourth) {
  // Remembered for the text chunks added after this one; those already added keep the code page
  // they were given.
  nameCp_ = nameCp;
  return chunk("CHAR", Bytes().u32(nameCp).u32(textCp).u32(stringCp).u32(fourth).take());
}

SecWriter& SecWriter::options(Opt root) {
  // Copied now so that a later charset() cannot change these texts, while the labels are read from
  // the writer when the body runs.
  const std::uint32_t cp = nameCp_;
  return add("OPTN", [root = std::move(root), cp](const SecWriter& w) {
    Bytes b;
    root.encode(b, cp, w.code_.labels());
    return b.take();
  });
}

SecWriter& SecWriter::requiredFiles(std::vector<std::u16string> files) {
  Bytes b;
  b.u32(static_cast<std::uint32_t>(files.size()));
  // cstr() refuses zero bytes, so a name code page such as 1200, which encodes ASCII letters with
  // them, raises here.
  for (const auto& f : files) b.cstr(encodeText(f, nameCp_));
  return chunk("RTFC", b.take());
}

SecWriter& SecWriter::resources(std::vector<ResEntry> entries) {
  // One pool record per distinct string.
  Bytes pool;
  std::map<std::string, std::uint32_t> at;
  // Returns the packed offset of a string's pool record, adding the record on first use. The
  // offset is that of the length field: after "a" at 0, which takes 4 + 1 bytes, the next new
  // string is at 5.
  auto ref = [&](const std::string& s) {
    auto it = at.find(s);
    if (it == at.end()) {
      it = at.emplace(s, static_cast<std::uint32_t>(pool.size())).first;
      pool.sized(s);
    }
    return packStringRef(it->second);
  };
  // Built apart from the pool because the pool comes first in the chunk, yet is complete only once
  // each entry has been walked.
  Bytes list;
  for (const ResEntry& e : entries) {
    list.raw(ref(e.name)).raw(ref(e.kind)).raw(ref(e.storage));
    list.raw(packInteger(static_cast<std::int32_t>(e.properties.size())));
    for (const auto& [name, value] : e.properties) {
      list.raw(ref(name));
      // No type flag is needed: a string reference starts with 90 to 93, an integer with 80 to 83
      // or a byte below 20 (hex).
      list.raw(value.isString ? ref(value.string) : packInteger(value.integer));
    }
  }
  return chunk("RES2", Bytes()
                           .u32(static_cast<std::uint32_t>(pool.size()))
                           .raw(pool.data())
                           .u32(static_cast<std::uint32_t>(entries.size()))
                           .raw(list.data())
                           .take());
}

SecWriter& SecWriter::code(CodeBuilder code) {
  // The writer holds one code. A second call replaces it, and both CODE chunks are then written
  // from the newer one.
  code_ = std::move(code);
  return add("CODE", [](const SecWriter& w) {
    // Label references must be patched before scrambling, as plain() writes unscrambled bytes. It
    // returns a fresh copy, so scrambling in place leaves code_ untouched.
    ByteVector b = w.code_.plain();
    kiv::secscramble::scramble(b.data(), b.size());
    return b;
  });
}

SecWriter& SecWriter::types(std::vector<TypeDesc::Member> entries) {
  Bytes b;
  b.u32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [name, t] : entries) {
    b.cstr(name);
    t.encode(b);
  }
  return chunk("DTDE", b.take());
}

SecWriter& SecWriter::variables(std::uint32_t gameType, std::uint32_t systemType) {
  return chunk("VARI", Bytes().u32(gameType).u32(systemType).take());
}

SecWriter& SecWriter::exports(std::vector<SecExportPlan> exports) {
  return add("EXPL", [exports = std::move(exports)](const SecWriter& w) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(exports.size()));
    // The label's offset is fetched when the file is written, so exports() may precede code(); an
    // undefined label raises then.
    for (const auto& e : exports) b.cstr(e.name).u32(w.code_.offsetOf(e.label));
    return b.take();
  });
}

SecWriter& SecWriter::zones(std::vector<ZonePlan> zones, bool withMarks) {
  return add("CZIT", [zones = std::move(zones), withMarks](const SecWriter& w) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(zones.size()));
    std::uint32_t previousStart = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      const std::uint32_t start = w.code_.offsetOf(zones[i].startLabel);
      // Two zones may share a start, as only a lower one is refused; runs within a zone must
      // strictly ascend.
      if (i > 0 && start < previousStart) misuse("zones must ascend: " + zones[i].name);
      previousStart = start;
      b.cstr(zones[i].name).u32(start);
    }
    if (!withMarks) return b.take();
    // The marks belong to the same chunk, so this tag has no length after it. Their lists follow
    // in zone order, with a count of 0 for a zone without runs.
    b.raw("CZPT");
    for (const ZonePlan& z : zones) {
      const std::uint32_t start = w.code_.offsetOf(z.startLabel);
      auto relative = [&](const std::string& label) {
        const std::uint32_t at = w.code_.offsetOf(label);
        // Checked before subtracting, since the offsets are unsigned and a mark ahead of its zone
        // would wrap to a huge value.
        if (at < start) misuse("mark before its zone: " + label);
        return at - start;
      };
      b.u32(static_cast<std::uint32_t>(z.runs.size()));
      // Optional rather than 0, so that a first run based right at the zone's start is accepted.
      std::optional<std::uint32_t> previousBase;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
      for (const ZonePlan::Run& r : z.runs) {
        if (r.marks.empty()) misuse("a run needs marks");
        // Without a base label the first mark is the base, and its stored value is 0.
        const std::uint32_t base = relative(r.baseLabel ? *r.baseLabel : r.marks.front());
        if (previousBase && base <= *previousBase) misuse("runs must ascend in " + z.name);
        previousBase = base;
        // Half-open and 64-bit: indexes 0-2 and 3-4 give [0,3) and [3,5), which do not overlap,
        // and a first index near the 32-bit limit cannot wrap.
        const std::uint64_t first = r.firstIndex, end = first + r.marks.size();
        for (const auto& [a, e] : ranges) {
          if (first < e && a < end) misuse("mark indexes overlap in " + z.name);
        }
        ranges.emplace_back(first, end);
        b.u32(r.sixteenBit ? 1 : 0).u32(base).u32(r.firstIndex).u32(static_cast<std::uint32_t>(r.marks.size()));
        std::uint32_t previous = 0;
        for (const std::string& m : r.marks) {
          const std::uint32_t rel = relative(m);
          if (rel < base) misuse("mark before its run's base: " + m);
          // Marks are stored relative to the run's base: with the zone at 100, the base at 110 and
          // a mark at 125, base is 10, rel is 25 and 15 is written.
          const std::uint32_t v = rel - base;
          if (v < previous) misuse("marks must ascend: " + m);
          previous = v;
          if (r.sixteenBit) {
            // The limit applies to the distance from the run's base, not from the zone, so a later
            // run can still use 16 bits far into a zone.
            if (v > 0xFFFF) misuse("mark beyond a 16-bit run: " + m);
            b.u16(static_cast<std::uint16_t>(v));
          } else {
            b.u32(v);
          }
        }
      }
    }
    return b.take();
  });
}

SecWriter& SecWriter::dspi(std::u16string name, std::vector<DspiEntry> entries) {
  Bytes b;
  b.sized(encodeText(name, nameCp_));
  b.u32(static_cast<std::uint32_t>(entries.size()));
  for (const DspiEntry& e : entries) {
    // One count is written for both arrays, so they must have equal lengths.
    if (e.firstArray.size() != e.secondArray.size()) misuse("DSPI arrays differ in length");
    b.sized(encodeText(e.name, nameCp_)).u32(e.first).u32(e.second).u32(static_cast<std::uint32_t>(e.firstArray.size()));
    for (auto v : e.firstArray) b.u16(v);
    for (auto v : e.secondArray) b.u16(v);
  }
  return chunk("DSPI", b.take());
}

SecWriter& SecWriter::chunk(std::string tag, ByteVector body) {
  return add(std::move(tag), [body = std::move(body)](const SecWriter&) { return body; });
}

SecWriter& SecWriter::lengthOverride(std::uint32_t length) {
  if (chunks_.empty()) misuse("no chunk to override");
  // Affects the chunk added last, so call it straight after that one. The body is still written
  // whole; only the length field changes.
  chunks_.back().length = length;
  return *this;
}

SecWriter& SecWriter::withoutEnds() {
  ends_ = false;
  return *this;
}

ByteVector SecWriter::bytes() const {
  Bytes out;
  out.raw(magic_).u32(version_);
  for (const Chunk& c : chunks_) {
    const ByteVector body = c.body(*this);
    // Tests whether an override is present, not its value, so an override of 0 is written as 0.
    out.raw(c.tag).u32(c.length ? *c.length : static_cast<std::uint32_t>(body.size())).raw(body);
  }
  if (ends_) out.raw("ENDS").u32(0);
  return out.take();
}

void SecWriter::writeFile(const std::string& utf8Path) const {
  // Built before the file is opened, so a plan that raises leaves an existing file as it was.
  const ByteVector b = bytes();
  std::ofstream f(utf8Path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // A failed open also sets the stream's fail state, so this test covers it too.
  if (!f) throw std::runtime_error("cannot write " + utf8Path);
}

ByteVector truncated(const ByteVector& file, std::size_t n) {
  // An n past the end gives the whole file back.
  return ByteVector(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(n, file.size())));
}

SecWriter basicScenario() {
  SecWriter w;
  // charset() leads because options() encodes its texts with the name code page known at that
  // point. variables(0, 1) follows the order of the types() entries, so keep the two in step.
  w.charset(65001, 65001, 65001)
      .options(Opt::map({{"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
                         {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
                         {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                         {"CodePage", Opt::integer(0)},
                         {"Title", Opt::str(u"Sample")}}))
      .types({{"GameVariables", TypeDesc::record({{"flag", TypeDesc::prim(0)}, {"count", TypeDesc::prim(2)}})},
              {"SystemVariables", TypeDesc::record({{"seen", TypeDesc::prim(2)}})}})
      .variables(0, 1)
      .code(CodeBuilder().label("start").u8(26));
  return w;
}

}  // namespace vell::testsupport
