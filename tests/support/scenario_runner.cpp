/*
 * Wires a scenario file to a decoder, its executors and the context manager, then drives the main
 * loop until a condition holds. The constructor opens the reader first, since the later parts are
 * built on it, and binds the imports last, once the natives are registered. Saving and loading
 * walk the holder list the constructor filled, and the variable getters read straight from the
 * live variable objects. Nothing but ok(), destruction and the members built in place can be
 * relied on when the scenario did not open.
 */
#include "tests/support/scenario_runner.h"

#include <span>

#include "framework/io/stream_memory.h"
#include "tests/support/context_blocks.h"
#include "tests/support/scenario_runner_loop.h"

namespace vell::testsupport {

ScenarioRunner::ScenarioRunner(const ByteVector& file, const std::u16string& path,
                               const std::function<void(ScenarioRunner&)>& prepare) {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
  // On this return ok_ stays false, and the decoder, the variables and the other parts made below
  // stay null.
  if (!reader.open(in, path) || !reader.variableTypesValid()) return;
  variables = std::make_unique<kiv::VariableManager>(reader);
  random.clear();
  checkList.clear();
  readMarks = std::make_unique<kiv::ResourceReadCheckList>(reader);
  // The reader is given a bare pointer; readMarks keeps the ownership.
  reader.setReadCheckList(readMarks.get());
  decoder = std::make_unique<kiv::Decoder>(variables.get(), &natives, &reader);
  pauseState->addListener(decoder.get());

  calcCommands = std::make_unique<kiv::CalcCmdExecutor>(*variables, random, natives);
  resourceCommands = std::make_unique<kiv::ResourceCmdExecutor>(*readMarks);
  imageCommands = std::make_unique<kiv::ImageResourceCmdExecutor>(reader);
  execSpeedCommands = std::make_unique<kiv::ExecSpeedCmdExecutor>(execSpeed);
  kiv::initResourceFunctions(natives, *readMarks);
  kiv::initExecSpeedFunctions(natives, execSpeed);
  kiv::initImageResourceFunctions(natives, reader);

  decoder->addExecutor(&decoderCommands);
  decoder->addExecutor(calcCommands.get());
  decoder->addExecutor(resourceCommands.get());
  decoder->addExecutor(imageCommands.get());
  decoder->addExecutor(execSpeedCommands.get());
  decoder->addExecutor(&text);
  decoder->addExecutor(&click);
  decoder->addExecutor(&wait);
  decoder->addListener(this);

  // The holders in the engine's order: the save commands' own come after the Decoder, the
  // proxy registering its two groups before itself.
  kiv::ContextHolderList game;
  scenarioPause = std::make_unique<kiv::ScenarioPauseState>(pauseState, game);
  scenarioPause->initNativeFunctions(natives);
  // Appending at the end keeps whatever the pause state put into the list in front. The order
  // matters to save and load, which both go through the holders as registered here.
  game.insert(game.end(), {&variables->gameContext(), decoder.get(), &random, chapter.get()});
  for (kiv::ContextHolder* holder : game) context->addGameHolder(holder);
  proxy = std::make_shared<kiv::UserSaveLoadProxy>(context);
  context->addGameHolder(proxy.get());
  context->addSystemHolder(&variables->systemContext());
  context->addSystemHolder(readMarks.get());
  // The clock is read when the summarizer asks, so a test may change wallClock between saves. The
  // lambda holds this runner, so a copy of the shared context must not be used to save after the
  // runner is gone.
  context->addSummarizer(std::make_shared<kiv::ContextSummarizerDate>([this] { return wallClock; }));
  context->addSummarizer(chapter);
  context->addSummarizer(std::make_shared<kiv::ContextSummarizerComment>());
  contextCommands = std::make_unique<kiv::ContextCmdExecutor>(userCmds, context, chapter, proxy);
  decoder->addExecutor(contextCommands.get());

  if (prepare) prepare(*this);
  // A failed binding leaves everything assembled but makes ok() false.
  ok_ = natives.bindImports(reader.getOptionTuple("IMPORT_FUNS"));
}

ScenarioRunner::~ScenarioRunner() {
  // The body runs before any member is destroyed, so the decoder is cancelled while its executors
  // still exist. It is null when the scenario did not open.
  if (decoder) decoder->cancel();
  click.cancel();
  wait.cancel();
}

bool ScenarioRunner::save(ByteVector& out) { return saveHolders(context->gameHolders(), out); }

bool ScenarioRunner::load(const ByteVector& data) { return restoreHolders(context->gameHolders(), data); }

void ScenarioRunner::onDecoderStopped(kiv::Decoder&, std::int32_t reason) { stopReasons.push_back(reason); }

// The qualified name is needed: a plain call would find this method again and recurse without end.
void ScenarioRunner::deliverMessages() { vell::testsupport::deliverMessages(); }

bool ScenarioRunner::pass() { return mainLoopPass(); }

bool ScenarioRunner::runUntilStopped(std::size_t maxPasses) {
  return runPassesUntil([this] { return decoder->state() == kiv::Decoder::kStopped; }, maxPasses);
}

// A stopped decoder also ends the loop, so the wait does not use up its passes on a finished
// scenario; the state check after it turns that case into false. A command held in a paused
// execution counts as executing.
bool ScenarioRunner::runUntilExecuting(std::int32_t code, std::size_t maxPasses) {
  return runPassesUntil(
      [this, code] {
        const auto s = decoder->state();
        return s == kiv::Decoder::kStopped ||
               ((s == kiv::Decoder::kExecuting || s == kiv::Decoder::kExecutingPaused) &&
                decoder->currentCode() == code);
      },
      maxPasses) &&
         decoder->state() != kiv::Decoder::kStopped;
}

void ScenarioRunner::runForMs(std::uint64_t ms) { runPassesForMs(ms); }

namespace {
// Finds the first byte of a member, or null when there is no object or the selection yields none.
// The const_cast only serves the ObjectRef constructor; the getters just read. They do not check
// the member's type, so the caller must pick the getter that fits, and their 0 for a missing
// member looks the same as a stored 0.
const std::uint8_t* memberData(const tolvex::Object* game, std::uint32_t member) {
  if (!game) return nullptr;
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(const_cast<tolvex::Object*>(game)));
  p.selectMember(member);
  return p.object ? p.object->data() + p.offset : nullptr;
}
}  // namespace

