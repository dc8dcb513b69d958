/*
 * Presents a slice of a file as a stream of its own. Callers count from the start of the slice,
 * while position_ is an absolute file offset that seek sets and read advances.
 */
#include "engine/media/movie_stream.h"

#include <algorithm>

#include "framework/io/io_exception.h"

namespace vell::movie {

InputStreamFileRanged::InputStreamFileRanged(std::u16string_view path, std::int64_t begin, std::int64_t end)
    : begin_(begin), end_(end) {
  if (end < begin || begin < 0) return;
  if (!file_.open(path, io::FileHandle::kRead | io::FileHandle::kOpenExisting, io::FileHandle::kShareRead)) return;
  try {
    file_.seek(begin, io::FileHandle::kBegin);
    position_ = begin;
  } catch (const io::IOException&) {
    // A closed file is how a failed constructor shows, since isOpen then gives false.
    file_.close();
  }
}

bool InputStreamFileRanged::seek(std::int64_t position) {
  if (!file_.isOpen() || position < 0 || position > end_ - begin_) return false;
  try {
    file_.seek(begin_ + position, io::FileHandle::kBegin);
  } catch (const io::IOException&) {
    return false;
  }
  // Changed only after the file has moved. With begin 1000, seek(20) makes it 1020.
  position_ = begin_ + position;
  return true;
}

bool InputStreamFileRanged::read(void* buffer, std::uint32_t length, std::uint32_t* got) {
  if (got) *got = 0;
  if (!file_.isOpen()) return false;
  if (position_ >= end_) return true;
  // The minimum is taken in 64 bits, as the rest of the slice may exceed 32.
  const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(length, end_ - position_));
  std::uint32_t read = 0;
  try {
    read = file_.read(buffer, n);
  } catch (const io::IOException&) {
    return false;
  }
  position_ += read;
  if (got) *got = read;
  return true;
}

bool InputStreamFileRanged::getLength(std::int64_t* length) {
  if (length) *length = end_ - begin_;
  return true;
}

}  // namespace vell::movie
