/*
 * Reads script commands and native calls and turns them into changes on layers. A command first
 * reads its options to the end and only then checks ids and looks up the layer, so giving up early
 * does not leave unread options behind. Filter commands and natives share withImageDrawingLayer,
 * which runs the change and then commits it, so a filter and its parameters take effect together.
 * The shortcut commands all run through setTypedFilter and differ in the type name alone. mapPoint
 * changes no layer and answers through script variables.
 */
#include "engine/layers/image_layer_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/layers/filter_sequence.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/variable_manager.h"
#include "engine/script/vm_string.h"

namespace kiv {
namespace {

using imagefilter::FilterSequence;

// A list option's callback that keeps the first values; the rest are read and dropped.
struct ListOption {
  // Held by reference, so a copy of this option still fills the caller's vector, which must
  // outlive the reading.
  std::vector<std::int32_t>& list;
  void operator()(CodeReader& r) const {
    // Read before the size test: a value past the limit must still be consumed, or the next option
    // would be read from the wrong place.
    const std::int32_t v = r.readInt();
    if (list.size() < ImageLayerCmdExecutor::kMaxListValues) list.push_back(v);
  }
};

// (x, y, z, 1) x m, each non-zero part divided by w when w is not 1.
void mapThrough(const vell::gl::Matrix44& m, float in[3], double out[3]) {
  // The sum is built in single precision and widened to double only on output. With w = 2 an x of
  // 10 comes out as 5.
  float r[4];
  for (int c = 0; c < 4; ++c) r[c] = ((in[0] * m(0, c) + in[1] * m(1, c)) + in[2] * m(2, c)) + m(3, c);
  if (r[3] != 1) {
    const float inv = 1.0f / r[3];
    // Parts that are zero are skipped because a w of 0 makes inv infinite, and zero times infinity
    // would be NaN; this way they stay zero.
    for (int c = 0; c < 3; ++c)
      if (r[c] != 0) r[c] *= inv;
  }
  for (int c = 0; c < 3; ++c) out[c] = r[c];
}

// Calls f(layer) when the id names an image-drawing layer, then applies its pending values.
template <class F>
void withImageDrawingLayer(LayerManager& layers, std::int32_t id, F f) {
  // The cast gives null both for an unknown id and for a layer that draws no picture, and either
  // case is silently ignored. The shared pointer keeps the layer alive until applyValues has
  // returned, even if the change drops it from the manager.
  const auto layer = std::dynamic_pointer_cast<ImageLayerBase>(layers.getLayer(id));
  if (!layer) return;
  f(*layer);
  layer->applyValues();
}

// Without a reader the code page is 0.
std::uint32_t stringCodePage(const SecReader* reader) { return reader ? reader->stringCodePage() : 0; }

}  // namespace

const ImageLayerCmdExecutor::CommandRow* ImageLayerCmdExecutor::commandTable() {
  // Static, so the returned pointer stays valid. The row with the null method closes the table; a
  // new command goes before it.
  static const CommandRow rows[] = {
      {0x180, false, &ImageLayerCmdExecutor::createLayer},
      {0x181, false, &ImageLayerCmdExecutor::modifyLayer},
      {0x183, false, &ImageLayerCmdExecutor::mapPoint},
      {0x184, false, &ImageLayerCmdExecutor::setFilter},
      {0x185, false, &ImageLayerCmdExecutor::removeFilters},
      {0x186, false, &ImageLayerCmdExecutor::setFilterParameters},
      {0x187, false, &ImageLayerCmdExecutor::setImageBlendFilter},
      {0x188, false, &ImageLayerCmdExecutor::setHorWaveFilter},
      {0x189, false, &ImageLayerCmdExecutor::setVerWaveFilter},
      {0x18A, false, &ImageLayerCmdExecutor::setBoxBlurFilter},
      {0x18B, false, &ImageLayerCmdExecutor::setMaskFilter},
      {0x18C, false, &ImageLayerCmdExecutor::setColorOverlayFilter},
      {0x18D, false, &ImageLayerCmdExecutor::setNoiseOverlayFilter},
      {0, false, nullptr},
  };
  return rows;
}

void ImageLayerCmdExecutor::createLayer() {
  LayerCommandOptions o;
  o.read(*reader_);
  // Without an id nothing is created, though the options have been read by then. A missing parent
  // becomes kDefaultParent.
  if (o.id) createImageLayer(layers_, *o.id, o.parent.value_or(kDefaultParent), o.attributes);
}

void ImageLayerCmdExecutor::modifyLayer() {
  LayerCommandOptions o;
  o.read(*reader_);
  o.change<ImageLayer>(layers_);
}

// Maps one point through two matrices: the one the layer is drawn with and the current transform's
// own, which leaves the camera out. All three coordinates default to 0.
void ImageLayerCmdExecutor::mapPoint() {
  std::optional<std::int32_t> id;
  tolvex::VariableRef scale;
  double point[3] = {0, 0, 0};
  tolvex::VariableRef drawn[3], local[3];
  readOptions(*reader_, {{0, id},
                         {1, scale},
                         {2, point[0]},
                         {3, point[1]},
                         {4, point[2]},
                         {5, drawn[0]},
                         {6, drawn[1]},
                         {7, drawn[2]},
                         {8, local[0]},
                         {9, local[1]},
                         {10, local[2]}});
  // A missing id, an unknown id and a layer of another kind all end as null here.
  const auto layer = id ? std::dynamic_pointer_cast<ImageLayer>(layers_.getLayer(*id)) : nullptr;
  double pixelScale = 1, drawnPoint[3] = {0, 0, 0}, localPoint[3] = {0, 0, 0};
  if (layer) {
    float p[3] = {static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2])};
    pixelScale = layer->getPixelScale();
    mapThrough(layer->getMatrix(), p, drawnPoint);
    mapThrough(layer->getLocalTransform(), p, localPoint);
  }
  // The results are written without a layer too, as scale 1 and points (0, 0, 0), so the script
  // does not go on with values from an earlier call.
  setVariableDouble(scale, pixelScale);
  for (int i = 0; i < 3; ++i) {
    setVariableDouble(drawn[i], drawnPoint[i]);
    setVariableDouble(local[i], localPoint[i]);
  }
}

