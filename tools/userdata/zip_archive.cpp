/*
 * Bridges minizip's C callbacks to the project's streams and wraps its writing and reading handles
 * in classes that report failure by return value. When writing, data goes from ZipWriter through
 * minizip and the out* callbacks into the temporary file; when reading, minizip pulls bytes from a
 * ZipSource through the source* callbacks. The order for writing is openEntry, write, closeEntry
 * for each file, then close, then commit. A reader moves to an entry before it asks for its
 * information or opens it. Both wrappers own their stream and keep it alive until minizip has let
 * go of its handle.
 */
#include "tools/userdata/zip_archive.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "framework/io/io_exception.h"
#include "framework/io/stream_file.h"
#include "framework/io/text_encoding.h"

namespace userdata {
namespace {

// minizip asks for a name to open; the stream is the object behind `opaque` in every case.
constexpr char kStreamName[] = "zip";

long toSeekResult(bool ok) { return ok ? 0 : -1; }

// ---- Writing: the callbacks over the zip file's temporary file.
using Out = vell::io::AtomicFileOutputStream;

voidpf ZCALLBACK outOpen(voidpf opaque, const void*, int) { return opaque; }

// Creating a new archive never reads back, so this only fills the slot in the table.
uLong ZCALLBACK outRead(voidpf, voidpf, void*, uLong) { return 0; }

// minizip compares the returned count with the size it asked for, so 0 reports the failure. The
// exception is caught here because it must not unwind through minizip's C code.
uLong ZCALLBACK outWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
  try {
    static_cast<Out*>(stream)->write(buffer, static_cast<std::uint32_t>(size));
    return size;
  } catch (const vell::io::IOException&) {
    return 0;
  }
}

ZPOS64_T ZCALLBACK outTell(voidpf, voidpf stream) {
  try {
    return static_cast<ZPOS64_T>(static_cast<Out*>(stream)->getHandle().tell());
  } catch (const vell::io::IOException&) {
    return static_cast<ZPOS64_T>(-1);
  }
}

// Needed although the archive is written front to back: on closing an entry minizip goes back to
// the local header to fill in the checksum and sizes, then returns to the end. The origin is
// passed on unchanged, so the handle has to number its origins as minizip does.
long ZCALLBACK outSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  try {
    static_cast<Out*>(stream)->getHandle().seek(static_cast<std::int64_t>(offset), origin);
    return 0;
  } catch (const vell::io::IOException&) {
    return -1;
  }
}

// Shared by both tables. The wrapper owns the stream, and the writer still has to commit it after
// minizip has finished, so minizip's close must leave it open.
int ZCALLBACK noClose(voidpf, voidpf) { return 0; }

int ZCALLBACK outError(voidpf, voidpf) { return 0; }

// ---- Reading: the callbacks over a ZipSource.
voidpf ZCALLBACK sourceOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK sourceRead(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(static_cast<ZipSource*>(stream)->read(buffer, size));
}

uLong ZCALLBACK sourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

// A negative position becomes the all-ones value, which minizip takes as failure.
ZPOS64_T ZCALLBACK sourceTell(voidpf, voidpf stream) {
  const std::int64_t at = static_cast<ZipSource*>(stream)->tell();
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK sourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return toSeekResult(static_cast<ZipSource*>(stream)->seek(static_cast<std::int64_t>(offset), origin));
}

// After a short read minizip asks here whether it met an error or merely the end of the data.
int ZCALLBACK sourceError(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->hasError() ? 1 : 0; }

}  // namespace

// ---- Sources

FileZipSource::FileZipSource(const std::u16string& path)
    : file_(path, vell::io::FileHandle::kRead, vell::io::FileHandle::kShareByAccess) {
  try {
    if (file_.isOpen()) size_ = file_.getSize();
  } catch (const vell::io::IOException&) {
    // Without a size no read could be bounded, so the file is closed and isOpen reports the
    // failure.
    file_.close();
  }
}

bool FileZipSource::fill() {
  constexpr std::size_t kBufferSize = 65536;
  buffer_.resize(kBufferSize);
  try {
    // seek only changes position_, so the file's own pointer may be elsewhere and is set before
    // each fill.
    file_.seek(position_, vell::io::FileHandle::kBegin);
    std::size_t got = 0;
    // One read may return less than asked for; only a count of 0 ends the loop before the buffer
    // is full.
    while (got < buffer_.size()) {
      const std::uint32_t r = file_.read(buffer_.data() + got, static_cast<std::uint32_t>(buffer_.size() - got));
      if (r == 0) break;
      got += r;
    }
    buffer_.resize(got);
    bufferStart_ = position_;
    return true;
  } catch (const vell::io::IOException&) {
    // The old bytes may be partly overwritten while bufferStart_ still describes them, so none may
    // be served again.
    buffer_.clear();
    error_ = true;
    return false;
  }
}

