/*
 * Registers script functions, each a lambda that unpacks its arguments through NativeCall, looks
 * the layer id up as a TextAreaLayer and calls that layer's methods. The lambdas share one small
 * struct of borrowed pointers, copied into each, so the layer manager, the reader and the speed
 * state must outlive the registered functions. Layout, background and clearing calls end in
 * updateWhenAuto, which lays out and paints when auto-update is on and otherwise leaves the change
 * pending. The reveal function calls applyValues itself, so it picks up such pending changes.
 */
#include "engine/text/text_area_functions.h"

#include <algorithm>
#include <array>
#include <memory>

#include "engine/events/exec_speed.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_type.h"
#include "engine/script/vm_string.h"
#include "engine/text/text_area_layer.h"

namespace kiv {

using textarealayer::TextAreaLayer;
using tolvex::NativeCall;

namespace {

constexpr auto kNone = NativeCall::Result::kNone;

struct TextAreaFunctions {
  LayerManager* layers;
  const SecReader* reader;
  const ExecSpeed* execSpeed;

  // The cast gives null for a layer of another type, and callers test for that. The returned
  // shared_ptr keeps the area alive until the script call is done.
  std::shared_ptr<TextAreaLayer> area(std::int32_t id) const {
    return std::dynamic_pointer_cast<TextAreaLayer>(layers->getLayer(id));
  }
  // Without a speed object the answer is false, so text is revealed at its normal pace.
  bool fastForward() const { return execSpeed && execSpeed->isOn(); }
};

// The first nine elements of the referenced array as 32-bit integers; -1 for the rest.
std::array<std::int32_t, 9> pieceImages(const tolvex::ObjectPosition& array) {
  std::array<std::int32_t, 9> out;
  out.fill(-1);
  const auto* type = dynamic_cast<const tolvex::ArrayType*>(array.type);
  // A reference to something other than an array is not an error here: all nine pieces stay -1.
  if (!type) return out;
  const std::uint32_t n = std::min<std::uint32_t>(type->elementCount(), 9);
  for (std::uint32_t i = 0; i < n; ++i) {
    // moveToMember changes the position itself, so each element starts again from a fresh copy of
    // the array's position.
    tolvex::ObjectPosition p = array;
    p.moveToMember(i);
    out[i] = tolvex::loadRaw<std::int32_t>(p.primitiveDataKind2());
  }
  return out;
}

}  // namespace

void initTextAreaLayerFunctions(NativeFunctionManager& natives, LayerManager& layers, const SecReader* reader,
                                const ExecSpeed* execSpeed) {
  const TextAreaFunctions f{&layers, reader, execSpeed};
  auto add = [&](const char* id, NativeFunction fn) { natives.addFunction(NativeFunctionId::parse(id), std::move(fn)); };
  add("{35EDFAC4-49E3-4BAE-A8B7-D98D0D36EEE2}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 5, kNone);
    const std::int32_t id = call.int32Arg(0), x = call.int32Arg(1), y = call.int32Arg(2), w = call.int32Arg(3),
                       h = call.int32Arg(4);
    if (const auto a = f.area(id)) {
      a->setTextRect(x, y, w, h);
      a->updateWhenAuto();
    }
  });
  add("{0A74AEFC-E4D1-41A9-8551-3FB3ADA527BD}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 5, kNone);
    const std::int32_t id = call.int32Arg(0), first = call.int32Arg(1), second = call.int32Arg(2),
                       third = call.int32Arg(3), shortLine = call.int32Arg(4);
    if (const auto a = f.area(id)) {
      a->setAutoLengths(first, second, third, shortLine);
      a->updateWhenAuto();
    }
  });
  add("{5375094B-EDCF-4077-8C2F-0003ADDE85FD}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNone);
    const std::int32_t id = call.int32Arg(0), vertical = call.int32Arg(1);
    if (const auto a = f.area(id)) {
      a->setVertical(vertical != 0);
      a->updateWhenAuto();
    }
  });
  add("{D6EF4431-4F43-4601-B4F3-2A9BBDC43996}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNone);
    const std::int32_t id = call.int32Arg(0), background = call.int32Arg(1);
    if (const auto a = f.area(id)) {
      a->removeBackground(background, false);
      a->updateWhenAuto();
    }
  });
  add("{C74BD668-FA4F-4CCA-83DD-9AABD8E92E65}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 4, kNone);
    const std::int32_t id = call.int32Arg(0), background = call.int32Arg(1), image = call.int32Arg(2),
                       first = call.int32Arg(3);
    if (const auto a = f.area(id)) {
      // A negative first index makes the background not addressable; the same number is still
      // passed on as the index.
      a->setBackgroundSingle(background, first >= 0, first, image);
      a->updateWhenAuto();
    }
  });
  add("{4431717E-8B4E-4E62-A39E-13C5C23DB64D}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 10, kNone);
    const std::int32_t id = call.int32Arg(0), background = call.int32Arg(1);
    const tolvex::ObjectPosition array = call.referenceArg(2);
    std::int32_t v[7];
    // Arguments 3 to 9 land in v as padding left, top, right, bottom (0-3), the two repeats (4, 5)
    // and the first index (6), which together with the three before them makes the ten declared
    // above.
    for (std::uint32_t i = 0; i < 7; ++i) v[i] = call.int32Arg(3 + i);
    const std::array<std::int32_t, 9> images = pieceImages(array);
    if (const auto a = f.area(id)) {
      a->setBackgroundTile(background, v[6] >= 0, v[6], images, v[0], v[1], v[2], v[3], v[4], v[5]);
      a->updateWhenAuto();
    }
  });
  add("{B4E350E4-1750-459E-99B5-6B796D1FD601}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 1, kNone);
    if (const auto a = f.area(call.int32Arg(0))) {
      a->clearText();
      // Ranges refer to elements by index, so they must go together with the text or they would
      // point at whatever is appended next.
      a->clearInlineRanges();
      a->updateWhenAuto();
    }
  });
  add("{64339DF4-BA03-41F4-A526-3E9B899EABD7}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNone);
    const std::int32_t id = call.int32Arg(0);
    const tolvex::Object* text = call.objectArg(1);
    const auto a = f.area(id);
    if (!a) return;
    // Script strings are converted with the script's code page, or with 0 when there is no reader.
    a->addText(vmStringToWString(text, f.reader ? f.reader->stringCodePage() : 0));
    a->revealAppended(f.fastForward());
  });
  add("{6E963730-2D4C-4A3A-80A0-CAC02DA294DE}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 3, kNone);
    const std::int32_t id = call.int32Arg(0), all = call.int32Arg(1), scaled = call.int32Arg(2);
    const auto a = f.area(id);
    if (!a) return;
    // Applied whatever the auto-update setting, so that the text revealed below has been laid out.
    a->applyValues();
    // Fast-forward counts only for a speed-scaled reveal: with all 0 and scaled 1 it shows
    // everything at once, with scaled 0 the timed reveal runs even under fast-forward.
    if (all != 0 || (scaled != 0 && f.fastForward())) {
      a->showAll();
    } else {
      // Set before startReveal so that the new reveal has the right scaling from its first wait.
      a->setSpeedScaling(scaled != 0);
      a->startReveal();
    }
  });
  add("{99B8F473-1955-49B8-94A6-566CB92EACC6}", [f](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNone);
    const std::int32_t id = call.int32Arg(0), mode = call.int32Arg(1);
    const auto a = f.area(id);
    // The script's mode is the reverse of the stored flag, and other modes change nothing. Turning
    // auto-update on does not apply what is already pending.
    if (a && mode == 0) a->setAutoUpdate(1);
    if (a && mode == 1) a->setAutoUpdate(0);
  });
}

}  // namespace kiv
