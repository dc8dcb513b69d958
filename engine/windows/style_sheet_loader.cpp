/*
 * Prepares the toolkit for a scenario and fills the one global style sheet. loadStyleSheet adds
 * the key bindings, installs an image loader, then tries the named file and, if that yields no
 * sheet, the embedded resource. Both sources are opened as input streams and meet in parseInto,
 * which turns image names into ids through the translator. The image loader resolves such ids
 * against the same scenario, so it has to outlive the load, while the translator is needed only
 * during the parse.
 */
#include "engine/windows/style_sheet_loader.h"

#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"
#include "framework/io/i18n.h"
#include "framework/io/number_text.h"
#include "framework/io/stream_file.h"
#include "framework/io/stream_memory.h"
#include "framework/io/text_encoding.h"
#include "framework/platform/message_box.h"
#include "framework/platform/resources.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace kiv {
namespace {

constexpr char16_t kCaption[] = u"Failed to read the VistraUI Style Sheet.";

void tell(const std::u16string& text) {
  vell::platform::messageBox(vell::core::AppWin32::getMainWindowHandle(), text, kCaption, vell::platform::MB_OK);
}

// Into the emptied global sheet; a parse error is told with its place.
bool parseInto(vell::io::InputStream& in, const SecReader* scenario) {
  vell::wul::initStyleSheet();
  vell::wul::StyleSheet& sheet = vell::wul::getStyleSheet();
  sheet.clear();
  WulSecStringImageIdTranslator translator(scenario);
  // Declared after the translator so that it is destroyed first and never holds a pointer to a
  // dead one.
  vell::wul::StyleSheetObjectFactory factory;
  factory.setTranslator(&translator);
  vell::wul::wsty::ParseError error;
  if (vell::wul::wsty::parseStyleSheet(in, &error, sheet, factory)) return true;
  tell(u"Wsty parse error.\n" + vell::text::stringToWide(error.message, 0) + u"\nline   : " +
       vell::text::intToWString(error.line) + u"\ncolumn : " + vell::text::intToWString(error.column) + u"\n");
  return false;
}

bool loadFromFile(const std::u16string& path, const SecReader* scenario) {
  // Naming no file is an ordinary case: it shows no message box, and the caller goes on to the
  // built-in sheet.
  if (path.empty()) return false;
  vell::io::FileInputStream in(path);
  if (!in.isOpen()) {
    tell(u"Cannot open the wsty file. '" + path + u"'");
    return false;
  }
  return parseInto(in, scenario);
}

bool loadBuiltIn(const SecReader* scenario) {
  const auto bytes = vell::platform::findResource(kDefaultStyleSheetType, kDefaultStyleSheetName);
  if (!bytes || bytes->empty()) return false;
  vell::io::MemoryInputStream in(*bytes);
  return parseInto(in, scenario);
}

// The loader the toolkit points at; replaced by the next load.
std::unique_ptr<WulSecImageLoader>& installedLoader() {
  static std::unique_ptr<WulSecImageLoader> loader;
  return loader;
}

}  // namespace

std::shared_ptr<vell::image::Image> WulSecImageLoader::load(std::int32_t imageId) {
  // The lock keeps the scenario alive until the image has been read.
  const std::shared_ptr<const SecReader> scenario = scenario_.lock();
  if (!scenario || imageId < 0) return nullptr;
  return loadImageResource(imageId, *scenario);
}

std::int32_t WulSecStringImageIdTranslator::translate(const std::string& name) {
  return scenario_ ? scenario_->findResource(name) : -1;
}

bool loadStyleSheet(const std::u16string& path, const std::shared_ptr<const SecReader>& scenario) {
  vell::wul::getDefaultKeyCommandMap().addBasicBindings();

  auto loader = std::make_unique<WulSecImageLoader>(scenario);
  // The toolkit is pointed at the new loader before the move frees the previous one, so it is
  // never left with a dangling pointer.
  vell::wul::setImageLoader(loader.get());
  installedLoader() = std::move(loader);

  if (loadFromFile(path, scenario.get()) || loadBuiltIn(scenario.get())) return true;
  tell(vell::i18n::translate("Cannot load UI style sheet.\nVarious menus and windows will not work stable."));
  return false;
}

}  // namespace kiv