void ImageLayerCmdExecutor::setFilter() {
  std::optional<std::int32_t> id, filterId, orderKey, firstParameter;
  std::string type;
  std::vector<std::int32_t> numbers, values;
  const ListOption numberList{numbers}, valueList{values};
  readOptions(*reader_, {{0, id},
                         {1, filterId},
                         {2, orderKey},
                         {3, type},
                         {4, firstParameter},
                         {5, numberList},
                         {6, valueList}});
  // A filter cannot be made without a type name, so an empty one ends the command before the layer
  // is touched.
  if (!id || type.empty()) return;
  withImageDrawingLayer(layers_, *id, [&](ImageLayerBase& layer) {
    FilterSequence& filters = layer.filters();
    // Defaults build on each other: a missing filter id takes the next free one, and a missing
    // order key takes the filter id. If the next id is 3 and no key is given, the filter gets id 3
    // and order key 3.
    const std::int32_t fid = filterId.value_or(filters.nextFilterId());
    const std::int32_t first = firstParameter.value_or(filters.parameterIndexEnd());
    layer.setFilter(fid, orderKey.value_or(fid), type.c_str(), first);
    // Numbers and values pair up by position, and the shorter list sets the end. Numbers 0, 2, 5
    // with values 10, 20 set parameter 0 to 10 and 2 to 20; number 5 is dropped.
    for (std::size_t i = 0; i < numbers.size() && i < values.size(); ++i)
      filters.setFilterParameter(fid, numbers[i], values[i]);
  });
}

void ImageLayerCmdExecutor::removeFilters() {
  std::optional<std::int32_t> id;
  std::vector<std::int32_t> filterIds;
  bool all = false;
  const ListOption idList{filterIds};
  readOptions(*reader_, {{0, id}, {1, idList}, {2, all}});
  if (!id) return;
  withImageDrawingLayer(layers_, *id, [&](ImageLayerBase& layer) {
    // The flag wins over the id list. The return leaves only the lambda, so the layer still
    // applies its values afterwards.
    if (all) {
      layer.filters().clearFilters();
      return;
    }
    for (std::int32_t f : filterIds) layer.filters().removeFilter(f);
  });
}

void ImageLayerCmdExecutor::setFilterParameters() {
  std::optional<std::int32_t> id, filterId;
  std::vector<std::int32_t> numbers, values;
  const ListOption numberList{numbers}, valueList{values};
  readOptions(*reader_, {{0, id}, {1, filterId}, {3, numberList}, {4, valueList}});
  // Here the filter id has no default, since the command addresses a filter that should already be
  // there.
  if (!id || !filterId) return;
  withImageDrawingLayer(layers_, *id, [&](ImageLayerBase& layer) {
    for (std::size_t i = 0; i < numbers.size() && i < values.size(); ++i)
      layer.filters().setFilterParameter(*filterId, numbers[i], values[i]);
  });
}

