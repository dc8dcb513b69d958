/*
 * Keeps the backlog as linked records inside one fixed byte array and fills it from script
 * commands and natives. beginRecord writes a header at end_, and the append calls then lengthen
 * that newest record, moving its next field along with end_. Both make room through reserve, which
 * may drop old records or even empty the buffer, so a position held across a write can go stale.
 * Loading checks the whole saved chain before any member changes. For voices and group marks,
 * commands and natives share the same helpers.
 */
#include "engine/text/message_history.h"

#include <algorithm>
#include <cstring>

#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/vm_string.h"
#include "framework/io/stream.h"

namespace kiv {

// The smallest capacity is 12: with one byte kept free, 11 remain, enough for a bare header and
// one payload byte.
MessageHistoryBuffer::MessageHistoryBuffer(std::uint32_t capacity)
    : capacity_(std::max<std::uint32_t>(capacity, kHeaderSize + 2)), data_(capacity_, 0) {}

void MessageHistoryBuffer::readBytesAt(std::uint32_t pos, void* dest, std::uint32_t len) const {
  if (len == 0 || len > capacity_) return;  // an empty payload may have no storage at all
  auto* out = static_cast<std::uint8_t*>(dest);
  if (pos >= capacity_) pos %= capacity_;
  // Splits the copy where the array ends. With capacity 100, position 98 and length 4, two bytes
  // come from 98 and 99 and two from 0 and 1. Without a wrap the second copy has length 0.
  const std::uint32_t head = std::min(len, capacity_ - pos);
  std::memcpy(out, data_.data() + pos, head);
  std::memcpy(out + head, data_.data(), len - head);
}

std::uint16_t MessageHistoryBuffer::readU16At(std::uint32_t pos) const {
  std::uint8_t b[2];
  readBytesAt(pos, b, 2);
  // Putting the value together from single bytes keeps the format little-endian on every host and
  // lets a field straddle the end of the array.
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t MessageHistoryBuffer::readU32At(std::uint32_t pos) const {
  std::uint8_t b[4];
  readBytesAt(pos, b, 4);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}

void MessageHistoryBuffer::writeBytesAt(std::uint32_t pos, const void* src, std::uint32_t len) {
  if (len == 0 || len > capacity_) return;
  const auto* in = static_cast<const std::uint8_t*>(src);
  if (pos >= capacity_) pos %= capacity_;
  const std::uint32_t head = std::min(len, capacity_ - pos);
  std::memcpy(data_.data() + pos, in, head);
  std::memcpy(data_.data(), in + head, len - head);
}

void MessageHistoryBuffer::writeU16At(std::uint32_t pos, std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  writeBytesAt(pos, b, 2);
}

void MessageHistoryBuffer::writeU32At(std::uint32_t pos, std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  writeBytesAt(pos, b, 4);
}

// Equal positions give 0, never a full turn, so callers that need the other meaning must test for
// it first. Both arguments must be below the capacity.
std::uint32_t MessageHistoryBuffer::distance(std::uint32_t from, std::uint32_t to) const {
  return to >= from ? to - from : capacity_ - from + to;
}

std::uint32_t MessageHistoryBuffer::freeSpace() const {
  if (empty()) return capacity_ - 1;
  // With capacity 100, first_ 10 and end_ 90 the gap is 20 and 19 bytes are free. Filling the last
  // one would make end_ equal first_, which reads as empty.
  return distance(end_, first_) - 1;
}

// Needs a non-empty buffer, since it follows the links stored at first_.
void MessageHistoryBuffer::dropOldest() {
  if (first_ == current_) {
    makeEmpty();
    return;
  }
  first_ = recordNext(first_);
  // The new oldest record must point to itself, because its old link names bytes that may soon be
  // overwritten; chainIsSound also insists on this when the buffer is loaded again.
  writeU32At(first_, first_);
}

bool MessageHistoryBuffer::reserve(std::uint32_t n) {
  // An impossible request is refused before anything is dropped, so it costs no history.
  if (n > capacity_ - 1) return false;
  if (empty()) return true;
  // The groups whose opening record has been dropped but whose closing record is still in the
  // chain, innermost last.
  std::vector<std::uint16_t> openGroups;
  // Each step drops one record of at least a header's size, so the whole chain is gone within
  // this many steps whatever the bytes say.
  for (std::uint32_t steps = 0; steps <= capacity_ / kHeaderSize; ++steps) {
    // Free space alone does not end the loop: once a group's opening record is gone, dropping goes
    // on through its close, so that the chain does not begin inside that group.
    if (freeSpace() >= n && openGroups.empty()) break;
    const std::uint16_t kind = recordKind(first_);
    // A kind with both bits opens and at once closes its group.
    if (kind & kGroupOpenBit) openGroups.push_back(kind);
    // A close that does not match the innermost open group leaves the stack alone; its record is
    // dropped like any other.
    if ((kind & kGroupCloseBit) && !openGroups.empty() &&
        (openGroups.back() & kGroupKindMask) == (kind & kGroupKindMask))
      openGroups.pop_back();
    dropOldest();
    // A group that was never closed takes every later record with it and ends here.
    if (empty()) break;
  }
  return true;
}

bool MessageHistoryBuffer::beginRecord(std::uint16_t kind) {
  // Room is made before any position is read, because reserve can move first_ and reset end_ to 0.
  if (!enabled_ || !reserve(kHeaderSize)) return false;
  // The first record of an empty buffer points to itself.
  const std::uint32_t prev = empty() ? end_ : current_;
  const std::uint32_t at = end_;
  // The record starts with no payload, so next lies right behind the header: at 95 of 100 it is 5.
  // The record before needs no change, as its next already equals this position.
  const std::uint32_t next = (at + kHeaderSize) % capacity_;
  writeU32At(at, prev);
  writeU16At(at + 4, kind);
  writeU32At(at + 6, next);
  current_ = at;
  end_ = next;
  return true;
}

bool MessageHistoryBuffer::appendBytes(const void* src, std::uint32_t len) {
  if (!enabled_ || empty()) return false;
  // Even a fresh record could not hold them.
  if (len > capacity_ - 1 - kHeaderSize) return false;
  // The kind has to be read before reserve, which may drop this very record along with its header.
  const std::uint16_t kind = recordKind(current_);
  if (!reserve(len)) return false;
  // Dropping goes oldest first, so the current record went only when everything did: its
  // bytes go on in a new record of its kind rather than without a header.
  if (empty() && (!beginRecord(kind) || !reserve(len))) return false;
  writeBytesAt(end_, src, len);
  end_ = (end_ + len) % capacity_;
  // Moving next together with end_ keeps the newest record reaching exactly to the end of the
  // chain, which payloadLength and the check on loading rely on.
  writeU32At(current_ + 6, end_);
  return true;
}

bool MessageHistoryBuffer::appendU32(std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return appendBytes(b, 4);
}

bool MessageHistoryBuffer::appendText(const std::u16string& text) {
  // Successive calls grow one text record until a record of another kind comes between them. An
  // empty text after such a record still begins a new, empty text record.
  if (empty() || current_ == end_ || recordKind(current_) != kText) {
    if (!beginRecord(kText)) return false;
  }
  return appendUnits(text);
}

bool MessageHistoryBuffer::appendUnits(const std::u16string& text) {
  // A coarse limit that keeps the doubled size small enough for the 32-bit length below;
  // appendBytes applies the exact one.
  if (text.size() > capacity_ / 2) return false;
  // Message text comes a few characters at a time: those are encoded on the stack.
  std::uint8_t local[256];
  std::vector<std::uint8_t> heap;
  std::uint8_t* bytes = local;
  // The local array holds 128 units; longer text goes to the heap.
  if (text.size() * 2 > sizeof local) {
    heap.resize(text.size() * 2);
    bytes = heap.data();
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Low byte first, whatever the host's order: 0x3042 is stored as 42 30.
    bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return appendBytes(bytes, static_cast<std::uint32_t>(text.size() * 2));
}

// Takes back only the newest record. Older ones that reserve dropped to make room for it do not
// return.
void MessageHistoryBuffer::removeLastRecord() {
  if (empty()) return;
  if (current_ == first_) {
    makeEmpty();
    return;
  }
  end_ = current_;
  current_ = recordPrev(current_);
  writeU32At(current_ + 6, end_);
}

void MessageHistoryBuffer::clearRecords() { makeEmpty(); }

std::uint32_t MessageHistoryBuffer::payloadLength(std::uint32_t pos) const {
  const std::uint32_t next = recordNext(pos);
  // With capacity 100, a record at 95 whose next is 9 is 14 bytes long and has 4 payload bytes.
  const std::uint32_t length = next == pos ? capacity_ : distance(pos, next);
  // A length below the header size yields 0, as the unsigned subtraction would otherwise wrap to a
  // huge value.
  return length >= kHeaderSize ? length - kHeaderSize : 0;
}

std::vector<std::uint8_t> MessageHistoryBuffer::payload(std::uint32_t pos) const {
  std::vector<std::uint8_t> out(payloadLength(pos));
  // The position may run past the capacity here; readBytesAt folds it back. The copy is contiguous
  // even where the payload wraps.
  readBytesAt(pos + kHeaderSize, out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::uint32_t> MessageHistoryBuffer::records() const {
  std::vector<std::uint32_t> out;
  if (empty()) return out;
  std::uint32_t p = first_;
  // The step limit ends the walk even if damaged links formed a loop that never reaches current_.
  for (std::uint32_t steps = 0; steps <= capacity_ / kHeaderSize; ++steps) {
    out.push_back(p);
    if (p == current_) break;
    p = recordNext(p);
  }
  return out;
}

// Unlike clearRecords, this also turns recording back on.
bool MessageHistoryBuffer::clear() {
  enabled_ = true;
  makeEmpty();
  return true;
}

void MessageHistoryBuffer::write(vell::io::OutputStream& out) {
  out.writeByte(enabled_ ? 1 : 0);
  vell::io::writeUInt32(out, first_);
  vell::io::writeUInt32(out, current_);
  vell::io::writeUInt32(out, end_);
  vell::io::writeUInt32(out, capacity_);
  // The whole array goes out, including bytes outside the chain, so the saved size depends on the
  // capacity alone.
  out.write(data_.data(), data_.size());
}

// Works on the candidate array instead of the members, so a bad one can be turned down without
// undoing anything. The three positions must already be below the array's size.
bool MessageHistoryBuffer::chainIsSound(const std::vector<std::uint8_t>& data, std::uint32_t first,
                                        std::uint32_t current, std::uint32_t end) {
  if (first == end) return true;
  const auto cap = static_cast<std::uint32_t>(data.size());
  auto u32 = [&](std::uint32_t p) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) v |= std::uint32_t{data[(p + i) % cap]} << (8 * i);
    return v;
  };
  const std::uint32_t total = end >= first ? end - first : cap - first + end;
  std::uint32_t walked = 0;
  std::uint32_t p = first;
  std::uint32_t prev = first;
  // Every record takes at least a header, so a sound chain has at most this many.
  for (std::uint32_t steps = 0; steps <= cap / kHeaderSize; ++steps) {
    // Any kind: the readers skip what they do not know.
    if (u32(p) != prev) return false;
    const std::uint32_t next = u32(p + 6);
    if (next >= cap) return false;
    const std::uint32_t length = next >= p ? next - p : cap - p + next;
    // Since walked is below total here, the subtraction cannot wrap. The test refuses a record
    // that runs past the end of the chain, and a next equal to its own position, which gives
    // length 0.
    if (length < kHeaderSize || length > total - walked) return false;
    walked += length;
    // When the lengths add up to the used bytes, this must be the newest record; a current naming
    // another one fails.
    if (walked == total) return p == current && next == end;
    prev = p;
    p = next;
  }
  return false;
}

bool MessageHistoryBuffer::read(vell::io::InputStream& in) {
  const int flag = in.readByte();
  if (flag < 0) throw vell::io::IOFormatException();
  const std::uint32_t first = vell::io::readUInt32(in);
  const std::uint32_t current = vell::io::readUInt32(in);
  const std::uint32_t end = vell::io::readUInt32(in);
  const std::uint32_t capacity = vell::io::readUInt32(in);
  // Checked before the array is read, so on this failure the array's bytes are still unread in the
  // stream.
  if (capacity != capacity_ || first >= capacity || current >= capacity || end >= capacity) return false;
  std::vector<std::uint8_t> data = vell::io::readExactly(in, capacity);
  if (!chainIsSound(data, first, current, end)) return false;
  // Up to this point only locals were filled, so a short stream or an unsound chain leaves the old
  // history in place.
  data_ = std::move(data);
  enabled_ = flag != 0;
  if (first == end) {
    // A saved empty buffer may have first and end at the same non-zero position; this brings it
    // back to 0.
    makeEmpty();
  } else {
    first_ = first;
    current_ = current;
    end_ = end;
  }
  return true;
}

// ---- Records written for the commands and the natives

void addHistoryVoiceRecord(MessageHistoryBuffer& history, std::int32_t resource, std::int32_t audioClass) {
  // Nothing must be removed when beginRecord fails, or an older record would be lost instead.
  if (!history.beginRecord(MessageHistoryBuffer::kVoice)) return;
  if (!history.appendU32(static_cast<std::uint32_t>(resource)) ||
      !history.appendU32(static_cast<std::uint32_t>(audioClass)))
    history.removeLastRecord();
}

void addHistoryGroupRecord(MessageHistoryBuffer& history, std::int32_t mark) {
  static constexpr std::uint16_t kMarks[] = {MessageHistoryBuffer::kMessageGroupOpen,
                                             MessageHistoryBuffer::kMessageGroupClose,
                                             MessageHistoryBuffer::kNumberedGroupOpen,
                                             MessageHistoryBuffer::kNumberedGroupClose};
  // The mark is the index into the table, so the order of its entries is part of the script
  // interface: 2 opens a numbered group.
  if (mark >= 0 && mark < 4) history.beginRecord(kMarks[mark]);
}

// ---- Commands

MessageHistoryCmdExecutor::MessageHistoryCmdExecutor(MessageHistoryBuffer& history, SavePointSerial serial)
    : history_(history), serial_(std::move(serial)) {}

const MessageHistoryCmdExecutor::CommandRow* MessageHistoryCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x80, false, &MessageHistoryCmdExecutor::setHistoryState},
      {0x81, false, &MessageHistoryCmdExecutor::addHistoryText},
      {0x82, false, &MessageHistoryCmdExecutor::addHistoryVoice},
      {0x83, false, &MessageHistoryCmdExecutor::addHistoryGroupMark},
      {0x84, true, &MessageHistoryCmdExecutor::addHistoryLoadPoint},
      {0, false, nullptr},
  };
  return rows;
}

