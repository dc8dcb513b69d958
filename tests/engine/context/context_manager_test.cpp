// The context manager over real files in a temporary folder: the save-point queue and its
// serials, saves and loads (a refused file changes nothing), file names and quick rotation, and
// the system context with its sources.
#include "engine/context/context_manager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "framework/io/io_exception.h"
#include "framework/io/stream.h"
#include "tests/support/temp_folder.h"
#include "tests/support/save_file_writer.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
namespace sf = vell::testsupport::savefile;
using vell::testsupport::ByteVector;

// One int32 of state; its read fails for the values listed.
class Counter : public ContextHolder {
 public:
  bool clear() override {
    value = 0;
    ++clears;
    return true;
  }
  void write(vell::io::OutputStream& out) override {
    if (failWrite) vell::io::throwFormatError();
    vell::io::writeInt32(out, value);
  }
  bool read(vell::io::InputStream& in) override {
    value = vell::io::readInt32(in);
    return value != failOn;
  }
  std::int32_t value = 0;
  std::int32_t failOn = -1;
  bool failWrite = false;
  int clears = 0;
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ContextManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.setContextFolder(folder.wide() + u"/");
    manager.setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Test:");
    manager.addGameHolder(&state);
    manager.addSummarizer(std::make_shared<ContextSummarizerDate>([this] { return now; }));
    manager.addSummarizer(comment);
  }
  // Pushes save points holding 1, 2, ... up to the serial they get.
  void pushUntil(std::uint32_t serial) {
    while (manager.getSerial() < serial) {
      state.value = static_cast<std::int32_t>(manager.getSerial() + 1);
      ASSERT_TRUE(manager.pushSavePoint());
    }
  }
  // A save of `value` at the time `when`.
  void saveAt(const std::u16string& path, std::int32_t value, std::int64_t when) {
    state.value = value;
    now = when;
    ASSERT_TRUE(manager.saveCurrent(path));
  }

  vell::io::testing::TempFolder folder;
  ContextManager manager;
  Counter state;
  std::int64_t now = 100;
  std::shared_ptr<ContextSummarizerComment> comment = std::make_shared<ContextSummarizerComment>();
};

