#pragma once
// Media files of the scenario (image archives, sounds, movies) that fail to open or decode are
// logged at level 3 (the warning log: the user log and the debugger, never a box: the game
// goes on without the picture or the sound), once per file and entry in a run, with the file's
// name and what went wrong as far as can be told from outside the reader:
//   missing | not a regular file | cannot be opened | damaged or in a format not read here
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

enum class MediaKind { kImage, kSound, kMovie };

// The reason a file could not be used, judged after its reader refused it (the file as a
// scenario names it: a path whose case differs is found as the reader finds it).
std::u16string describeMediaFailure(std::u16string_view path);
// Logs the failure (entry -1: the file as a whole; `member`: an entry of an archive by its
// name) unless that file and entry were logged already in this run.
void reportMediaFailure(MediaKind kind, std::u16string_view path, std::int32_t entry = -1,
                        std::u16string_view member = {});

}  // namespace kiv