std::int32_t ScenarioRunner::intVar(std::uint32_t member) const {
  const std::uint8_t* d = memberData(variables->gameVariables(), member);
  return d ? tolvex::loadRaw<std::int32_t>(d) : 0;
}

std::int32_t ScenarioRunner::systemIntVar(std::uint32_t member) const {
  const std::uint8_t* d = memberData(variables->systemVariables(), member);
  return d ? tolvex::loadRaw<std::int32_t>(d) : 0;
}

double ScenarioRunner::doubleVar(std::uint32_t member) const {
  const std::uint8_t* d = memberData(variables->gameVariables(), member);
  return d ? tolvex::loadRaw<double>(d) : 0;
}

std::int32_t ScenarioRunner::byteVar(std::uint32_t member) const {
  const std::uint8_t* d = memberData(variables->gameVariables(), member);
  // The byte is sign-extended: a stored 0xFF reads as -1, not 255.
  return d ? static_cast<std::int8_t>(*d) : 0;
}

// A string is not read as raw bytes like the numbers; the variable manager resolves it from a
// reference to the member.
std::u16string ScenarioRunner::stringVar(std::uint32_t member) const {
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(variables->gameVariablesRef());
  p.selectMember(member);
  tolvex::VariableRef ref(p);
  return variables->getVariableString(ref);
}

}  // namespace vell::testsupport
