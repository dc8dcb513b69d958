// The stage's saved blocks of any content: the actors of the game context and the static info
// of the system context ("StSI" with its "AcII" records and the patterns compiled again). Each
// read succeeds or fails with IOFormatException, never reads outside a buffer or takes memory
// for a count the data does not hold; what reads writes back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/scene/stage.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"

namespace {

std::vector<std::uint8_t> written(kiv::ContextHolder& holder) {
  vell::io::ByteArrayOutputStream out;
  holder.write(out);
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

bool readFrom(kiv::ContextHolder& holder, std::span<const std::uint8_t> bytes) {
  vell::io::MemoryInputStream in{bytes};
  try {
    return holder.read(in);
  } catch (const vell::io::IOFormatException&) {
    return false;
  }
}

}  // namespace

// A selector byte first: even the actors' block, odd the static info.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  kiv5stage::Stage stage(nullptr, nullptr, nullptr, nullptr);
  kiv::ContextHolder& holder = data[0] % 2 == 0 ? static_cast<kiv::ContextHolder&>(stage) : stage.staticInfo();
  if (!readFrom(holder, bytes)) return 0;
  const std::vector<std::uint8_t> again = written(holder);
  kiv5stage::Stage other(nullptr, nullptr, nullptr, nullptr);
  kiv::ContextHolder& second = data[0] % 2 == 0 ? static_cast<kiv::ContextHolder&>(other) : other.staticInfo();
  if (!readFrom(second, again) || written(second) != again) std::abort();
  return 0;
}
