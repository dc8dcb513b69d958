/*
 * Checks the path helpers in two ways: splitting, trimming and name checks are compared as pure
 * text, while folder creation and removal run against a temporary folder. Each test that touches
 * the disk makes its own TempFolder, so the tests share no files. Both slash and backslash count
 * as separators throughout, and failure shows as an empty string or false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/io/path.h"
#include "framework/platform/file.h"
#include "tests/support/temp_folder.h"

namespace vell::io {
namespace {

using testing::TempFolder;

struct NameCase {
  const char16_t* path;
  const char16_t* fileName;
  const char16_t* directory;
  const char16_t* extension;
  const char16_t* stem;
};

class PathNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PathNames, SplitAsTheTableSays) {
  const NameCase& c = GetParam();
  EXPECT_EQ(getFileName(c.path), c.fileName);
  EXPECT_EQ(getDirectoryPart(c.path), c.directory);
  EXPECT_EQ(getExtension(c.path), c.extension);
  EXPECT_EQ(getFileNameWithoutExtension(c.path), c.stem);
}

// In each row directory plus file name gives back the path, and stem plus extension gives back the
// file name. A new row should keep both sums: "C:name.txt" splits into "C:" and "name.txt", then
// into "name" and ".txt".
INSTANTIATE_TEST_SUITE_P(
    Table, PathNames,
    ::testing::Values(NameCase{u"dir.x\\name", u"name", u"dir.x\\", u"", u"name"},
                      NameCase{u"a.b.c", u"a.b.c", u"", u".c", u"a.b"},
                      NameCase{u"data/game.sec5", u"game.sec5", u"data/", u".sec5", u"game"},
                      NameCase{u"..", u"..", u"", u"", u".."},
                      NameCase{u"a\\.", u".", u"a\\", u"", u"."},
                      NameCase{u"name.", u"name.", u"", u".", u"name"},
                      NameCase{u".name", u".name", u"", u".name", u""},
                      NameCase{u"C:name.txt", u"name.txt", u"C:", u".txt", u"name"},
                      NameCase{u"C:", u"C:", u"", u"", u"C:"},
                      NameCase{u"\\\\host", u"\\\\host", u"", u"", u"\\\\host"},
                      NameCase{u"\\\\host\\share", u"share", u"\\\\host\\", u"", u"share"},
                      NameCase{u"dir\\", u"", u"dir\\", u"", u""},
                      NameCase{u"", u"", u"", u"", u""}));

TEST(Paths, TrailingSeparators) {
  // A separator that belongs to a root stays, since "C:" without it means something else.
  // Elsewhere one call removes one separator, so "name\\\\" still ends in one.
  EXPECT_EQ(removeTrailingSeparator(u"C:\\"), u"C:\\");
  EXPECT_EQ(removeTrailingSeparator(u"name\\\\"), u"name\\");
  EXPECT_EQ(removeTrailingSeparator(u"/"), u"/");
  EXPECT_EQ(removeTrailingSeparator(u"\\\\?\\"), u"\\\\?\\");
  EXPECT_EQ(removeTrailingSeparator(u"/home/me/"), u"/home/me");
  EXPECT_EQ(removeTrailingSeparator(u"a"), u"a");
  EXPECT_FALSE(hasTrailingSeparator(u""));
  EXPECT_TRUE(hasTrailingSeparator(u"a/"));
}

TEST(Paths, FullPathsAreLexical) {
  TempFolder dir;
  const std::u16string cwd = platform::getCurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(getFullPath(u"/a/./b/../c"), u"/a/c");
  // Backslashes come back as slashes, and a ".." at the root is dropped: two of the three cancel b
  // and a, and the third has nothing left to cancel.
  EXPECT_EQ(getFullPath(u"\\a\\b\\..\\..\\..\\x"), u"/x");
  EXPECT_EQ(getFullPath(u"/a//b/"), u"/a/b/");
  EXPECT_EQ(getFullPath(u"/"), u"/");
  EXPECT_EQ(getFullPath(u"rel\\file.txt"), cwd + u"/rel/file.txt");
  EXPECT_EQ(getFullPath(u""), u"");
  EXPECT_EQ(getFullPath(u"/" + std::u16string(300, u'x')), u"");  // the MAX_PATH rule

  // No symbolic link is followed: the link's own path comes back.
  std::filesystem::create_directories(dir.path() / "real");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_EQ(getFullPath(dir.wide("link/../x")), dir.wide("x"));
  EXPECT_EQ(getFullPath(dir.wide("link/y")), dir.wide("link/y"));

  // The result keeps its trailing slash, so a file name can be appended directly. A path that
  // already ends in a separator is its own directory.
  EXPECT_EQ(getFullPathDirectory(u"/a/b/file.txt"), u"/a/b/");
  EXPECT_EQ(getFullPathDirectory(u"/a/b/"), u"/a/b/");
  EXPECT_EQ(getFullPathDirectory(u"\\top"), u"/");
}

TEST(Paths, MakeSubdirectoryCreatesOneLevel) {
  TempFolder dir;
  const std::u16string made = makeSubdirectory(dir.wide() + u"/", u"Saves");
  EXPECT_EQ(made, dir.wide("Saves"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Saves"));
  EXPECT_EQ(makeSubdirectory(dir.wide(), u"Saves"), dir.wide("Saves"));  // already there
  dir.writeFile("plain", "x");
  EXPECT_EQ(makeSubdirectory(dir.wide(), u"plain"), u"");  // a file of that name
  // The parent does not exist, and the helper does not create it.
  EXPECT_EQ(makeSubdirectory(dir.wide("missing/deeper"), u"x"), u"");
  EXPECT_EQ(makeSubdirectory(u"", u"x"), u"");
  EXPECT_EQ(makeSubdirectory(dir.wide(), u""), u"");
}

TEST(Paths, NamesThatAreNotPlainComponentsMakeNoFolder) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path() / "inner");
  for (const char16_t* name : {u"..", u".", u"..\\..\\x", u"a/b", u"a\\b", u"c:x", u"tab\there", u"\x7F"}) {
    EXPECT_FALSE(isPlainPathComponent(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_EQ(makeSubdirectory(dir.wide("inner"), name), u"");
  }
  // The explicit length keeps the embedded zero in the string; a plain literal would end at "a"
  // and pass as a good name.
  EXPECT_FALSE(isPlainPathComponent(std::u16string(u"a\0b", 3)));
  EXPECT_TRUE(isPlainPathComponent(u"Studio Varnik 1.0"));
  EXPECT_TRUE(isPlainPathComponent(u"\u30B2\u30FC\u30E0"));
  // The recursive count also notices a folder made beside "inner", which the empty return value
  // alone would not show.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // only "inner"
}

TEST(Paths, RemoveFileOrDirectory) {
  TempFolder dir;
  dir.writeFile("d/f", "x");
  EXPECT_FALSE(removeFileOrDirectory(dir.wide("d")));  // not empty
  // The file was written as d/f, so this match ignores case and accepts a backslash. It has to go
  // first, because the folder can be removed only once it is empty.
  EXPECT_TRUE(removeFileOrDirectory(dir.wide("D\\F")));
  EXPECT_TRUE(removeFileOrDirectory(dir.wide("d")));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "d"));
  EXPECT_FALSE(removeFileOrDirectory(dir.wide("d")));
}

}  // namespace
}  // namespace vell::io
