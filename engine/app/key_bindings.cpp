#include "engine/app/key_bindings.h"

#include "engine/app/app_settings.h"

namespace kiv {
namespace {

constexpr char16_t kSubKey[] = u"keybindings";

std::string valueName(std::size_t index) { return "bind" + std::to_string(index); }

}  // namespace

void readKeyBindings(const SecReader* reader, vell::wul::KeyCommandMap& out) {
  AppSettingsReader settings(reader, kSubKey);
  if (!settings.isOpen()) return;
  for (std::size_t i = 0;; ++i) {
    const std::string name = valueName(i);
    if (!settings.hasValue(name)) return;
    const std::u16string text = settings.readString(name, u"");
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string::npos || colon == 0) return;
    const vell::wul::KeyStroke stroke = vell::wul::KeyStroke::parse(std::u16string_view(text).substr(colon + 1));
    if (stroke.keyCode < 0) return;
    const std::u16string command = text.substr(0, colon);
    out.addCommand(command);
    out.addBinding(command, stroke);
  }
}

void writeKeyBindings(const SecReader* reader, const vell::wul::KeyCommandMap& map) {
  AppSettingsWriter settings(reader, kSubKey);
  if (!settings.isOpen()) return;
  std::size_t i = 0;
  for (const auto& [command, stroke] : map.getAllBindings())
    settings.writeString(valueName(i++), command + u":" + vell::wul::keyStrokeToWideText(stroke));
  // An empty value ends the list for the reader.
  if (settings.hasValue(valueName(i))) settings.writeString(valueName(i), u"");
}

}  // namespace kiv
