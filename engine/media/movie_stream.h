#pragma once
// Byte sources of movies (vell::movie::InputStream, framework/platform/movie_player.h).
//
// `InputStreamFileRanged` reads the bytes [begin, end) of a file: a movie stored uncompressed
// inside an archive, or a whole file. It is open only when end - begin is not negative and the
// file can be positioned at begin. `seek` takes positions from 0 up to and including the length;
// a read at the end gives 0 bytes and succeeds.
#include <cstdint>
#include <string_view>

#include "framework/io/file_handle.h"
#include "framework/platform/movie_player.h"

namespace vell::movie {

class InputStreamFileRanged final : public InputStream {
 public:
  InputStreamFileRanged(std::u16string_view path, std::int64_t begin, std::int64_t end);
  bool isOpen() const { return file_.isOpen(); }

  bool seek(std::int64_t position) override;
  bool read(void* buffer, std::uint32_t length, std::uint32_t* got) override;
  // True also with a null pointer.
  bool getLength(std::int64_t* length) override;

 private:
  io::FileHandle file_;
  std::int64_t begin_ = 0;
  std::int64_t end_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace vell::movie
