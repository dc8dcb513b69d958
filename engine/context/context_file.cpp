/*
 * Writes and reads the save files: an optional rich header, the header text, the summary items, a
 * data block, an optional queue of further blocks and an end tag. The system file has only the
 * header text and one block. Reading must follow the writing order exactly, since the parts carry
 * no positions of their own. The read helpers throw at the first mismatch and refusingErrors turns
 * that into a refusal, while the writers let exceptions through to the caller.
 */
#include "engine/context/context_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/io/stream.h"
#include "framework/io/stream_limited.h"
#include "framework/io/stream_scramble.h"

namespace kiv {

using vell::io::InputStream;
using vell::io::OutputStream;
using Limits = ContextFileLimits;

namespace {

std::uint32_t tagValue(const char (&tag)[5]) { return summaryTypeCode(tag); }

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint32_t getBig32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

void writeTerminatedWString(OutputStream& out, const std::u16string& text) {
  std::vector<std::uint8_t> bytes(2 * text.size() + 2, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// A text field of the rich header: UTF-16LE, zero-filled or cut to 2048 bytes.
void putTextField(std::uint8_t* field, const std::u16string& text) {
  // Copies only the text's own units; the zero fill comes from the caller's zeroed buffer. A text
  // of 1024 units leaves no terminator, so getTextField also stops at the field's end.
  const std::size_t units = std::min<std::size_t>(text.size(), Limits::kTextFieldUnits);
  for (std::size_t i = 0; i < units; ++i) {
    field[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    field[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
}

// The field's text up to its first 0 unit.
std::u16string getTextField(const std::uint8_t* field) {
  std::u16string text;
  for (std::size_t i = 0; i < Limits::kTextFieldUnits; ++i) {
    const auto unit = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// ---- reading: every failure is an IOFormatException, turned into a refusal at the top

// The file as read: what remains of it is known before any length from it is used.
using FileInput = vell::io::LimitedSizeInputStream;

// Compared unit by unit, so a file of another kind is refused at its first differing unit.
void expectHeaderText(InputStream& in, const std::u16string& expected) {
  // The unit after the last expected one must be 0, so a file whose text merely starts with the
  // expected text is refused too. For "AB" exactly six bytes are consumed, which leaves the stream
  // at the next part.
  for (std::size_t i = 0;; ++i) {
    std::uint8_t b[2];
    vell::io::readFully(in, b, 2);
    const auto unit = static_cast<char16_t>(b[0] | b[1] << 8);
    if (i == expected.size()) {
      if (unit != 0) vell::io::throwFormatError();
      return;
    }
    if (unit != expected[i]) vell::io::throwFormatError();
  }
}

ContextBlock readDataBlock(FileInput& in, std::uint8_t key) {
  const std::uint32_t length = vell::io::readUInt32(in);
  // Checked before the buffer is allocated: a length of 1000 with 600 bytes left is refused
  // without reserving memory.
  if (length == 0 || length > Limits::kMaxDataLength || length > *in.remaining()) vell::io::throwFormatError();
  auto data = std::make_shared<std::vector<std::uint8_t>>(length);
  if (key != 0) {
    vell::io::EasyDecryptStream plain(in, key);
    vell::io::readFully(plain, data->data(), length);
  } else {
    vell::io::readFully(in, data->data(), length);
  }
  return data;
}

// Reads the name, length and type of one item; the name is returned.
struct ItemHead {
  std::string name;
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};
ItemHead readItemHead(InputStream& in) {
  ItemHead h;
  h.name = vell::io::readNulTerminatedString(in);
  h.length = vell::io::readUInt32(in);
  h.type = vell::io::readUInt32(in);
  return h;
}

void skipSummary(InputStream& in) {
  const std::uint32_t count = vell::io::readUInt32(in);
  if (count > Limits::kMaxSummaryItems) vell::io::throwFormatError();
  for (std::uint32_t i = 0; i < count; ++i) vell::io::skipExactly(in, readItemHead(in).length);
}

// The wanted items (all when `wantedItems` is null); `stopped` when the file is read as far as
// it was asked for.
ContextSummaryPtr readSummaryItems(InputStream& in, const std::vector<std::string>* wantedItems, bool dataWanted,
                                   bool& stopped) {
  auto summary = std::make_shared<ContextSummary>();
  const std::uint32_t count = vell::io::readUInt32(in);
  if (count > Limits::kMaxSummaryItems) vell::io::throwFormatError();
  // Found names are erased from this copy, leaving the caller's list intact. A later item of the
  // same name is then skipped, unless the name was listed twice.
  std::vector<std::string> wanted;
  if (wantedItems) wanted = *wantedItems;
  stopped = wantedItems && wanted.empty() && !dataWanted;
  for (std::uint32_t i = 0; i < count && !stopped; ++i) {
    const std::string name = vell::io::readNulTerminatedString(in);
    const auto found = std::find(wanted.begin(), wanted.end(), name);
    const std::uint32_t length = vell::io::readUInt32(in);
    const std::uint32_t type = vell::io::readUInt32(in);
    if (wantedItems && found == wanted.end()) {
      vell::io::skipExactly(in, length);
      continue;
    }
    // The type's reader gets no length, so it must consume exactly the item's data or the next
    // head is misread. An unknown type is skipped but still counts as found.
    if (const ContextSummaryItem::Type* reader = findSummaryItemType(type)) {
      summary->add(name, reader->read(in));
    } else {
      vell::io::skipExactly(in, length);
    }
    if (wantedItems) {
      wanted.erase(found);
      stopped = wanted.empty() && !dataWanted;
    }
  }
  return summary;
}

// Several queue sections may follow one another: their blocks are appended in order and the last
// serial stays.
void readQueue(FileInput& in, std::uint8_t key, ContextFileContents& out) {
  for (;;) {
    std::uint8_t tag[4];
    if (in.read(tag, 4) != 4) return;  // the end of the file, with or without an end mark
    const std::uint32_t t = get32(tag);
    if (t == tagValue(kEndTag)) return;
    if (t != tagValue(kQueueTag)) vell::io::throwFormatError();
    out.serial = vell::io::readUInt32(in);
    // The count is checked by division, which cannot overflow: with 36 bytes left, a count of 10
    // exceeds 9 and is refused before a block is read.
    const std::uint32_t count = vell::io::readUInt32(in);
    // Each block takes its length word at least.
    if (count > *in.remaining() / 4) vell::io::throwFormatError();
    for (std::uint32_t i = 0; i < count; ++i) out.queue.push_back(readDataBlock(in, key));
  }
}

// Covers I/O errors and failed allocations; other exceptions pass through. What the callable did
// before the error is not undone, so the callers read into locals.
template <class Read>
bool refusingErrors(Read&& read) {
  try {
    read();
    return true;
  } catch (const vell::io::IOException&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

}  // namespace

// ---- GUID and rich header

std::uint32_t foldGuid(const GuidBytes& g) {
  // The first three groups are read little-endian, the last eight bytes as two big-endian words,
  // and the four results are combined by exclusive or. Bytes 01 00 00 00, 02 00, 03 00, 00 00 00
  // 04, 00 00 00 08 give 1 ^ 0x20003 ^ 4 ^ 8 = 0x2000E.
  const std::uint32_t d1 = get32(g.data());
  const std::uint32_t d2 = static_cast<std::uint32_t>(g[4] | g[5] << 8);
  const std::uint32_t d3 = static_cast<std::uint32_t>(g[6] | g[7] << 8);
  return d1 ^ ((d2 << 16) | d3) ^ getBig32(g.data() + 8) ^ getBig32(g.data() + 12);
}

ContextFileHeaderRich::ContextFileHeaderRich(const GuidBytes& gameId, std::u16string title,
                                             std::shared_ptr<ContextSummarizer> chapter,
                                             std::shared_ptr<ContextSummarizer> comment,
                                             std::shared_ptr<ContextSummarizer> thumbnail)
    : gameId_(gameId),
      title_(std::move(title)),
      chapter_(std::move(chapter)),
      comment_(std::move(comment)),
      thumbnail_(std::move(thumbnail)) {}

// Predicts where writeSummary will put the thumbnail's data, counted from the end of the rich
// header, so it must follow any change of that layout. Each item costs its name, a 0 byte and two
// 4-byte words before its data. With 10 units of header text the items start at 20 + 2 + 4 = 26; a
// first item named "thumb" has its data at 26 + 5 + 1 + 8 = 40.
ThumbnailPlace findThumbnail(const std::u16string& headerText, const ContextSummary& summary,
                             const std::string& thumbnailName) {
  std::uint64_t offset = 2 * static_cast<std::uint64_t>(headerText.size()) + 2 + 4;
  for (const ContextSummary::Entry& e : summary.entries()) {
    offset += e.name.size() + 1 + 8;
    if (e.name == thumbnailName) return ThumbnailPlace{offset, e.item ? e.item->dataSize() : 0};
    offset += e.item ? e.item->dataSize() : 0;
  }
  return {};
}

void ContextFileHeaderRich::write(OutputStream& out, const ContextSummary& summary, const std::u16string& headerText) {
  const auto textOf = [&](const std::shared_ptr<ContextSummarizer>& summarizer, std::u16string& last) {
    // The text is remembered across writes: a summary without the item repeats the text of the
    // last one that had it.
    if (summarizer)
      if (const auto* s = summary.findAs<ContextSummaryString>(summarizer->typeName())) last = s->text();
    return last;
  };
  std::vector<std::uint8_t> h(Limits::kRichHeaderSize, 0);
  std::memcpy(h.data(), kRichHeaderMagic, 4);
  put32(h.data() + 4, Limits::kRichHeaderVersion);
  put32(h.data() + 8, Limits::kRichHeaderSize);
  if (thumbnail_) {
    const ThumbnailPlace place = findThumbnail(headerText, summary, thumbnail_->typeName());
    put32(h.data() + 12, static_cast<std::uint32_t>(place.offset));
    // An offset of 0 means no such item, since a found one lies at 15 or more.
    put32(h.data() + 20, place.offset ? place.size : 0);
  }
  std::memcpy(h.data() + 24, gameId_.data(), gameId_.size());
  putTextField(h.data() + 40, title_);
  putTextField(h.data() + 4136, textOf(chapter_, lastChapter_));
  putTextField(h.data() + 6184, textOf(comment_, lastComment_));
  out.write(h.data(), static_cast<std::uint32_t>(h.size()));
}

// Takes the whole fixed-size header off the stream before judging it, so on success the header
// text comes next. The id is compared in folded form.
bool ContextFileHeaderRich::read(InputStream& in) {
  std::vector<std::uint8_t> h(Limits::kRichHeaderSize);
  vell::io::readFully(in, h.data(), h.size());
  if (std::memcmp(h.data(), kRichHeaderMagic, 4) != 0 || get32(h.data() + 4) != Limits::kRichHeaderVersion ||
      get32(h.data() + 8) != Limits::kRichHeaderSize)
    return false;
  GuidBytes guid;
  std::memcpy(guid.data(), h.data() + 24, guid.size());
  if (foldGuid(guid) != foldGuid(gameId_)) return false;
  // The field holds 1024 units: a longer title is compared as far as it was stored.
  return getTextField(h.data() + 40) == title_.substr(0, Limits::kTextFieldUnits);
}

// ---- game context file

void writeSummary(OutputStream& out, const ContextSummary& summary) {
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(summary.entries().size()));
  for (const ContextSummary::Entry& e : summary.entries()) {
    out.write(e.name.data(), static_cast<std::uint32_t>(e.name.size()));
    out.writeByte(0);
    // dataSize() must equal the number of bytes the item's write() produces, as readers skip by
    // this length and findThumbnail adds it up.
    vell::io::writeUInt32(out, e.item->dataSize());
    vell::io::writeUInt32(out, e.item->typeId());
    e.item->write(out);
  }
}

void writeDataBlock(OutputStream& out, const ContextBlock& data, std::uint8_t key) {
  if (!data || data->empty() || data->size() > Limits::kMaxDataLength) vell::io::throwFormatError();
  const auto length = static_cast<std::uint32_t>(data->size());
  vell::io::writeUInt32(out, length);
  // Only the data are scrambled, with a new stream for each block; the length stays readable. Key
  // 0 leaves the data as they are.
  if (key != 0) {
    vell::io::EasyEncryptStream scrambled(out, key);
    scrambled.write(data->data(), length);
  } else {
    out.write(data->data(), length);
  }
}

void writeContextFile(OutputStream& out, const ContextFileFormat& format, const ContextSummary& summary,
                      const ContextBlock& data, const std::deque<ContextBlock>* queue, std::uint32_t serial) {
  if (format.headerProvider) format.headerProvider->write(out, summary, format.headerText);
  writeTerminatedWString(out, format.headerText);
  writeSummary(out, summary);
  writeDataBlock(out, data, format.key);
  // A null queue leaves the section out, while an empty one still writes the tag, the serial and a
  // count of 0.
  if (queue) {
    out.write(kQueueTag, 4);
    vell::io::writeUInt32(out, serial);
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(queue->size()));
    for (const ContextBlock& block : *queue) writeDataBlock(out, block, format.key);
  }
  out.write(kEndTag, 4);
}

bool readContextFile(InputStream& source, std::uint64_t size, const ContextFileFormat& format,
                     const ContextFileRequest& request, ContextFileContents& out) {
  // Filled in place of out, which is assigned only on success, so a refused file leaves the
  // caller's contents as they were.
  ContextFileContents got;
  // Not owned: the limited stream only counts what remains of the caller's stream.
  FileInput in(std::shared_ptr<InputStream>(std::shared_ptr<InputStream>(), &source), size);
  const bool ok = refusingErrors([&] {
    if (format.headerProvider && !format.headerProvider->read(in)) vell::io::throwFormatError();
    expectHeaderText(in, format.headerText);
    if (request.summary) {
      bool stopped = false;
      got.summary = readSummaryItems(in, request.wantedItems, request.data, stopped);
      if (stopped) return;
    } else {
      skipSummary(in);
    }
    if (!request.data) return;
    got.data = readDataBlock(in, format.key);
    // The queue lies behind the data block, so a request for the queue without the data reads
    // neither.
    if (request.queue) readQueue(in, format.key, got);
  });
  if (ok) out = std::move(got);
  return ok;
}

// ---- system context file

void writeSystemContextFile(OutputStream& out, const std::u16string& headerText, std::uint8_t key,
                            const ContextBlock& data) {
  writeTerminatedWString(out, headerText);
  writeDataBlock(out, data, key);
}

ContextBlock readSystemContextFile(InputStream& source, std::uint64_t size, const std::u16string& headerText,
                                   std::uint8_t key) {
  FileInput in(std::shared_ptr<InputStream>(std::shared_ptr<InputStream>(), &source), size);
  // Assigned only after the whole block has been read; bytes behind it are not examined.
  ContextBlock data;
  if (!refusingErrors([&] {
        expectHeaderText(in, headerText);
        data = readDataBlock(in, key);
      }))
    return nullptr;
  return data;
}

}  // namespace kiv
