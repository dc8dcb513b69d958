#pragma once
// A scenario whose image resources are small pictures in one IAR archive beside it, for the
// filters that load pictures and for saved data that names resources. A rebuilt scenario lists
// the same pictures under the same names at other indexes.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "framework/image/image.h"
#include "tests/support/iar_writer.h"
#include "tests/support/sec_writer.h"

namespace layerstest {

struct NamedPicture {
  std::string name;
  std::shared_ptr<vell::image::Image> picture;
};

// Writes <dir>/pictures.iar and opens <dir>/game.sec5, whose resource i is pictures[i]; with
// `rebuilt`, an unrelated entry comes first and the pictures follow in reverse order.
inline std::unique_ptr<kiv::SecReader> openPictureScenario(const std::filesystem::path& dir,
                                                           const std::vector<NamedPicture>& pictures,
                                                           bool rebuilt = false) {
  std::filesystem::create_directories(dir);
  std::vector<vell::testsupport::IarEntry> entries;
  for (const NamedPicture& p : pictures) entries.push_back(vell::testsupport::iarPlain(*p.picture));
  const std::vector<std::uint8_t> archive = vell::testsupport::writeIar(entries);
  std::ofstream(dir / "pictures.iar", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  std::vector<vell::testsupport::ResEntry> table;
  if (rebuilt) table.push_back({"unrelated", "sound", "file", {{"path", "none.wav"}}});
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const std::size_t i = rebuilt ? pictures.size() - 1 - k : k;
    table.push_back({pictures[i].name, "image", "file-iar",
                     {{"path", "pictures.iar"}, {"arc-index", static_cast<std::int32_t>(i)}}});
  }
  const auto file = vell::testsupport::SecWriter().charset(65001, 65001, 65001).resources(table).bytes();
  auto reader = std::make_unique<kiv::SecReader>();
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
  if (!reader->open(in, (dir / "game.sec5").u16string())) return nullptr;
  return reader;
}

// A picture filled with one colour, at an origin.
template <class ImageType>
std::shared_ptr<ImageType> filled(int width, int height, std::uint32_t color, int originX = 0, int originY = 0) {
  auto img = ImageType::create(width, height);
  img->setRect(0, 0, width, height, color);
  img->setOrigin(originX, originY);
  return img;
}

}  // namespace layerstest
