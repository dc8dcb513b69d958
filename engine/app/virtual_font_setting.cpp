/*
 * Exposes a virtual font's face as a string setting: the value is read from and written to the
 * shared name table, while the choice count, the captions and the check on a new value share one
 * list of faces, built on first use and then kept.
 */
#include "engine/app/virtual_font_setting.h"

namespace kiv {

// The base is initialised first, so the title is read before table_ takes over the pointer.
SettingItemVirtualFontName::SettingItemVirtualFontName(const std::u16string& id,
                                                       std::shared_ptr<VirtualFontNameTable> table)
    : SettingItemString(u"VirtualFontName_" + id, table ? table->getTitle(id) : id), id_(id), table_(std::move(table)) {}

std::u16string SettingItemVirtualFontName::getString() { return table_ ? table_->getFontName(id_) : id_; }

void SettingItemVirtualFontName::setString(const std::u16string& face) {
  if (!table_) return;
  // A face that is gone (or was never offered) would only be replaced by font matching.
  table_->setFontName(id_, face.empty() || enumerator().contains(face) ? face : std::u16string());
}

std::int32_t SettingItemVirtualFontName::getStringChoiceCount() const {
  return static_cast<std::int32_t>(enumerator().faces().size());
}

std::optional<std::u16string> SettingItemVirtualFontName::getChoiceCaption(std::int32_t index) const {
  const auto& faces = enumerator().faces();
  // With three faces, 0 to 2 give a caption; -1 and 3 give none.
  if (index < 0 || static_cast<std::size_t>(index) >= faces.size()) return std::nullopt;
  return faces[static_cast<std::size_t>(index)];
}

const FontEnumerator& SettingItemVirtualFontName::enumerator() const {
  if (!enumerator_) {
    const VirtualFontNameTable::Entry* e = table_ ? table_->find(id_) : nullptr;
    // A font without an entry is enumerated with filter 0.
    enumerator_.emplace(e ? e->pitchFilter : 0);
    enumerator_->enumerate();
  }
  return *enumerator_;
}

void addVirtualFontSettings(const SecReader* reader, const std::shared_ptr<VirtualFontNameTable>& table,
                            UserSettingManager& settings) {
  for (const std::u16string& id : readVirtualFontMappings(reader, *table))
    settings.add(std::make_shared<SettingItemVirtualFontName>(id, table));
}

}  // namespace kiv
