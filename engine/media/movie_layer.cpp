/*
 * Plays a movie as the picture of a layer and runs the script commands that create, change and
 * wait for such layers. Attribute values arrive through setValue, sit in a pending array and touch
 * the movie graph only when applyValues commits them. The graph hands frames back through
 * imageUpdated, which also refreshes the volume. Commands gather their options first and then
 * drive the layer through that same set-and-apply path. A wait registers the executor as a
 * listener on the layer and holds the decoder until movieEnded, a skip or an abort.
 */
#include "engine/media/movie_layer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/layers/filter_sequence.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/media/audio_manager.h"
#include "engine/media/audio_player_direct_sound.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/media_failure.h"
#include "engine/script/sec_reader.h"
#include "engine/script/sec_resource.h"
#include "framework/io/io_exception.h"
#include "framework/io/pux.h"
#include "framework/io/stream.h"
#include "framework/io/text_encoding.h"

namespace kiv {
namespace {

// Rows must follow the attribute numbers 72-82, because getAttributeInfo picks a row by index -
// kSrc. The assertion below checks the number of rows, not their order.
constexpr LayerAttributeInfo kMovieAttributes[] = {
    {"SRC", 1, 3, 1},          {"STATE", 1, 0, 1},         {"CURR_POS", 0, 0, 1},      {"STOP_POS", 0, 0, 1},
    {"RATE", 0, 0, 1},         {"LOOP_ENABLED", 1, 0, 1},  {"LOOP_COUNT", 1, 0, 1},    {"LOOP_BEGIN", 0, 0, 1},
    {"AUDIO_VOLUME", 0, 0, 1}, {"AUDIO_BALANCE", 0, 0, 1}, {"AUDIO_CLASS", 1, 0, 1},
};
static_assert(std::size(kMovieAttributes) == attr::kMovieLayerCount - attr::kSrc);

// Serves both as the full volume and as the divisor that scales a class volume by a layer volume.
constexpr std::int32_t kFullVolume = 10000;
constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kFirstMovieTag = kFirstAttributeTag + attr::kSrc;                   // 88
constexpr std::uint8_t kLastAttributeTag = kFirstAttributeTag + attr::kMovieLayerCount - 1;  // 98

bool isMovieIndex(std::int32_t index) { return index >= attr::kSrc && index < attr::kMovieLayerCount; }

// The attribute options 16-98: 0-71 into the layer set, 72-82 into the movie values.
struct MovieAttributes {
  LayerAttributeSet layer;
  std::array<std::optional<double>, attr::kMovieLayerCount - attr::kSrc> movie;

