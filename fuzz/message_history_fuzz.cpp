// The message history's saved form of any content: reading answers true or false or throws
// IOException, and never crashes. A refused form leaves the buffer as it was. A buffer that
// loads is walked record by record, takes new records (the oldest dropped to make room, with
// their groups), and saves again to bytes that load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/text/message_history.h"
#include "fuzz/saved_state.h"
#include "fuzz/text_state_world.h"

namespace {

using kiv::MessageHistoryBuffer;

bool load(MessageHistoryBuffer& h, const std::uint8_t* data, std::size_t size) {
  return layerfuzz::readOr(false, data, size, [&](auto& in) { return h.read(in); });
}

std::vector<std::uint8_t> save(MessageHistoryBuffer& h) {
  return layerfuzz::bytesOf([&](auto& out) { h.write(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MessageHistoryBuffer h;
  h.appendText(u"before");
  const std::vector<std::uint8_t> before = save(h);
  if (!load(h, data, size)) {
    if (save(h) != before) __builtin_trap();
    return 0;
  }
  for (const std::uint32_t r : h.records()) h.payload(r);
  const std::vector<std::uint8_t> once = save(h);
  MessageHistoryBuffer again;
  if (!load(again, once.data(), once.size()) || save(again) != once) __builtin_trap();

  h.beginRecord(MessageHistoryBuffer::kMessageGroupOpen);
  h.appendText(u"fuzzed text that goes on");
  h.beginRecord(MessageHistoryBuffer::kVoice);
  h.appendU32(3);
  h.beginRecord(MessageHistoryBuffer::kMessageGroupClose);
  h.reserve(h.capacity() / 2);
  h.appendText(std::u16string(300, u'x'));
  h.removeLastRecord();
  for (const std::uint32_t r : h.records()) h.payload(r);
  const std::vector<std::uint8_t> after = save(h);
  MessageHistoryBuffer third;
  if (!load(third, after.data(), after.size())) __builtin_trap();
  return 0;
}
