#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>

#include "framework/io/file_handle.h"
#include "framework/io/stream.h"
#include "framework/io/stream_file.h"
#include "framework/io/stream_limited.h"
#include "framework/platform/file.h"
#include "tests/support/temp_folder.h"

namespace vell::io {
namespace {

using testing::TempFolder;

struct FlagCase {
  unsigned flags;
  bool existing;        // "abc" is there before the open
  bool opens;
  const char* content;  // after writing "XY" (when the handle has write access)
};

class FileHandleFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FileHandleFlags, FollowTheCreationTable) {
  const FlagCase& c = GetParam();
  TempFolder dir;
  if (c.existing) dir.writeFile("f", "abc");
  FileHandle h(dir.wide("f"), c.flags, FileHandle::kShareByAccess);
  ASSERT_EQ(h.isOpen(), c.opens) << std::hex << c.flags;
  if (c.opens && (c.flags & FileHandle::kWrite)) h.write("XY", 2);
  h.close();
  if (c.content) {
    EXPECT_EQ(dir.readFile("f"), c.content) << std::hex << c.flags;
  } else {
    EXPECT_EQ(std::filesystem::exists(dir.path() / "f"), c.existing) << std::hex << c.flags;
    if (c.existing) {
      EXPECT_EQ(dir.readFile("f"), "abc");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileHandleFlags,
    ::testing::Values(
        FlagCase{0x12, false, false, nullptr},  // write, existing file: missing
        FlagCase{0x12, true, true, "XYc"},
        FlagCase{0x8A, true, true, "abcXY"},    // write, open always, append
        FlagCase{0x8A, false, true, "XY"},
        FlagCase{0x82, true, true, "XY"},       // creation 0 with write alone: create or truncate
        FlagCase{0x02, false, true, "XY"},
        FlagCase{0x03, false, false, nullptr},  // creation 0 with read: open existing
        FlagCase{0x03, true, true, "XYc"},
        FlagCase{0x01, false, false, nullptr},
        FlagCase{0x06, true, true, "XY"},       // create always
        FlagCase{0x09, false, true, ""},        // read, open always: created empty
        FlagCase{0x1A, true, true, "XYc"},      // 24 is open existing too
        FlagCase{0x16, true, true, "XY"},       // truncate existing
        FlagCase{0x16, false, false, nullptr},
        FlagCase{0x15, true, false, nullptr},   // truncation without write access
        FlagCase{0x22, true, false, nullptr},   // create new on an existing file fails
        FlagCase{0x22, false, true, "XY"},
        FlagCase{0x26, false, true, "XY"},
        FlagCase{0x2A, true, false, nullptr},
        FlagCase{12, true, false, nullptr},     // 12, 28 and above 40 open nothing
        FlagCase{0x0E, false, false, nullptr},
        FlagCase{0x1E, true, false, nullptr},
        FlagCase{0x2E, false, false, nullptr},
        FlagCase{0x3E, true, false, nullptr}));

TEST(FileHandle, PositionSizeAndErrors) {
  TempFolder dir;
  dir.writeFile("f", "0123456789");
  FileHandle h(dir.wide("f"), FileHandle::kRead, FileHandle::kShareByAccess);
  ASSERT_TRUE(h.isOpen());
  EXPECT_EQ(h.getSize(), 10);
  EXPECT_EQ(h.seek(-3, FileHandle::kEnd), 7);
  EXPECT_EQ(h.seek(1, FileHandle::kCurrent), 8);
  EXPECT_EQ(h.seek(2, 99), 2);  // any other origin is the start
  EXPECT_EQ(h.tell(), 2);
  char buf[16];
  h.readExactly(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_THROW(h.readExactly(buf, 6), IOFormatException);
  EXPECT_THROW(h.seek(-100, FileHandle::kCurrent), IOException);
  EXPECT_THROW(h.write("x", 1), IOException);  // no write access

  FileHandle closed;
  EXPECT_THROW(closed.read(buf, 1), IOException);
  EXPECT_THROW(closed.seek(0, FileHandle::kBegin), IOException);
  EXPECT_THROW(closed.tell(), IOException);
  EXPECT_THROW(closed.getSize(), IOException);

  // A folder is not a file; reopening closes the previous handle.
  EXPECT_FALSE(h.open(dir.wide(), FileHandle::kRead, 0));
  EXPECT_FALSE(h.isOpen());
}

TEST(FileHandle, ModificationTime) {
  TempFolder dir;
  dir.writeFile("f", "x");
  const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
  std::filesystem::last_write_time(dir.path() / "f", when);
  std::int64_t seconds = 0;
  ASSERT_TRUE(platform::getFileModificationTime(dir.wide("f"), seconds));
  const auto expected = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(when).time_since_epoch()).count();
  EXPECT_EQ(seconds, expected);
  EXPECT_FALSE(platform::getFileModificationTime(dir.wide("missing"), seconds));
}

TEST(FileHandle, ScenarioPathsFindFilesIgnoringCaseAndSeparators) {
  TempFolder dir;
  dir.writeFile("Data/Image.IAR", "img");
  dir.writeFile("Data/sub/x.bin", "x");
  FileHandle h(dir.wide() + u"\\data\\image.iar", FileHandle::kRead, FileHandle::kShareByAccess);
  ASSERT_TRUE(h.isOpen());
  char buf[3];
  h.readExactly(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "img");
  EXPECT_TRUE(FileHandle(dir.wide() + u"/DATA/SUB\\X.BIN", FileHandle::kRead, 0).isOpen());
  EXPECT_FALSE(FileHandle(dir.wide() + u"/data/missing/x.bin", FileHandle::kRead, 0).isOpen());
  // Writing a name that exists in another case writes that file, as on Windows.
  FileHandle w(dir.wide() + u"/data/IMAGE.iar", FileHandle::kWrite, 0);
  w.write("new", 3);
  w.close();
  EXPECT_EQ(dir.readFile("Data/Image.IAR"), "new");
  EXPECT_EQ(platform::resolvePath(dir.wide() + u"\\DATA\\new.txt"), dir.wide() + u"/Data/new.txt");
  // A NUL inside a path names nothing (the system would see a shorter path).
  EXPECT_FALSE(FileHandle(dir.wide() + std::u16string(u"/Data/Image.IAR\0x", 17), FileHandle::kRead, 0).isOpen());
}

// Only regular files open, and nothing else makes the open wait: a FIFO nobody writes to, a
// device, a folder. (An open that waited would be ended from here by writing to the FIFO.)
TEST(FileHandle, OnlyRegularFilesOpenAndNothingWaits) {
  TempFolder t;
  const std::string fifo = (t.path() / "pipe.sdt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(t.path() / "plain.sdt") << "x";
  struct Case {
    const char* what;
    std::u16string path;
    bool write;
    bool opens;
  } const cases[] = {
      {"a FIFO to read", t.wide("pipe.sdt"), false, false},
      {"a FIFO to write", t.wide("pipe.sdt"), true, false},
      {"a device", u"/dev/zero", false, false},
      {"a folder", t.wide(), false, false},
      {"a regular file", t.wide("plain.sdt"), false, true},
  };
  for (const Case& c : cases) {
    auto opened = std::async(std::launch::async, [&] {
      platform::FileOpenOptions o;
      o.read = !c.write;
      o.write = c.write;
      const platform::FileDescriptor fd = platform::openFile(c.path, o);
      const bool ok = fd != platform::kInvalidFile;
      platform::closeFile(fd);
      return ok;
    });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": the open waits";
      // Both ends at once (never waits): lets a waiting reader or writer go on.
      const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      (void)!::write(both, "x", 1);
      opened.wait();
      ::close(both);
    }
    EXPECT_EQ(opened.get(), c.opens) << c.what;
  }
  // The stream over a regular file reads on as before: the open's no-wait flag is gone.
  FileInputStream in(t.wide("plain.sdt"));
  ASSERT_TRUE(in.isOpen());
  EXPECT_EQ(readUInt8(in), 'x');
}

TEST(FileStreams, InputSkipsWithinTheFileAndFailsWhenNotOpen) {
  TempFolder dir;
  dir.writeFile("f", "abcdefghij");
  FileInputStream in(dir.wide("f"));
  ASSERT_TRUE(in.isOpen());
  EXPECT_EQ(in.readByte(), 'a');
  EXPECT_EQ(in.skip(2), 2u);  // byte by byte
  EXPECT_EQ(in.readByte(), 'd');
  EXPECT_EQ(in.skip(4), 4u);  // by moving the position
  EXPECT_EQ(in.readByte(), 'i');
  EXPECT_EQ(in.skip(100), 1u);
  EXPECT_EQ(in.skip(100), 0u);
  EXPECT_EQ(in.readByte(), -1);
  char buf[4];
  EXPECT_EQ(in.read(buf, 4), 0u);
  in.close();
  EXPECT_FALSE(in.isOpen());
  EXPECT_THROW(in.readByte(), IOException);

  FileInputStream missing(dir.wide("nothing"));
  EXPECT_FALSE(missing.isOpen());
  EXPECT_THROW(missing.read(buf, 1), IOException);
  EXPECT_THROW(readInt32(missing), IOException);
}

TEST(FileStreams, EntryWindowOverAFile) {
  TempFolder dir;
  dir.writeFile("archive", "headerENTRYtrailer");
  auto file = std::make_shared<FileInputStream>(dir.wide("archive"));
  file->getHandle().seek(6, FileHandle::kBegin);
  LimitedSizeInputStream entry(file, 5);
  EXPECT_EQ(readBytesToString(entry, 5), "ENTRY");
  EXPECT_THROW(readUInt8(entry), IOFormatException);
}

TEST(FileStreams, OutputCreatesOrTruncates) {
  TempFolder dir;
  dir.writeFile("f", "old content");
  {
    FileOutputStream out(dir.wide("f"));
    ASSERT_TRUE(out.isOpen());
    writeUInt32(out, 0x64636261u);
    out.writeByte('!');
  }
  EXPECT_EQ(dir.readFile("f"), "abcd!");
  FileOutputStream nowhere(dir.wide("no/such/folder/f"));
  EXPECT_FALSE(nowhere.isOpen());
  EXPECT_THROW(nowhere.writeByte(1), IOException);
}

TEST(FileStreams, AtomicOutputReplacesOnlyOnCommit) {
  TempFolder dir;
  dir.writeFile("save.dat", "previous");
  {
    AtomicFileOutputStream out(dir.wide("save.dat"));
    ASSERT_TRUE(out.isOpen());
    out.write("half", 4);
  }  // dropped without a commit
  EXPECT_EQ(dir.readFile("save.dat"), "previous");
  {
    AtomicFileOutputStream out(dir.wide("SAVE.DAT"));  // the existing file, in another case
    out.write("complete", 8);
    out.commit();
    EXPECT_FALSE(out.isOpen());
    EXPECT_THROW(out.commit(), IOException);
  }
  EXPECT_EQ(dir.readFile("save.dat"), "complete");
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no temporary file left behind

  AtomicFileOutputStream nowhere(dir.wide("missing/f"));
  EXPECT_FALSE(nowhere.isOpen());
  EXPECT_THROW(nowhere.write("x", 1), IOException);
  EXPECT_THROW(nowhere.commit(), IOException);
}

// A writer that died before its rename leaves its temporary file unlocked: the next writer in
// the folder removes it, and leaves the file of a writer still at work and every other name.
TEST(FileStreams, AtomicOutputsCommittedTogetherEachReplaceTheirTarget) {
  TempFolder dir;
  dir.writeFile("b.dat", "previous b");
  AtomicFileOutputStream a(dir.wide("a.dat"));
  AtomicFileOutputStream b(dir.wide("b.dat"));
  AtomicFileOutputStream c(dir.wide("c.dat"));
  a.write("new a", 5);
  b.write("new b", 5);
  c.write("new c", 5);
  // b's temporary file is taken away behind its writer's back: its rename fails.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind(".b.dat.tmp-", 0) == 0) std::filesystem::remove(e.path());
  }
  EXPECT_EQ(AtomicFileOutputStream::commitAll({&a, &b, &c}), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(dir.readFile("a.dat"), "new a");
  EXPECT_EQ(dir.readFile("b.dat"), "previous b");
  EXPECT_EQ(dir.readFile("c.dat"), "new c");
  EXPECT_FALSE(a.isOpen());
  EXPECT_FALSE(b.isOpen());
}

TEST(FileStreams, AtomicOutputRemovesOnlyTheTemporaryFilesOfDeadWriters) {
  TempFolder dir;
  TempFolder outside;
  outside.writeFile("target", "not ours");
  const std::set<std::string> stale = {".save.dat.tmp-abc123", ".a.tmp-ZZZZZZ", ".\xe3\x82\xbb.tmp-0a1B2c"};
  std::set<std::string> kept = {"save.dat.tmp-abc123", ".save.dat.tmp-abc12", ".save.dat.tmp-abc12!",
                                "..tmp-abcdef",        ".save.dat.tmp-abc1234", ".values.lock", "notes.txt"};
  for (const auto& name : stale) dir.writeFile(name, "left by a killed writer");
  for (const auto& name : kept) dir.writeFile(name, "someone else's");
  std::filesystem::create_directory(dir.path() / ".d.tmp-abcdef");
  std::filesystem::create_symlink(outside.path() / "target", dir.path() / ".l.tmp-abcdef");
  kept.insert({".d.tmp-abcdef", ".l.tmp-abcdef"});

  AtomicFileOutputStream live(dir.wide("live.dat"));
  ASSERT_TRUE(live.isOpen());
  live.write("still writing", 13);
  {
    AtomicFileOutputStream next(dir.wide("save.dat"));
    next.write("new", 3);
    next.commit();
  }
  live.commit();
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  std::set<std::string> expected = kept;
  expected.insert({"save.dat", "live.dat"});
  EXPECT_EQ(names, expected);
  EXPECT_EQ(dir.readFile("live.dat"), "still writing");
  EXPECT_EQ(outside.readFile("target"), "not ours");
}

}  // namespace
}  // namespace vell::io
