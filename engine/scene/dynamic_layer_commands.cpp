/*
 * Scripts reach the animations of a DynamicLayerController in two ways: commands 0xE0 to 0xE7
 * parse options and call it, and native functions registered under GUIDs do the same with call
 * arguments. The wait command 0xE4 can stay open until an animation has reached a run count; the
 * other commands end at once. The executor keeps that single wait in its members, and an animation
 * event, a stop notice, skipFeed or abort ends it. A wait can also be written to a save and taken
 * up again. Times arrive as int32 milliseconds and are passed on as int64 nanoseconds.
 */
#include "engine/scene/dynamic_layer_commands.h"

#include <algorithm>
#include <vector>

#include "engine/events/exec_speed.h"
#include "engine/scene/dynamic_layer_controller.h"
#include "engine/script/code_pointer.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/tolvex_type.h"
#include "engine/script/vm_exception.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {

using vell::animation::AnimationParams;
using vell::animation::SplinePoint;

constexpr std::int64_t kNsPerMs = 1'000'000;

// Widened before multiplying: 3000 ms is already 3,000,000,000 ns, more than an int32 holds.
std::int64_t msToNs(std::int32_t ms) { return static_cast<std::int64_t>(ms) * kNsPerMs; }

// The array a position holds, in place or through an object slot.
tolvex::ArrayView arrayAt(const tolvex::ObjectPosition& position) {
  if (!position.object) throw tolvex::VMException(tolvex::msg::kNullObjectReference);
  const tolvex::PrimitiveType* p = tolvex::asPrimitive(position.type);
  // An object slot is followed to the object it refers to, and a null slot raises the same
  // exception as a null position. Any other type is taken to be the array itself.
  if (p && p->kind() == tolvex::kKindObject) {
    tolvex::Object* o = tolvex::loadObjectSlot(tolvex::primitivePointer(position));
    if (!o) throw tolvex::VMException(tolvex::msg::kNullObjectReference);
    return tolvex::ArrayView::ofObject(tolvex::ObjectRef(o));
  }
  return tolvex::ArrayView::ofPosition(position);
}

tolvex::ArrayView arrayOf(tolvex::Object* object) {
  if (!object) throw tolvex::VMException(tolvex::msg::kNullObjectReference);
  return tolvex::ArrayView::ofObject(tolvex::ObjectRef(object));
}

double doubleAt(const tolvex::ArrayView& a, std::uint32_t i) { return tolvex::loadRaw<double>(a.at(i).primitiveDataKind5()); }
std::int32_t intAt(const tolvex::ArrayView& a, std::uint32_t i) {
  return tolvex::loadRaw<std::int32_t>(a.at(i).primitiveDataKind2());
}

// The elements of an array of doubles, or of int32 (ints), appended as key values.
void appendValues(std::vector<double>& out, const tolvex::ArrayView& a, bool ints) {
  for (std::uint32_t i = 0; i < a.count(); ++i) out.push_back(ints ? intAt(a, i) : doubleAt(a, i));
}

// The elements of an array of int32 milliseconds appended as key times.
void appendTimes(std::vector<std::int64_t>& out, const tolvex::ArrayView& a) {
  for (std::uint32_t i = 0; i < a.count(); ++i) out.push_back(msToNs(intAt(a, i)));
}

// f(array) for the array an object option holds, the object kept meanwhile.
template <class F>
void withArrayOption(CodeReader& r, F f) {
  const tolvex::ObjectRef o = r.readObject();
  f(arrayAt(tolvex::ObjectPosition::ofObject(o)));
}

// Elements 0-3 of an array of at least four doubles.
SplinePoint segmentOf(const tolvex::ArrayView& a) {
  if (a.count() < 4) throw tolvex::VMException(tolvex::msg::kArrayIndexOutOfRange);
  return {doubleAt(a, 0), doubleAt(a, 1), doubleAt(a, 2), doubleAt(a, 3)};
}

