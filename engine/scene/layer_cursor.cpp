/*
 * Chooses the mouse cursor by the layer under the pointer and shows it through window messages.
 * Numbers are assigned per layer or as one override for all layers, and loadCursor fills a cache
 * that cursorFor later reads without loading anything. Changes to the assignments go through
 * updateCursor, which looks up the target at the last pointer position, while mouse moves use the
 * hovered component. Both store the result in current_, which WM_SETCURSOR shows again. The
 * assignments are saved with the game context, and the script commands and natives at the end call
 * the same manager methods.
 */
#include "engine/scene/layer_cursor.h"

#include <optional>
#include <string>

#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "framework/core/window.h"
#include "framework/image/cursor_resource.h"
#include "framework/io/stream.h"
#include "framework/platform/win32_defs.h"
#include "framework/screen/screen_input_component.h"

namespace kiv {
namespace {

namespace pf = vell::platform;
using pf::SystemCursor;

// Compared with the low word of lParam in WM_SETCURSOR, which carries the hit-test code.
constexpr std::uint32_t kHitClient = 1;  // HTCLIENT

// Indexed directly by cursor number, 0 to 10, so the order matters and the bound in loadCursor
// must match the length.
constexpr SystemCursor kFallbacks[] = {
    SystemCursor::kArrow,   SystemCursor::kCross,    SystemCursor::kHand,   SystemCursor::kIBeam,
    SystemCursor::kWait,    SystemCursor::kHelp,     SystemCursor::kSizeAll, SystemCursor::kSizeNESW,
    SystemCursor::kSizeNS,  SystemCursor::kSizeNWSE, SystemCursor::kSizeWE,
};

pf::HCURSOR resourceCursor(std::u16string_view name) {
  const std::optional<pf::CursorImage> image = vell::image::loadCursorResource(name);
  return image ? pf::createCursor(*image) : 0;
}

// Pads to two digits: 7 gives ID_CURSOR_07 and 12 gives ID_CURSOR_12.
std::u16string cursorName(std::int32_t number) {
  std::u16string digits;
  for (char c : (number < 10 ? "0" : "") + std::to_string(number)) digits += static_cast<char16_t>(c);
  return u"ID_CURSOR_" + digits;
}

int readByte(vell::io::InputStream& in) {
  const int b = in.readByte();
  if (b < 0) throw vell::io::IOFormatException();
  return b;
}

}  // namespace

LayerCursorManager::LayerCursorManager(std::shared_ptr<vell::core::Window> window,
                                       vell::imagecompo::ScreenInputComponent* input, LayerManager* layers)
    : window_(std::move(window)), input_(input), layers_(layers) {
  // The arrow comes first because it replaces a missing default cursor. Number 0 must be loaded
  // before cached(0) is read, since cached never loads.
  arrow_ = pf::loadSystemCursor(SystemCursor::kArrow);
  default_ = resourceCursor(u"ID_CURSOR_DEFAULT");
  if (!default_) default_ = arrow_;
  loadCursor(0);
  cursor0_ = cached(0);
  current_ = default_;
  if (window_) {
    // raw_ is set only when a Win32 window was found and the listener added, so the destructor can
    // use it to tell whether there is anything to remove.
    if (vell::core::WindowWin32* w = vell::core::WindowWin32::fromWindow(window_.get())) {
      raw_ = &w->getRaw();
      raw_->addListener(this);
    }
  }
}

LayerCursorManager::~LayerCursorManager() {
  if (raw_) raw_->removeListener(this);
}

// Tries the program's own resource, then for 0 to 10 the system cursor, and for 2 one more
// resource. Numbers out of range or already cached return at once. A failure is not cached, so a
// later call tries again.
void LayerCursorManager::loadCursor(std::int32_t number) {
  if (number < 0 || number > kMaxNumber || cache_.count(number)) return;
  pf::HCURSOR c = resourceCursor(cursorName(number));
  if (!c && number <= 10) {
    c = pf::loadSystemCursor(kFallbacks[number]);
    if (!c && number == 2) c = resourceCursor(u"ID_CURSOR_HAND");
  }
  if (c) cache_.emplace(number, c);
}

pf::HCURSOR LayerCursorManager::cached(std::int32_t number) const {
  const auto it = cache_.find(number);
  return it == cache_.end() ? 0 : it->second;
}

void LayerCursorManager::setLayerCursor(std::int32_t layerId, std::int32_t number) {
  if (isFull()) return;
  loadCursor(number);
  // The number is stored even when no cursor could be loaded for it; cursorFor then shows cursor
  // 0.
  layerCursors_[layerId] = number;
  updateCursor();
}

void LayerCursorManager::removeLayerCursor(std::int32_t layerId) {
  if (layerCursors_.erase(layerId)) updateCursor();
}

void LayerCursorManager::setOverride(std::int32_t number) {
  loadCursor(number);
  override_ = true;
  overrideNumber_ = number;
  updateCursor();
}

void LayerCursorManager::clearAll() {
  override_ = false;
  overrideNumber_ = 0;
  layerCursors_.clear();
  updateCursor();
}

// The override counts only over a component that belongs to a layer; elsewhere the default cursor
// is used. A layer without an entry gets number 0, and so does the look of a number that has no
// cached cursor, through cursor0_.
pf::HCURSOR LayerCursorManager::cursorFor(vell::imagecompo::Component* component) const {
  std::int32_t id = 0;
  if (!component || !layers_ || !layers_->findIdByComponent(component, id)) return default_;
  std::int32_t number = 0;
  if (override_) {
    number = overrideNumber_;
  } else {
    const auto it = layerCursors_.find(id);
    if (it != layerCursors_.end()) number = it->second;
  }
  const pf::HCURSOR c = cached(number);
  return c ? c : cursor0_;
}

void LayerCursorManager::updateCursor() {
  // Without an input component the position does not matter: the other overload finds no target
  // and takes the default cursor, or the arrow while disabled.
  if (!input_) return updateCursor(0, 0);
  const auto p = input_->getLastPointerPosition();
  updateCursor(p.x, p.y);
}

void LayerCursorManager::updateCursor(std::int32_t x, std::int32_t y) {
  if (enabled_) {
    const auto target =
        input_ ? input_->findInputTarget(x, y, vell::imagecompo::InputableComponent::kKindMove) : std::nullopt;
    current_ = target ? cursorFor(target->component) : default_;
  } else {
    // While disabled the plain arrow is shown, whatever layer or override applies; the assignments
    // are kept for when it is enabled again.
    current_ = arrow_;
  }
  show();
}

void LayerCursorManager::show() { pf::setCursor(current_); }

void LayerCursorManager::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  updateCursor();
}

