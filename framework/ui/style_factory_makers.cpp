// Where the toolkit's classes plug into the style-sheet object factory: each class built from a
// factory record sets its entry here, e.g.
//   makers.filledRectShape = [](const FilledRectShapeProps& p) { return std::make_shared<FilledRectShape>(p); };
// Types without an entry keep their record as the value.
#include "framework/ui/style_factory.h"

namespace vell::wul {

StyleObjectMakers defaultStyleObjectMakers() {
  StyleObjectMakers makers;
  return makers;
}

}  // namespace vell::wul
