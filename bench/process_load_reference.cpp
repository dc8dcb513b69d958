// Reference for the start-up benchmark: a program that loads the game's shared libraries (the
// SDL2 stack and the C++ runtime) and does nothing else.
#include <SDL.h>

#include <string>

int main(int argc, char**) {
  // Keeps the libraries needed (an unused one could be dropped by the linker) without calling
  // into them.
  int (*volatile init)(Uint32) = &SDL_Init;
  const std::string keep(static_cast<std::size_t>(argc), 'x');
  return argc > 100 && init ? static_cast<int>(keep.size()) : 0;
}
