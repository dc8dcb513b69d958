#pragma once
// The player's key bindings in the sub key "keybindings" of the engine's settings section:
// values "bind0", "bind1", ... each "<command>:<key stroke>", read up to the first value that is
// missing or does not parse.
#include "framework/ui/key_command_map.h"

namespace kiv {

class SecReader;

void readKeyBindings(const SecReader* reader, vell::wul::KeyCommandMap& out);
// Writes every binding of the map; a longer list stored before is cut behind the new one, so
// removed bindings do not come back.
void writeKeyBindings(const SecReader* reader, const vell::wul::KeyCommandMap& map);

}  // namespace kiv