pf::LRESULT LayerCursorManager::onMessage(pf::HWND, std::uint32_t message, pf::WPARAM, pf::LPARAM lParam,
                                          bool& consumed) {
  // Only the client area is handled, so borders and the title bar keep the cursors the system
  // gives them.
  if (message == pf::WM_SETCURSOR && (static_cast<std::uint32_t>(lParam) & 0xFFFF) == kHitClient) {
    show();
    return 1;  // handled: no default cursor
  }
  // The move is still reported as not consumed below, because this code only watches it to refresh
  // the cursor.
  if (message == pf::WM_MOUSEMOVE && enabled_) {
    current_ = cursorFor(input_ ? input_->getHovered() : nullptr);
    show();
  }
  consumed = false;
  return 0;
}

bool LayerCursorManager::clear() {
  clearAll();
  return true;
}

void LayerCursorManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, kSecondTag);
  out.writeByte(override_ ? 1 : 0);
  vell::io::writeInt32(out, overrideNumber_);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(layerCursors_.size()));
  for (const auto& [id, number] : layerCursors_) {
    vell::io::writeInt32(out, id);
    vell::io::writeInt32(out, number);
  }
}

bool LayerCursorManager::read(vell::io::InputStream& in) {
  // The second tag is read only if the first one matches. Both failures return before any
  // assignment is touched.
  if (vell::io::readUInt32(in) != kTag || vell::io::readUInt32(in) != kSecondTag) return false;
  const bool override = readByte(in) != 0;
  // Any override number: the commands set numbers without a cursor too (they show cursor 0).
  const std::int32_t number = vell::io::readInt32(in);
  const std::uint32_t count = vell::io::readUInt32(in);
  // Bounds the loop and the map before any entry is read; an oversized count rejects the block and
  // leaves the current assignments as they are.
  if (count > kMaxEntries) return false;
  std::map<std::int32_t, std::int32_t> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t id = vell::io::readInt32(in);
    const std::int32_t n = vell::io::readInt32(in);
    // Loaded now because cursorFor only reads the cache. If the read fails later, just the cache
    // has grown.
    loadCursor(n);
    entries.emplace(id, n);  // an id read twice keeps its first number
  }
  // The save's entries replace the current ones only once the block has read whole.
  override_ = override;
  overrideNumber_ = number;
  if (override) loadCursor(number);
  layerCursors_ = std::move(entries);
  updateCursor();
  return true;
}

