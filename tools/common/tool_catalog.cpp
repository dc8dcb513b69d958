/*
 * Selects the tools' catalog only after it has loaded; otherwise the selected domain is left
 * alone.
 */
#include "tools/common/tool_catalog.h"

#include "framework/io/i18n.h"

namespace kivtools {

void loadToolCatalog() {
  constexpr char kDomain[] = "kiv5tools";
  if (vell::i18n::loadCatalog(kDomain)) vell::i18n::selectDomain(kDomain);
}

}  // namespace kivtools
