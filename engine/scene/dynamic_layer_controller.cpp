/*
 * Runs numbered animations that each drive one attribute of one layer, and saves and restores them
 * with the game context. define resolves the layer id to an animation target and hands the
 * parameters to the animation manager; start, chain and stop then act on the task by its id and
 * ignore an id without a task. Preloaded images sit in a separate map under the same id, so
 * removal has to clear both. write records the tasks with layer ids and clock times; read rebuilds
 * them through define, restarts those that were active and links the chains last.
 */
#include "engine/scene/dynamic_layer_controller.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/layers/layer_manager.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_reader.h"
#include "engine/script/sec_resource.h"
#include "framework/core/timer_task.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {

using vell::animation::AnimationParams;
using vell::animation::AnimationTask;
using vell::animation::AnimationTaskState;

// A negative result means the stream has ended; it becomes an exception here, so a missing flag
// byte is not taken for a set one.
int readByte(vell::io::InputStream& in) {
  const int b = in.readByte();
  if (b < 0) throw vell::io::IOFormatException();
  return b;
}

}  // namespace

DynamicLayerController::DynamicLayerController(LayerManager& layers, const SecReader* reader)
    : layers_(layers), reader_(reader) {}

// The layer manager outlives the controller in the assembly; the listener must not dangle.
DynamicLayerController::~DynamicLayerController() { layers_.removeDeleteListener(this); }

std::int64_t DynamicLayerController::now() const {
  return static_cast<std::int64_t>(vell::core::GlobalTimerTaskManager::getInstance().list().passTime);
}

// Goes back from a target to its layer through the id, since tasks keep the target pointer only.
// Null when the layer manager no longer knows the target.
ManagedLayer* DynamicLayerController::layerOf(const vell::animation::AnimationTargetElement* target) const {
  std::int32_t id = 0;
  if (!target || !layers_.findIdByTarget(target, id)) return nullptr;
  return layers_.getLayer(id).get();
}

// Without a layer or an animation target nothing changes, so an earlier animation under the same
// id stays. read relies on this too: it looks for the task afterwards to see whether the layer
// still exists.
void DynamicLayerController::define(std::int32_t id, const AnimationDefinition& definition) {
  const std::shared_ptr<ManagedLayer> layer = layers_.getLayer(definition.layerId);
  if (!layer) return;
  vell::animation::AnimationTargetElement* target = layer->getAnimationTarget();
  if (!target) return;
  AnimationParams params = definition.params;
  const LayerAttributeInfo* info = layer->getAttributeInfo(params.property);
  // Integers, flags, modes and resource indexes are never interpolated.
  if (info && info->kind != 0) params.kind = 0;
  params.spreadKeyTimes();
  params.target = target;
  animations_.add(id, params);
  // Images held for an earlier animation under this id are let go before the new ones are loaded.
  preloaded_.erase(id);
  if (info && info->resourceKind == 1 && definition.preload && reader_) {
    // Each key value is an image index here. The map takes several entries per id, so all images
    // that load stay referenced until the id is removed or defined again.
    for (double v : params.keyValues) {
      if (auto image = loadImageResource(floorToInt32(v), *reader_)) preloaded_.emplace(id, std::move(image));
    }
  }
}

void DynamicLayerController::remove(std::int32_t id) {
  animations_.remove(id);
  preloaded_.erase(id);
}

// An inverted range must return early: with first 9 and last 3 the final erase could get a begin
// iterator that lies behind its end.
void DynamicLayerController::removeRange(std::int32_t first, std::int32_t last) {
  if (first > last) return;
  // Only the ids that exist: a range may span the whole int32 space.
  std::vector<std::int32_t> ids;
  for (auto it = animations_.tasks().lower_bound(first); it != animations_.tasks().end() && it->first <= last; ++it)
    ids.push_back(it->first);
  for (std::int32_t id : ids) remove(id);
  // remove has already dropped the images of the ids found above; this also clears entries in the
  // range that have no task.
  preloaded_.erase(preloaded_.lower_bound(first), preloaded_.upper_bound(last));
}

void DynamicLayerController::removeByLayer(std::int32_t layerId) {
  if (vell::animation::AnimationTargetElement* target = layers_.getAnimationTarget(layerId)) removeByTarget(target);
}

void DynamicLayerController::removeByTarget(const vell::animation::AnimationTargetElement* target) {
  // The ids are gathered first because remove erases from the map being walked.
  std::vector<std::int32_t> ids;
  for (const auto& [id, task] : animations_.tasks())
    if (task->params().target == target) ids.push_back(id);
  for (std::int32_t id : ids) remove(id);
}

