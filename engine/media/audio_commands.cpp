/*
 * Turns sound commands and native functions of the script into calls on the audio manager. A
 * command handler first reads its options from reader_ into locals and then usually acts on them,
 * so flags may come before or after the ids they apply to. Commands finish inside execute, except
 * the wait: it stays open while a timer calls run, until the sound stops playing, the player skips
 * or the command is aborted. The natives need no executor state and call the manager directly.
 */
#include "engine/media/audio_commands.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/events/exec_speed.h"
#include "engine/media/audio_manager.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/variable_manager.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {

// The ids of 0x114 and 0x115: single ids and ranges in option order, at most 512.
class IdList {
 public:
  // Ids past the limit are dropped without an error. Duplicates are kept, so an id listed twice is
  // played or stopped twice.
  void add(std::int32_t id) {
    if (ids_.size() < AudioCmdExecutor::kMaxListedIds) ids_.push_back(id);
  }
  // A second start before any end replaces the first one.
  void openRange(std::int32_t first) { first_ = first; }
  // Start 5 and end 8 add 5, 6, 7 and 8; an end below its start adds nothing. The start is used
  // up, so a second end in a row is ignored.
  void closeRange(std::int32_t last) {
    if (!first_) return;
    // 64-bit, so a range ending at the largest id ends there; ids past the limit are dropped
    // without being walked.
    for (std::int64_t id = *first_; id <= last && ids_.size() < AudioCmdExecutor::kMaxListedIds; ++id)
      ids_.push_back(static_cast<std::int32_t>(id));
    first_.reset();
  }
  const std::vector<std::int32_t>& ids() const { return ids_; }

 private:
  std::vector<std::int32_t> ids_;
  std::optional<std::int32_t> first_;
};

}  // namespace

// Stops the poll of a wait still under way, so the timer does not call run on a destroyed object.
AudioCmdExecutor::~AudioCmdExecutor() { cancel(); }

const AudioCmdExecutor::CommandRow* AudioCmdExecutor::commandTable() {
  // The array carries no length; the row with code 0 and a null handler marks its end.
  static const CommandRow rows[] = {
      {0x110, false, &AudioCmdExecutor::cmdCreateAndPlay},
      {0x111, false, &AudioCmdExecutor::cmdStop},
      {0x112, false, &AudioCmdExecutor::cmdCreate},
      {0x113, false, &AudioCmdExecutor::cmdDelete},
      {0x114, false, &AudioCmdExecutor::cmdPlay},
      {0x115, false, &AudioCmdExecutor::cmdStopList},
      {0x116, false, &AudioCmdExecutor::cmdWait},
      {0x117, false, &AudioCmdExecutor::cmdSetProperties},
      {0x118, false, &AudioCmdExecutor::cmdFadeVolume},
      {0x119, false, &AudioCmdExecutor::cmdGetProperties},
      {0, false, nullptr},
  };
  return rows;
}

void AudioCmdExecutor::execute(std::int32_t code, CodeReader& reader, Decoder& decoder) {
  dispatch(code, reader, decoder);
  // Every command but the wait is done when its handler returns.
  if (code != kWaitCode && currentDecoder()) endBlockingCommand();
}

void AudioCmdExecutor::cmdCreateAndPlay() {
  std::int32_t id = 0, audioClass = 0, volume = AudioManager::kFullVolume, pan = 0, pitch = 0;
  std::optional<std::int32_t> resource;
  bool deleteOnStop = true;
  readOptions(*reader_, {{0, id}, {1, audioClass}, {2, resource}, {3, deleteOnStop}, {4, volume}, {5, pan},
                         {6, pitch}});
  // Only the resource is mandatory. The other options fall back to id 0, class 0, full volume,
  // neutral pan and pitch, and deletion once the sound stops.
  if (!resource) return;
  manager_.createSound(id, audioClass, *resource, volume, pan, pitch)->play(true, deleteOnStop);
}

void AudioCmdExecutor::cmdStop() {
  std::int32_t id = 0, fadeMs = 0;
  readOptions(*reader_, {{0, id}, {1, fadeMs}});
  // Without a fade the sound is deleted outright. This differs from 0x115, which goes through
  // stopSound even when the fade time is 0.
  if (fadeMs != 0)
    manager_.stopSound(id, fadeMs);
  else
    manager_.deleteSound(id);
}

void AudioCmdExecutor::cmdCreate() {
  std::int32_t id = 0, audioClass = 0, volume = AudioManager::kFullVolume, pan = 0, pitch = 0;
  std::optional<std::int32_t> resource;
  readOptions(*reader_, {{0, id}, {1, audioClass}, {2, resource}, {4, volume}, {5, pan}, {6, pitch}});
  if (resource) manager_.createSound(id, audioClass, *resource, volume, pan, pitch);
}

