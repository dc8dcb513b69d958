/*
 * Stores key bindings as a numbered run of text values and rebuilds a command map from them. The
 * writer numbers from 0 without gaps and then deletes leftovers with higher numbers; the reader
 * counts up from 0 and stops at the first value it cannot use, so the two depend on that unbroken
 * run.
 */
#include "engine/app/key_bindings.h"

#include "engine/app/app_settings.h"

namespace kiv {
namespace {

constexpr char16_t kSubKey[] = u"keybindings";
constexpr std::size_t kMaxValues = 9999;

std::string valueName(std::size_t index) { return "bind" + std::to_string(index); }

// The number N of a value named "bindN" (any letter case, as value names match), or -1.
long long bindIndex(std::u16string_view name) {
  constexpr std::u16string_view prefix = u"bind";
  // At least one digit and at most nine, so n stays below 1000000000. "bind12" gives 12; "bind"
  // and "bind1x" give -1.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9) return -1;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return -1;
  }
  long long n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return -1;
    n = n * 10 + (name[i] - u'0');
  }
  return n;
}

}  // namespace

vell::wul::KeyCommandMap readKeyBindings(const SecReader* reader, const vell::wul::KeyCommandMap& base) {
  vell::wul::KeyCommandMap out;
  AppSettingsReader settings(reader, kSubKey);
  if (!settings.isOpen()) return out;
  // Commands are added before any binding, so one with no stored key is still in the map, unbound.
  for (const std::u16string& name : base.getCommandNames()) out.addCommand(name);
  for (std::size_t i = 0; i < kMaxValues; ++i) {
    const std::string name = valueName(i);
    if (!settings.hasValue(name)) break;
    const std::u16string text = settings.readString(name, u"");
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string::npos) break;
    // The split is at the first colon, so the stroke text may contain colons of its own.
    const vell::wul::KeyStroke stroke = vell::wul::KeyStroke::parse(std::u16string_view(text).substr(colon + 1));
    if (stroke.keyCode < 0) break;
    const std::u16string command = text.substr(0, colon);
    out.addCommand(command);
    out.addBinding(command, stroke);
  }
  return out;
}

void writeKeyBindings(const SecReader* reader, const vell::wul::KeyCommandMap& map) {
  AppSettingsWriter settings(reader, kSubKey);
  if (!settings.isOpen()) return;
  std::size_t count = 0;
  for (const auto& [command, stroke] : map.getAllBindings())
    settings.writeString(valueName(count++), command + u":" + vell::wul::keyStrokeToWideText(stroke));
  // With a count of 3, bind3 and BIND7 go, while bind0 to bind2 and names of another form stay.
  settings.deleteValues([count](std::u16string_view name) {
    const long long n = bindIndex(name);
    return n >= 0 && static_cast<std::size_t>(n) >= count;
  });
}

}  // namespace kiv