  void read(CodeReader& r, std::uint8_t tag) {
    // An option outside 16-98 sets nothing, but its expression is still taken from the reader.
    if (tag < kFirstAttributeTag || tag > kLastAttributeTag) {
      r.evalVoid();
    } else if (tag < kFirstMovieTag) {
      layer.set(tag - kFirstAttributeTag, r.readDouble());
    } else {
      // Slots count from SRC: tag 90 is attribute 74 and lands in slot 2, CURR_POS.
      movie[static_cast<std::size_t>(tag - kFirstMovieTag)] = r.readDouble();
    }
  }
  // Every value with setValue in index order, then applyValues.
  void applyTo(MovieLayer& target) const {
    // Options that were not given stay empty and are not set, so a modify command leaves the
    // movie's other values as they are.
    applyLayerAttributes(&target, layer);
    for (std::size_t i = 0; i < movie.size(); ++i) {
      if (movie[i]) target.setValue(attr::kSrc + static_cast<std::int32_t>(i), *movie[i]);
    }
    target.applyValues();
  }
};

// The text after the last "." of an entry path; empty without one.
std::string entryType(const std::string& entryPath) {
  // "op/intro.mpg" gives "mpg"; a path that ends in a dot gives an empty type, like one without a
  // dot.
  const std::size_t dot = entryPath.rfind('.');
  return dot == std::string::npos ? std::string() : entryPath.substr(dot + 1);
}

}  // namespace

MovieLayer::MovieLayer(const MovieLayerContext& context)
    : ImageLayerBase(context.secReader, context.cameras),
      MovieComponentImpl(context.mainLoop, context.soundDevice),
      audioManager_(context.audioManager) {}

MovieLayer::~MovieLayer() = default;

const LayerAttributeInfo* MovieLayer::getAttributeInfo(int index) {
  if (isMovieIndex(index)) return &kMovieAttributes[index - attr::kSrc];
  return ImageLayerBase::getAttributeInfo(index);
}

double MovieLayer::getValue(std::int32_t index) {
  if (!isMovieIndex(index)) return ImageLayerBase::getValue(index);
  const auto slot = static_cast<std::size_t>(index - attr::kSrc);
  // A pending value reads back exactly as it was set. CURR_POS set to 1500.7 reads 1500.7 until
  // applyValues sends 1500 to the graph; after that the graph answers.
  if (changes_.test(slot)) return pending_[slot];
  vell::movie::MemoryVideoGraph& graph = getGraph();
  switch (index) {
    case attr::kSrc: return source_;
    case attr::kState: return graph.getState();
    case attr::kCurrPos: return graph.getCurrentPosition();
    case attr::kStopPos: return graph.getStopPosition();
    // The fraction is cut off: a graph rate of 1.5 reads as 3072.
    case attr::kRate: return std::trunc(graph.getRate() * kRateScale);
    case attr::kLoopEnabled: return graph.isLoopEnabled() ? 1 : 0;
    case attr::kLoopCount: return graph.getLoopCount();
    case attr::kLoopBegin: return graph.getLoopBegin();
    // The layer's own volume, not the graph's, which holds the attenuation after the class volume
    // has been mixed in.
    case attr::kAudioVolume: return audioVolume_;
    case attr::kAudioBalance: return graph.getBalance();
    default: return audioClass_;
  }
}

void MovieLayer::setValue(std::int32_t index, double value) {
  if (!isMovieIndex(index)) return ImageLayerBase::setValue(index, value);
  // A refused value is dropped without a sign, and an earlier pending value for the same attribute
  // stays in force.
  if (!isStorableValue(value)) return;
  const auto slot = static_cast<std::size_t>(index - attr::kSrc);
  pending_[slot] = value;
  changes_.set(slot);
}

// Only attributes whose bit is set in changes_ reach the graph; the others keep what the movie has
// now.
void MovieLayer::applyValues() {
  vell::movie::MemoryVideoGraph& graph = getGraph();
  const auto has = [this](int index) { return changes_.test(static_cast<std::size_t>(index - attr::kSrc)); };
  const auto value = [this](int index) { return pending_[static_cast<std::size_t>(index - attr::kSrc)]; };
  const auto floored = [&](int index) { return floorToInt32(value(index)); };
  // Must come first: setSource stops and resets the movie, so a position or loop sent before it
  // would go to the old one.
  if (has(attr::kSrc)) {
    setSource(floored(attr::kSrc));
    updateVolume();
  }
  if (has(attr::kCurrPos)) graph.setCurrentPosition(floored(attr::kCurrPos));
  if (has(attr::kStopPos)) graph.setStopPosition(floored(attr::kStopPos));
  // The rate keeps its fraction, unlike the floored values: 1024 gives 0.5 and 3000 about 1.46.
  if (has(attr::kRate)) graph.setRate(value(attr::kRate) / kRateScale);
  if (has(attr::kLoopEnabled)) graph.setLoopEnabled(value(attr::kLoopEnabled) != 0);
  if (has(attr::kLoopCount)) graph.setLoopCount(floored(attr::kLoopCount));
  if (has(attr::kLoopBegin)) graph.setLoopBegin(floored(attr::kLoopBegin));
  if (has(attr::kAudioVolume)) {
    audioVolume_ = floored(attr::kAudioVolume);
    updateVolume();
  }
  if (has(attr::kAudioBalance)) graph.setBalance(floored(attr::kAudioBalance));
  if (has(attr::kAudioClass)) {
    audioClass_ = floored(attr::kAudioClass);
    updateVolume();
  }
  // The state is floored before the choice, so 2.9 runs and 1.5 pauses. Values outside 1 and 2,
  // negative ones included, stop the movie.
  if (has(attr::kState)) {
    switch (floored(attr::kState)) {
      case 2: graph.run(); break;
      case 1: graph.pause(); break;
      // Also clears the frame: the layer shows nothing.
      default: graph.stop(); break;
    }
  }
  // Has to follow the last use of has() above. From here on getValue reads the live values again.
  changes_.reset();
  ImageLayerBase::applyValues();
}

void MovieLayer::setSource(std::int32_t index) {
  // Not opened again, also when the earlier open failed.
  if (index == source_) return;
  // The old movie goes before the new index is looked at, so the early returns below leave the
  // layer with no movie open.
  getGraph().stop();
  reset();
  // Set before the open is tried, so SRC reads back the requested index even when nothing could be
  // opened.
  source_ = index;
  const SecReader* reader = secReader();
  if (index == -1 || !reader) return;
  const SecResourceEntry* entry = reader->getResource(index);
  if (!entry || entry->kind != "video") return;
  // A storage kind that neither branch names opens nothing and reports nothing. An entry with an
  // empty path is passed over the same way; only a failed open is reported.
  if (entry->storage == "file-avi" || entry->storage == "file-mpg") {
    const std::u16string path = entry->getFilePath(std::u16string(), *reader);
    if (!path.empty() && !getGraph().openFile(path)) reportMediaFailure(MediaKind::kMovie, path);
  } else if (entry->storage == "file-pux") {
    const std::u16string archive = entry->getFilePath(std::u16string(), *reader);
    const std::string inner = entry->getArchivePath(std::string());
    if (archive.empty() || inner.empty()) return;
    const pux::EntryLocation where = pux::resolveEntryLocation(archive, inner);
    const std::string type = entryType(inner);
    // Used only to name the entry in a failure report.
    const std::u16string member = vell::text::stringToWide(inner, 65001);
    // An entry that is not there, or that points into a file that is not, is told of that file.
    if (where.path.empty() || type.empty() ||
        !getGraph().openFileRange(where.path, where.offset, where.size, type.c_str()))
      reportMediaFailure(MediaKind::kMovie, where.path.empty() ? archive : where.path, -1, member);
  }
}

// The result is in 0-10000 whatever was set, since audioVolume_ itself is not limited. Class
// volume 5000 with layer volume 8000 gives 4000; a negative layer volume gives 0.
std::int32_t MovieLayer::linearVolume() const {
  if (audioClass_ < 0 || audioClass_ >= AudioManager::kClassCount) return kFullVolume;
  if (audioManager_ && !audioManager_->isClassEnabled(audioClass_)) return 0;
  // Without an audio manager the class counts as full, so the layer volume alone decides. The
  // product is taken in 64 bits because a large layer volume would overflow 32.
  const std::int64_t classVolume = audioManager_ ? audioManager_->getClassVolume(audioClass_) : kFullVolume;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(classVolume * audioVolume_ / kFullVolume, 0, kFullVolume));
}

