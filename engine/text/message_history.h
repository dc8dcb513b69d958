#pragma once
// The message history (backlog): one circular byte buffer holding a chain of variable-length
// records, the oldest dropped, whole groups at a time, when room is needed. The text areas
// write what they show, the scenario writes through commands 0x80-0x84 and seven natives, the
// history window walks it forwards and the voice replay backwards. It is a game-context holder,
// restored byte for byte.
//
// Buffer
//   Positions are byte offsets modulo the capacity; every multi-byte access wraps byte by byte.
//   The buffer is empty when first == end; whatever empties it sets first, current and end to 0.
//   One byte always stays free: free space = capacity - 1 when empty, else
//   (first - end - 1) mod capacity.
//
// Record at position p (little-endian, wrapping)
//   +0  u32 prev   the previous record's position; the oldest record points to itself
//   +4  u16 kind
//   +6  u32 next   the position after the record's last byte (the next record, or end)
//   +10 payload    next - p - 10 bytes (a next equal to p counts as the whole capacity)
//   The chain runs from first to end without gaps; current is the newest record.
//
// Kinds and payloads
//   1 voice: u32 resource index (-1 none), u32 audio class (-1 the replay's default)
//   2 page break, 4 line break: none
//   3 message text, 8 a base text under ruby, 9 the ruby over it: UTF-16LE units, no terminator
//   10 load point: u32 save-point serial
//   0x4005/0x8005 message group, 0x4006/0x8006 numbered group, 0x4007/0x8007 ruby block (per
//   pair a kind 9 then a kind 8 record between them): open and close, no payload
//   Bit 0x4000 opens a group, bit 0x8000 closes one (a kind with both opens and closes its
//   own); the low 14 bits name the group kind. Other kinds are kept and skipped by the readers.
//
// Dropping (reserve): the oldest records go until enough is free and no group opened by a
// dropped record is still open; groups nest and close innermost first. One record never holds
// more than capacity - 11 payload bytes: an append that would need the record itself dropped
// goes on in a fresh record of the same kind.
//
// Saved form: u8 enabled (1 or 0), u32 first, u32 current, u32 end, u32 capacity, then the
// capacity's bytes. Short data raises IOFormatException. A foreign capacity, a position not
// below it, or a chain that does not run from first to end (each record's prev naming the one
// before it, the newest being current; records of any kind) answers false with the buffer
// unchanged.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"

namespace kiv {

class NativeFunctionManager;
class SecReader;

class MessageHistoryBuffer final : public ContextHolder {
 public:
  static constexpr std::uint32_t kDefaultCapacity = 32768;
  static constexpr std::uint32_t kHeaderSize = 10;

  enum Kind : std::uint16_t {
    kVoice = 1,
    kPageBreak = 2,
    kText = 3,
    kLineBreak = 4,
    kRubyBase = 8,
    kRuby = 9,
    kLoadPoint = 10,
    kMessageGroupOpen = 0x4005,
    kMessageGroupClose = 0x8005,
    kNumberedGroupOpen = 0x4006,
    kNumberedGroupClose = 0x8006,
    kRubyGroupOpen = 0x4007,
    kRubyGroupClose = 0x8007,
  };
  static constexpr std::uint16_t kGroupOpenBit = 0x4000;
  static constexpr std::uint16_t kGroupCloseBit = 0x8000;
  static constexpr std::uint16_t kGroupKindMask = 0x3FFF;

  explicit MessageHistoryBuffer(std::uint32_t capacity = kDefaultCapacity);

  // ---- Bytes, wrapping at the capacity; a length above the capacity does nothing.
  void readBytesAt(std::uint32_t pos, void* dest, std::uint32_t len) const;
  std::uint16_t readU16At(std::uint32_t pos) const;
  std::uint32_t readU32At(std::uint32_t pos) const;
  void writeBytesAt(std::uint32_t pos, const void* src, std::uint32_t len);
  void writeU16At(std::uint32_t pos, std::uint16_t value);
  void writeU32At(std::uint32_t pos, std::uint32_t value);