// The x1, y1, x2, y2 lists of the define command, each bounded.
struct SegmentLists {
  std::vector<double> v[4];
  void add(int which, double value) {
    // Each list has its own limit, and values beyond it are dropped without an error.
    if (v[which].size() >= DynamicLayerControllerCmdExecutor::kMaxSegmentValues) return;
    // Lists 0 and 2 hold the x coordinates, which are kept within 0 to 1. The y coordinates pass
    // unchanged, so a curve may overshoot its end values.
    if (which == 0 || which == 2) value = std::clamp(value, 0.0, 1.0);
    v[which].push_back(value);
  }
  void add(const SplinePoint& s) {
    add(0, s.x1);
    add(1, s.y1);
    add(2, s.x2);
    add(3, s.y2);
  }
  std::vector<SplinePoint> segments() const {
    // The shortest list decides: sizes 3, 3, 2 and 3 give two segments, and the surplus values are
    // ignored.
    const std::size_t n = std::min({v[0].size(), v[1].size(), v[2].size(), v[3].size()});
    std::vector<SplinePoint> out;
    for (std::size_t j = 0; j < n; ++j) out.push_back({v[0][j], v[1][j], v[2][j], v[3][j]});
    return out;
  }
};

// The first and last options of a range command as one callback: the last acts on the range
// from the first given before it, and is dropped without one.
template <class F>
struct RangeOptions {
  std::uint8_t firstTag;
  F act;
  std::optional<std::int32_t> first;

  void operator()(CodeReader& r, std::uint8_t tag) {
    // Read before any test, so the reader moves on even when the value is then dropped.
    const std::int32_t v = r.readInt();
    if (tag == firstTag) {
      first = v;
      return;
    }
    if (!first) return;
    act(*first, v);
    // Each last needs a first of its own: first 5, last 9, last 12 acts on 5 to 9 once and ignores
    // 12. Of two firsts in a row the later one counts.
    first.reset();
  }
};

template <class F>
RangeOptions<F> rangeOptions(std::uint8_t firstTag, F act) {
  return {firstTag, std::move(act), std::nullopt};
}

// The arguments 0-6 both define natives begin with: animation id, layer id, attribute, delay ms,
// duration ms (negative as 0), the key values and the key times (arrays, not read yet).
struct DefineArguments {
  std::int32_t id;
  AnimationDefinition definition;
  tolvex::ArrayView values, times;
};

DefineArguments readDefineArguments(tolvex::NativeCall& call) {
  AnimationDefinition d;
  AnimationParams& p = d.params;
  const std::int32_t id = call.int32Arg(0);
  d.layerId = call.int32Arg(1);
  p.property = call.int32Arg(2);
  p.delay = msToNs(call.int32Arg(3));
  p.duration = msToNs(std::max(0, call.int32Arg(4)));
  // A null array raises an exception here, before anything is defined. The arrays are handed back
  // unread because one native takes the key values as doubles and the other as int32.
  const tolvex::ArrayView values = arrayOf(call.objectArg(5));
  const tolvex::ArrayView times = arrayOf(call.objectArg(6));
  return {id, std::move(d), values, times};
}

// The natives that hand their one or two int32 arguments straight to the controller.
struct IdNative {
  const char* guid;
  void (DynamicLayerController::*act)(std::int32_t);
};
struct IdPairNative {
  const char* guid;
  void (DynamicLayerController::*act)(std::int32_t, std::int32_t);
};
constexpr IdNative kIdNatives[] = {
    {"{4D080706-B6ED-4CFF-8D50-27246F50681E}", &DynamicLayerController::remove},
    {"{9C7213F5-7D33-4041-8F71-3A8892BC4EEA}", &DynamicLayerController::removeByLayer},
    {"{4B382BA1-7C61-4E74-A513-735D61241EA1}", &DynamicLayerController::start},
};
constexpr IdPairNative kIdPairNatives[] = {
    {"{82D7C57E-AFCA-44C8-AE42-C64E5428C943}", &DynamicLayerController::removeRange},
    {"{441F747C-9439-4762-808C-16BF75FEA618}", &DynamicLayerController::startRange},
    {"{6C37F8F6-5AD7-4688-814B-27804C91AE5B}", &DynamicLayerController::chain},
    {"{68CDB1FD-8E30-49D0-B0F9-84C63DD45F51}", &DynamicLayerController::unchain},
};

