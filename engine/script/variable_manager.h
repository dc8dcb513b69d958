#pragma once
// Every script variable of the running scenario: the game variables (saved with each game), the
// system variables (kept across games in the system context), the stack of auto-variable
// frames (the local variables of scenario code) and the ring of live variable references that
// commands and event handlers hold. The expression evaluator takes its presets from here;
// commands store their results through setters that never fail loudly. Both contexts are saved
// through the two proxies, as object graphs matched against the current scenario's types.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/script/context_holder.h"
#include "engine/script/expression_evaluator.h"
#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/tolvex_type.h"

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace tolvex {
class ObjectWriter;
class ObjectReader;
}  // namespace tolvex

namespace kiv {

class VariableManager final : public SecReaderEventListener, public EvaluatorVariables {
 public:
  struct AutoVariableFrame {
    std::uint64_t serial;
    tolvex::ObjectRef object;
  };
  // One saved variable reference, filled when the game context is read and handed out once by
  // readVariableRef.
  struct ReferenceEntry {
    tolvex::ObjectRef object;
    std::uint32_t offset = 0;
    const tolvex::Type* type = nullptr;
  };

  // The game context block ("VarG"): variables, frames and live references.
  class GameContextProxy final : public ContextHolder {
   public:
    explicit GameContextProxy(VariableManager& owner) : owner_(owner) {}
    bool clear() override;
    void write(vell::io::OutputStream& out) override;
    bool read(vell::io::InputStream& in) override;

   private:
    VariableManager& owner_;
  };
  // The system context block ("VarS"): the system variables.
  class SystemContextProxy final : public ContextHolder {
   public:
    explicit SystemContextProxy(VariableManager& owner) : owner_(owner) {}
    bool clear() override;
    void write(vell::io::OutputStream& out) override;
    bool read(vell::io::InputStream& in) override;

   private:
    VariableManager& owner_;
  };

  // Builds the variables of the reader's scenario and listens to it. Raises VMException
  // "Invalid type index." when a variable type index lies outside the type table.
  explicit VariableManager(SecReader& reader);
  ~VariableManager() override;
  VariableManager(const VariableManager&) = delete;
  VariableManager& operator=(const VariableManager&) = delete;

  // Takes the scenario's type table and starts from fresh system variables and a fresh game.
  void onSecReload(SecReader& reader) override;
  void resetSystemVariables();
  // Fresh game variables, serial 1, no frames; references made before stay valid but are no
  // longer live (not saved); the reference table is emptied.
  void resetGameState();

  // Frames. enterFrame and leaveFrame raise VMException "Invalid type index." for an index
  // outside the type table; leaveFrame reports an empty stack or a mismatching newest frame
  // at level 2 and changes nothing then.
  void enterFrame(std::int32_t typeIndex);
  void pushFrame(tolvex::ObjectRef frame);
  void leaveFrame(std::int32_t typeIndex);
  // The newest frame with that serial becomes current; none found leaves no current frame.
  void selectFrame(std::uint64_t serial);
  const std::vector<AutoVariableFrame>& frames() const { return frames_; }
  // The current frame, null when none is current.
  const AutoVariableFrame* currentFrame() const;
  std::uint64_t serialCounter() const { return serialCounter_; }

  // A reference over the position, listed as the newest live reference.
  tolvex::VariableRef makeVariableRef(const tolvex::ObjectPosition& position) override;
  // An empty reference is the byte 1; any other the byte 0 and its index in the live list
  // (oldest first). A reference that is no longer live is written as empty.
  void writeVariableRef(vell::io::OutputStream& out, const tolvex::VariableRef& ref) const;
  // The reference saved under the index read; each index yields its object once, later reads
  // of it give an empty reference. IOFormatException for short data or an index outside the
  // table.
  tolvex::VariableRef readVariableRef(vell::io::InputStream& in);
  // Live references, oldest first.
  std::size_t liveReferenceCount() const;
  const std::vector<ReferenceEntry>& referenceTable() const { return referenceTable_; }

  // Slot of kind 6 through the reference: a new script string replaces the old object.
  // Nothing for an empty reference or a slot of another type.
  void setVariableString(const tolvex::VariableRef& ref, const std::u16string& text);
  // The string object of a kind-6 slot in the script-string encoding; empty when the
  // reference is empty or the slot is of another type.
  std::u16string getVariableString(const tolvex::VariableRef& ref) const;
  // A new script string in the scenario's script-string code page.
  tolvex::ObjectRef newString(const std::u16string& text) const;

  // Presets of the evaluator.
  tolvex::Object* gameVariables() const override { return gameVariables_.get(); }
  tolvex::Object* systemVariables() const override { return systemVariables_.get(); }
  tolvex::Object* currentFrameObject() const override;
  const tolvex::ObjectRef& gameVariablesRef() const { return gameVariables_; }
  const tolvex::ObjectRef& systemVariablesRef() const { return systemVariables_; }

  const std::shared_ptr<tolvex::TypeManager>& types() const { return types_; }
  SecReader& secReader() const { return reader_; }
  // The primitive types of kinds 0, 1 and 2 (the units of script strings).
  const tolvex::TypePtr& primitiveType(std::int32_t kind) const { return primitives_[kind]; }

  GameContextProxy& gameContext() { return gameProxy_; }
  SystemContextProxy& systemContext() { return systemProxy_; }

 private:
  const tolvex::TypePtr& typeAtIndex(std::int32_t index) const;
  const tolvex::TypePtr& gameVariableType() const;
  void registerConverters(tolvex::ObjectWriter& writer) const;
  void registerConverters(tolvex::ObjectReader& reader) const;
  void writeGameContext(vell::io::OutputStream& out);
  bool readGameContext(vell::io::InputStream& in);
  // The fields after the graph; nothing changes unless all of them read.
  bool takeGameContext(tolvex::ObjectReader& reader);
  void writeSystemContext(vell::io::OutputStream& out);
  bool readSystemContext(vell::io::InputStream& in);
  // Positions of the live references, rebuilt when any ring changed since it was built.
  void indexLiveReferences() const;

  SecReader& reader_;
  std::shared_ptr<tolvex::TypeManager> types_;
  tolvex::TypePtr primitives_[3];
  tolvex::ObjectRef gameVariables_;
  tolvex::ObjectRef systemVariables_;
  std::vector<AutoVariableFrame> frames_;
  std::uint64_t serialCounter_ = 1;
  static constexpr std::size_t kNoFrame = static_cast<std::size_t>(-1);
  std::size_t currentFrame_ = kNoFrame;
  // Its ring is the live reference list: the newest right after it, the oldest right before.
  tolvex::VariableRef sentinel_;
  std::vector<ReferenceEntry> referenceTable_;
  mutable std::unordered_map<const tolvex::VariableRef*, std::uint32_t> liveIndex_;
  mutable std::uint64_t liveIndexChanges_ = 0;
  mutable bool liveIndexValid_ = false;
  GameContextProxy gameProxy_;
  SystemContextProxy systemProxy_;
};

// Setters through a reference: nothing for an empty reference or a slot of another kind.
void setVariableInt(const tolvex::VariableRef& ref, std::int32_t value);  // kind 2
void setVariableBool(const tolvex::VariableRef& ref, bool value);        // kind 0, 1 or 0
void setVariableDouble(const tolvex::VariableRef& ref, double value);    // kind 5

}  // namespace kiv