void AudioCmdExecutor::cmdDelete() {
  std::optional<std::int32_t> first;
  // Deletion happens while the options are being read, so no id list is built and the limit of 512
  // does not apply here.
  const auto one = [&](CodeReader& r) { manager_.deleteSound(r.readInt()); };
  const auto open = [&](CodeReader& r) { first = r.readInt(); };
  const auto close = [&](CodeReader& r) {
    // The value is read before the check because the reader must move past it even when no range
    // is open.
    const std::int32_t last = r.readInt();
    if (!first) return;
    manager_.deleteSounds(*first, last);
    first.reset();
  };
  readOptions(*reader_, {{0, one}, {1, open}, {2, close}});
}

void AudioCmdExecutor::cmdPlay() {
  IdList list;
  bool deleteOnStop = false, fromStart = true;
  const auto one = [&](CodeReader& r) { list.add(r.readInt()); };
  const auto open = [&](CodeReader& r) { list.openRange(r.readInt()); };
  const auto close = [&](CodeReader& r) { list.closeRange(r.readInt()); };
  readOptions(*reader_, {{0, one}, {1, deleteOnStop}, {2, open}, {3, close}, {4, fromStart}});
  // Runs after all options are read, so both flags hold for every listed id, wherever they stood
  // among the options.
  for (const std::int32_t id : list.ids()) manager_.playSound(id, fromStart, deleteOnStop);
}

void AudioCmdExecutor::cmdStopList() {
  IdList list;
  std::int32_t fadeMs = 0;
  const auto one = [&](CodeReader& r) { list.add(r.readInt()); };
  const auto open = [&](CodeReader& r) { list.openRange(r.readInt()); };
  const auto close = [&](CodeReader& r) { list.closeRange(r.readInt()); };
  readOptions(*reader_, {{0, one}, {1, fadeMs}, {2, open}, {3, close}});
  for (const std::int32_t id : list.ids()) manager_.stopSound(id, fadeMs);
}

void AudioCmdExecutor::cmdWait() {
  std::optional<std::int32_t> id;
  bool skippable = true;
  readOptions(*reader_, {{0, id}, {1, skippable}});
  // execute does not end this command, so each path that starts no wait has to end it here or in
  // beginWait; otherwise the script would stay blocked.
  if (!id) {
    endBlockingCommand();
    return;
  }
  beginWait(*id, skippable);
}

// Shared by the command and by readState. It either ends the command at once (fast execution with
// a skippable wait, or a sound that is missing or not playing) or records the wait and starts the
// poll.
void AudioCmdExecutor::beginWait(std::int32_t id, bool skippable) {
  if (execSpeed_.isOn() && skippable) {
    endBlockingCommand();
    return;
  }
  const Sound* sound = manager_.findSound(id);
  if (!sound || !sound->isPlaying()) {
    endBlockingCommand();
    return;
  }
  waiting_ = true;
  waitId_ = id;
  skippable_ = skippable;
  scheduleFixedDelay(kPollMs, kPollMs);
}

void AudioCmdExecutor::run() {
  // A poll that arrives after the wait has ended must not end the command a second time.
  if (!waiting_) return;
  // The sound is looked up by id at each poll instead of keeping a pointer, as it may be deleted
  // during the wait. A missing sound counts as stopped.
  const Sound* sound = manager_.findSound(waitId_);
  if (!sound || !sound->isPlaying()) endWait();
}

// The common end for poll, skip and abort. The flag and the timer are cleared first, so the
// executor is already idle when the command ends.
void AudioCmdExecutor::endWait() {
  waiting_ = false;
  cancel();
  endBlockingCommand();
}

void AudioCmdExecutor::skipFeed() {
  // A wait marked as not skippable ignores the skip; abort ends it regardless.
  if (waiting_ && skippable_) endWait();
}

void AudioCmdExecutor::abort() {
  if (waiting_) endWait();
}

void AudioCmdExecutor::writeState(vell::io::OutputStream& out) {
  vell::io::writeInt32(out, waitId_);
  out.writeByte(skippable_ ? 1 : 0);
}

void AudioCmdExecutor::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader, Decoder& decoder,
                                 bool) {
  const std::int32_t id = vell::io::readInt32(in);
  const bool skippable = vell::io::readUInt8(in) != 0;
  // Must come before beginWait, which may end the command at once and needs the decoder attached
  // for that.
  attach(reader, decoder);
  beginWait(id, skippable);
}

void AudioCmdExecutor::cmdSetProperties() {
  std::int32_t id = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> values;  // (property, value) in option order
  std::vector<bool> conditions;
  const auto value = [&](CodeReader& r, std::uint8_t tag) {
    // Two tag ranges name the same properties: tags 1-3 mean properties 0-2 and tags 16-23 mean
    // 0-7, so tag 2 and tag 17 both set property 1. Other tags are still evaluated, to move the
    // reader past them.
    if (tag >= 1 && tag <= 3)
      values.emplace_back(tag - 1, r.readInt());
    else if (tag >= 16 && tag <= 23)
      values.emplace_back(tag - 16, r.readInt());
    else
      r.evalVoid();
  };
  const auto condition = [&](CodeReader& r) { conditions.push_back(r.readBool()); };
  readOptions(*reader_, {{0, id}, {4, condition}, CommandOption::otherTags(value)});
  // Conditions pair with values by position, not by nearness in the script. Three values with the
  // conditions true, false apply the first, skip the second and apply the third. Later values for
  // the same property overwrite earlier ones.
  for (std::size_t k = 0; k < values.size(); ++k) {
    // A pair without a condition bit of its own is always applied.
    if (k < conditions.size() && !conditions[k]) continue;
    manager_.setSoundProperty(id, values[k].first, values[k].second);
  }
}