void DynamicLayerController::clearAll() {
  animations_.clear();
  preloaded_.clear();
}

void DynamicLayerController::start(std::int32_t id) {
  if (const auto task = animations_.getTask(id)) task->setStart(now());
}

void DynamicLayerController::startRange(std::int32_t first, std::int32_t last) {
  if (first > last) return;
  // The clock is read once, so the whole range shares one start time and stays in step.
  const std::int64_t t = now();
  for (auto it = animations_.tasks().lower_bound(first); it != animations_.tasks().end() && it->first <= last; ++it)
    it->second->setStart(t);
}

void DynamicLayerController::chain(std::int32_t a, std::int32_t b) {
  const auto ta = animations_.getTask(a);
  const auto tb = animations_.getTask(b);
  if (ta && tb) ta->addFollower(tb);
}

void DynamicLayerController::unchain(std::int32_t a, std::int32_t b) { animations_.unlinkFollower(a, b); }

// A missing or already stopped task returns before the observer is called. The observer runs after
// stopTask, so it sees the run count as the stop left it.
void DynamicLayerController::stop(std::int32_t id, bool applyFinal, bool notify) {
  const auto task = animations_.getTask(id);
  if (!task || task->state() == AnimationTask::kStopped) return;
  animations_.stopTask(now(), id, applyFinal, notify);
  if (stopObserver_) stopObserver_();
}

void DynamicLayerController::stopRange(std::int32_t first, std::int32_t last, bool applyFinal, bool notify) {
  if (first > last) return;
  // The ids are copied because stop calls the observer, which is outside code and might change the
  // tasks. stop looks up each id again, so one that has vanished by then is skipped.
  std::vector<std::int32_t> ids;
  for (auto it = animations_.tasks().lower_bound(first); it != animations_.tasks().end() && it->first <= last; ++it)
    ids.push_back(it->first);
  for (std::int32_t id : ids) stop(id, applyFinal, notify);
}

std::int32_t DynamicLayerController::runCount(std::int32_t id) const {
  const auto task = animations_.getTask(id);
  return task ? task->runCount() : -1;
}

bool DynamicLayerController::clear() {
  clearAll();
  return true;
}

// Matches by target and not by id, and reads the target from the layer, so the layer must still be
// alive during this call.
void DynamicLayerController::layerDeleted(std::int32_t, ManagedLayer* layer) {
  if (layer && layer->getAnimationTarget()) removeByTarget(layer->getAnimationTarget());
}

void DynamicLayerController::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  // The saved clock gives read the reference point for the absolute start times further down.
  vell::io::writeInt64(out, now());
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(animations_.tasks().size()));
  for (const auto& [id, task] : animations_.tasks()) {
    const AnimationParams& p = task->params();
    vell::io::writeInt32(out, id);
    vell::io::writeInt64(out, p.delay);
    vell::io::writeInt64(out, p.duration);
    vell::io::writeInt32(out, p.endMode);
    vell::io::writeInt32(out, p.absolute);
    vell::io::writeInt32(out, p.kind);
    // A target without a layer still gets a full record, marked kNoLayer, because the task count
    // is already written. read consumes such a record and drops it.
    std::int32_t layerId = kNoLayer;
    if (!layers_.findIdByTarget(p.target, layerId)) layerId = kNoLayer;
    vell::io::writeInt32(out, layerId);
    vell::io::writeInt32(out, p.property);
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(p.keyValues.size()));
    ManagedLayer* layer = layerOf(p.target);
    const LayerAttributeInfo* info = layer ? layer->getAttributeInfo(p.property) : nullptr;
    // Values that are resource indexes go out as resource references and others as plain doubles.
    // The choice is made per task and stored as a byte, since the reader needs it before it can
    // parse the values.
    const bool byName = info && info->resourceKind != 0 && reader_;
    out.writeByte(byName ? 1 : 0);
    for (double v : p.keyValues) {
      if (byName) writeResourceRef(out, floorToInt32(v), *reader_);
      else vell::io::writeFloat64(out, v);
    }
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(p.keyTimes.size()));
    for (std::int64_t t : p.keyTimes) vell::io::writeInt64(out, t);
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(p.splinePoints.size()));
    for (const auto& s : p.splinePoints) {
      vell::io::writeFloat64(out, s.x1);
      vell::io::writeFloat64(out, s.y1);
      vell::io::writeFloat64(out, s.x2);
      vell::io::writeFloat64(out, s.y2);
    }
    vell::io::writeInt32(out, task->runCount());
    const std::int32_t state = task->state() == AnimationTask::kWaiting   ? 1
                               : task->state() == AnimationTask::kRunning ? 2
                                                                          : 0;
    vell::io::writeInt32(out, state);
    vell::io::writeInt64(out, task->startTime());
    vell::io::writeFloat64(out, task->baseValue());
    // Followers are weak pointers without an id, so each is looked up among the tasks by identity.
    // Expired ones and those no longer in the map are left out, which is why the list is built
    // before its length is written.
    std::vector<std::int32_t> followers;
    for (std::size_t i = 0; i < task->followerCount(); ++i) {
      const auto f = task->followerAt(static_cast<std::int32_t>(i)).lock();
      if (!f) continue;
      for (const auto& [otherId, other] : animations_.tasks())
        if (other == f) followers.push_back(otherId);
    }
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(followers.size()));
    for (std::int32_t f : followers) vell::io::writeInt32(out, f);
    out.writeByte(preloaded_.count(id) ? 1 : 0);
  }
}

