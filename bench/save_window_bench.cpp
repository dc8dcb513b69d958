// Opening the load window over 135 full slots (each save with a 240 x 180 thumbnail, about
// 130 KB a file): the newest-slot search reads every slot's date, the first page reads its nine
// summaries whole, the quick entry looks at the quick files, and the widgets are laid out; beside
// it, the reference: the same 135 files read whole into memory. The window is shown within
// 100 ms on one core when the first stays below that.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/context/summary.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"
#include "framework/platform/utf.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "title/save_window.h"

namespace {

// The saves, the spread of their dates and the reference's path list share this count; it has no
// factor in common with the 37 used for the dates, which keeps those dates distinct.
constexpr int kSlots = 135;

// The lambda runs once, on the first call, so files left by a previous run are gone before the
// first save and later calls only return the path.
const std::filesystem::path& folder() {
  static const std::filesystem::path p = [] {
    auto f = std::filesystem::temp_directory_path() / "vell_bench_save_window";
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    return f;
  }();
  return p;
}

// A noisy 240 x 180 picture (it does not compress, as a scene would not).
class Thumbnail final : public kiv::ContextSummarizer {
 public:
  Thumbnail() { kiv::ContextSummaryImage::registerType(); }
  const std::string& typeName() const override {
    static const std::string name = "thumbnail";
    return name;
  }
  // Each call draws a new image. The seed advances by one per pixel, 43,200 a picture, and carries
  // over to the next save, so slots do not get the same thumbnail.
  kiv::ContextSummaryItemPtr summarize() override {
    auto image = vell::image::ImageBRGB::create(240, 180, 4, true);
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 240; ++x)
        image->setPixel(x, y, 0xFF000000u | ((static_cast<std::uint32_t>(x) * 2654435761u) ^
                                             (static_cast<std::uint32_t>(y) * 40503u) ^ seed++));
    return std::make_shared<kiv::ContextSummaryImage>(image);
  }
  std::uint32_t seed = 1;
};

// A fixed 48 KiB block standing for the game's state, so that a save holds more than its
// summaries. Reading takes nothing from the stream and reports success.
class Bytes final : public kiv::ContextHolder {
 public:
  bool clear() override { return true; }
  void write(vell::io::OutputStream& out) override { out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
  bool read(vell::io::InputStream&) override { return true; }
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(48 * 1024, 0x5A);
};

struct Saves {
  // Folder, header text, summarizers and holders are set up before clearAll and the first save, so
  // each file is written with the same set of parts.
  Saves() {
    manager = std::make_shared<kiv::ContextManager>();
    manager->setContextFolder(vell::platform::utf8ToUtf16(folder().string() + "/"));
    manager->setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Bench:1");
    // The lambda reads the member when it is called, so setting date before a save is enough to
    // date it. It captures this, so the object must stay at its address.
    manager->addSummarizer(std::make_shared<kiv::ContextSummarizerDate>([this] { return date; }));
    auto chapter = std::make_shared<kiv::ContextSummarizerChapter>();
    chapter->setText(u"第一章 はじまり");
    manager->addSummarizer(chapter);
    manager->addSummarizer(std::make_shared<kiv::ContextSummarizerComment>());
    manager->addSummarizer(std::make_shared<Thumbnail>());
    manager->addGameHolder(&bytes);
    proxy = std::make_shared<kiv::UserSaveLoadProxy>(manager);
    manager->addGameHolder(proxy.get());
    manager->clearAll();
    for (int slot = 0; slot < kSlots; ++slot) {
      // Scatters the dates so that slot order is not date order: slot 0 gets 1000, slot 1 gets
      // 1037, slot 4 gets 1013. The 135 values are distinct, and the latest, 1134, falls to slot
      // 62.
      date = 1000 + (slot * 37) % kSlots;
      // After a first failure the && skips the remaining saves, and ok stays false for the
      // benchmark to report.
      ok = ok && manager->saveCurrent(manager->makeSlotPath(slot));
    }
    // The quick files are saved with the date the loop left behind, 1098 from slot 134.
    for (int i = 0; i < 10; ++i) ok = ok && manager->saveCurrent(manager->makeQuickPath(i));
    screen = std::make_shared<vell::screen2d::MemoryScreen2D>(640, 480);
    root = vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(screen);
    root->setVisible(true);
  }
  std::int64_t date = 1000;
  // Registered with the manager by address, so it is declared before it and destroyed after it.
  Bytes bytes;
  std::shared_ptr<kiv::ContextManager> manager;
  std::shared_ptr<kiv::UserSaveLoadProxy> proxy;
  std::shared_ptr<vell::screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<vell::imagecompo::ScreenInputComponent> root;
  bool ok = true;
};

// One set of files serves both benchmarks. Each calls this before its timed loop, so writing the
// saves is not measured.
Saves& saves() {
  static Saves s;
  return s;
}

void BM_OpenLoadWindow(benchmark::State& state) {
  Saves& s = saves();
  if (!s.ok) state.SkipWithError("the saves could not be written");
  for (auto _ : state) {
    // A new window per iteration puts construction and destruction into the time, and nothing a
    // former window held can shorten the next opening.
    auto window = vell::imagecompo::makeComponent<tessaro09sys::SaveWindow>(s.root.get(), false, u"", *s.proxy, nullptr);
    window->open(true);
    if (window->getNewestSlot() < 0) state.SkipWithError("no newest slot");
    window->close();
  }
}
BENCHMARK(BM_OpenLoadWindow)->Unit(benchmark::kMillisecond);

// The reference: the 135 slot files read whole into memory.
void BM_ReadSlotFilesWhole(benchmark::State& state) {
  Saves& s = saves();
  std::vector<std::string> paths;
  for (int slot = 0; slot < kSlots; ++slot) paths.push_back(vell::platform::utf16ToUtf8(s.manager->makeSlotPath(slot)));
  std::size_t total = 0;
  for (auto _ : state) {
    // Reset per pass, so the counter shows the bytes of one pass and not their sum over the
    // iterations.
    total = 0;
    for (const std::string& path : paths) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      // Seeking to the end yields the size. The file offset need not be rewound, because pread is
      // given its own offset; a failed seek gives -1 and hence an empty buffer.
      const off_t size = ::lseek(fd, 0, SEEK_END);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size > 0 ? size : 0));
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        // Stops at the end of the file (0) or on an error (-1); done then holds what really
        // arrived, and that is what is added to the total.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
      total += done;
      benchmark::DoNotOptimize(bytes.data());
    }
  }
  state.counters["bytes"] = static_cast<double>(total);
}
BENCHMARK(BM_ReadSlotFilesWhole)->Unit(benchmark::kMillisecond);

}  // namespace