// ---------------------------------------------------------------------------------------------

const LayerCursorCmdExecutor::CommandRow* LayerCursorCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x1A0, false, &LayerCursorCmdExecutor::setCursors},
      {0x1A1, false, &LayerCursorCmdExecutor::removeCursors},
      {0, false, nullptr},
  };
  return rows;
}

void LayerCursorCmdExecutor::setCursors() {
  std::optional<std::int32_t> id, first, last, number;
  bool override = false;
  readOptions(*reader_, {{0, id}, {1, first}, {2, last}, {3, override}, {4, number}});
  // The number is required; without it none of the other options has an effect. With it, override,
  // single layer and range may be combined in one command.
  if (!number) return;
  if (override) cursors_.setOverride(*number);
  if (id) cursors_.setLayerCursor(*id, *number);
  // The 64-bit counter lets the loop end when last is the largest int32, where a 32-bit one would
  // overflow. The isFull test stops a huge range once no more entries fit.
  if (first && last)
    for (std::int64_t i = *first; i <= *last && !cursors_.isFull(); ++i)
      cursors_.setLayerCursor(static_cast<std::int32_t>(i), *number);
}

void LayerCursorCmdExecutor::removeCursors() {
  std::optional<std::int32_t> id, first, last;
  bool all = false;
  readOptions(*reader_, {{0, id}, {1, first}, {2, last}, {3, all}});
  // Clearing everything also drops the override, which the id and range options leave alone.
  if (all) cursors_.clearAll();
  if (id) cursors_.removeLayerCursor(*id);
  if (first && last && *first <= *last) {
    // Only the entries that exist: a range may span the whole int32 space.
    std::vector<std::int32_t> ids;
    // The ids are gathered before removal because removeLayerCursor erases from the map this
    // iterator walks.
    for (auto it = cursors_.layerCursors().lower_bound(*first); it != cursors_.layerCursors().end() && it->first <= *last;
         ++it)
      ids.push_back(it->first);
    for (std::int32_t i : ids) cursors_.removeLayerCursor(i);
  }
}

void initLayerCursorFunctions(NativeFunctionManager& natives, LayerCursorManager& cursors) {
  using tolvex::ExecutionContext;
  using tolvex::NativeCall;
  // The functions capture this pointer and not a copy, so the manager must outlive their last
  // call.
  LayerCursorManager* c = &cursors;
  const auto add = [&](const char* guid, NativeFunction f) { natives.addFunction(NativeFunctionId::parse(guid), std::move(f)); };
  add("{3C301FB5-E281-4953-BAD7-9EFC1107AA27}", [c](ExecutionContext& context) {
    NativeCall call(context, 2, NativeCall::Result::kNone);
    c->setLayerCursor(call.int32Arg(0), call.int32Arg(1));
  });
  add("{9F45BB81-F530-4C7A-B231-0D7EC15A7E6F}", [c](ExecutionContext& context) {
    NativeCall call(context, 1, NativeCall::Result::kNone);
    c->removeLayerCursor(call.int32Arg(0));
  });
  add("{1AB8D2A9-5FD1-4BB1-8ECA-041B25C19452}", [c](ExecutionContext& context) {
    NativeCall call(context, 1, NativeCall::Result::kNone);
    c->setOverride(call.int32Arg(0));
  });
  add("{DD26C931-72F1-44C6-91A9-A0A5DD0DB45C}", [c](ExecutionContext& context) {
    NativeCall call(context, 0, NativeCall::Result::kNone);
    c->clearAll();
  });
}

}  // namespace kiv
