#pragma once
// The setting item of one virtual font: "VirtualFontName_" and the id, a string chosen from the
// installed faces its declaration's pitch filter lets through (engine/layers/virtual_font.h).
// Its value is the face the virtual font resolves to; setting it chooses a face. A stored
// choice of a face that is no longer installed is dropped, so the text falls back to the
// scenario's default face instead of whatever font matching would put in its place.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/user_setting.h"
#include "engine/layers/virtual_font.h"

namespace kiv {

class SettingItemVirtualFontName final : public SettingItemString {
 public:
  SettingItemVirtualFontName(const std::u16string& id, std::shared_ptr<VirtualFontNameTable> table);
  std::int32_t getKind() const override { return kStringChoice; }
  std::u16string getString() override;
  // An empty face clears the choice; a face the list does not hold clears it as well.
  void setString(const std::u16string& face) override;
  // The listed faces (enumerated when first asked).
  std::int32_t getStringChoiceCount() const override;
  std::optional<std::u16string> getChoiceCaption(std::int32_t index) const override;
  const std::u16string& id() const { return id_; }

 private:
  const FontEnumerator& enumerator() const;

  std::u16string id_;
  std::shared_ptr<VirtualFontNameTable> table_;
  mutable std::optional<FontEnumerator> enumerator_;
};

// The assembly's virtual-font step: reads the declarations into the table and adds one item per
// declaration to the settings, in declaration order.
void addVirtualFontSettings(const SecReader* reader, const std::shared_ptr<VirtualFontNameTable>& table,
                            UserSettingManager& settings);

}  // namespace kiv
