// The RIFF/WAVE readers over arbitrary files: the header, the chunk scan and the format checks,
// then reading, decoding (compressed formats through libavcodec) and seeking what opened. No
// field may be divided by or allocated from before it is checked.
#include "fuzz/media_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string path = writeFuzzFile("a.wav", data, size);
  {
    vell::dsound::PlainWavFileReader plain;
    if (plain.open(path)) exerciseReader(plain);
  }
  {
    vell::dsound::AcmWavFileReader compressed;
    if (compressed.open(path)) exerciseReader(compressed);
  }
  return 0;
}