void MessageHistoryCmdExecutor::setHistoryState() {
  std::optional<bool> clearIt, enable;
  readOptions(*reader_, {{0, clearIt}, {1, enable}});
  // Both options are collected before either is applied, so clearing comes before the switch
  // whatever their order in the command. An absent option changes nothing.
  if (clearIt.value_or(false)) history_.clearRecords();
  if (enable) history_.setEnabled(*enable);
}

void MessageHistoryCmdExecutor::addHistoryText() {
  // In option order: a text, then breaks, as they stand.
  const auto text = [&](CodeReader& r) { history_.appendText(r.readWString()); };
  const auto breaks = [&](CodeReader& r, std::uint8_t tag) {
    const std::int32_t n = r.readInt();
    const auto kind = tag == 1 ? MessageHistoryBuffer::kLineBreak : MessageHistoryBuffer::kPageBreak;
    // Stops at the first refusal, so a disabled history is not asked n times. A count of zero or
    // less writes nothing.
    for (std::int32_t i = 0; i < n; ++i)
      if (!history_.beginRecord(kind)) break;
  };
  readOptions(*reader_, {{0, text}, {1, breaks}, {2, breaks}});
}

void MessageHistoryCmdExecutor::addHistoryVoice() {
  std::vector<std::int32_t> voices, classes;
  const auto voice = [&](CodeReader& r) {
    // The value is read even when the list is full, so that the reader moves past it to the next
    // option.
    const std::int32_t v = r.readInt();
    if (voices.size() < kMaxVoices) voices.push_back(v);
  };
  const auto audioClass = [&](CodeReader& r) {
    const std::int32_t v = r.readInt();
    if (classes.size() < kMaxVoices) classes.push_back(v);
  };
  readOptions(*reader_, {{0, voice}, {1, audioClass}});
  // Writing waits until all options are in, since a class may follow its voice. Voices 10, 11 with
  // the single class 1 give the pairs (10, 1) and (11, -1); surplus classes are ignored.
  for (std::size_t i = 0; i < voices.size(); ++i)
    addHistoryVoiceRecord(history_, voices[i], i < classes.size() ? classes[i] : -1);
}

