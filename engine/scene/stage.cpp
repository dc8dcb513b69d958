/*
 * Keeps the actors by name, ties them to image layers and places a text window beside those who
 * speak. An actor's layer and the image information of its resource give a reference point and a
 * rectangle, both carried into area coordinates by imageToArea. placeWindow averages the speakers'
 * points into a target, lays out the text, then gathers actors and other text layers as weighted
 * obstacles for WindowPlacer. Where a layer, image or projection is lacking, points fall back to
 * the centre and rectangles become empty.
 */
#include "engine/scene/stage.h"

#include <algorithm>
#include <cmath>

#include "engine/layers/image_layer.h"
#include "engine/layers/layer_attributes.h"
#include "engine/layers/layer_manager.h"
#include "engine/scene/stage_window_placer.h"
#include "engine/script/sec_reader.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "framework/io/stream.h"
#include "framework/screen/component.h"

namespace kiv5stage {

namespace io = vell::io;
using kiv::textarealayer::TextAreaLayer;
using vell::Point;
using vell::Rect;

namespace {

StagePoint centreOf(const vell::imagecompo::Component* area) {
  if (!area) return {0, 0};
  const Rect& r = area->getRect();
  return {static_cast<std::int32_t>(r.x + r.width / 2), static_cast<std::int32_t>(r.y + r.height / 2)};
}

// Truncated toward zero within +-2^30; a value that is not a number (a corrupt key, say) is 0.
std::int32_t toCoordinate(double v) {
  // Tested first because clamp lets a NaN through, and converting one to an integer is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::trunc(std::clamp(v, -1073741824.0, 1073741823.0)));
}

bool contains(const std::vector<std::u16string>& names, const std::u16string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The text rectangle's placement code for an alignment: start at, end at or centred on the
// window's position.
std::int32_t placementCode(std::int32_t alignment) {
  // An alignment of -1, which placeWindow passes unless exactly one actor speaks, ends in the
  // centred code.
  if (alignment == 0) return static_cast<std::int32_t>(0x80000001u);
  if (alignment == 2) return static_cast<std::int32_t>(0x80000003u);
  return static_cast<std::int32_t>(0x80000002u);
}

// A tri-state gathered over the speakers: any 1 wins, else any other given value.
void gatherTri(std::int32_t& tri, std::int32_t value) {
  if (tri != 1 && value != -1) tri = value;
}

}  // namespace

Stage::Stage(const kiv::SecReader* secReader, kiv::LayerManager* layers, kiv::TextAreaLayerSelector* textAreas,
             vell::imagecompo::Component* screenArea)
    : secReader_(secReader), layers_(layers), textAreas_(textAreas), screenArea_(screenArea) {
  // The centre is taken from the area's rectangle at this moment and handed to the static
  // information as plain numbers.
  const StagePoint c = centreOf(screenArea);
  staticInfo_ = std::make_shared<StaticStageInfo>(c.first, c.second);
}

bool Stage::clear() {
  actors_.clear();
  return true;
}

// A count, then the actors in the container's order. The name is not written beside them, as read
// rebuilds the collection from the actors alone.
void Stage::write(io::OutputStream& out) {
  io::writeUInt32(out, static_cast<std::uint32_t>(actors_.actors().size()));
  for (const auto& [name, actor] : actors_.actors()) actor->write(out);
}

bool Stage::read(io::InputStream& in) {
  // The present actors go before anything is read, so a read that throws midway leaves the ones
  // read up to then.
  actors_.clear();
  const std::uint32_t n = io::readUInt32(in);
  for (std::uint32_t i = 0; i < n; ++i) actors_.insert(std::make_shared<Actor>(Actor::read(in)));
  return true;
}

// An index outside the resources, such as the -1 of a layer without an image, gives an empty name.
std::u16string Stage::deriveActorName(std::int32_t resourceIndex) const {
  if (!secReader_ || resourceIndex < 0 || static_cast<std::size_t>(resourceIndex) >= secReader_->resourceCount())
    return {};
  return staticInfo_->actorNameFor(secReader_->getResourceName(resourceIndex));
}

ActorPtr Stage::findActorByNameOrImage(const std::u16string& name, std::int32_t resourceIndex) const {
  // The given name wins; the name derived from the image is tried only when no actor bears it.
  if (ActorPtr a = actors_.find(name)) return a;
  return actors_.find(deriveActorName(resourceIndex));
}

const ActorImageInfo* Stage::findImageInfo(std::int32_t resourceIndex) const {
  if (!secReader_ || resourceIndex < 0 || static_cast<std::size_t>(resourceIndex) >= secReader_->resourceCount())
    return nullptr;
  return staticInfo_->imageInfoFor(secReader_->getResourceName(resourceIndex));
}

// A name with a fixed id gets that id even if it is in use. Otherwise the first id in the
// automatic range that is free in both places is taken: an actor can hold an id before its layer
// exists, and a layer can exist without an actor. Nothing is returned when the range is full.
std::optional<std::int32_t> Stage::layerIdForName(const std::u16string& name) const {
  const auto& fixed = staticInfo_->layerIdsByName();
  if (const auto it = fixed.find(name); it != fixed.end()) return it->second;
  for (std::int32_t id = kFirstAutoLayerId; id <= kLastAutoLayerId; ++id) {
    if (actors_.findByLayerId(id)) continue;
    if (layers_ && layers_->getLayer(id)) continue;
    return id;
  }
  return std::nullopt;
}

// An explicit id wins over autoAssign. Automatic assignment keeps an id the actor already has, so
// repeated calls do not move it to another layer. With neither, the binding is removed. The actor
// is created in all three cases, but not for an empty name.
std::optional<std::int32_t> Stage::bindActorLayer(const std::u16string& name, bool autoAssign,
                                                  std::optional<std::int32_t> layerId) {
  if (name.empty()) return std::nullopt;
  const ActorPtr actor = actors_.getOrCreate(name);
  if (layerId) {
    actor->layerId = layerId;
  } else if (autoAssign) {
    actor->layerId = actor->layerId ? actor->layerId : layerIdForName(name);
  } else {
    actor->layerId.reset();
  }
  return actor->layerId;
}

// ---- Geometry

Rect Stage::areaBounds() const { return screenArea_ ? screenArea_->getRect() : Rect(); }

// Null for an unbound actor, a missing layer or one that is not an image layer. The pointer is
// borrowed from the layer manager, so use it at once and do not store it.
kiv::ImageLayer* Stage::actorLayer(const Actor& actor) const {
  if (!actor.layerId || !layers_) return nullptr;
  return dynamic_cast<kiv::ImageLayer*>(layers_->getLayer(*actor.layerId).get());
}

std::optional<Point> Stage::imageToArea(kiv::ImageLayer& layer, Point p) const {
  const vell::gl::Matrix44& m = layer.getMatrix();
  const double x = p.x, y = p.y;
  // The image lies in the plane z = 0, so row 2 of the matrix drops out, and the depth column is
  // not needed.
  const double X = x * m(0, 0) + y * m(1, 0) + m(3, 0);
  const double Y = x * m(0, 1) + y * m(1, 1) + m(3, 1);
  const double W = x * m(0, 3) + y * m(1, 3) + m(3, 3);
  // Points at or behind the viewer have no place on the screen. Written as a negation so that a
  // NaN is refused too.
  if (!(W > 0)) return std::nullopt;
  Point out{toCoordinate(X / W), toCoordinate(Y / W)};
  if (screenArea_) {
    // Outside one tree the point keeps what the walk made of it, as the search expects.
    screenArea_->convertPointFrom(&layer, out);
  } else {
    // Without a screen area there is no component tree to walk, so only the layer's own position
    // is added.
    out.x = vell::wrappingAdd(out.x, layer.getX());
    out.y = vell::wrappingAdd(out.y, layer.getY());
  }
  return out;
}

// A position set on the actor is used as it is, already in area coordinates. Otherwise the anchor
// of the image now shown is projected through the layer, so the point follows its movement and
// scaling.
std::optional<Point> Stage::actorReferencePoint(const Actor& actor) const {
  if (actor.position) return Point{actor.position->first, actor.position->second};
  kiv::ImageLayer* layer = actorLayer(actor);
  if (!layer) return std::nullopt;
  const ActorImageInfo* info = findImageInfo(kiv::truncToInt32(layer->getValue(kiv::attr::kImage)));
  if (!info || !info->anchor) return std::nullopt;
  return imageToArea(*layer, Point{info->anchor->first, info->anchor->second});
}

Rect Stage::interpolateImageRect(const ActorImageInfo& info, double scaleX, double scaleY) {
  const auto& entries = info.entries;
  if (entries.empty()) return {};
  // The pair of coordinates of one axis at the scale s.
  const auto axis = [&](double s, auto first, auto second) -> std::pair<double, double> {
    // Needs the entries in ascending key order. The search gives a.key < s <= b.key, so the
    // divisor below cannot be zero. With keys 0.5 and 1 and x0 of 10 and 20, s = 0.75 gives t =
    // 0.5 and x0 = 15.
    const auto at = std::lower_bound(entries.begin(), entries.end(), s,
                                     [](const ActorImageEntry& e, double key) { return e.key < key; });
    // Scales outside the keys take the nearest end entry; nothing is extrapolated.
    if (at == entries.begin()) return {first(*at), second(*at)};
    if (at == entries.end()) return {first(entries.back()), second(entries.back())};
    const ActorImageEntry& a = *(at - 1);
    const ActorImageEntry& b = *at;
    const double t = (s - a.key) / (b.key - a.key);
    return {(first(b) - first(a)) * t + first(a), (second(b) - second(a)) * t + second(a)};
  };
  // Each axis is looked up at its own scale, so a stretched image may take x and y from different
  // entries.
  const auto [xa, xb] = axis(std::fabs(scaleX), [](const ActorImageEntry& e) { return double(e.x0); },
                             [](const ActorImageEntry& e) { return double(e.x1); });
  const auto [ya, yb] = axis(std::fabs(scaleY), [](const ActorImageEntry& e) { return double(e.y0); },
                             [](const ActorImageEntry& e) { return double(e.y1); });
  // The two coordinates may come in either order, so the smaller becomes the origin. Edges are
  // truncated before subtracting: 10.6 to 20.9 gives x 10 and width 10.
  const std::int32_t x = toCoordinate(std::min(xa, xb));
  const std::int32_t y = toCoordinate(std::min(ya, yb));
  return Rect(x, y, toCoordinate(std::max(xa, xb)) - x, toCoordinate(std::max(ya, yb)) - y);
}

// Measures the scale at which the layer shows its image, picks the figure's rectangle for that
// scale, then projects it. Hidden layers and images without entries give an empty rectangle, which
// placeWindow skips.
Rect Stage::actorRectangle(const Actor& actor) const {
  kiv::ImageLayer* layer = actorLayer(actor);
  if (!layer) return {};
  const ActorImageInfo* info = findImageInfo(kiv::truncToInt32(layer->getValue(kiv::attr::kImage)));
  if (!info || info->entries.empty() || kiv::truncToInt32(layer->getValue(kiv::attr::kVisible)) == 0) return {};
  // Three probes in image coordinates: the origin and one step of 1024 along each axis. Their
  // projected distances include rotation, which the matrix diagonal alone would not show.
  const auto p0 = imageToArea(*layer, {0, 0});
  const auto p1 = imageToArea(*layer, {1024, 0});
  const auto p2 = imageToArea(*layer, {0, 1024});
  if (!p0 || !p1 || !p2) return {};
  // Scale by the length of a 1024-pixel step, truncated to whole pixels first.
  const auto length = [](Point a, Point b) {
    // Widened to 64 bits, since the difference of two int32 coordinates can overflow.
    const double dx = static_cast<double>(std::int64_t{b.x} - a.x);
    const double dy = static_cast<double>(std::int64_t{b.y} - a.y);
    // The factor is 1/1024: a step that appears 512 pixels long gives a scale of 0.5.
    return std::trunc(std::sqrt(dx * dx + dy * dy)) * 0.0009765625;
  };
  const Rect r = interpolateImageRect(*info, length(*p0, *p1), length(*p0, *p2));
  const Point corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
  std::int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Takes the upright box around the four projected corners, since a rotated or mirrored layer
  // changes which corner is leftmost. One corner that cannot be projected empties the whole
  // result.
  for (int i = 0; i < 4; ++i) {
    const auto c = imageToArea(*layer, corners[i]);
    if (!c) return {};
    if (i == 0 || c->x < minX) minX = c->x;
    if (i == 0 || c->y < minY) minY = c->y;
    if (i == 0 || c->x > maxX) maxX = c->x;
    if (i == 0 || c->y > maxY) maxY = c->y;
  }
  return Rect(static_cast<std::int32_t>(minX), static_cast<std::int32_t>(minY),
              static_cast<std::int32_t>(std::min<std::int64_t>(maxX - minX, 0x7FFFFFFF)),
              static_cast<std::int32_t>(std::min<std::int64_t>(maxY - minY, 0x7FFFFFFF)));
}

Point Stage::referencePointForName(const std::u16string& name) const {
  const StagePoint centre = staticInfo_->centre();
  if (const ActorPtr actor = actors_.find(name)) {
    // A known actor without a point of its own stands at the centre, and its offsets still apply.
    // The default actor used for an unknown name contributes its point without offsets.
    const Point base = actorReferencePoint(*actor).value_or(Point{centre.first, centre.second});
    return Point{vell::wrappingAdd(base.x, actor->offsetX), vell::wrappingAdd(base.y, actor->offsetY)};
  }
  if (const ActorPtr fallback = actors_.find(staticInfo_->defaultActorName()))
    if (const auto p = actorReferencePoint(*fallback)) return *p;
  return Point{centre.first, centre.second};
}

Rect Stage::rectangleForName(const std::u16string& name) const {
  const ActorPtr actor = actors_.find(name);
  return actor ? actorRectangle(*actor) : Rect();
}

void Stage::placeWindow(const PlacementParameters& q) {
  std::shared_ptr<TextAreaLayer> window;
  if (q.windowLayerId) {
    // An id that is no text layer ends the placement; it does not fall back to the selected
    // window.
    if (layers_) window = std::dynamic_pointer_cast<TextAreaLayer>(layers_->getLayer(*q.windowLayerId));
  } else if (textAreas_) {
    window = textAreas_->getSelected();
  }
  if (!window) return;

  std::vector<ActorPtr> speaking;
  // Names without an actor are dropped. The default actor steps in only for an empty list, not
  // when all the names given are unknown.
  for (const std::u16string& name : q.speakers)
    if (ActorPtr a = actors_.find(name)) speaking.push_back(std::move(a));
  if (q.speakers.empty())
    if (ActorPtr a = actors_.find(staticInfo_->defaultActorName())) speaking.push_back(std::move(a));

  std::int32_t keepTri = -1, avoidTri = -1, alignX = -1, alignY = -1;
  Point target;
  // A target takes effect only with both coordinates. It then skips the speakers' offsets and
  // their keep and avoid settings, which stay at -1.
  if (q.targetX && q.targetY) {
    target = Point{*q.targetX, *q.targetY};
  } else {
    // Points are averaged over the speakers that have one, offsets over all of them. If one
    // speaker stands at x 100 with offset 30 and another has no point and offset 0, the target is
    // 100 + 15 = 115. The sums are 64-bit so that many large coordinates cannot overflow.
    std::int64_t sumX = 0, sumY = 0, offsetX = 0, offsetY = 0;
    std::int64_t n = 0;
    for (const ActorPtr& a : speaking) {
      if (const auto p = actorReferencePoint(*a)) {
        sumX += p->x;
        sumY += p->y;
        ++n;
      }
      gatherTri(keepTri, a->keepInArea);
      gatherTri(avoidTri, a->avoidOthers);
      offsetX += a->offsetX;
      offsetY += a->offsetY;
    }
    const StagePoint centre = staticInfo_->centre();
    target = n > 0 ? Point{static_cast<std::int32_t>(sumX / n), static_cast<std::int32_t>(sumY / n)}
                   : Point{centre.first, centre.second};
    if (const auto m = static_cast<std::int64_t>(speaking.size()); m > 0) {
      target.x = vell::wrappingAdd(target.x, static_cast<std::int32_t>(offsetX / m));
      target.y = vell::wrappingAdd(target.y, static_cast<std::int32_t>(offsetY / m));
    }
  }
  if (speaking.size() == 1) {
    alignX = speaking.front()->alignX;
    alignY = speaking.front()->alignY;
  }
  // A request of 0 or more decides by itself. Otherwise the speakers' value counts, and -1, nobody
  // having said anything, means on.
  const bool keep = q.keepInArea >= 0 ? q.keepInArea != 0 : keepTri != 0;
  const bool avoid = q.avoid >= 0 ? q.avoid != 0 : avoidTri != 0;

  // The text rectangle first: its layout decides the bounds the placement works with.
  const Rect before = window->textRect();
  window->setTextRect(placementCode(alignX), placementCode(alignY), q.textWidth.value_or(-1), -1);
  // The layout is redone only for a changed text rectangle, and before getRect below, which would
  // otherwise return the old size.
  if (window->textRect() != before) window->applyValues();

  const Rect area = areaBounds();
  const Rect bounds = window->getRect();
  if (!avoid) {
    // Without avoidance no obstacles are gathered: the target is just held within the area, or
    // used unchanged.
    const Point p = keep ? WindowPlacer(area, bounds, target, true, {}).clamp(target) : target;
    window->setPosition(p.x, p.y);
    return;
  }
  std::vector<StageObstacle> obstacles;
  for (const auto& [name, actor] : actors_.actors()) {
    const Rect r = actorRectangle(*actor);
    if (r.isEmpty()) continue;
    const std::int32_t weight =
        contains(q.speakers, name) ? q.speakerWeight : (contains(q.others, name) ? q.otherWeight : q.restWeight);
    obstacles.push_back(StageObstacle{r, weight});
  }
  if (layers_) {
    // Only the layers a range holds can count, so a huge range costs no more than the layers.
    const auto& all = layers_->layers();
    for (const PlacementParameters::LayerRange& range : q.obstacleRanges) {
      // The range is half open: start 10 and count 3 cover 10, 11 and 12. The end is 64-bit so
      // that a start near the int32 limit does not wrap.
      const std::int64_t end = std::int64_t{range.start} + range.count;
      for (auto it = all.lower_bound(range.start); it != all.end() && it->first < end; ++it) {
        const auto other = std::dynamic_pointer_cast<TextAreaLayer>(it->second->layer);
        if (!other) continue;
        const Rect& b = other->getRect();
        // The layer's rectangle is relative to its position, so both are added, then widened by
        // the margins: 100 wide with 5 on each side becomes 110, starting 5 further left.
        const Rect r(static_cast<std::int32_t>(std::int64_t{other->getX()} + b.x - q.marginLeft),
                     static_cast<std::int32_t>(std::int64_t{other->getY()} + b.y - q.marginTop),
                     static_cast<std::int32_t>(std::int64_t{b.width} + q.marginLeft + q.marginRight),
                     static_cast<std::int32_t>(std::int64_t{b.height} + q.marginTop + q.marginBottom));
        if (!r.isEmpty()) obstacles.push_back(StageObstacle{r, q.layerWeight});
      }
    }
  }
  const Point p = WindowPlacer(area, bounds, target, keep, std::move(obstacles)).run();
  window->setPosition(p.x, p.y);
}

}  // namespace kiv5stage