bool DynamicLayerController::read(vell::io::InputStream& in) {
  clearAll();
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::int64_t savedNow = vell::io::readInt64(in);
  const std::uint32_t count = vell::io::readUInt32(in);
  const std::int64_t loadNow = now();
  // Chains are collected while reading and linked at the end. If animation 3 is followed by 7, the
  // record of 3 comes first and task 7 does not exist yet.
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  for (std::uint32_t k = 0; k < count; ++k) {
    AnimationDefinition d;
    AnimationParams& p = d.params;
    const std::int32_t id = vell::io::readInt32(in);
    p.delay = vell::io::readInt64(in);
    p.duration = vell::io::readInt64(in);
    p.endMode = vell::io::readInt32(in);
    p.absolute = vell::io::readInt32(in);
    p.kind = vell::io::readInt32(in);
    d.layerId = vell::io::readInt32(in);
    p.property = vell::io::readInt32(in);
    const std::uint32_t nValues = vell::io::readUInt32(in);
    const bool byName = readByte(in) != 0;
    // Element by element: a count larger than the data fails on the data, not on memory.
    for (std::uint32_t i = 0; i < nValues; ++i) {
      if (!byName) {
        p.keyValues.push_back(vell::io::readFloat64(in));
      } else if (reader_) {
        p.keyValues.push_back(readResourceRef(in, *reader_));
      } else {
        // Without a reader a name cannot be resolved, so only an empty one is accepted and stands
        // as -1.
        const std::string name = vell::io::readString(in, kMaxNameLength);
        if (!name.empty()) throw vell::io::IOFormatException();
        p.keyValues.push_back(-1);
      }
    }
    const std::uint32_t nTimes = vell::io::readUInt32(in);
    for (std::uint32_t i = 0; i < nTimes; ++i) p.keyTimes.push_back(vell::io::readInt64(in));
    const std::uint32_t nControls = vell::io::readUInt32(in);
    for (std::uint32_t i = 0; i < nControls; ++i) {
      vell::animation::SplinePoint s;
      s.x1 = vell::io::readFloat64(in);
      s.y1 = vell::io::readFloat64(in);
      s.x2 = vell::io::readFloat64(in);
      s.y2 = vell::io::readFloat64(in);
      p.splinePoints.push_back(s);
    }
    const std::int32_t runs = vell::io::readInt32(in);
    const std::int32_t state = vell::io::readInt32(in);
    const std::int64_t startTime = vell::io::readInt64(in);
    const double baseValue = vell::io::readFloat64(in);
    const std::uint32_t nListeners = vell::io::readUInt32(in);
    for (std::uint32_t i = 0; i < nListeners; ++i) links.emplace_back(id, vell::io::readInt32(in));
    d.preload = readByte(in) != 0;
    // Skipping is possible only here, after the whole record has been consumed; an earlier
    // continue would leave the stream in the middle of a record.
    if (d.layerId == kNoLayer) continue;
    define(id, d);
    const auto task = animations_.getTask(id);
    if (!task) continue;
    // define makes a new task, so the saved run count has to be put back for waits that compare
    // against it.
    task->setRunCount(runs);
    if (state == 1 || state == 2) {
      // Saturating: corrupt times (the saved clock as well as the start) must not wrap.
      const __int128 shifted = static_cast<__int128>(startTime) + loadNow - savedNow;
      const std::int64_t start = shifted > INT64_MAX   ? INT64_MAX
                                 : shifted < INT64_MIN ? INT64_MIN
                                                       : static_cast<std::int64_t>(shifted);
      animations_.startTask(id, state == 1, state == 2, start, baseValue);
    }
  }
  // chain ignores a pair when either task is missing, so links to animations that were not defined
  // again simply fall away.
  for (const auto& [a, b] : links) chain(a, b);
  return true;
}

}  // namespace kiv