void MessageHistoryCmdExecutor::addHistoryGroupMark() {
  std::optional<std::int32_t> mark;
  readOptions(*reader_, {{0, mark}});
  if (mark) addHistoryGroupRecord(history_, *mark);
}

void MessageHistoryCmdExecutor::addHistoryLoadPoint() {
  if (!history_.beginRecord(MessageHistoryBuffer::kLoadPoint)) return;
  // Without a serial source the load point carries 0.
  if (!history_.appendU32(serial_ ? serial_() : 0)) history_.removeLastRecord();
}

// ---- Natives

void initMessageHistoryFunctions(NativeFunctionManager& natives, MessageHistoryBuffer& history,
                                 const SecReader* reader) {
  using tolvex::NativeCall;
  constexpr auto kNone = NativeCall::Result::kNone;
  // The registered functions keep this pointer and the reader's, so both objects must outlive
  // every call to them.
  MessageHistoryBuffer* h = &history;
  auto add = [&](const char* id, NativeFunction f) { natives.addFunction(NativeFunctionId::parse(id), std::move(f)); };
  add("{075B14BA-5D68-4205-8560-16B6C41250F2}", [h](tolvex::ExecutionContext&) { h->clearRecords(); });
  add("{0A284B72-DBAD-4D21-A2E8-AC2B8B2FE977}", [h](tolvex::ExecutionContext& c) {
    NativeCall call(c, 1, kNone);
    h->setEnabled(call.int32Arg(0) != 0);
  });
  add("{B3713FF2-2AF5-4780-A767-9B0B3CBF96FA}", [h, reader](tolvex::ExecutionContext& c) {
    NativeCall call(c, 1, kNone);
    // Without a reader the code page is 0, which means byte units; a 16-bit string then reads as
    // empty text.
    h->appendText(vmStringToWString(call.objectArg(0), reader ? reader->stringCodePage() : 0));
  });
  add("{E5844480-6054-4F4D-B42C-73433927EEA6}",
      [h](tolvex::ExecutionContext&) { h->beginRecord(MessageHistoryBuffer::kLineBreak); });
  add("{3F64A517-8483-49C2-9D37-74E25F2CAE4E}",
      [h](tolvex::ExecutionContext&) { h->beginRecord(MessageHistoryBuffer::kPageBreak); });
  add("{EA33081E-B0EC-4DF9-95D5-8B19F791D67F}", [h](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNone);
    const std::int32_t resource = call.int32Arg(0), audioClass = call.int32Arg(1);
    addHistoryVoiceRecord(*h, resource, audioClass);
  });
  add("{A501BB5A-C49D-45FB-9EEC-3E43B72F4DF4}", [h](tolvex::ExecutionContext& c) {
    NativeCall call(c, 1, kNone);
    // Takes the same mark numbers as command 0x83, and other values do nothing here too.
    addHistoryGroupRecord(*h, call.int32Arg(0));
  });
}

}  // namespace kiv