// Runs on each frame, hence the comparison before the graph is touched. A movie that delivers no
// frames picks up a changed class volume only when SRC, AUDIO_VOLUME or AUDIO_CLASS is next
// applied.
void MovieLayer::updateVolume() {
  const std::int32_t attenuation = volumeToAttenuation(linearVolume());
  vell::movie::MemoryVideoGraph& graph = getGraph();
  if (attenuation != graph.getVolume()) graph.setVolume(attenuation);
}

void MovieLayer::imageUpdated(const std::shared_ptr<vell::image::Image>& image) {
  // A new frame is a new picture; the same one again is shown anew all the same.
  setSourceImage(image);
  updateImage();
  updateVolume();
}

// The order of head, values and filters is the one MovieLayerType::load reads.
void MovieLayer::save(vell::io::OutputStream& out) {
  writeLayerBlockHead(out, kTag, 0);
  saveValues(out, attr::kMovieLayerCount);
  filters().write(out, secReader());
}

std::shared_ptr<ManagedLayer> MovieLayerType::create() { return std::make_shared<MovieLayer>(context_); }

std::shared_ptr<ManagedLayer> MovieLayerType::load(vell::io::InputStream& in) {
  readLayerBlockHead(in, MovieLayer::kTag, 0);
  auto layer = std::make_shared<MovieLayer>(context_);
  layer->loadValues(in, attr::kMovieLayerCount);
  std::shared_ptr<imagefilter::FilterSequence> filters = imagefilter::FilterSequence::read(in, layer->secReader());
  // Thrown before applyValues, so no movie is opened for a block whose filters cannot be read.
  if (!filters) throw vell::io::IOFormatException();
  layer->setFilters(std::move(filters));
  // Reopens the source, seeks, and restores the saved state last.
  layer->applyValues();
  return layer;
}

// ---- Commands

MovieLayerCmdExecutor::~MovieLayerCmdExecutor() {
  // The layer holds a plain pointer to this executor and may outlive it. The weak pointer covers
  // the other case, a layer that went first.
  if (auto layer = waited_.lock()) layer->removeMovieListener(this);
}

const MovieLayerCmdExecutor::CommandRow* MovieLayerCmdExecutor::commandTable() {
  // Static, since callers receive a pointer into it; the row with a null handler closes the table.
  static const CommandRow rows[] = {
      {0xF0, false, &MovieLayerCmdExecutor::cmdCreate},
      {0xF1, false, &MovieLayerCmdExecutor::cmdModify},
      {kWaitCode, false, &MovieLayerCmdExecutor::cmdWait},
      {0, false, nullptr},
  };
  return rows;
}

void MovieLayerCmdExecutor::execute(std::int32_t code, CodeReader& reader, Decoder& decoder) {
  dispatch(code, reader, decoder);
  // Every command but a wait that blocks is done when its handler returns.
  if (!waiting_ && currentDecoder()) endBlockingCommand();
}

