#pragma once
// Virtual font names. Scenarios do not name installed fonts: they declare virtual fonts (an id,
// a title for the settings window, a pitch filter and a default face) and text attributes use
// the id as their face name. The player may choose another installed face for each virtual
// font; `VirtualFontNameTable` resolves ids to faces and tells its listeners about every change
// (posted, so they follow after the current event). Text layers and message areas resolve their
// faces through it; `WulVirtualFontMapper` gives the engine windows' styled texts the faces.
//
// A declaration, one string of the scenario option "VirtualFontMappings":
//   id:title:pitch:default face
// Fields end at ":" or at the end of the text (a missing field is empty; the default face ends
// at a further ":"). The pitch field is a list of words joined by "+": "FIXED" (list only
// fixed-pitch faces), "VARIABLE" (only variable-pitch faces), both (faces with both); empty
// words are accepted only before the first of them, any other word refuses the declaration.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/event_message.h"
#include "framework/ui/button.h"
#include "framework/ui/ui_component.h"

namespace vell::imagecompo {
class Component;
}
namespace vell::wul {
class TextRenderer;
}

namespace kiv {

class SecReader;

// Pitch filter bits of a declaration.
enum VirtualFontPitch : std::int32_t { kPitchFixed = 1, kPitchVariable = 2 };

// Splits a declaration; false (the outputs then unspecified) when its pitch field is malformed.
bool parseVirtualFontDeclaration(const std::u16string& declaration, std::u16string& id,
                                 std::u16string& title, std::int32_t& pitchFilter,
                                 std::u16string& defaultFace);

class VirtualFontNameTable {
 public:
  struct Entry {
    std::u16string id;
    std::u16string title;
    std::int32_t pitchFilter = 0;
    std::u16string defaultFace;
    std::u16string chosenFace;  // empty: the player chose none
  };

  // Inserts an entry (an id already present keeps its entry), then fires a change event.
  void add(const std::u16string& id, const std::u16string& title, std::int32_t pitchFilter,
           const std::u16string& defaultFace);
  // The chosen face when set, else the default face; a name that is no virtual id itself.
  std::u16string getFontName(const std::u16string& name) const;
  // The entry's title, or the id itself when unknown.
  std::u16string getTitle(const std::u16string& id) const;
  // Unknown id: nothing. Otherwise stores the choice (empty: none) and fires a change event,
  // also when it did not change.
  void setFontName(const std::u16string& id, const std::u16string& face);
  const Entry* find(const std::u16string& id) const;
  const std::map<std::u16string, Entry>& entries() const { return entries_; }

  // A null or already registered listener is ignored; removing drops the first match.
  void addListener(vell::core::ChangeListener* listener) { listeners_.add(listener); }
  void removeListener(vell::core::ChangeListener* listener) { listeners_.remove(listener); }

 private:
  void fireChanged() const;

  std::map<std::u16string, Entry> entries_;  // by code-unit order of the id
  vell::wul::ChangeListenerList listeners_;
};

// Reads "VirtualFontMappings" (a tuple of strings; other elements and refused declarations are
// skipped) into the table, and answers the ids it added, in tuple order, so that the caller can
// make one setting item per virtual font.
std::vector<std::u16string> readVirtualFontMappings(const SecReader* reader, VirtualFontNameTable& table);

// The installed faces a virtual font's setting lists: outline fonts for the language of the
// code page (0: the system code page), passing the pitch filter, without duplicates or names
// beginning with "@", sorted by code units so the list is stable.
class FontEnumerator {
 public:
  explicit FontEnumerator(std::int32_t pitchFilter);
  void enumerate(int codePage = 0);
  const std::vector<std::u16string>& faces() const { return faces_; }
  bool contains(const std::u16string& face) const;

 private:
  bool fixed_;
  bool variable_;
  std::vector<std::u16string> faces_;
};

// Looks up the style of one mapping: a component of type name "WulVirtualFontMapperEntry"
// with the mapping's id, whose "text-renderer" style value is kept.
class WulVirtualFontMapperEntryComponent final : public vell::wul::UIComponent {
 public:
  explicit WulVirtualFontMapperEntryComponent(const std::string& id);
  const std::shared_ptr<vell::wul::TextRenderer>& textRenderer() const { return renderer_; }
  vell::wul::Size getContentSize() override { return {}; }
  vell::wul::Insets getBorderInsets() override { return {}; }

 private:
  std::shared_ptr<vell::wul::TextRenderer> renderer_;
};

// Keeps the style sheet's text renderers named by "WulVirtualFontMappings" (a tuple of maps
// with the strings "WulId", the style id, and "VirtualId") in the faces their virtual fonts
// resolve to, and repaints the engine windows when they change.
class WulVirtualFontMapper final : public vell::core::ChangeListener {
 public:
  struct Mapping {
    std::u16string virtualId;
    std::shared_ptr<vell::wul::TextRenderer> renderer;
  };

  // Registers as the table's listener. The root of the engine windows (may be null; not owned,
  // it must outlive the mapper) is invalidated after each apply.
  WulVirtualFontMapper(std::shared_ptr<VirtualFontNameTable> table, vell::imagecompo::Component* root);
  ~WulVirtualFontMapper() override;
  WulVirtualFontMapper(const WulVirtualFontMapper&) = delete;
  WulVirtualFontMapper& operator=(const WulVirtualFontMapper&) = delete;

  // Reads the mappings (entries missing either string, or with an empty one, are skipped, as
  // are styles without a "text-renderer" value), then applies them.
  void load(const SecReader* reader);
  // Gives every mapped renderer the face its virtual font resolves to (only the face changes).
  void apply();
  const std::vector<Mapping>& mappings() const { return mappings_; }

  void onChanged(const vell::core::ChangeEvent& event) override;

 private:
  std::shared_ptr<VirtualFontNameTable> table_;
  vell::imagecompo::Component* root_;
  std::vector<Mapping> mappings_;
};

}  // namespace kiv
