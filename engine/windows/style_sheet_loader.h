#pragma once
// The toolkit bound to the running game at start-up: images named by a style sheet are the
// scenario's image resources, the basic key commands are defined, and the one process-wide style
// sheet is read from the file the command line names, else from the program's built-in sheet
// (resource "ID_WSTY_DEFAULT_STYLE" of type "WSTY").
//
// Every failure is told in a system message box (the engine's own boxes need a style sheet):
//   - a file that cannot be opened: "Cannot open the wsty file. '<path>'";
//   - a sheet that does not parse: "Wsty parse error.\n<message>\nline   : <n>\ncolumn : <n>\n";
//   - no sheet at all: the catalog's "Cannot load UI style sheet.\n...".
// A file that fails leaves nothing of itself behind: the sheet is emptied before each parse, so
// the built-in sheet that follows starts clean. The game goes on either way.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/ui/shape.h"
#include "framework/ui/style_factory.h"

namespace kiv {

class SecReader;

// Image ids are resource indexes of the scenario; -1 is no image. The scenario is watched, not
// kept: once it is gone every id loads nothing.
class WulSecImageLoader final : public vell::wul::ImageLoader {
 public:
  explicit WulSecImageLoader(std::weak_ptr<const SecReader> scenario) : scenario_(std::move(scenario)) {}
  // Empty for -1, for a resource that is not an image, or when it cannot be read.
  std::shared_ptr<vell::image::Image> load(std::int32_t imageId) override;

 private:
  std::weak_ptr<const SecReader> scenario_;
};

// Lives while one sheet is parsed: image names become resource indexes (-1 for an empty or
// unknown name).
class WulSecStringImageIdTranslator final : public vell::wul::StringImageIdTranslator {
 public:
  explicit WulSecStringImageIdTranslator(const SecReader* scenario) : scenario_(scenario) {}
  std::int32_t translate(const std::string& name) override;

 private:
  const SecReader* scenario_;
};

inline constexpr char16_t kDefaultStyleSheetType[] = u"WSTY";
inline constexpr char16_t kDefaultStyleSheetName[] = u"ID_WSTY_DEFAULT_STYLE";

// Installs the image loader (kept until the next call), defines the basic key commands and loads
// the sheet from `path` (empty: none named) or else the built-in one. True when a sheet was
// loaded.
bool loadStyleSheet(const std::u16string& path, const std::shared_ptr<const SecReader>& scenario);

}  // namespace kiv
