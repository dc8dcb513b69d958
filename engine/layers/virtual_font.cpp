/*
 * Resolves the font ids declared by a scenario to faces and keeps the users of those faces up to
 * date. Declarations are parsed into a table, which answers a name with the player's choice or the
 * declared default and fires a change event when it is altered. The mapper listens for that event
 * and gives its text renderers the newly resolved faces. The face list works apart from the table
 * and only filters and sorts the platform's font families.
 */
#include "engine/layers/virtual_font.h"

#include <algorithm>
#include <string_view>

#include "engine/script/sec_option.h"
#include "engine/script/sec_reader.h"
#include "framework/io/text_encoding.h"
#include "framework/platform/font.h"
#include "framework/screen/component.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/text_renderer.h"

namespace kiv {

// ---------------------------------------------------------------- declarations

bool parseVirtualFontDeclaration(const std::u16string& declaration, std::u16string& id,
                                 std::u16string& title, std::int32_t& pitchFilter,
                                 std::u16string& defaultFace) {
  // Four fields, each ending at ":" or at the end; the rest after a fourth ":" is not read.
  std::u16string fields[4];
  // A position equal to the length is still valid and yields an empty field; one beyond it means
  // that no field is left. For "f1:" the second field starts at 3, is empty, and moves the
  // position to 4, which ends the loop. Without that test substr would throw.
  std::size_t pos = 0;
  for (std::u16string& field : fields) {
    if (pos > declaration.size()) break;
    const std::size_t colon = declaration.find(u':', pos);
    field = declaration.substr(pos, colon == std::u16string::npos ? std::u16string::npos : colon - pos);
    pos = colon == std::u16string::npos ? declaration.size() + 1 : colon + 1;
  }

  // "FIXED+VARIABLE" gives 1 | 2 = 3 and an empty field gives 0. "+FIXED" passes because its empty
  // word comes while no bit is set, but "FIXED+" is refused.
  std::int32_t bits = 0;
  // The view points into fields[2], which must stay unchanged until the loop is done.
  const std::u16string_view pitch = fields[2];
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = pitch.find(u'+', start);
    const std::u16string_view word = pitch.substr(start, plus == std::u16string_view::npos ? pitch.npos : plus - start);
    if (word == u"FIXED") {
      bits |= kPitchFixed;
    } else if (word == u"VARIABLE") {
      bits |= kPitchVariable;
    } else if (!word.empty() || bits != 0) {
      return false;  // an unknown word, or an empty one after a pitch
    }
    if (plus == std::u16string_view::npos) break;
    start = plus + 1;
  }
  // The results are copied out only after the pitch field has been accepted.
  id = fields[0];
  title = fields[1];
  pitchFilter = bits;
  defaultFace = fields[3];
  return true;
}

std::vector<std::u16string> readVirtualFontMappings(const SecReader* reader, VirtualFontNameTable& table) {
  std::vector<std::u16string> ids;
  const SecOptionTuplePtr declarations = reader ? reader->getOptionTuple("VirtualFontMappings") : nullptr;
  if (!declarations) return ids;
  for (const SecOptionPtr& node : declarations->items) {
    const auto text = secOptionAs<SecOptionString>(node);
    if (!text) continue;
    std::u16string id, title, face;
    std::int32_t pitch = 0;
    if (!parseVirtualFontDeclaration(text->value, id, title, pitch, face)) continue;
    table.add(id, title, pitch, face);
    ids.push_back(id);
  }
  return ids;
}

// ---------------------------------------------------------------- table

void VirtualFontNameTable::add(const std::u16string& id, const std::u16string& title, std::int32_t pitchFilter,
                               const std::u16string& defaultFace) {
  // try_emplace leaves a known id untouched, including the face the player chose for it. The event
  // is fired in either case.
  entries_.try_emplace(id, Entry{id, title, pitchFilter, defaultFace, {}});
  fireChanged();
}

// Resolves one step only: a face that happens to equal another virtual id is not looked up again.
// With default "Gothic A" and no choice the answer is "Gothic A"; after setFontName with "Serif B"
// it is "Serif B". A declaration without a default face resolves to an empty name until one is
// chosen.
std::u16string VirtualFontNameTable::getFontName(const std::u16string& name) const {
  const Entry* e = find(name);
  if (!e) return name;
  return e->chosenFace.empty() ? e->defaultFace : e->chosenFace;
}

std::u16string VirtualFontNameTable::getTitle(const std::u16string& id) const {
  const Entry* e = find(id);
  return e ? e->title : id;
}