void ImageLayerCmdExecutor::setTypedFilter(const char* typeName) {
  constexpr std::uint8_t kFirstParameterTag = 4;
  std::optional<std::int32_t> id, filterId, orderKey, firstParameter;
  // Tag to value, in tag order: the parameters are set in parameter order.
  std::vector<std::optional<std::int32_t>> parameters;
  // Takes the tags not listed by name. A tag given twice keeps its last value.
  const auto parameter = [&](CodeReader& r, std::uint8_t tag) {
    // Such a tag carries no parameter, so its value is evaluated only to move past it; subtracting
    // 4 from it would wrap round to a huge index.
    if (tag < kFirstParameterTag) {
      r.evalVoid();
      return;
    }
    const std::size_t i = tag - kFirstParameterTag;
    // Grows to the highest tag seen and leaves gaps empty. Tags 4 and 7 give four slots with 0 and
    // 3 filled, and the empty ones are skipped later, so those parameters keep their values. A
    // one-byte tag limits this to 252 slots.
    if (parameters.size() <= i) parameters.resize(i + 1);
    parameters[i] = r.readInt();
  };
  readOptions(*reader_, {{0, id}, {1, filterId}, {2, orderKey}, {3, firstParameter}, CommandOption::otherTags(parameter)});
  if (!id) return;
  withImageDrawingLayer(layers_, *id, [&](ImageLayerBase& layer) {
    FilterSequence& filters = layer.filters();
    const std::int32_t fid = filterId.value_or(filters.nextFilterId());
    // A filter already under this id is kept with its type, order key and first parameter index;
    // those options count only on creation. A script can thus repeat the command to change
    // parameters alone.
    if (!filters.findFilter(fid)) {
      const std::int32_t first = firstParameter.value_or(filters.parameterIndexEnd());
      layer.setFilter(fid, orderKey.value_or(fid), typeName, first);
    }
    // Tags past the filter's parameters are ignored by the filter.
    for (std::size_t i = 0; i < parameters.size(); ++i)
      if (parameters[i]) filters.setFilterParameter(fid, static_cast<std::int32_t>(i), *parameters[i]);
  });
}

void ImageLayerCmdExecutor::setImageBlendFilter() { setTypedFilter(imagefilter::ImageBlendFilter::kTypeName); }
void ImageLayerCmdExecutor::setHorWaveFilter() { setTypedFilter(imagefilter::HorizontalWaveFilter::kTypeName); }
void ImageLayerCmdExecutor::setVerWaveFilter() { setTypedFilter(imagefilter::VerticalWaveFilter::kTypeName); }
void ImageLayerCmdExecutor::setBoxBlurFilter() { setTypedFilter(imagefilter::BoxBlurFilter::kTypeName); }
void ImageLayerCmdExecutor::setMaskFilter() { setTypedFilter(imagefilter::MaskFilter::kTypeName); }
void ImageLayerCmdExecutor::setColorOverlayFilter() { setTypedFilter(imagefilter::ColorOverlayFilter::kTypeName); }
void ImageLayerCmdExecutor::setNoiseOverlayFilter() { setTypedFilter(imagefilter::NoiseOverlayFilter::kTypeName); }

// Registers the three filter natives. The bound functions keep the addresses of the layer manager
// and the reader, so both must outlive the registration.
void initImageFilterFunctions(NativeFunctionManager& natives, LayerManager& layers, const SecReader* secReader) {
  // The natives' function object.
  struct Fun {
    LayerManager* layers;
    const SecReader* secReader;

    void setFilter(tolvex::ExecutionContext& c) {
      // The count covers the argument indices 0 to 4 read below, and the native returns nothing to
      // the script.
      tolvex::NativeCall call(c, 5, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      const std::int32_t filterId = call.int32Arg(1);
      const std::string type = vmStringToString(call.objectArg(2), stringCodePage(secReader));
      // The script passes the first parameter index before the order key, while the layer's
      // setFilter takes them the other way round.
      const std::int32_t first = call.int32Arg(3);
      const std::int32_t orderKey = call.int32Arg(4);
      // The smallest int32 asks for each number's default.
      withImageDrawingLayer(*layers, id, [&](ImageLayerBase& layer) { layer.setFilter(filterId, orderKey, type.c_str(), first); });
    }
    void removeFilter(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
      const std::int32_t id = call.int32Arg(0);
      const std::int32_t filterId = call.int32Arg(1);
      withImageDrawingLayer(*layers, id, [&](ImageLayerBase& layer) { layer.filters().removeFilter(filterId); });
    }
    void clearFilters(tolvex::ExecutionContext& c) {
      tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
      withImageDrawingLayer(*layers, call.int32Arg(0), [](ImageLayerBase& layer) { layer.filters().clearFilters(); });
    }
  };
  Fun fun{&layers, secReader};
  auto bind = [&](const char* guid, void (Fun::*f)(tolvex::ExecutionContext&)) {
    // Each binding holds its own copy of fun; mutable is needed because the bound methods are not
    // const.
    natives.addFunction(NativeFunctionId::parse(guid), [fun, f](tolvex::ExecutionContext& c) mutable { (fun.*f)(c); });
  };
  // Script code finds a native by its GUID, so changing one cuts off scripts that call it.
  bind("{5dcddf77-15be-4f44-b733-b47b3e610632}", &Fun::setFilter);
  bind("{85ee8870-7d5b-4e32-ab31-88320913337b}", &Fun::removeFilter);
  bind("{0d575064-c449-4a6e-88d8-23879bf8d137}", &Fun::clearFilters);
}

}  // namespace kiv
