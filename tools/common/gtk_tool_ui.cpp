/*
 * Starts GTK for a tool, converts between the program's UTF-16 text and GTK's UTF-8, and shows two
 * blocking dialogs: a message box and a list chooser. Both dialogs run through runModal, which
 * keeps a stack of the windows now running, so a dialog opened while another runs is placed over
 * it and tied to it. initialize has to succeed before a dialog is shown, since it opens the
 * display and installs the font style and the default icon.
 */
#include "tools/common/gtk_tool_ui.h"

#include "framework/image/icon.h"
#include "framework/platform/utf.h"

namespace kivtools::gtk {
namespace {

// The windows inside runModal, innermost last. The pointers are borrowed: an entry is valid only
// between the push and the pop there.
std::vector<GtkWindow*>& owners() {
  static std::vector<GtkWindow*> stack;
  return stack;
}

constexpr char kCss[] = "* { font-family: \"IPAPGothic\", \"IPAGothic\", sans-serif; font-size: 9pt; }";

// Every window of the tool carries the game's icon, when the program holds it.
void setGameIcon() {
  const vell::platform::WindowIcon icon = vell::image::loadIconResource(u"ID_ICON_APP");
  if (icon.empty()) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  if (!pixbuf) return;
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < icon.height; ++y) {
    // Rows may be padded, so each starts at y * stride, not at y * width * 4.
    guchar* out = rows + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < icon.width; ++x) {
      // The source packs a pixel as 0xAARRGGBB, while GdkPixbuf wants the bytes R, G, B, A:
      // 0x80FF4020 is written as FF 40 20 80.
      const std::uint32_t argb = icon.pixels[static_cast<std::size_t>(y) * icon.width + x];
      *out++ = static_cast<guchar>(argb >> 16);
      *out++ = static_cast<guchar>(argb >> 8);
      *out++ = static_cast<guchar>(argb);
      *out++ = static_cast<guchar>(argb >> 24);
    }
  }
  gtk_window_set_default_icon(pixbuf);
  // GTK holds its own reference to the default icon, so only ours is dropped here.
  g_object_unref(pixbuf);
}

}  // namespace

bool initialize(int& argc, char**& argv) {
  // Without a display this returns false, where gtk_init would end the program. GTK takes the
  // options it knows out of argc and argv, hence the references.
  if (!gtk_init_check(&argc, &argv)) return false;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  setGameIcon();
  return true;
}

// Skips argv[0]. Called after initialize, it no longer sees GTK's own options.
std::vector<std::u16string> arguments(int argc, char** argv) {
  std::vector<std::u16string> out;
  for (int i = 1; i < argc; ++i) out.push_back(vell::platform::utf8ToUtf16(argv[i]));
  return out;
}

std::string toUtf8(const std::u16string& text) { return vell::platform::utf16ToUtf8(text); }

std::u16string fromUtf8(const char* text) { return text ? vell::platform::utf8ToUtf16(text) : std::u16string(); }

// Folds each line break to one '\n': a "\r\n" or "\n\r" pair counts once, a lone '\r' becomes
// '\n'. Two equal characters are no pair, so "a\r\n\r\nb" gives "a\n\nb" and keeps its blank line.
std::string displayText(const std::u16string& text) {
  std::u16string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c == u'\n' || c == u'\r') && i + 1 < text.size() && text[i + 1] == (c == u'\n' ? u'\r' : u'\n')) {
      shown.push_back(u'\n');
      ++i;
    } else {
      shown.push_back(c == u'\r' ? u'\n' : c);
    }
  }
  return toUtf8(shown);
}

GtkWindow* currentOwner() { return owners().empty() ? nullptr : owners().back(); }

// Blocks in a nested main loop until the dialog answers. The dialog stays alive afterwards: the
// caller destroys it, or runs it again as chooseScenario does.
int runModal(GtkDialog* dialog) {
  GtkWindow* window = GTK_WINDOW(dialog);
  // Read before the push below, or the dialog would become its own parent.
  GtkWindow* owner = currentOwner();
  if (owner) gtk_window_set_transient_for(window, owner);
  gtk_window_set_position(window, owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_modal(window, TRUE);
  owners().push_back(window);
  const int response = gtk_dialog_run(dialog);
  owners().pop_back();
  return response;
}

MessageAnswer messageBox(const std::u16string& text, const std::u16string& caption, MessageButtons buttons) {
  // The "%s" keeps a percent sign in the text from being taken as a format.
  GtkWidget* box = gtk_message_dialog_new(currentOwner(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                          displayText(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), toUtf8(caption).c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), kOkLabel, GTK_RESPONSE_OK);
  if (buttons == MessageButtons::OkCancel) gtk_dialog_add_button(GTK_DIALOG(box), kCancelLabel, GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  const int response = runModal(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closing an OK box any other way answers OK, as a box with one button does.
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  // Escape or the window's close button gives another response than OK, so it counts as Cancel.
  return response == GTK_RESPONSE_OK ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

// Returns the index into candidates, or -1 when cancelled or closed. Rows are appended in order
// and never sorted, so a row's index is its candidate's index.
int chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), toUtf8(caption).c_str());
  gtk_window_set_default_size(GTK_WINDOW(dialog), 480, 240);
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
  for (const std::u16string& path : candidates) {
    GtkWidget* label = gtk_label_new(toUtf8(path).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_list_box_insert(GTK_LIST_BOX(list), label, -1);
  }
  gtk_list_box_unselect_all(GTK_LIST_BOX(list));
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), list);
  gtk_widget_set_vexpand(scroll, TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(scroll), 6);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), scroll, TRUE, TRUE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kOkLabel, GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kCancelLabel, GTK_RESPONSE_CANCEL);
  gtk_widget_show_all(dialog);
  int chosen = -1;
  for (;;) {
    // OK with nothing selected shows the same dialog again; with no candidates, only cancelling or
    // closing leaves the loop.
    const int response = runModal(GTK_DIALOG(dialog));
    if (response != GTK_RESPONSE_OK) break;
    // OK ends the dialog only while a line is selected.
    if (GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list))) {
      chosen = gtk_list_box_row_get_index(row);
      break;
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace kivtools::gtk