// The repeated range of keys, appended `count` times.
void repeatKeys(AnimationParams& p, std::int32_t firstTag, std::int32_t lastTag, std::int32_t count) {
  if (count < 1) return;
  const std::int64_t n = static_cast<std::int64_t>(p.keyValues.size());
  // The command's defaults, -1 and 0x7FFFFFFE, give first 0 and end n, the whole list. The range
  // is measured on the key values; times and segments are copied only if their own lists reach far
  // enough.
  const std::int64_t first = firstTag < 0 ? 0 : std::min<std::int64_t>(firstTag, n);
  // The sum is made in 64 bits, so a last key of 0x7FFFFFFF does not overflow.
  const std::int64_t lastEnd = static_cast<std::int64_t>(lastTag) + 1;
  const std::int64_t end = lastEnd >= firstTag ? std::min(lastEnd, n) : firstTag;
  if (first >= end) return;
  for (std::int32_t r = 0; r < count; ++r) {
    // Copies are appended behind end, so the source range stays the same in each round. Indexes
    // are used because growing the vector would invalidate iterators.
    if (static_cast<std::int64_t>(p.keyValues.size()) >= end)
      for (std::int64_t z = first; z < end; ++z) p.keyValues.push_back(p.keyValues[static_cast<std::size_t>(z)]);
    if (static_cast<std::int64_t>(p.keyTimes.size()) >= end)
      for (std::int64_t z = first; z < end; ++z) {
        const std::size_t i = static_cast<std::size_t>(z);
        // Times are repeated by their spacing and not by value, to keep them running on from the
        // last key. Times 0, 100, 250 repeated once as a whole add 250, 350 and 500: the first key
        // keeps its distance from zero, the others their distance from the key before.
        p.keyTimes.push_back(p.keyTimes.back() + p.keyTimes[i] - (z > 0 ? p.keyTimes[i - 1] : 0));
      }
    // Segment z - 1 leads into key z, so the range is shifted down by one: keys 1 and 2 take
    // segments 0 and 1. A range that starts at key 0 has no segment leading into it and copies
    // none.
    if (first > 0 && static_cast<std::int64_t>(p.splinePoints.size()) >= end - 1)
      for (std::int64_t z = first - 1; z < end - 1; ++z) p.splinePoints.push_back(p.splinePoints[static_cast<std::size_t>(z)]);
  }
}

}  // namespace

DynamicLayerControllerCmdExecutor::DynamicLayerControllerCmdExecutor(DynamicLayerController& controller,
                                                                     const ExecSpeed* execSpeed,
                                                                     const SecReader* secReader)
    : controller_(controller), execSpeed_(execSpeed), secReader_(secReader) {
  // The callback holds this object's address, so the destructor has to take it back.
  controller_.setStopObserver([this] { recheckWait(); });
}

DynamicLayerControllerCmdExecutor::~DynamicLayerControllerCmdExecutor() {
  // Both registrations point at this object, and either one would call into freed memory if it
  // stayed behind.
  controller_.setStopObserver({});
  if (listening_) controller_.animations().removeListener(this);
}

const DynamicLayerControllerCmdExecutor::CommandRow* DynamicLayerControllerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0xE0, false, &DynamicLayerControllerCmdExecutor::cmdE0}, {0xE1, false, &DynamicLayerControllerCmdExecutor::cmdE1},
      {0xE2, false, &DynamicLayerControllerCmdExecutor::cmdE2}, {0xE3, false, &DynamicLayerControllerCmdExecutor::cmdE3},
      {0xE4, false, &DynamicLayerControllerCmdExecutor::cmdE4}, {0xE5, false, &DynamicLayerControllerCmdExecutor::cmdE5},
      {0xE6, false, &DynamicLayerControllerCmdExecutor::cmdE6}, {0xE7, false, &DynamicLayerControllerCmdExecutor::cmdE7},
      {0, false, nullptr},
  };
  return rows;
}

