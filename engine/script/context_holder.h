#pragma once
// A piece of state saved with the game or the system context: cleared to its initial state,
// written, read back, and given a chance to re-link once every holder of its context was read.
// The context manager calls the holders in the order they registered, which is the order of
// their blocks in the saved data.
#include <vector>

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

class ContextHolder {
 public:
  virtual ~ContextHolder() = default;
  // Back to the initial state.
  virtual bool clear() = 0;
  virtual void write(vell::io::OutputStream& out) = 0;
  virtual bool read(vell::io::InputStream& in) = 0;
  // After every holder of the context was read; false reports a failed load.
  virtual bool afterRead() { return true; }
};

// The holders of one context in registration order (the order of their saved blocks).
using ContextHolderList = std::vector<ContextHolder*>;

}  // namespace kiv