  bool empty() const { return first_ == end_; }
  std::uint32_t freeSpace() const;
  // Makes at least n bytes free by dropping the oldest records; false only for n above
  // capacity - 1.
  bool reserve(std::uint32_t n);

  // ---- Records (each false when nothing was written)
  bool beginRecord(std::uint16_t kind);
  // Onto the current record; false when disabled, empty, or the bytes cannot fit one record.
  bool appendBytes(const void* src, std::uint32_t len);
  bool appendU32(std::uint32_t value);
  // Continues the current record when it is text, else begins one.
  bool appendText(const std::u16string& text);
  // The units as UTF-16LE onto the current record, whatever its kind.
  bool appendUnits(const std::u16string& text);
  void removeLastRecord();
  // Command 0x80 and native 1: no records; the bytes and the enabled flag stay.
  void clearRecords();

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }

  // ---- Reading the chain
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t first() const { return first_; }
  std::uint32_t current() const { return current_; }
  std::uint32_t end() const { return end_; }
  std::uint16_t recordKind(std::uint32_t pos) const { return readU16At(pos + 4); }
  std::uint32_t recordNext(std::uint32_t pos) const { return readU32At(pos + 6); }
  std::uint32_t recordPrev(std::uint32_t pos) const { return readU32At(pos); }
  std::uint32_t payloadLength(std::uint32_t pos) const;
  std::vector<std::uint8_t> payload(std::uint32_t pos) const;
  // The positions from first to end (at most capacity / 10 of them).
  std::vector<std::uint32_t> records() const;

  // ---- ContextHolder: enabled, no records.
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  // The chain of a saved array runs from first to end as the header says.
  static bool chainIsSound(const std::vector<std::uint8_t>& data, std::uint32_t first, std::uint32_t current,
                           std::uint32_t end);
  std::uint32_t distance(std::uint32_t from, std::uint32_t to) const;
  void dropOldest();
  void makeEmpty() { first_ = current_ = end_ = 0; }

  std::uint32_t capacity_;
  std::vector<std::uint8_t> data_;
  std::uint32_t first_ = 0;
  std::uint32_t current_ = 0;
  std::uint32_t end_ = 0;
  bool enabled_ = true;
};

// Commands 0x80-0x84 (every one ends at once):
//   0x80 tag 0 bool: clear the records when true; tag 1 bool: enabled
//   0x81 in option order: tag 0 text appended, tag 1 n line breaks, tag 2 n page breaks
//   0x82 tag 0 voice resources and tag 1 audio classes (each repeatable, the first 256 kept,
//        matched by position, a missing class -1): one voice record each
//   0x83 tag 0: 0 opens a message group, 1 closes it, 2 opens a numbered group, 3 closes it
//   0x84 (options skipped): a load point with the current save-point serial
// A voice or load point whose payload does not fit is removed again.
class MessageHistoryCmdExecutor final : public NoBlockCodeCmdExecutorImpl<MessageHistoryCmdExecutor> {
 public:
  // The serial of the newest save point (the context manager's).
  using SavePointSerial = std::function<std::uint32_t()>;

  MessageHistoryCmdExecutor(MessageHistoryBuffer& history, SavePointSerial serial);
  static const CommandRow* commandTable();

  void setHistoryState();      // 0x80
  void addHistoryText();       // 0x81
  void addHistoryVoice();      // 0x82
  void addHistoryGroupMark();  // 0x83
  void addHistoryLoadPoint();  // 0x84

  static constexpr std::size_t kMaxVoices = 256;

 private:
  MessageHistoryBuffer& history_;
  SavePointSerial serial_;
};

// A voice record (0x82 and native 6): removed again when its payload does not fit.
void addHistoryVoiceRecord(MessageHistoryBuffer& history, std::int32_t resource, std::int32_t audioClass);
// 0x83 and native 7: the mark's group record; other values write nothing.
void addHistoryGroupRecord(MessageHistoryBuffer& history, std::int32_t mark);

// The seven history natives: clear, enable, text (a script string in the scenario's string
// code page), line break, page break, voice, group mark.
void initMessageHistoryFunctions(NativeFunctionManager& natives, MessageHistoryBuffer& history,
                                 const SecReader* reader);

}  // namespace kiv
