/*
 * Lets vorbisfile decode from an abstract data source and wraps its calls in a class guarded by
 * one flag. The four free callbacks turn vorbisfile's untyped source pointer back into the data
 * source and forward to it. A successful open sets the flag, the queries, reads and seeks reach
 * the decoder only while it is set, and clearing drops it again, so one object can open several
 * sources in turn.
 */
#include "framework/platform/ogg_vorbis.h"

#include <vorbis/vorbisfile.h>

namespace vell::platform {
namespace {

// The cast is exact because `open` passes an OggDataSource pointer, not one to a derived class.
std::size_t readCallback(void* buffer, std::size_t size, std::size_t count, void* source) {
  return static_cast<OggDataSource*>(source)->read(buffer, size, count);
}

int seekCallback(void* source, ogg_int64_t offset, int whence) {
  return static_cast<OggDataSource*>(source)->seek(offset, whence);
}

int closeCallback(void* source) { return static_cast<OggDataSource*>(source)->close(); }

long tellCallback(void* source) { return static_cast<OggDataSource*>(source)->tell(); }

}  // namespace

struct OggVorbisFile::State {
  OggVorbis_File vf;
};

OggVorbisFile::OggVorbisFile() : s_(new State) {}

OggVorbisFile::~OggVorbisFile() {
  clear();
  delete s_;
}

int OggVorbisFile::open(OggDataSource& source) {
  if (open_) return OV_EFAULT;
  const ov_callbacks callbacks{&readCallback, &seekCallback, &closeCallback, &tellCallback};
  // On failure vorbisfile lets go of the source without closing it.
  const int r = ov_open_callbacks(&source, &s_->vf, nullptr, 0, callbacks);
  // `new State` leaves vf uninitialized, so this flag is what keeps the other methods from handing
  // vorbisfile a struct it never filled.
  open_ = r == 0;
  return r;
}

bool OggVorbisFile::isSeekable() { return open_ && ov_seekable(&s_->vf) != 0; }

bool OggVorbisFile::info(int& channels, long& rate) {
  const vorbis_info* vi = open_ ? ov_info(&s_->vf, -1) : nullptr;
  if (!vi) return false;
  channels = vi->channels;
  rate = vi->rate;
  return true;
}

std::int64_t OggVorbisFile::pcmTotal() { return open_ ? ov_pcm_total(&s_->vf, -1) : OV_EINVAL; }

long OggVorbisFile::read(void* buffer, int bytes) {
  if (!open_) return OV_EINVAL;
  int bitstream = 0;
  // The link number goes to a local and is dropped, so a caller learns of a changed format only by
  // asking `info` again.
  return ov_read(&s_->vf, static_cast<char*>(buffer), bytes, 0, 2, 1, &bitstream);
}

int OggVorbisFile::pcmSeek(std::int64_t frame) { return open_ ? ov_pcm_seek(&s_->vf, frame) : OV_EINVAL; }

std::int64_t OggVorbisFile::pcmTell() { return open_ ? ov_pcm_tell(&s_->vf) : 0; }

void OggVorbisFile::clear() {
  // ov_clear runs closeCallback on the source, which must therefore still exist here. The flag
  // makes a second call, or the destructor after `clear`, do nothing.
  if (open_) ov_clear(&s_->vf);
  open_ = false;
}

}  // namespace vell::platform
