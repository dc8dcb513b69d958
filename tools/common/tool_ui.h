#pragma once
// What the companion tools ask of their toolkit, so that their logic runs and is tested without
// one. The programs serve it with GTK 3 (tools/common/gtk_tool_ui.h); tests with a script of
// answers. Each call is modal: it returns once the player has answered. A box or dialog opened
// while another dialog of the tool is open is owned by it (centred on it, kept above it);
// otherwise it has no owner and is centred on the screen.
#include <string>
#include <vector>

namespace kivtools {

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

class ToolUi {
 public:
  virtual ~ToolUi() = default;
  // A message box with the text and caption as given (no translation).
  virtual MessageAnswer messageBox(const std::u16string& text, const std::u16string& caption,
                                   MessageButtons buttons) = 0;
  // The scenario choice dialog: the candidates in a list, OK (which ends the dialog only while
  // a line is selected) and "キャンセル". The chosen index, or -1 when cancelled.
  virtual int chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) = 0;
};

}  // namespace kivtools