void VirtualFontNameTable::setFontName(const std::u16string& id, const std::u16string& face) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.chosenFace = face;
  fireChanged();
}

// The pointer stays valid while further fonts are added, since map nodes do not move and the table
// never erases an entry.
const VirtualFontNameTable::Entry* VirtualFontNameTable::find(const std::u16string& id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

// Called after entries_ has been updated, so a listener that resolves its name again gets the new
// face.
void VirtualFontNameTable::fireChanged() const { listeners_.fire(vell::core::ChangeEvent{this, 0, 1, 0}); }

// ---------------------------------------------------------------- face list

FontEnumerator::FontEnumerator(std::int32_t pitchFilter)
    : fixed_((pitchFilter & kPitchFixed) != 0), variable_((pitchFilter & kPitchVariable) != 0) {}

// Replaces the previous list, so it can be called again for another code page.
void FontEnumerator::enumerate(int codePage) {
  faces_.clear();
  for (const vell::platform::FontFamilyInfo& f : vell::platform::listFontFamilies(codePage)) {
    if (f.family.empty() || f.family[0] == u'@') continue;  // vertical variants
    // Each set bit is a demand of its own: filter 3 needs a family with both pitches, and filter 0
    // lets every family through.
    if ((fixed_ && !f.fixedPitch) || (variable_ && !f.variablePitch)) continue;
    faces_.push_back(f.family);
  }
  // Sorting has to come first, because unique drops only neighbouring duplicates and contains
  // searches by halves: B, A, B becomes A, B, B and then A, B.
  std::sort(faces_.begin(), faces_.end());
  faces_.erase(std::unique(faces_.begin(), faces_.end()), faces_.end());
}

// Matches the exact name, case included, and finds nothing before enumerate has run.
bool FontEnumerator::contains(const std::u16string& face) const {
  return std::binary_search(faces_.begin(), faces_.end(), face);
}

// ---------------------------------------------------------------- engine window fonts

WulVirtualFontMapperEntryComponent::WulVirtualFontMapperEntryComponent(const std::string& id)
    : UIComponent(nullptr, id, std::string(), "WulVirtualFontMapperEntry"),
      renderer_(vell::wul::getStyleTextRenderer(this, "text-renderer")) {}

WulVirtualFontMapper::WulVirtualFontMapper(std::shared_ptr<VirtualFontNameTable> table,
                                           vell::imagecompo::Component* root)
    : table_(std::move(table)), root_(root) {
  if (table_) table_->addListener(this);
}

WulVirtualFontMapper::~WulVirtualFontMapper() {
  // The table holds a plain pointer to this object, so it must be taken out before the object
  // goes. The shared table is still alive here.
  if (table_) table_->removeListener(this);
}

void WulVirtualFontMapper::load(const SecReader* reader) {
  const SecOptionTuplePtr list = reader ? reader->getOptionTuple("WulVirtualFontMappings") : nullptr;
  if (list) {
    for (const SecOptionPtr& node : list->items) {
      const SecOptionMapPtr m = secOptionAs<SecOptionMap>(node);
      const std::u16string wulId = getMapOptionString(m, "WulId", u"");
      const std::u16string virtualId = getMapOptionString(m, "VirtualId", u"");
      if (wulId.empty() || virtualId.empty()) continue;
      // Only the style lookup needs the component; it goes again at once.
      const auto entry = vell::imagecompo::makeComponent<WulVirtualFontMapperEntryComponent>(
          vell::text::wideToBytes(wulId, 0));
      // The mapping shares ownership of the renderer, which therefore outlives the temporary
      // component.
      if (entry->textRenderer()) mappings_.push_back(Mapping{virtualId, entry->textRenderer()});
    }
  }
  apply();
}

// Resolves every mapping afresh, so it can run at any time and repeating it changes no font.
// Without a table the virtual id itself serves as the face.
void WulVirtualFontMapper::apply() {
  for (const Mapping& m : mappings_) {
    const std::u16string face = table_ ? table_->getFontName(m.virtualId) : m.virtualId;
    if (face == m.renderer->getFaceName()) continue;
    // Starts from a copy of the renderer's present font so that size, weight and style are kept.
    vell::image::FontDesc desc = m.renderer->fontDesc();
    desc.face = face;
    m.renderer->setFont(desc);
  }
  if (root_) root_->invalidate();
}

// The event's content is not needed, since apply checks all mappings whichever font changed.
void WulVirtualFontMapper::onChanged(const vell::core::ChangeEvent&) { apply(); }

}  // namespace kiv