TEST_F(ContextManagerTest, TheQueueKeepsItsSerials) {
  // "MaxCount" 3 keeps four points.
  manager.setQueueLength(4);
  ASSERT_TRUE(manager.clearAll());
  EXPECT_EQ(manager.getSerial(), 1u);
  pushUntil(7);
  EXPECT_EQ(manager.getQueuedCount(), 4u);
  for (std::uint32_t s = 0; s <= 8; ++s) EXPECT_EQ(manager.isQueuedPoint(s), s >= 4 && s <= 7) << s;

  const auto at = [&](std::uint32_t serial) { return manager.loadQueuedPoint(serial); };
  EXPECT_EQ(at(8), ContextManager::LoadResult::kRefused);
  EXPECT_EQ(at(3), ContextManager::LoadResult::kRefused);
  EXPECT_EQ(manager.getSerial(), 7u) << "a refused jump changes nothing";
  EXPECT_EQ(manager.getQueuedCount(), 4u);
  ASSERT_EQ(at(5), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(manager.getSerial(), 5u);
  EXPECT_EQ(manager.getQueuedCount(), 2u);
  EXPECT_EQ(state.value, 5) << "the block numbered 5 is what was pushed as the fifth";
  ASSERT_EQ(manager.loadPreviousQueued(), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(manager.getSerial(), 4u);
  EXPECT_EQ(state.value, 4);
  EXPECT_EQ(manager.loadPreviousQueued(), ContextManager::LoadResult::kRefused) << "one point left";
  pushUntil(6);
  EXPECT_TRUE(manager.isQueuedPoint(6));
  EXPECT_TRUE(manager.isQueuedPoint(4));
}

TEST_F(ContextManagerTest, RewindPassesOverPointsThatDoNotRestore) {
  manager.setQueueLength(4);
  ASSERT_TRUE(manager.clearAll());
  pushUntil(4);
  state.failOn = 3;
  ASSERT_EQ(manager.loadPreviousQueued(), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(manager.getSerial(), 2u);
  EXPECT_EQ(state.value, 2);
  state.failOn = 0;  // the point clearAll took
  EXPECT_EQ(manager.loadPreviousQueued(), ContextManager::LoadResult::kBroken);
  EXPECT_EQ(manager.getQueuedCount(), 1u);
  EXPECT_EQ(manager.getSerial(), 1u);

  // One point by default: only the current serial is queued.
  ContextManager plain;
  plain.addGameHolder(&state);
  state.failOn = -1;
  ASSERT_TRUE(plain.clearAll());
  ASSERT_TRUE(plain.pushSavePoint());
  EXPECT_TRUE(plain.isQueuedPoint(2));
  EXPECT_FALSE(plain.isQueuedPoint(1));
  EXPECT_EQ(plain.loadPreviousQueued(), ContextManager::LoadResult::kRefused);
}

TEST_F(ContextManagerTest, SavesTheLastPointAndLoadsItBack) {
  const std::u16string path = manager.makeSlotPath(1);
  std::vector<std::u16string> observed;
  manager.addSaveObserver([&](const std::u16string& p) { observed.push_back(p); });
  state.value = 5;
  ASSERT_TRUE(manager.clearAll()) << "clear sets 0, then the point is taken";
  state.value = 9;
  ASSERT_TRUE(manager.save(path));
  EXPECT_EQ(observed, std::vector<std::u16string>{path});
  EXPECT_EQ(manager.getSerial(), 1u);
  ASSERT_EQ(manager.load(path), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(state.value, 0) << "the state of the save point, not the live one";
  EXPECT_EQ(manager.getSerial(), 1u) << "a file without a queue: a fresh point";

  // The live state, leaving the queue alone.
  state.value = 9;
  ASSERT_TRUE(manager.saveCurrent(path));
  EXPECT_EQ(manager.getQueuedCount(), 1u);
  state.value = 1;
  ASSERT_EQ(manager.load(path), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(state.value, 9);

  // With the queue in the file: the serial and every point come back.
  manager.setSaveQueueInFiles(true);
  manager.setQueueLength(3);
  pushUntil(5);
  ASSERT_TRUE(manager.save(path));
  pushUntil(8);
  ASSERT_EQ(manager.load(path), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(manager.getSerial(), 5u);
  EXPECT_EQ(manager.getQueuedCount(), 3u);
  EXPECT_EQ(state.value, 5);
  ASSERT_EQ(manager.loadQueuedPoint(3), ContextManager::LoadResult::kLoaded);
  EXPECT_EQ(state.value, 3);

  // No point to save, or none can be taken: no file.
  ContextManager empty;
  empty.setContextFolder(folder.wide() + u"/");
  EXPECT_FALSE(empty.save(empty.makePath(u"none.sdt")));
  state.failWrite = true;
  EXPECT_FALSE(manager.saveCurrent(manager.makePath(u"none.sdt")));
  EXPECT_FALSE(manager.pushSavePoint());
  EXPECT_FALSE(fs::exists(folder.path() / "none.sdt"));
}

// A file that is refused is refused before any holder is touched: the game goes on as it was.
// A file whose data the holders do not take leaves the game as it was too: what was playing is
// put back. Only when that cannot be put back either are the holders left broken.
TEST_F(ContextManagerTest, ARefusedFileLeavesTheGameAlone) {
  ASSERT_TRUE(manager.clearAll());
  pushUntil(3);
  const sf::GameFile good = [] {
    sf::GameFile f;
    f.headerText = u"KIV5 GAME CONTEXT FILE:Test:";
    f.data = {7, 0, 0, 0};
    return f;
  }();
  enum Touch { kUntouched, kPutBack, kLeftBroken, kLoaded };
  struct Case {
    const char* what;
    std::function<void(sf::GameFile&)> change;
    Touch touch;
    ContextManager::LoadResult result;
  } const cases[] = {
      {"another game", [](sf::GameFile& f) { f.headerText = u"KIV5 GAME CONTEXT FILE:Other:"; }, kUntouched,
       ContextManager::LoadResult::kRefused},
      {"an unknown tag after the queue",
       [](sf::GameFile& f) {
         f.queue = sf::GameFile::Queue{1, {{1, 0, 0, 0}}};
         f.tail = {'?', '?', '?', '?'};
       },
       kUntouched, ContextManager::LoadResult::kRefused},
      {"a data block the holders cannot read", [](sf::GameFile& f) { f.data = {7}; }, kPutBack,
       ContextManager::LoadResult::kRefused},
      {"the same, and the game cannot be put back", [](sf::GameFile& f) { f.data = {7}; }, kLeftBroken,
       ContextManager::LoadResult::kBroken},
      {"a good file", {}, kLoaded, ContextManager::LoadResult::kLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pushUntil(manager.getSerial() + 1);
    state.value = 40 + static_cast<std::int32_t>(manager.getSerial());  // played on since the save point
    const std::uint32_t serial = manager.getSerial();
    const std::deque<ContextBlock> points = manager.savePoints();
    const std::int32_t value = state.value;
    const int clears = state.clears;
    if (c.touch == kLeftBroken) state.failOn = value;
    sf::GameFile f = good;
    if (c.change) c.change(f);
    const ByteVector bytes = f.bytes();
    std::ofstream(folder.path() / "file.sdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(manager.load(manager.makePath(u"file.sdt")), c.result);
    state.failOn = -1;
    switch (c.touch) {
      case kUntouched:
      case kPutBack:
        EXPECT_EQ(manager.getSerial(), serial);
        EXPECT_EQ(manager.savePoints(), points);
        EXPECT_EQ(state.value, value) << "the live state, not the last save point's";
        if (c.touch == kUntouched) {
          EXPECT_EQ(state.clears, clears) << "not even cleared";
        }
        break;
      case kLeftBroken:
        EXPECT_EQ(manager.getQueuedCount(), 0u);
        EXPECT_EQ(manager.getSerial(), 0u);
        ASSERT_TRUE(manager.clearAll());
        break;
      case kLoaded:
        EXPECT_EQ(state.value, 7);
        break;
    }
  }
  EXPECT_EQ(manager.load(manager.makePath(u"missing.sdt")), ContextManager::LoadResult::kRefused);
}

// At most `bytes` of any file this process writes, as on a full disk: a write past them fails
// (EFBIG, the signal ignored) whatever the rights of the user running the tests.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  rlimit old_{};
  void (*handler_)(int) = nullptr;
};

// A save whose writing fails part way keeps the previous file whole, leaves no temporary file
// and says so.
TEST_F(ContextManagerTest, AFailedSaveKeepsThePreviousFile) {
  const std::u16string path = manager.makePath(u"kept.sdt");
  ASSERT_TRUE(manager.clearAll());
  saveAt(path, 1, 100);
  const std::string before = readAll(folder.path() / "kept.sdt");
  ASSERT_GT(before.size(), 64u) << "a new save is larger than the limit below";
  state.value = 2;
  {
    const FileSizeLimit limit(64);
    EXPECT_FALSE(manager.saveCurrent(path));
  }
  EXPECT_EQ(readAll(folder.path() / "kept.sdt"), before);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.sdt"});
  EXPECT_TRUE(manager.saveCurrent(path)) << "without the limit the save goes through";
  EXPECT_NE(readAll(folder.path() / "kept.sdt"), before);
}

TEST_F(ContextManagerTest, FileNames) {
  const std::u16string base = folder.wide() + u"/";
  EXPECT_EQ(manager.makeSlotPath(7), base + u"slot007.sdt");
  EXPECT_EQ(manager.makeSlotPath(123), base + u"slot123.sdt");
  EXPECT_EQ(manager.makeSlotPath(1000), base + u"slot1000.sdt");
  EXPECT_EQ(manager.makeQuickPath(0), base + u"quick0.sdt");
  EXPECT_EQ(manager.makeQuickPath(12), base + u"quick12.sdt");
  manager.setQuickFileCount(1);
  EXPECT_EQ(manager.makeQuickPath(0), base + u"quick.sdt");
  EXPECT_EQ(manager.nextQuickSavePath(), base + u"quick.sdt");
  manager.setSlotPrefix(u"s");
  manager.setQuickPrefix(u"q");
  manager.setFileExtension(u".sav");
  EXPECT_EQ(manager.makeSlotPath(7), base + u"s007.sav");
  EXPECT_EQ(manager.makeQuickPath(0), base + u"q.sav");
  EXPECT_EQ(manager.makePath(u"any.name"), base + u"any.name");
}

TEST_F(ContextManagerTest, QuickSavesRotateByDate) {
  ASSERT_TRUE(manager.clearAll());
  const auto quick = [&](int i) { return manager.makeQuickPath(i); };
  // 0 to 2 and 4 to 9 exist, the later ones older: the missing 3 comes first.
  for (int i = 0; i < 10; ++i)
    if (i != 3) saveAt(quick(i), i, i < 3 ? 500 : 50 + i);
  EXPECT_EQ(manager.nextQuickSavePath(), quick(3));
  // All there: the oldest; equal dates give the lowest number.
  saveAt(quick(3), 3, 500);
  EXPECT_EQ(manager.nextQuickSavePath(), quick(4));
  saveAt(quick(4), 4, 54);
  saveAt(quick(4), 4, 55);
  EXPECT_EQ(manager.nextQuickSavePath(), quick(4)) << "4 and 5 both at 55";
  // A file that does not read, or has no date, is taken at once.
  std::ofstream(folder.path() / "quick7.sdt") << "broken";
  EXPECT_EQ(manager.nextQuickSavePath(), quick(7));

  // Newest first; equal dates: the higher number first; unreadable files are left out.
  const std::vector<ContextManager::QuickSave> list = manager.listQuickSavesByDate();
  std::vector<std::u16string> order;
  for (const auto& q : list) order.push_back(q.path);
  EXPECT_EQ(order, (std::vector<std::u16string>{quick(3), quick(2), quick(1), quick(0), quick(9), quick(8), quick(6),
                                                 quick(5), quick(4)}));
  ASSERT_TRUE(list.front().summary);
  EXPECT_EQ(list.front().summary->findAs<ContextSummaryDate>("date")->time(), 500);

  // A file without a date item is skipped too.
  ContextManager dateless;
  dateless.setContextFolder(folder.wide() + u"/");
  dateless.setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Test:");
  dateless.addGameHolder(&state);
  ASSERT_TRUE(dateless.saveCurrent(quick(3)));
  EXPECT_EQ(manager.nextQuickSavePath(), quick(3));
  EXPECT_EQ(manager.listQuickSavesByDate().size(), 8u);
}

TEST_F(ContextManagerTest, SummariesAndTheirItems) {
  ASSERT_TRUE(manager.clearAll());
  comment->setText(u"hello");
  const std::u16string path = manager.makePath(u"s.sdt");
  ASSERT_TRUE(manager.save(path));
  const ContextSummaryPtr summary = manager.readSummary(path);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->entries().size(), 2u);
  EXPECT_EQ(summary->entries()[0].name, "date");
  EXPECT_EQ(summary->findAs<ContextSummaryString>("comment")->text(), u"hello");
  // The comment went with that save.
  ASSERT_TRUE(manager.save(path));
  EXPECT_EQ(manager.readSummary(path)->findAs<ContextSummaryString>("comment")->text(), u"");

  const auto fallback = std::make_shared<ContextSummaryInt>(3);
  EXPECT_EQ(manager.readSummaryItem(path, "use_time", fallback), fallback);
  EXPECT_TRUE(dynamic_cast<ContextSummaryDate*>(manager.readSummaryItem(path, "date", fallback).get()));
  EXPECT_EQ(manager.readSummaryItem(manager.makePath(u"missing"), "date", fallback), nullptr);
  EXPECT_EQ(manager.findSummarizer("comment"), comment.get());
  EXPECT_EQ(manager.findSummarizer("chapter"), nullptr);
  manager.addSummarizer(comment);
  EXPECT_EQ(manager.summarizers().size(), 2u);
}

TEST_F(ContextManagerTest, TheSystemContextAndItsSources) {
  Counter marks;
  manager.addSystemHolder(&marks);
  manager.setSystemFileName(u"persists.cfg");
  manager.setContextKey(0x21);
  const std::u16string own = folder.wide("own") + u"/", old = folder.wide("old") + u"/";
  fs::create_directories(folder.path() / "own");
  fs::create_directories(folder.path() / "old");
  EXPECT_FALSE(manager.saveSystemContext()) << "no source";

  // Another game's file, under its own header text.
  const ByteVector oldData = {42, 0, 0, 0};
  const ByteVector oldFile = sf::systemFile(u"KIV5 SYSTEM CONTEXT FILE:Old:", oldData, 0x21);
  std::ofstream(folder.path() / "old" / "persists.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(oldFile.data()), static_cast<std::streamsize>(oldFile.size()));
  manager.addSystemContextSource(own, u"KIV5 SYSTEM CONTEXT FILE:New:");
  manager.addSystemContextSource(own, u"KIV5 SYSTEM CONTEXT FILE:Other:");  // the same folder: not added
  manager.addSystemContextSource(folder.wide("old") + u"/", u"KIV5 SYSTEM CONTEXT FILE:Wrong:");
  ASSERT_FALSE(manager.loadSystemContext()) << "the second source was made with the wrong header";

  ContextManager next;
  next.addSystemHolder(&marks);
  next.setSystemFileName(u"persists.cfg");
  next.setContextKey(0x21);
  next.addSystemContextSource(own, u"KIV5 SYSTEM CONTEXT FILE:New:");
  next.addSystemContextSource(old, u"KIV5 SYSTEM CONTEXT FILE:Old:");
  ASSERT_TRUE(next.loadSystemContext());
  EXPECT_EQ(marks.value, 42) << "taken over from the old game";
  marks.value = 43;
  ASSERT_TRUE(next.saveSystemContext());
  EXPECT_EQ(readAll(folder.path() / "own" / "persists.cfg"),
            [] {
              const ByteVector b = sf::systemFile(u"KIV5 SYSTEM CONTEXT FILE:New:", {43, 0, 0, 0}, 0x21);
              return std::string(b.begin(), b.end());
            }());
  EXPECT_EQ(readAll(folder.path() / "old" / "persists.cfg"), std::string(oldFile.begin(), oldFile.end()));
  marks.value = 0;
  ASSERT_TRUE(next.loadSystemContext());
  EXPECT_EQ(marks.value, 43) << "its own file first now";

  // A file the holders fail on is passed over for the next source, and kept aside, as the own
  // file is written anew at exit...
  marks.failOn = 43;
  ASSERT_TRUE(next.loadSystemContext());
  EXPECT_EQ(marks.value, 42);
  EXPECT_FALSE(fs::exists(folder.path() / "own" / "persists.cfg"));
  EXPECT_EQ(readAll(folder.path() / "own" / "persists.cfg.unreadable"),
            [] {
              const ByteVector b = sf::systemFile(u"KIV5 SYSTEM CONTEXT FILE:New:", {43, 0, 0, 0}, 0x21);
              return std::string(b.begin(), b.end());
            }());
  // ...as is one that does not read at all, each under a name of its own (the first damage is
  // still there); a later source's file is never moved.
  const std::string first = readAll(folder.path() / "own" / "persists.cfg.unreadable");
  marks.failOn = -1;
  for (const char* torn : {"torn", "torn again"}) {
    std::ofstream(folder.path() / "own" / "persists.cfg", std::ios::binary) << torn;
    ASSERT_TRUE(next.loadSystemContext());
  }
  EXPECT_EQ(readAll(folder.path() / "own" / "persists.cfg.unreadable"), first);
  EXPECT_EQ(readAll(folder.path() / "own" / "persists.cfg.unreadable.2"), "torn");
  EXPECT_EQ(readAll(folder.path() / "own" / "persists.cfg.unreadable.3"), "torn again");
  EXPECT_TRUE(fs::exists(folder.path() / "old" / "persists.cfg"));
  for (const char* aside : {"persists.cfg.unreadable", "persists.cfg.unreadable.2", "persists.cfg.unreadable.3"})
    fs::remove(folder.path() / "own" / aside);
  // ...and without one they are left cleared.
  ContextManager lone;
  lone.addSystemHolder(&marks);
  lone.setSystemFileName(u"persists.cfg");
  lone.setContextKey(0x21);
  lone.addSystemContextSource(own, u"KIV5 SYSTEM CONTEXT FILE:New:");
  marks.value = 5;
  EXPECT_FALSE(lone.loadSystemContext());
  EXPECT_EQ(marks.value, 0);
}

// With the system context going with the game files, it is written with every save, before
// the game file: a crash between the two leaves system data newer than the save, never older.
TEST_F(ContextManagerTest, TheSystemContextGoesWithEverySaveBeforeIt) {
  const std::u16string own = folder.wide("own") + u"/";
  fs::create_directories(folder.path() / "own");
  // Notes, when the system data are taken, whether the game file is there yet.
  struct Witness : Counter {
    void write(vell::io::OutputStream& out) override {
      seen.push_back(fs::exists(game));
      Counter::write(out);
    }
    fs::path game;
    std::vector<bool> seen;
  } marks;
  marks.game = folder.path() / "slot001.sdt";
  manager.addSystemHolder(&marks);
  manager.setSystemFileName(u"persists.cfg");
  manager.addSystemContextSource(own, u"KIV5 SYSTEM CONTEXT FILE:Test:");
  ASSERT_TRUE(manager.pushSavePoint());
  ASSERT_TRUE(manager.save(manager.makeSlotPath(1)));
  EXPECT_TRUE(marks.seen.empty()) << "not asked for";
  EXPECT_FALSE(fs::exists(folder.path() / "own" / "persists.cfg"));

  manager.setSaveSystemWithGameFiles(true);
  fs::remove(marks.game);
  marks.value = 7;
  ASSERT_TRUE(manager.save(manager.makeSlotPath(1)));
  marks.value = 8;
  ASSERT_TRUE(manager.saveCurrent(folder.wide("other.sdt")));
  EXPECT_EQ(marks.seen, (std::vector<bool>{false, true})) << "before the first game file was there";
  marks.value = 0;
  ASSERT_TRUE(manager.loadSystemContext());
  EXPECT_EQ(marks.value, 8);
}

}  // namespace
}  // namespace kiv
