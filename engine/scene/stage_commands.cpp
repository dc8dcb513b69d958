/*
 * Carries out the stage's scenario commands. A table maps each command id to a handler, which
 * declares locals holding the defaults, lets readOptions fill them from the command's code by tag,
 * and then acts on the shared Stage or writes results into script variables. Options may arrive in
 * any number, so a handler checks for what it cannot do without only after reading. Work that can
 * raise a script or pattern error runs inside one wrapper, which turns the error into a log entry
 * so that the scenario continues.
 */
#include "engine/scene/stage_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/scene/stage.h"
#include "engine/script/command_options.h"
#include "engine/script/expression_evaluator.h"
#include "engine/script/variable_manager.h"
#include "engine/script/vm_exception.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"

namespace kiv5stage {

using kiv::CodeReader;
using kiv::CommandOption;
using kiv::readOptions;

namespace {

// Runs what a command does once its options are read; an error of the script or of a pattern
// is reported and ends the command alone.
template <class F>
void reported(F&& act) {
  // Only these two exception types are stopped here; anything else passes through to the caller.
  // What act() changed before throwing is not rolled back, so callers put the step with lasting
  // effect last.
  try {
    act();
  } catch (const tolvex::VMException& e) {
    kiv::reportEvaluationFailure(e.what());
  } catch (const StageNamePatternError& e) {
    vell::core::logPrintf(2, vell::i18n::translate("A stage name pattern is not a valid regular expression.\nBecause: %s"),
                          vell::text::cstrToWide(e.what(), 65001));
  }
}

// At most 16 values of a repeatable option; later ones are evaluated and dropped.
constexpr std::size_t kMaxRepeats = 16;

// The returned reader keeps a reference to the vector, which must therefore outlive the
// readOptions call. The value is read before the size is tested because the reader has to move
// past the operand even when the value is dropped.
template <class T, class Read>
auto collector(std::vector<T>& into, Read read) {
  return [&into, read](CodeReader& r) {
    T v = read(r);
    if (into.size() < kMaxRepeats) into.push_back(v);
  };
}

// The array element i of the variable as a string; VMException when the variable holds no
// array or i lies beyond its end.
std::u16string stringElement(const kiv::VariableManager& variables, const tolvex::VariableRef& array,
                             std::uint32_t i) {
  // The position is copied first, so the caller's reference still names the whole array and can
  // serve for the next index.
  tolvex::ObjectPosition p = array;
  p.moveToMember(i);
  return variables.getVariableString(tolvex::VariableRef(std::move(p)));
}

}  // namespace

const StageCmdExecutor::CommandRow* StageCmdExecutor::commandTable() {
  // Built once and shared. The row with the null handler ends the table and must stay last. The
  // one row marked true belongs to the handler that reads no options.
  static const CommandRow rows[] = {
      {0x280, false, &StageCmdExecutor::defineActorLayer},
      {0x281, false, &StageCmdExecutor::createActor},
      {0x282, false, &StageCmdExecutor::setActor},
      {0x283, false, &StageCmdExecutor::bindActor},
      {0x284, false, &StageCmdExecutor::removeActors},
      {0x285, false, &StageCmdExecutor::queryActor},
      {0x286, false, &StageCmdExecutor::addNameRule},
      {0x287, false, &StageCmdExecutor::actorNameOfImage},
      {0x288, false, &StageCmdExecutor::addImageInfo},
      {0x289, false, &StageCmdExecutor::placeWindow},
      {0x28A, false, &StageCmdExecutor::setStageDefaults},
      {0x28B, false, &StageCmdExecutor::getActorPoint},
      {0x28C, false, &StageCmdExecutor::getActorRect},
      {0x28D, true, &StageCmdExecutor::resetStageInfo},
      {0, false, nullptr},
  };
  return rows;
}

// Records a fixed id in the static info only; an actor already bound keeps its present layer. The
// id is optional so that a given 0 differs from an omitted one.
void StageCmdExecutor::defineActorLayer() {
  std::u16string name;
  std::optional<std::int32_t> id;
  readOptions(*reader_, {{0, name}, {1, id}});
  if (!name.empty() && id) stage_->staticInfo().setLayerIdForName(name, *id);
}

void StageCmdExecutor::createActor() {
  std::u16string name;
  readOptions(*reader_, {{0, name}});
  if (!name.empty()) stage_->getOrCreateActor(name);
}

// Overwrites all placement settings of the actor, creating it if needed: an omitted option goes
// back to its default instead of keeping the earlier value. The layer binding is left alone.
void StageCmdExecutor::setActor() {
  std::u16string name;
  std::optional<std::int32_t> x, y;
  std::optional<bool> keep, avoid;
  std::int32_t offsetX = 0, offsetY = 0, alignX = -1, alignY = -1;
  readOptions(*reader_, {{0, name},
                         {1, x},
                         {2, y},
                         {3, keep},
                         {4, avoid},
                         {5, offsetX},
                         {6, offsetY},
                         {7, alignX},
                         {8, alignY}});
  if (name.empty()) return;
  const ActorPtr actor = stage_->getOrCreateActor(name);
  // A fixed position needs both coordinates. With x = 100 and no y the actor has none, and its
  // point comes from the image's anchor again.
  actor->position = x && y ? std::optional<StagePoint>(StagePoint{*x, *y}) : std::nullopt;
  // Three states: 1 and 0 for a given true or false, -1 when the script left the option out.
  actor->keepInArea = keep ? (*keep ? 1 : 0) : -1;
  actor->avoidOthers = avoid ? (*avoid ? 1 : 0) : -1;
  actor->offsetX = offsetX;
  actor->offsetY = offsetY;
  actor->alignX = alignX;
  actor->alignY = alignY;
}

void StageCmdExecutor::bindActor() {
  std::u16string name;
  std::optional<std::int32_t> id;
  bool autoAssign = false;
  readOptions(*reader_, {{0, name}, {1, id}, {2, autoAssign}});
  stage_->bindActorLayer(name, autoAssign, id);
}

// Removal happens inside the option readers, so one command can name several actors. A false value
// for tag 1 is read and does nothing.
void StageCmdExecutor::removeActors() {
  // Each option acts at once, in the order given.
  const auto one = [this](CodeReader& r) { stage_->removeActor(r.readWString()); };
  const auto all = [this](CodeReader& r) {
    if (r.readBool()) stage_->clearActors();
  };
  readOptions(*reader_, {{0, one}, {1, all}});
}

void StageCmdExecutor::queryActor() {
  std::u16string name;
  bool byName = true, byImage = true;
  std::int32_t index = -1;
  tolvex::VariableRef found, bound, layerId;
  readOptions(*reader_, {{0, name}, {1, byName}, {2, index}, {3, byImage}, {4, found}, {5, bound}, {6, layerId}});
  // A search that is switched off gets a value that finds nothing by that route: an empty name, or
  // index -1, which lies outside the resource table and so yields no derived name.
  const ActorPtr actor = stage_->findActorByNameOrImage(byName ? name : std::u16string(), byImage ? index : -1);
  kiv::setVariableBool(found, actor != nullptr);
  kiv::setVariableBool(bound, actor && actor->layerId);
  // -1 stands both for no actor and for an actor without a layer; the two flags set before tell
  // these apart.
  kiv::setVariableInt(layerId, actor && actor->layerId ? *actor->layerId : -1);
}

// Rules are tried in the order they were added and the first match wins, so a script must add
// special patterns before general ones.
void StageCmdExecutor::addNameRule() {
  std::string pattern;
  std::u16string name;
  readOptions(*reader_, {{0, pattern}, {1, name}});
  if (pattern.empty() || name.empty()) return;
  reported([&] { stage_->staticInfo().addNameRule(pattern, name); });
}

void StageCmdExecutor::actorNameOfImage() {
  std::int32_t index = -1;
  tolvex::VariableRef nameVar, foundVar;
  readOptions(*reader_, {{0, index}, {1, nameVar}, {2, foundVar}});
  // An omitted index stays -1 and gives an empty name, which is also how "not found" is recognised
  // below.
  const std::u16string name = stage_->deriveActorName(index);
  if (variables_) variables_->setVariableString(nameVar, name);
  kiv::setVariableBool(foundVar, !name.empty());
}

// The scale keys and rectangle sides arrive as five parallel lists: the k-th value of each tag
// together forms the k-th entry, however the tags are interleaved.
void StageCmdExecutor::addImageInfo() {
  std::string pattern;
  std::optional<std::int32_t> anchorX, anchorY;
  std::vector<double> keys;
  std::vector<std::int32_t> x0, y0, x1, y1;
  const auto readD = [](CodeReader& r) { return r.readDouble(); };
  const auto readI = [](CodeReader& r) { return r.readInt(); };
  auto key = collector(keys, readD);
  auto left = collector(x0, readI), top = collector(y0, readI), right = collector(x1, readI),
       bottom = collector(y1, readI);
  readOptions(*reader_, {{0, pattern}, {1, anchorX}, {2, anchorY}, {3, key}, {4, left}, {5, top}, {6, right},
                         {7, bottom}});
  if (pattern.empty()) return;
  // Only complete entries count. Three keys with two values for each side give n = 2, and the
  // third key is ignored; this also keeps the array reads in addImageInfo within bounds.
  const std::size_t n = std::min({keys.size(), x0.size(), y0.size(), x1.size(), y1.size()});
  const std::optional<StagePoint> anchor =
      anchorX && anchorY ? std::optional<StagePoint>(StagePoint{*anchorX, *anchorY}) : std::nullopt;
  reported([&] {
    stage_->staticInfo().addImageInfo(pattern, anchor, n, keys.data(), x0.data(), y0.data(), x1.data(), y1.data());
  });
}

// Works in two phases: the options fill the parameters and index ranges, then the names are
// fetched from the script variable and the stage places the window. PlacementParameters supplies
// the defaults of whatever is omitted.
void StageCmdExecutor::placeWindow() {
  PlacementParameters q;
  std::optional<tolvex::VariableRef> names;
  std::int32_t speakerFirst = 0, speakerCount = 0, othersFirst = 0, othersCount = 0;
  std::vector<std::int32_t> rangeStarts, rangeCounts;
  const auto readI = [](CodeReader& r) { return r.readInt(); };
  auto starts = collector(rangeStarts, readI);
  auto counts = collector(rangeCounts, readI);
  // Turns a script boolean into the 1 or 0 of a setting whose -1 means that the actors decide.
  const auto flag = [](std::int32_t& into) {
    return [&into](CodeReader& r) { into = r.readBool() ? 1 : 0; };
  };
  auto avoid = flag(q.avoid);
  auto keep = flag(q.keepInArea);
  // Tags 40-44: a false value takes the earlier option back; true changes nothing.
  const auto unset = [&](CodeReader& r, std::uint8_t tag) {
    if (r.readBool()) return;
    switch (tag) {
      case 40: q.targetX.reset(); break;
      case 41: q.targetY.reset(); break;
      case 42: q.textWidth.reset(); break;
      case 43: q.avoid = -1; break;
      default: q.keepInArea = -1; break;
    }
  };
  // Order matters for tags 40-44, since each acts when it is read: tag 8 followed by a false tag
  // 40 leaves targetX unset, while the reverse order leaves it set.
  readOptions(*reader_, {{0, q.windowLayerId},
                         {1, names},
                         {2, speakerFirst},
                         {3, speakerCount},
                         {4, othersFirst},
                         {5, othersCount},
                         {6, starts},
                         {7, counts},
                         {8, q.targetX},
                         {9, q.targetY},
                         {10, q.textWidth},
                         {11, avoid},
                         {12, keep},
                         {13, q.speakerWeight},
                         {14, q.otherWeight},
                         {15, q.restWeight},
                         {16, q.layerWeight},
                         {17, q.marginLeft},
                         {18, q.marginTop},
                         {19, q.marginRight},
                         {20, q.marginBottom},
                         {40, unset},
                         {41, unset},
                         {42, unset},
                         {43, unset},
                         {44, unset}});
  reported([&] {
    if (names && speakerCount > 0) {
      // The 64-bit counter keeps first + i from overflowing 32-bit arithmetic. First 2 and count 3
      // read the elements 2, 3 and 4.
      for (std::int64_t i = 0; i < speakerCount; ++i)
        q.speakers.push_back(stringElement(*variables_, *names, static_cast<std::uint32_t>(speakerFirst + i)));
    }
    if (names && othersCount > 0) {
      for (std::int64_t i = 0; i < othersCount; ++i) {
        if (i >= speakerFirst && i < std::int64_t{speakerFirst} + speakerCount) continue;
        q.others.push_back(stringElement(*variables_, *names, static_cast<std::uint32_t>(othersFirst + i)));
      }
    }
    // Starts and counts pair up by position and a surplus of either is dropped. Starts 10 and 20
    // with counts 3 and 0 give one range, the ids 10 to 12.
    const std::size_t pairs = std::min(rangeStarts.size(), rangeCounts.size());
    for (std::size_t k = 0; k < pairs; ++k)
      if (rangeCounts[k] > 0) q.obstacleRanges.push_back({rangeStarts[k], rangeCounts[k]});
    // Comes after all names are read, so an error in the array leaves the window where it was.
    stage_->placeWindow(q);
  });
}

// Unlike setActor, this changes only what is given: an omitted or empty name and an omitted
// coordinate keep their current values, and x and y are independent.
void StageCmdExecutor::setStageDefaults() {
  std::u16string name;
  std::optional<std::int32_t> x, y;
  readOptions(*reader_, {{0, name}, {1, x}, {2, y}});
  StaticStageInfo& info = stage_->staticInfo();
  if (!name.empty()) info.setDefaultActorName(name);
  if (x) info.setCentreX(*x);
  if (y) info.setCentreY(*y);
}

void StageCmdExecutor::getActorPoint() {
  std::u16string name;
  tolvex::VariableRef x, y;
  readOptions(*reader_, {{0, name}, {1, x}, {2, y}});
  // There is a point for any name, because the stage falls back to the default actor and then to
  // the centre. The script therefore cannot tell from the result whether the actor exists.
  const vell::Point p = stage_->referencePointForName(name);
  kiv::setVariableInt(x, p.x);
  kiv::setVariableInt(y, p.y);
}

void StageCmdExecutor::getActorRect() {
  std::u16string name;
  tolvex::VariableRef x, y, w, h;
  readOptions(*reader_, {{0, name}, {1, x}, {2, y}, {3, w}, {4, h}});
  // The results are a corner and a size, not two corners. An actor whose rectangle cannot be had
  // gives four zeros.
  const vell::Rect r = stage_->rectangleForName(name);
  kiv::setVariableInt(x, r.x);
  kiv::setVariableInt(y, r.y);
  kiv::setVariableInt(w, r.width);
  kiv::setVariableInt(h, r.height);
}

// Affects the static info alone: actors, their settings and their layer bindings survive.
void StageCmdExecutor::resetStageInfo() { stage_->staticInfo().reset(); }

}  // namespace kiv5stage
