// Writes the seed corpus of the string-input state fuzz target: the state the executor saves
// while its frame is open, for short, empty and long prompts and several length limits.
#include <string>

#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "fuzz/input_string_state_scenario.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  vell::platform::selectHeadless();
  vell::platform::initialize();
  SeedFiles seeds(argv[1], ".state");
  const struct {
    std::u16string prompt;
    std::int32_t maxLength;
  } cases[] = {{u"Name?", 20}, {u"", 0}, {u"\u540d\u524d\u3092\u5165\u529b\u3057\u3066\u304f\u3060\u3055\u3044", 8},
               {std::u16string(300, u'x'), 100000}};
  for (const auto& c : cases) {
    inputstringfuzz::World w(c.prompt, c.maxLength);
    vell::io::ByteArrayOutputStream out;
    w.executor->writeState(out);
    seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
  }
  return 0;
}