std::size_t FileZipSource::read(void* buffer, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t copied = 0;
  while (copied < n && position_ < size_) {
    const std::int64_t inBuffer = position_ - bufferStart_;
    // With bufferStart_ 0, 65536 bytes buffered and position_ 70000, inBuffer is 70000 and the
    // buffer is refilled from 70000; the next pass finds inBuffer 0. A fill that succeeds but
    // brings nothing ends the loop, which would otherwise spin if the file had become shorter than
    // size_.
    if (inBuffer < 0 || inBuffer >= static_cast<std::int64_t>(buffer_.size())) {
      if (!fill() || buffer_.empty()) break;
      continue;
    }
    const std::size_t count = std::min(n - copied, buffer_.size() - static_cast<std::size_t>(inBuffer));
    std::copy_n(buffer_.data() + inBuffer, count, out + copied);
    copied += count;
    position_ += static_cast<std::int64_t>(count);
  }
  return copied;
}

bool FileZipSource::seek(std::int64_t offset, int origin) {
  // In a file of 1000 bytes, origin 2 with offset -22 gives position 978. A position beyond the
  // end is accepted, and read then returns 0 there.
  const std::int64_t base = origin == 1 ? position_ : origin == 2 ? size_ : 0;
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) return false;
  position_ = base + offset;
  return true;
}

std::size_t MemoryZipSource::read(void* buffer, std::size_t n) {
  // The subtraction relies on position_ never exceeding the size, which seek keeps by refusing
  // such targets.
  const std::size_t count = std::min(n, bytes_.size() - position_);
  std::copy_n(bytes_.data() + position_, count, static_cast<std::uint8_t*>(buffer));
  position_ += count;
  return count;
}

bool MemoryZipSource::seek(std::int64_t offset, int origin) {
  const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t base = origin == 1 ? static_cast<std::int64_t>(position_) : origin == 2 ? size : 0;
  // Both are within +-2^62 for any real buffer, so the sum cannot overflow unless offset is huge.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) ||
      (offset < 0 && base < -offset))
    return false;
  const std::int64_t at = base + offset;
  if (at > size) return false;
  position_ = static_cast<std::size_t>(at);
  return true;
}

// ---- ZipWriter

ZipWriter::ZipWriter(const std::u16string& path) : out_(std::make_unique<Out>(path)) {
  if (!out_->isOpen()) return;
  // The table may be a local since minizip copies it; its last member is the opaque pointer that
  // outOpen hands back as the stream.
  zlib_filefunc64_def functions{outOpen, outRead, outWrite, outTell, outSeek, noClose, outError, out_.get()};
  zip_ = zipOpen2_64(kStreamName, APPEND_STATUS_CREATE, nullptr, &functions);
}

ZipWriter::~ZipWriter() {
  // Finishing the archive still writes through out_, so this comes before the stream is closed.
  if (zip_ && !closed_) zipClose(static_cast<zipFile>(zip_), nullptr);
  out_->close();  // drops the temporary file unless it was committed
}

