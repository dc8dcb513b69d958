#pragma once
// The GTK 3 side that both tools share: starting the toolkit with the dialogs' font, the texts
// in GTK's UTF-8, the owner of the next dialog, message boxes and the scenario choice dialog.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tools/common/tool_ui.h"

namespace kivtools::gtk {

// Starts GTK and gives every dialog the tools' Japanese font (the IPA P Gothic the game uses
// for "ＭＳ Ｐゴシック") and the game's icon ("ID_ICON_APP" among the program's resources). False
// when there is no display.
bool initialize(int& argc, char**& argv);
// The program's arguments without its name, as wide strings.
std::vector<std::u16string> arguments(int argc, char** argv);

// A text as GTK shows it: UTF-8, the Windows line breaks "\n\r" and "\r\n" as one break.
std::string displayText(const std::u16string& text);
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const char* text);

// The dialogs open now, innermost last: a new box or dialog is owned by the innermost one.
GtkWindow* currentOwner();
// Runs a dialog modally (gtk_dialog_run) as the innermost owner, centred on its owner or on the
// screen; the response.
int runModal(GtkDialog* dialog);

MessageAnswer messageBox(const std::u16string& text, const std::u16string& caption, MessageButtons buttons);
int chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates);

// The OK and Cancel buttons of the tools' dialogs.
inline constexpr char kOkLabel[] = "OK";
inline constexpr char kCancelLabel[] = "キャンセル";

}  // namespace kivtools::gtk
