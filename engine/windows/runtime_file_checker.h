#pragma once
// The missing-file window of the start-up: shown before the main window exists, when files the
// scenario requires are missing. It lists them sorted (case-insensitively, as a sorted list box
// does) and lets the player stop (Abort, also Enter and Escape) or go on without them
// (Continue). It is the platform's modal message box, since neither the game window nor the
// toolkit runs yet; a very long list is cut after kMaxListedFiles names and a count of the rest.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vell::core {
class Window;
}

namespace kiv {

class RuntimeFileCheckerWindow {
 public:
  // The dialog's results, the ids of its buttons.
  static constexpr int kContinue = 1;
  static constexpr int kAbort = 2;
  static constexpr std::size_t kMaxListedFiles = 20;

  // The list is not copied: it must outlive the window.
  explicit RuntimeFileCheckerWindow(const std::vector<std::u16string>* missing) : missing_(missing) {}
  virtual ~RuntimeFileCheckerWindow() = default;

  // kContinue or kAbort; 0 when no box could be shown (the start-up then goes on).
  virtual int doModal(const std::shared_ptr<vell::core::Window>& owner);

  // The text the box shows: the heading, the sorted names (cut), the advice.
  std::u16string makeText() const;

 private:
  const std::vector<std::u16string>* missing_;
};

}  // namespace kiv
