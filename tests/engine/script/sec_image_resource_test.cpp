// Image resources that load: IAR and QTF archives beside the scenario, named by "\\"-separated
// paths whose case differs from the files', through the read and the cached load.
#include "engine/script/sec_image_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/script/sec_reader.h"
#include "framework/image/image.h"
#include "tests/support/iar_writer.h"
#include "tests/support/image_dump.h"
#include "tests/support/log_capture.h"
#include "tests/support/qtf_writer.h"
#include "tests/support/script_test_util.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

using vell::testsupport::SecWriter;

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// An emptied folder of the test output for a game's files.
std::filesystem::path emptyGameFolder(const char* name) {
  const std::filesystem::path dir = vell::testsupport::testOutputDir() / name;
  std::filesystem::remove_all(dir);
  return dir;
}

std::shared_ptr<vell::image::ImageBRGB> redPicture() {
  auto red = vell::image::ImageBRGB::create(3, 2);
  red->setRect(0, 0, 3, 2, 0xFFCC0000);
  return red;
}

// An image resource: an entry of an archive beside the scenario.
struct ArchiveImage {
  const char* name;
  const char* storage;  // "file-iar" or "file-qtf"
  const char* path;
  int entry;
};

// Opens a scenario lying in `dir` whose resources are the images, in order.
bool openWithImages(SecReader& r, const std::filesystem::path& dir, std::initializer_list<ArchiveImage> images) {
  std::vector<vell::testsupport::ResEntry> resources;
  for (const ArchiveImage& i : images)
    resources.push_back({i.name, "image", i.storage, {{"path", i.path}, {"arc-index", i.entry}}});
  return scripttest::openBytes(r, SecWriter().charset(65001, 65001, 65001).resources(std::move(resources)).bytes(),
                               (dir / "game.sec5").u16string());
}

TEST(SecImageResources, ArchiveEntriesLoad) {
  namespace image = vell::image;
  const std::filesystem::path dir = emptyGameFolder("game");
  const auto red = redPicture();
  auto green = image::ImageBARGB::create(2, 2);
  green->setRect(0, 0, 2, 2, 0x8000FF00);
  green->setOrigin(4, 5);
  vell::testsupport::IarEntry second = vell::testsupport::iarPlain(*green, true);
  second.aux1[0] = 11;
  second.aux2[3] = -7;
  writeFile(dir / "Images" / "Back.IAR", vell::testsupport::writeIar({vell::testsupport::iarPlain(*red), second}));
  writeFile(dir / "Images" / "sprites.qtf",
            vell::testsupport::writeQtf({vell::testsupport::qtfEntryFromImage(*red, true),
                                         vell::testsupport::qtfEntryFromImage(*green, false)}));

  SecReader r;
  ASSERT_TRUE(openWithImages(r, dir,
                             {{"bg", "file-iar", "images\\back.iar", 1},
                              {"sp", "file-qtf", "IMAGES\\Sprites.QTF", 0},
                              {"past", "file-iar", "images\\back.iar", 2}}));

  const SecImagePtr bg = readImageResource(r, 0);
  ASSERT_TRUE(bg);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*green, *bg, "bg"));
  EXPECT_EQ(bg->originX(), 4);
  // IAR entries come with their auxiliary rectangles.
  ASSERT_TRUE(bg->auxRects());
  EXPECT_EQ(bg->auxRects()->first.x, 11);
  EXPECT_EQ(bg->auxRects()->second.height, -7);

  const SecImagePtr sp = readImageResource(r, 1);
  ASSERT_TRUE(sp);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*red, *sp, "sp"));

  EXPECT_FALSE(readImageResource(r, 2));  // an index past the archive's entries

  // The cached load hands out the same image while it is held.
  const SecImagePtr a = loadImageResource(1, r);
  ASSERT_TRUE(a);
  EXPECT_EQ(loadImageResource(1, r), a);
}

// An archive image that does not load is logged as a warning with the file's name, the entry and
// why, once for every load of it.
TEST(SecImageResources, ImagesThatDoNotLoadAreLoggedWithTheirNameAndWhy) {
  const std::filesystem::path dir = emptyGameFolder("broken-game");
  const auto red = redPicture();
  const std::vector<std::uint8_t> good = vell::testsupport::writeIar({vell::testsupport::iarPlain(*red)});
  writeFile(dir / "good.iar", good);
  writeFile(dir / "cut.iar", std::vector<std::uint8_t>(good.begin(), good.end() - 4));
  std::vector<std::uint8_t> flipped = good;
  flipped[0] ^= 0x20;
  writeFile(dir / "flipped.qtf", flipped);
  writeFile(dir / "empty.iar", {});
  SecReader r;
  ASSERT_TRUE(openWithImages(r, dir,
                             {{"cut", "file-iar", "cut.iar", 0},
                              {"flipped", "file-qtf", "flipped.qtf", 0},
                              {"empty", "file-iar", "empty.iar", 0},
                              {"beyond", "file-iar", "good.iar", 1},
                              {"missing", "file-iar", "gone.iar", 0},
                              {"good", "file-iar", "good.iar", 0}}));
  const auto in = [&](const char* name) { return (dir / name).u16string(); };
  const std::u16string damaged = u": its data are damaged or in a format this program does not read.";
  const std::u16string told[] = {
      u"Cannot show the image 0 of the archive " + in("cut.iar") + damaged,
      u"Cannot show the image 0 of the archive " + in("flipped.qtf") + damaged,
      u"Cannot show the image 0 of the archive " + in("empty.iar") + damaged,
      u"Cannot show the image 1 of the archive " + in("good.iar") + damaged,
      u"Cannot show the image 0 of the archive " + in("gone.iar") + u": the file is missing.",
  };
  for (std::int32_t i = 0; i < 5; ++i) {
    const testing::LogCapture warnings(3);
    EXPECT_FALSE(loadImageResource(i, r)) << i;
    EXPECT_FALSE(loadImageResource(i, r)) << i;
    EXPECT_EQ(warnings.lines(), std::vector<std::u16string>{told[i]}) << i;
  }
  const testing::LogCapture warnings(3);
  EXPECT_TRUE(loadImageResource(5, r));
  EXPECT_TRUE(warnings.lines().empty());
}

}  // namespace
}  // namespace kiv
