// Input shared by both backends: what TranslateMessage makes of key messages.
#include "framework/platform/backend.h"

namespace vell::platform::detail {

void translateWindowMessage(const Msg& msg) { (void)msg; }

}  // namespace vell::platform::detail
