// The "war " archive reader over arbitrary files: the header, the entry table at any stride and
// every codec's inner reader on its part of the file, read and sought as a buffer would.
#include "fuzz/media_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string path = writeFuzzFile("a.war", data, size);
  for (std::int32_t index : {0, 1, 2, -1}) {
    vell::dsound::WarFileReader r;
    if (r.open(path, index)) exerciseReader(r);
  }
  return 0;
}
