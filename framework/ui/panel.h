#pragma once
// The plain container of the toolkit: a background and children placed by its layout.
#include <string>

#include "framework/ui/background.h"

namespace vell::wul {

class Panel : public UIComponentWithBG {
 public:
  // Focusable (so focus can move into its children) and always shown.
  Panel(imagecompo::Component* parent, std::string id, std::string className);
};

}  // namespace vell::wul