// The layer is fully set up, its movie opened and possibly running, before it takes the place of
// an old layer with the same id.
void MovieLayerCmdExecutor::cmdCreate() {
  std::optional<std::int32_t> id;
  std::int32_t parent = kDefaultParent;
  MovieAttributes attributes;
  const auto readAttribute = [&attributes](CodeReader& r, std::uint8_t tag) { attributes.read(r, tag); };
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(readAttribute)});
  // Tested only after readOptions has taken the options, so the reader stands past them even when
  // the command does nothing.
  if (!id) return;
  auto layer = std::dynamic_pointer_cast<MovieLayer>(layers_.createLayer(MovieLayer::kTypeName));
  if (!layer) return;
  // Must precede applyTo, which hands over what attributes.layer holds by then. Id 12 passes -12.
  attributes.layer.fillCommonDefaults(-static_cast<double>(*id));
  attributes.applyTo(*layer);
  layers_.eraseNonSystemLayer(*id);
  // When the id cannot be taken, the new layer is released on return, with its movie.
  if (!layers_.addLayer(*id, layer)) return;
  layers_.attachToLayer(layer.get(), parent);
}

void MovieLayerCmdExecutor::cmdModify() {
  std::optional<std::int32_t> id, parent;
  MovieAttributes attributes;
  const auto readAttribute = [&attributes](CodeReader& r, std::uint8_t tag) { attributes.read(r, tag); };
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(readAttribute)});
  if (!id) return;
  // An id that belongs to another kind of layer gives null here and the command does nothing.
  const auto layer = std::dynamic_pointer_cast<MovieLayer>(layers_.getLayer(*id));
  if (!layer) return;
  attributes.applyTo(*layer);
  // Without the parent option the layer stays where it is attached.
  if (parent) layers_.attachToLayer(layer.get(), *parent);
}

void MovieLayerCmdExecutor::cmdWait() {
  std::optional<std::int32_t> id;
  bool skippable = true;
  readOptions(*reader_, {{0, id}, {1, skippable}});
  // With no id, waiting_ stays false and execute ends the command at once.
  if (id) beginWait(*id, skippable);
}

void MovieLayerCmdExecutor::beginWait(std::int32_t id, bool skippable) {
  const auto layer = std::dynamic_pointer_cast<MovieLayer>(layers_.getLayer(id));
  // Leaves waiting_ false, which is how execute and readState learn that there is nothing to wait
  // for.
  if (!layer || layer->getState() != vell::platform::MoviePlayer::kRunning) return;
  waiting_ = true;
  // The cast is undone in readState: id -3 is kept as 0xFFFFFFFD and comes back as -3.
  waitId_ = static_cast<std::uint32_t>(id);
  waited_ = layer;
  skippable_ = skippable;
  // Last, so that movieEnded finds the wait's fields already filled in.
  layer->addMovieListener(this);
}

// Also runs from inside movieEnded, so the listener is removed while its event is being delivered.
// The wait is cleared before endBlockingCommand so that the executor is already idle when the
// command ends.
void MovieLayerCmdExecutor::endWait() {
  if (auto layer = waited_.lock()) layer->removeMovieListener(this);
  waited_.reset();
  waitId_ = kNoLayer;
  waiting_ = false;
  endBlockingCommand();
}

void MovieLayerCmdExecutor::movieEnded(const vell::movie::MovieEvent& event) {
  const auto layer = waited_.lock();
  // The event must come from the graph of the waited layer. The local pointer keeps that layer
  // alive while endWait lets go of it.
  if (waiting_ && layer && event.source == &layer->getGraph()) endWait();
}

void MovieLayerCmdExecutor::skipFeed() {
  if (waiting_ && skippable_) endWait();
}

void MovieLayerCmdExecutor::abort() {
  // Unlike skipFeed, this ends a wait that is not skippable too.
  if (waiting_) endWait();
}

void MovieLayerCmdExecutor::writeState(vell::io::OutputStream& out) {
  if (!waiting_) throw vell::io::IOException();
  vell::io::writeUInt32(out, waitId_);
  out.writeByte(skippable_ ? 1 : 0);
}

void MovieLayerCmdExecutor::readState(vell::io::InputStream& in, std::int32_t, CodeReader& reader, Decoder& decoder,
                                      bool) {
  const std::uint32_t id = vell::io::readUInt32(in);
  const int skippable = in.readByte();
  // readByte gives a negative number at the end of the data; any other non-zero byte means
  // skippable.
  if (skippable < 0) throw vell::io::IOFormatException();
  // Needed before beginWait, since the command may end right below and must have its decoder by
  // then.
  attach(reader, decoder);
  beginWait(static_cast<std::int32_t>(id), skippable != 0);
  // A movie that no longer plays after the load: the wait is over, and the save still loads.
  if (!waiting_) endBlockingCommand();
}

}  // namespace kiv