bool ZipWriter::openEntry(const std::u16string& name, const ZipTime& time) {
  if (!zip_ || closed_) return false;
  zip_fileinfo info{};
  info.tmz_date.tm_year = static_cast<uInt>(time.year);
  // minizip counts months from 0, so March goes in as 2; readEntryInfo adds the 1 again.
  info.tmz_date.tm_mon = static_cast<uInt>(time.month - 1);
  info.tmz_date.tm_mday = static_cast<uInt>(time.day);
  info.tmz_date.tm_hour = static_cast<uInt>(time.hour);
  info.tmz_date.tm_min = static_cast<uInt>(time.minute);
  info.tmz_date.tm_sec = static_cast<uInt>(time.second);
  const std::string bytes = vell::text::toAnsiString(name);
  // Save files stay far below 4 GiB, so no entry needs the zip64 records.
  return zipOpenNewFileInZip64(static_cast<zipFile>(zip_), bytes.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                               Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
}

bool ZipWriter::write(const void* data, std::size_t n) {
  // minizip takes the length as unsigned int; a larger n would be cut by the cast, 4294967296 to
  // 0, and the data silently lost.
  if (!zip_ || closed_ || n > std::numeric_limits<unsigned>::max()) return false;
  return zipWriteInFileInZip(static_cast<zipFile>(zip_), data, static_cast<unsigned>(n)) == ZIP_OK;
}

bool ZipWriter::closeEntry() { return zip_ && !closed_ && zipCloseFileInZip(static_cast<zipFile>(zip_)) == ZIP_OK; }

bool ZipWriter::close() {
  if (!zip_ || closed_) return false;
  // Set before the result is known because zipClose frees the handle even when it fails. zip_
  // stays non-null, so closed_ is what keeps the other methods and the destructor off it.
  closed_ = true;
  return zipClose(static_cast<zipFile>(zip_), nullptr) == ZIP_OK;
}

bool ZipWriter::commit() {
  // Tests only that close was called, not that it succeeded, so the caller must check close's
  // result first.
  if (!closed_) return false;
  try {
    out_->commit();
    return true;
  } catch (const vell::io::IOException&) {
    return false;
  }
}

// ---- ZipReader

ZipReader::ZipReader(std::unique_ptr<ZipSource> source) : source_(std::move(source)) {
  if (!source_) return;
  zlib_filefunc64_def functions{sourceOpen, sourceRead, sourceWrite, sourceTell,
                                sourceSeek, noClose,    sourceError, source_.get()};
  zip_ = unzOpen2_64(kStreamName, &functions);
}

ZipReader::~ZipReader() { close(); }

bool ZipReader::readEntryCount(std::uint64_t& count) {
  unz_global_info64 info{};
  if (!zip_ || unzGetGlobalInfo64(static_cast<unzFile>(zip_), &info) != UNZ_OK) return false;
  count = info.number_entry;
  return true;
}

bool ZipReader::goToFirstEntry() { return zip_ && unzGoToFirstFile(static_cast<unzFile>(zip_)) == UNZ_OK; }

ZipReader::Step ZipReader::goToNextEntry() {
  if (!zip_) return Step::Failed;
  const int r = unzGoToNextFile(static_cast<unzFile>(zip_));
  if (r == UNZ_OK) return Step::Next;
  // Keeps the normal end of the list apart from a damaged directory, so a caller does not take a
  // broken archive for a complete one.
  return r == UNZ_END_OF_LIST_OF_FILE ? Step::End : Step::Failed;
}

bool ZipReader::readEntryInfo(EntryInfo& out, std::size_t maxNameBytes) {
  if (!zip_) return false;
  unz_file_info64 info{};
  // minizip copies at most this many bytes but reports the stored length in size_filename. With a
  // limit of 4, a 6-byte name arrives cut to 5 bytes with size_filename 6, and is refused below.
  std::vector<char> name(maxNameBytes + 1, '\0');
  if (unzGetCurrentFileInfo64(static_cast<unzFile>(zip_), &info, name.data(), static_cast<uLong>(name.size()),
                              nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  // A longer name is refused whole: cut, it would name another file than the archive's.
  if (info.size_filename > maxNameBytes) return false;
  // Every byte of the stored name counts, a NUL among them, so no part of it can hide.
  out.name = vell::text::stringToWide(std::string_view(name.data(), static_cast<std::size_t>(info.size_filename)), 0);
  out.time = ZipTime{static_cast<int>(info.tmu_date.tm_year), static_cast<int>(info.tmu_date.tm_mon) + 1,
                     static_cast<int>(info.tmu_date.tm_mday),  static_cast<int>(info.tmu_date.tm_hour),
                     static_cast<int>(info.tmu_date.tm_min),   static_cast<int>(info.tmu_date.tm_sec)};
  out.size = info.uncompressed_size;
  return true;
}

bool ZipReader::openEntry() { return zip_ && unzOpenCurrentFile(static_cast<unzFile>(zip_)) == UNZ_OK; }

int ZipReader::read(void* buffer, unsigned n) {
  return zip_ ? unzReadCurrentFile(static_cast<unzFile>(zip_), buffer, n) : -1;
}

bool ZipReader::closeEntry() { return zip_ && unzCloseCurrentFile(static_cast<unzFile>(zip_)) == UNZ_OK; }

bool ZipReader::close() {
  if (!zip_) return true;
  const bool ok = unzClose(static_cast<unzFile>(zip_)) == UNZ_OK;
  // Makes a second close, such as the destructor's, a harmless success, and makes the other
  // methods fail.
  zip_ = nullptr;
  return ok;
}

}  // namespace userdata
