// The game context file reader over arbitrary bytes, as the load and the save screens read it:
// whole, summary only, and one wanted item. A file that reads must write again as a file that
// reads, and its data block must restore the save commands' own holders or fail cleanly.
#include <cstddef>
#include <cstdint>

#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/events/user_cmd.h"
#include "framework/io/stream_memory.h"
#include "fuzz/context_file_setup.h"

namespace {

using namespace contextfuzz;

struct Setup {
  Setup() {
    kiv::ContextSummaryString::registerType();
    kiv::ContextSummaryInt::registerType();
    kiv::ContextSummaryDate::registerType();
    kiv::ContextSummaryImage::registerType();
  }
  kiv::ContextFileHeaderRich rich{kGuid, kTitle, std::make_shared<kiv::ContextSummarizerChapter>(),
                                  std::make_shared<kiv::ContextSummarizerComment>(), nullptr};
};

bool readAs(const std::uint8_t* data, std::size_t size, const kiv::ContextFileFormat& format,
            const kiv::ContextFileRequest& request, kiv::ContextFileContents& out) {
  vell::io::MemoryInputStream in(data, data + size);
  return kiv::readContextFile(in, size, format, request, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  ++data;
  --size;
  const kiv::ContextFileFormat format{kGameHeader, (choice & kKeyed) ? kKey : std::uint8_t{0},
                                      (choice & kRich) ? &setup.rich : nullptr};

  kiv::ContextFileRequest whole;
  whole.summary = whole.data = whole.queue = true;
  kiv::ContextFileContents contents;
  if (readAs(data, size, format, whole, contents)) {
    if (!contents.summary || !contents.data || contents.data->empty() ||
        contents.data->size() > kiv::ContextFileLimits::kMaxDataLength || contents.data->size() > size)
      __builtin_trap();
    vell::io::ByteArrayOutputStream again;
    std::deque<kiv::ContextBlock> queue(contents.queue.begin(), contents.queue.end());
    kiv::writeContextFile(again, format, *contents.summary, contents.data, &queue, contents.serial);
    kiv::ContextFileContents reread;
    if (!readAs(again.buffer(), again.length(), format, whole, reread) || reread.serial != contents.serial ||
        reread.queue.size() != contents.queue.size() || *reread.data != *contents.data)
      __builtin_trap();

    // The holders of the save commands: the chapter, the two groups and the proxy.
    auto manager = std::make_shared<kiv::ContextManager>();
    kiv::ContextSummarizerChapter chapter;
    manager->addGameHolder(&chapter);
    kiv::UserSaveLoadProxy proxy(manager);
    manager->addGameHolder(&proxy);
    kiv::ContextManager::restoreHolders(manager->gameHolders(), contents.data);
    kiv::ContextManager::captureHolders(manager->gameHolders());
  }
  kiv::ContextFileRequest summary;
  summary.summary = true;
  readAs(data, size, format, summary, contents);
  const std::vector<std::string> wanted{"date"};
  summary.wantedItems = &wanted;
  readAs(data, size, format, summary, contents);
  return 0;
}
