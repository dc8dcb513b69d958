#pragma once
// The player's key bindings in the sub key "keybindings" of the engine's settings section:
// values "bind0", "bind1", ... each "<command>:<key stroke>" (the stroke as
// vell::wul::keyStrokeToWideText writes it).
#include "framework/ui/key_command_map.h"

namespace kiv {

class SecReader;

// Without the sub key: an empty map (the defaults stay in force). Otherwise every command of
// `base` with no keys, plus the stored bindings read from bind0 up to the first value that is
// missing, has no ":" or no stroke that parses (at most bind0 to bind9998): stored bindings
// replace the defaults completely.
vell::wul::KeyCommandMap readKeyBindings(const SecReader* reader, const vell::wul::KeyCommandMap& base);
// Writes every binding of the map and deletes every "bindN" at or above the new count, so a
// binding the player removed does not come back with the next start.
void writeKeyBindings(const SecReader* reader, const vell::wul::KeyCommandMap& map);

}  // namespace kiv
