// Saving and the save window's reading, each beside its reference in the same run:
// - a quick save of a 1280 x 720 scene through the context manager (the summary with a 240 x 180
//   thumbnail rendered from the screen tree and stretched, the game data, the temporary file
//   written, synced and renamed into place), against a plain write and sync of a file of the
//   same size (counter: the file's bytes);
// - reading the full summaries, thumbnails included, of 135 saved slots as the save window does
//   when it opens, against reading the same files whole into memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/context_manager.h"
#include "engine/context/summary.h"
#include "framework/io/stream.h"
#include "framework/platform/utf.h"
#include "framework/screen/image_draw_component.h"
#include "framework/screen/screen_component.h"
#include "framework/screen/screen_memory.h"

namespace {

using vell::imagecompo::ImageDrawComponent;
using vell::imagecompo::makeComponent;
using vell::imagecompo::ScreenComponent;

constexpr int kSlots = 135;
constexpr std::size_t kGameBytes = 48 * 1024;  // the game variables, decoder and the rest

const std::filesystem::path& folder() {
  static const std::filesystem::path p = [] {
    auto f = std::filesystem::temp_directory_path() / "vell_bench_save";
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    return f;
  }();
  return p;
}

std::shared_ptr<vell::image::Image> picture(bool alpha, int w, int h, std::uint32_t seed, int a = 255) {
  std::shared_ptr<vell::image::Image> img =
      alpha ? std::shared_ptr<vell::image::Image>(vell::image::ImageBARGB::create(w, h, true))
            : std::shared_ptr<vell::image::Image>(vell::image::ImageBRGB::create(w, h, 1, false));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img->setPixel(x, y, (static_cast<std::uint32_t>(a) << 24) |
                              (((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ seed) &
                               0xFFFFFF));
  return img;
}

// The game state the holders write: fixed bytes of the given size.
class GameBytes final : public kiv::ContextHolder {
 public:
  bool clear() override { return true; }
  void write(vell::io::OutputStream& out) override { out.write(bytes_.data(), static_cast<std::uint32_t>(bytes_.size())); }
  bool read(vell::io::InputStream& in) override {
    const std::string b = vell::io::readBytesToString(in, static_cast<std::uint32_t>(bytes_.size()));
    bytes_.assign(b.begin(), b.end());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kGameBytes, 0x5A);
};

// An opaque background and three sprites, one translucent, on a 1280 x 720 screen; a manager
// with the engine's summarizers (date, chapter, comment, thumbnail) and a scrambling key.
struct Game {
  Game() {
    screen = std::make_shared<vell::screen2d::MemoryScreen2D>(1280, 720);
    root = makeComponent<ScreenComponent>(screen);
    root->setVisible(true);
    add(picture(false, 1280, 720, 1), 0, 0, 255);
    add(picture(true, 200, 300, 2, 220), 100, 200, 255);
    add(picture(true, 400, 200, 3), 600, 100, 150);
    add(picture(true, 1280, 180, 4, 200), 0, 540, 255);
    manager = std::make_shared<kiv::ContextManager>();
    manager->setContextFolder(vell::platform::utf8ToUtf16(folder().string() + "/"));
    manager->setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Bench:1");
    manager->setContextKey(0x5A);
    chapter = std::make_shared<kiv::ContextSummarizerChapter>();
    chapter->setText(u"第一章 はじまり");
    auto comment = std::make_shared<kiv::ContextSummarizerComment>();
    comment->setText(u"Bench");
    manager->addSummarizer(std::make_shared<kiv::ContextSummarizerDate>());
    manager->addSummarizer(chapter);
    manager->addSummarizer(comment);
    manager->addSummarizer(std::make_shared<kiv::ContextSummarizerThumbnail>(root.get(), 240, 180));
    manager->addGameHolder(chapter.get());
    manager->addGameHolder(&bytes);
    manager->clearAll();
  }
  void add(std::shared_ptr<vell::image::Image> img, float x, float y, int opacity) {
    auto c = makeComponent<ImageDrawComponent>();
    root->addChild(c.get());
    c->setImage(std::move(img));
    vell::gl::Matrix44 m;
    m.setTranslation(x, y, 0);
    c->setMatrix(m);
    c->setOpacity(opacity);
    c->setFiltering(1);
    c->setPendingVisible(true);
    c->commitPendingChanges();
    sprites.push_back(c);
  }
  std::shared_ptr<vell::screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<ScreenComponent> root;
  std::vector<boost::intrusive_ptr<ImageDrawComponent>> sprites;
  std::shared_ptr<kiv::ContextSummarizerChapter> chapter;
  GameBytes bytes;
  std::shared_ptr<kiv::ContextManager> manager;
};

Game& game() {
  static Game g;
  return g;
}

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  return bytes;
}

void BM_QuickSave(benchmark::State& state) {
  Game& g = game();
  const std::u16string path = g.manager->makeQuickPath(0);
  for (auto _ : state) {
    if (!g.manager->saveCurrent(path)) state.SkipWithError("the save failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(vell::platform::utf16ToUtf8(path)));
}
BENCHMARK(BM_QuickSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: as many bytes written to a file and synced.
void BM_PlainWriteSync(benchmark::State& state) {
  Game& g = game();
  const std::u16string saved = g.manager->makeQuickPath(0);
  if (!g.manager->saveCurrent(saved)) state.SkipWithError("the save failed");
  const std::vector<std::uint8_t> bytes = readWhole(vell::platform::utf16ToUtf8(saved));
  const std::string path = (folder() / "plain.bin").string();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
      state.SkipWithError("the write failed");
    if (fd >= 0) ::close(fd);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PlainWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 135 slots, each saved once.
void writeSlots() {
  static const bool written = [] {
    Game& g = game();
    for (int slot = 0; slot < kSlots; ++slot) {
      g.chapter->setText(u"第" + vell::platform::utf8ToUtf16(std::to_string(slot)) + u"章");
      if (!g.manager->saveCurrent(g.manager->makeSlotPath(slot))) return false;
    }
    return true;
  }();
  (void)written;
}

void BM_ReadSummaries(benchmark::State& state) {
  writeSlots();
  Game& g = game();
  for (auto _ : state) {
    for (int slot = 0; slot < kSlots; ++slot) {
      kiv::ContextSummaryPtr summary = g.manager->readSlotSummary(slot);
      if (!summary || summary->entries().size() != 4) state.SkipWithError("a summary did not read");
      benchmark::DoNotOptimize(summary);
    }
  }
}
BENCHMARK(BM_ReadSummaries)->Unit(benchmark::kMillisecond);

// The reference: the same files read whole into memory.
void BM_ReadFilesWhole(benchmark::State& state) {
  writeSlots();
  Game& g = game();
  std::vector<std::string> paths;
  for (int slot = 0; slot < kSlots; ++slot) paths.push_back(vell::platform::utf16ToUtf8(g.manager->makeSlotPath(slot)));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& p : paths) {
      std::vector<std::uint8_t> b = readWhole(p);
      if (b.empty()) state.SkipWithError("a file did not read");
      bytes += static_cast<std::int64_t>(b.size());
      benchmark::DoNotOptimize(b.data());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadFilesWhole)->Unit(benchmark::kMillisecond);

}  // namespace