void AudioCmdExecutor::cmdFadeVolume() {
  std::int32_t id = 0, volume = AudioManager::kFullVolume, fadeMs = 0;
  readOptions(*reader_, {{0, id}, {1, volume}, {2, fadeMs}});
  // An unknown id does nothing. With the fade option left out, the time is 0.
  if (Sound* s = manager_.findSound(id)) s->setVolume(volume, fadeMs);
}

void AudioCmdExecutor::cmdGetProperties() {
  std::optional<std::int32_t> id;
  tolvex::VariableRef exists;
  std::vector<std::pair<std::int32_t, tolvex::VariableRef>> wanted;  // (property, variable) in option order
  const auto variable = [&](CodeReader& r, std::uint8_t tag) {
    if (tag >= 16 && tag <= 23)
      wanted.emplace_back(tag - 16, r.readVariableRef());
    else
      r.evalVoid();
  };
  readOptions(*reader_, {{0, id}, {1, exists}, CommandOption::otherTags(variable)});
  // Variables are written only after all options are read, because the id may follow them. Without
  // an id none is written, not even the existence flag.
  if (!id) return;
  setVariableBool(exists, manager_.findSound(*id) != nullptr);
  // Runs for a missing sound too, so these variables then receive whatever the manager reports for
  // an unknown id.
  for (const auto& [property, var] : wanted) setVariableInt(var, manager_.getSoundProperty(*id, property));
}

// ---- natives

namespace {

using tolvex::NativeCall;
constexpr auto kNoResult = NativeCall::Result::kNone;

}  // namespace

void initAudioFunctions(NativeFunctionManager& natives, AudioManager& manager) {
  // The lambdas copy this raw pointer, so the manager must outlive every call of the registered
  // natives.
  AudioManager* m = &manager;
  const auto add = [&natives](const char* guid, NativeFunction f) {
    natives.addFunction(NativeFunctionId::parse(guid), std::move(f));
  };
  add("{0A964269-A2FC-499E-A83A-EFDFB97664E7}", [m](tolvex::ExecutionContext& c) {
    // The number is the count of arguments the native takes. Natives that return a value leave out
    // kNoResult and finish with returnInt32.
    NativeCall call(c, 6, kNoResult);
    m->createSound(call.int32Arg(0), call.int32Arg(1), call.int32Arg(2), call.int32Arg(3), call.int32Arg(4),
                   call.int32Arg(5));
  });
  add("{3811F741-B87F-4D1E-8C88-7832BA3E6C70}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 1, kNoResult);
    m->deleteSound(call.int32Arg(0));
  });
  add("{233031DF-31E6-4AEF-AD51-6CFD82464E94}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNoResult);
    m->deleteSounds(call.int32Arg(0), call.int32Arg(1));
  });
  add("{0B1D4E9B-A45C-4AC3-A336-5FBF30AB1425}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 3, kNoResult);
    const std::int32_t id = call.int32Arg(0);
    const bool fromStart = call.int32Arg(1) != 0, deleteOnStop = call.int32Arg(2) != 0;
    m->playSound(id, fromStart, deleteOnStop);
  });
  add("{FDCF6871-457F-4175-B614-CABDBD77D468}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2, kNoResult);
    m->stopSound(call.int32Arg(0), call.int32Arg(1));
  });
  add("{5E443CC5-C93F-4D4F-AF0D-7F72EBEF98AA}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 3, kNoResult);
    const std::int32_t volume = call.int32Arg(1), ms = call.int32Arg(2);
    // As with 0x118, an id without a sound is ignored.
    if (Sound* s = m->findSound(call.int32Arg(0))) s->setVolume(volume, ms);
  });
  add("{A82BFF66-2B1B-4FDA-BBFC-CA213E5F896C}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 3, kNoResult);
    m->setSoundProperty(call.int32Arg(0), call.int32Arg(1), call.int32Arg(2));
  });
  add("{00CA9A09-4BF0-4E79-9601-1492F2FFE5ED}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 2);
    call.returnInt32(m->getSoundProperty(call.int32Arg(0), call.int32Arg(1)));
  });
  add("{AF164862-DE7A-486B-8299-4AFE5D911DC0}", [m](tolvex::ExecutionContext& c) {
    NativeCall call(c, 1);
    call.returnInt32(m->findSound(call.int32Arg(0)) ? 1 : 0);
  });
}

}  // namespace kiv