void DynamicLayerControllerCmdExecutor::cmdE0() {
  std::optional<std::int32_t> id, layer, attribute, hold, relative;
  std::optional<double> from, to, by;
  std::int32_t delay = 0, duration = 0, curve = 1, firstKey = -1, lastKey = 0x7FFFFFFE, repeats = 0;
  bool preload = true, valuesGiven = false;
  AnimationParams p;
  SegmentLists segments;
  const auto durationOption = [&](CodeReader& r) {
    const std::int32_t v = r.readInt();
    // A negative duration is ignored and an earlier one kept, whereas the define natives turn it
    // into 0.
    if (v >= 0) duration = v;
  };
  const auto curveOption = [&](CodeReader& r) {
    const std::int32_t v = r.readInt();
    if (v >= 0 && v <= 2) curve = v;
  };
  const auto keyValue = [&](CodeReader& r) {
    p.keyValues.push_back(r.readDouble());
    valuesGiven = true;
  };
  const auto keyTime = [&](CodeReader& r) { p.keyTimes.push_back(msToNs(r.readInt())); };
  // Tags 10 to 13 become lists 0 to 3, that is x1, y1, x2 and y2.
  const auto segmentValue = [&](CodeReader& r, std::uint8_t tag) { segments.add(tag - 10, r.readDouble()); };
  const auto segmentVariable = [&](CodeReader& r) { segments.add(segmentOf(arrayAt(r.readVariableRef()))); };
  const auto valueArray = [&](CodeReader& r, std::uint8_t tag) {
    // 22 doubles, 23 int32.
    withArrayOption(r, [&](const tolvex::ArrayView& a) { appendValues(p.keyValues, a, tag == 23); });
    // Set even for an empty array, so from, to and by are then ignored as well.
    valuesGiven = true;
  };
  const auto timeArray = [&](CodeReader& r) {
    withArrayOption(r, [&](const tolvex::ArrayView& a) { appendTimes(p.keyTimes, a); });
  };
  const auto segmentArray = [&](CodeReader& r) {
    withArrayOption(r, [&](const tolvex::ArrayView& a) {
      for (std::uint32_t i = 0; i < a.count(); ++i) segments.add(segmentOf(arrayAt(a.at(i))));
    });
  };
  readOptions(*reader_, {{0, id},
                         {1, layer},
                         {2, delay},
                         {3, durationOption},
                         {4, hold},
                         {5, relative},
                         {6, curveOption},
                         {7, attribute},
                         {8, keyValue},
                         {9, keyTime},
                         {10, segmentValue},
                         {11, segmentValue},
                         {12, segmentValue},
                         {13, segmentValue},
                         {14, from},
                         {15, to},
                         {16, by},
                         {17, preload},
                         {18, firstKey},
                         {19, lastKey},
                         {20, repeats},
                         {21, segmentVariable},
                         {22, valueArray},
                         {23, valueArray},
                         {24, timeArray},
                         {25, segmentArray}});
  p.delay = msToNs(delay);
  p.duration = msToNs(duration);
  // Leaving option 4 out means the same as a nonzero value: only an explicit 0 gives end mode 1.
  p.endMode = hold && *hold == 0 ? 1 : 0;
  p.absolute = relative && *relative != 0 ? 0 : 1;
  p.kind = curve;
  // Segments read for another curve kind are discarded here.
  if (curve == 2) p.splinePoints = segments.segments();
  // Must run before the short forms below: they replace the key values and clear the times, so
  // repeats affect only keys given one by one or as arrays.
  repeatKeys(p, firstKey, lastKey, repeats);
  if (id && layer && attribute) {
    p.property = *attribute;
    bool define = true;
    // Explicit key values win over from, to and by, and keep their key times. The short forms
    // clear the times, which were not meant for their one or two keys.
    if (valuesGiven) {
    } else if (from && to) {
      p.keyValues = {*from, *to};
      p.keyTimes.clear();
    } else if (from && by) {
      // From 10 by 5 becomes the keys 10 and 15, still absolute or relative as option 5 chose.
      p.keyValues = {*from, *from + *by};
      p.keyTimes.clear();
    } else if (by) {
      p.keyValues = {0, *by};
      // A lone by is relative by nature and overrides option 5, just as a lone to is made absolute
      // below. A lone from defines nothing.
      p.absolute = 0;
      p.keyTimes.clear();
    } else if (to) {
      p.keyValues = {*to};
      p.absolute = 1;
      p.keyTimes.clear();
    } else {
      define = false;
    }
    if (define) controller_.define(*id, AnimationDefinition{*layer, preload, p});
  }
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::cmdE1() {
  // Removals happen while the options are being read, so they take effect in the order the script
  // lists them.
  const auto removeOne = [&](CodeReader& r) { controller_.remove(r.readInt()); };
  const auto all = [&](CodeReader& r) {
    if (r.readBool()) controller_.clearAll();
  };
  // One object is listed under both tags because it carries the first id from tag 2 over to tag 3.
  auto range = rangeOptions(2, [&](std::int32_t first, std::int32_t last) { controller_.removeRange(first, last); });
  const auto byLayer = [&](CodeReader& r) { controller_.removeByLayer(r.readInt()); };
  readOptions(*reader_, {{0, removeOne}, {1, all}, {2, range}, {3, range}, {4, byLayer}});
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::cmdE2() {
  const auto startOne = [&](CodeReader& r) { controller_.start(r.readInt()); };
  auto range = rangeOptions(1, [&](std::int32_t first, std::int32_t last) { controller_.startRange(first, last); });
  readOptions(*reader_, {{0, startOne}, {1, range}, {2, range}});
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::cmdE3() {
  std::optional<std::int32_t> a, b;
  readOptions(*reader_, {{0, a}, {1, b}});
  if (a && b) controller_.chain(*a, *b);
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::cmdE4() {
  std::optional<std::int32_t> id;
  std::int32_t count = 1, relative = 0;
  std::optional<CodeAddress> jump;
  bool skippable = false;
  readOptions(*reader_, {{0, id}, {1, count}, {2, jump}, {3, skippable}, {4, relative}});
  if (!id) {
    endBlockingCommand();
    return;
  }
  std::int32_t target = count;
  // Counts further runs from now: with 2 runs done and a count of 1 the target is 3. A negative
  // run count is taken as 0.
  if (relative == 1) target += std::max(0, controller_.runCount(*id));
  std::optional<std::uint32_t> where;
  if (jump) {
    // Giving a jump address makes the wait skippable whatever option 3 says. An invalid address
    // still does so, but leaves no place to jump to.
    skippable = true;
    if (jump->valid) where = jump->offset;
  }
  beginWait(*id, target, skippable, where);
}

void DynamicLayerControllerCmdExecutor::beginWait(std::int32_t id, std::int32_t target, bool skippable,
                                                  std::optional<std::uint32_t> jump) {
  // Nothing would end a wait for a missing animation or for a count already reached, so the
  // command ends here without listening.
  if (!controller_.exists(id) || controller_.runCount(id) >= target) {
    endBlockingCommand();
    return;
  }
  // While fast execution is on, a skippable wait is treated as skipped at once, jump included.
  if (skippable && execSpeed_ && execSpeed_->isOn()) {
    if (jump && reader_) reader_->setPosition(*jump);
    endBlockingCommand();
    return;
  }
  waitId_ = id;
  waitCount_ = target;
  waitSkippable_ = skippable;
  waitJump_ = jump;
  waiting_ = true;
  // The flag keeps the executor from being registered twice and tells endWait and the destructor
  // whether there is a listener to remove.
  if (!listening_) {
    controller_.animations().addListener(this);
    listening_ = true;
  }
}

void DynamicLayerControllerCmdExecutor::endWait() {
  // Reached from onAnimationEvent too, so the listener may be removed while events are being
  // delivered.
  if (listening_) controller_.animations().removeListener(this);
  listening_ = false;
  // The wait is cleared before the command ends, so whatever runs as a result finds no wait left
  // over.
  waiting_ = false;
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::recheckWait() {
  // Called after a stop, when the count may be reached without an animation event that says so; it
  // therefore asks the controller for the current count.
  if (waiting_ && controller_.runCount(waitId_) >= waitCount_) endWait();
}

void DynamicLayerControllerCmdExecutor::onAnimationEvent(const vell::animation::AnimationEvent& event) {
  // Compares with the count carried by the event and does not query the controller.
  if (waiting_ && event.kind == 0 && event.id == waitId_ && event.runCount >= waitCount_) endWait();
}

void DynamicLayerControllerCmdExecutor::cmdE5() {
  std::optional<std::int32_t> id;
  bool applyFinal = false, notify = false;
  readOptions(*reader_, {{0, id}, {1, applyFinal}, {2, notify}});
  if (id) controller_.stop(*id, applyFinal, notify);
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::cmdE6() {
  bool notify = false;
  const auto notifyOption = [&](CodeReader& r) { notify = r.readBool(); };
  // Uses the notify value read so far, so option 0 affects only the stops listed after it. The
  // final value is applied in each case, while 0xE5 leaves that to its option 1.
  const auto stopOne = [&](CodeReader& r) { controller_.stop(r.readInt(), true, notify); };
  auto range =
      rangeOptions(2, [&](std::int32_t first, std::int32_t last) { controller_.stopRange(first, last, true, notify); });
  readOptions(*reader_, {{0, notifyOption}, {1, stopOne}, {2, range}, {3, range}});
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::cmdE7() {
  std::vector<std::int32_t> a, b;
  readOptions(*reader_, {{0, a}, {1, b}});
  // Ids are paired by position: 1, 2, 3 with 4, 5 unchains 1 from 4 and 2 from 5, and the unpaired
  // 3 is ignored.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) controller_.unchain(a[i], b[i]);
  endBlockingCommand();
}

void DynamicLayerControllerCmdExecutor::skipFeed() {
  if (!waiting_ || !waitSkippable_) return;
  // The reader is moved before the wait ends, because the script continues from the reader's
  // position.
  if (waitJump_ && reader_) reader_->setPosition(*waitJump_);
  endWait();
}

void DynamicLayerControllerCmdExecutor::abort() {
  // Ends even a wait that is not skippable, and does not take its jump.
  if (waiting_) endWait();
}

void DynamicLayerControllerCmdExecutor::writeState(vell::io::OutputStream& out) {
  // Only a running wait has state to save. The test comes before the first write, so a refusal
  // leaves the stream untouched.
  if (!waiting_ || !secReader_) throw vell::io::IOException();
  vell::io::writeInt32(out, waitId_);
  // This is the resolved target, so a relative count is not added a second time on loading.
  vell::io::writeInt32(out, waitCount_);
  out.writeByte(waitSkippable_ ? 1 : 0);
  // Without a position of its own a cut-short wait continues after the command, which is
  // where the reader stands.
  writeCodePointer(out, *secReader_, waitJump_.value_or(reader_ ? reader_->position() : 0));
}

void DynamicLayerControllerCmdExecutor::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader,
                                                  Decoder& decoder, bool) {
  if (!secReader_) throw vell::io::IOFormatException();
  const std::int32_t id = vell::io::readInt32(in);
  const std::int32_t count = vell::io::readInt32(in);
  const int skippable = in.readByte();
  // A negative result means the stream ended before the flag.
  if (skippable < 0) throw vell::io::IOFormatException();
  const std::uint32_t jump = readCodePointer(in, *secReader_);
  // The reader must be attached first, since beginWait may move it or end the command at once.
  attach(reader, decoder);
  // Checks the controller again, so its animations have to be restored before this; otherwise the
  // id is unknown and the wait ends immediately.
  beginWait(id, count, skippable != 0, jump);
}

// ---------------------------------------------------------------------------------------------

void initDynamicLayerControllerFunctions(NativeFunctionManager& natives, DynamicLayerController& controller) {
  using tolvex::ExecutionContext;
  using tolvex::NativeCall;
  // The natives copy this pointer, so the controller must outlive their registration.
  DynamicLayerController* c = &controller;
  const auto add = [&](const char* guid, NativeFunction f) { natives.addFunction(NativeFunctionId::parse(guid), std::move(f)); };

  add("{369244A7-F7E9-438C-8495-A95BFCE846B9}", [c](ExecutionContext& context) {
    NativeCall call(context, 11, NativeCall::Result::kNone);
    DefineArguments a = readDefineArguments(call);
    AnimationParams& p = a.definition.params;
    const tolvex::ArrayView segments = arrayOf(call.objectArg(7));
    const std::int32_t curve = call.int32Arg(8);
    // Any value other than 0 and 1 selects the spline kind, 2. The command instead ignores values
    // outside 0 to 2 and keeps its default of 1.
    p.kind = curve == 0 ? 0 : curve == 1 ? 1 : 2;
    // A nonzero argument 9 asks for relative values, hence the inversion.
    p.absolute = call.int32Arg(9) != 0 ? 0 : 1;
    p.endMode = call.int32Arg(10) != 0 ? 0 : 1;
    appendValues(p.keyValues, a.values, false);
    appendTimes(p.keyTimes, a.times);
    for (std::uint32_t i = 0; i < segments.count(); ++i) {
      const tolvex::ArrayView s = arrayAt(segments.at(i));
      // Not clamped here, unlike the command; a segment of another length is skipped.
      if (s.count() == 4) p.splinePoints.push_back({doubleAt(s, 0), doubleAt(s, 1), doubleAt(s, 2), doubleAt(s, 3)});
    }
    c->define(a.id, a.definition);
  });
  add("{5E8F6E70-3BE0-4BE9-9F2A-DDAB0CB0DCBB}", [c](ExecutionContext& context) {
    NativeCall call(context, 9, NativeCall::Result::kNone);
    DefineArguments a = readDefineArguments(call);
    AnimationParams& p = a.definition.params;
    p.endMode = call.int32Arg(7) != 0 ? 0 : 1;
    // Only this native sets preload from an argument; the one above leaves the definition's
    // default.
    a.definition.preload = call.int32Arg(8) != 0;
    p.kind = 0;
    p.absolute = 1;
    appendValues(p.keyValues, a.values, true);
    appendTimes(p.keyTimes, a.times);
    c->define(a.id, a.definition);
  });
  for (const IdNative& row : kIdNatives) {
    // The member pointer is copied into the closure, which lives on after the loop variable is
    // gone.
    add(row.guid, [c, f = row.act](ExecutionContext& context) {
      NativeCall call(context, 1, NativeCall::Result::kNone);
      (c->*f)(call.int32Arg(0));
    });
  }
  for (const IdPairNative& row : kIdPairNatives) {
    add(row.guid, [c, f = row.act](ExecutionContext& context) {
      NativeCall call(context, 2, NativeCall::Result::kNone);
      (c->*f)(call.int32Arg(0), call.int32Arg(1));
    });
  }
  add("{8C986DD3-56C0-4DAA-9DD2-D53037094574}", [c](ExecutionContext& context) {
    NativeCall call(context, 0, NativeCall::Result::kNone);
    c->clearAll();
  });
  add("{A98406A6-0C2B-4934-8277-E54C1C0CA0D5}", [c](ExecutionContext& context) {
    NativeCall call(context, 3, NativeCall::Result::kNone);
    c->stop(call.int32Arg(0), call.int32Arg(1) != 0, call.int32Arg(2) != 0);
  });
  add("{A77E32B6-15D1-41E1-8237-20BC13416478}", [c](ExecutionContext& context) {
    NativeCall call(context, 4, NativeCall::Result::kNone);
    const std::int32_t first = call.int32Arg(0), last = call.int32Arg(1);
    const bool applyFinal = call.int32Arg(2) != 0, notify = call.int32Arg(3) != 0;
    c->stopRange(first, last, applyFinal, notify);
  });
}

}  // namespace kiv
