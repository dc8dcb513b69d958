/*
 * Draws the dialog flows with GTK and passes the player's actions back to them. Each run function
 * builds its widgets, connects them to handlers on its own stack, runs the dialog modally and
 * destroys it before returning. The models hold the state: after a change the view copies it back
 * into the widgets, with a flag that keeps this from looking like player input. The progress
 * dialog is also driven by a timer, which must be gone before its view goes out of scope. The file
 * choosers return an empty path for a cancel.
 */
#include "tools/userdata/gtk_userdata_ui.h"

#include <memory>

#include "framework/io/path.h"
#include "framework/platform/file.h"
#include "tools/common/gtk_tool_ui.h"
#include "tools/userdata/string_table.h"

namespace userdata {

using kivtools::gtk::displayText;
using kivtools::gtk::fromUtf8;
using kivtools::gtk::runModal;
using kivtools::gtk::toUtf8;

namespace {

// ---- Small builders.
GtkWidget* newLabel(const std::u16string& text, bool wrap = false) {
  GtkWidget* label = gtk_label_new(displayText(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  if (wrap) {
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 56);
  }
  return label;
}

GtkWidget* newButton(const std::u16string& text) { return gtk_button_new_with_label(toUtf8(text).c_str()); }

GtkWidget* newDialog(const std::u16string& title) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), toUtf8(title).c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), 8);
  return dialog;
}

GtkWidget* contentOf(GtkWidget* dialog) { return gtk_dialog_get_content_area(GTK_DIALOG(dialog)); }

// Connects a click to a callable that is kept by pointer, not copied, so the handler must live as
// long as the button can be clicked. The swapped connection passes that pointer as the first
// argument, which lets one captureless function serve every handler type.
template <typename F>
void onClicked(GtkWidget* button, F* handler) {
  g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](F* f) { (*f)(); }), handler);
}

// ---- The main dialog.
struct MainView {
  CMainDlg* model = nullptr;
  GtkWidget* folder = nullptr;
  void refreshFolder() { gtk_entry_set_text(GTK_ENTRY(folder), toUtf8(model->saveFolderText()).c_str()); }
};

// ---- The save-folder dialog.
struct SwitchView {
  CSwitchDlg* model = nullptr;
  GtkWidget* radios[4] = {};  // by kind
  GtkWidget* edit = nullptr;
  GtkWidget* browse = nullptr;
  // True while show() writes the widgets. Setting a radio or the entry's text emits the same
  // signals as the player's input, and the handlers ignore them while this is set; otherwise
  // show() would feed back into the model and call itself again.
  bool updating = false;
  void show() {
    updating = true;
    // Kind 0 has no radio, as that slot of the array stays null, so the buttons are then left as
    // they are.
    if (model->checkedKind() >= 1) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[model->checkedKind()]), TRUE);
    gtk_entry_set_text(GTK_ENTRY(edit), toUtf8(model->folderText()).c_str());
    gtk_widget_set_sensitive(edit, model->folderEditable());
    gtk_widget_set_sensitive(browse, model->folderEditable());
    updating = false;
  }
};

// ---- The progress dialog.
struct ProgressView {
  CProgressDlg* model = nullptr;
  GtkWidget* dialog = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* log = nullptr;
  GtkWidget* scroll = nullptr;
  GtkWidget* counter = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* close = nullptr;
  // The source id of the running timer, 0 once the last tick is done. runProgressDialog waits for
  // the 0 because the timer holds a pointer to this view.
  guint timer = 0;

  void apply(const CProgressDlg::View& view) {
    // Ticks before the end carry an empty status, which keeps the text set at opening.
    if (!view.status.empty()) gtk_label_set_text(GTK_LABEL(status), toUtf8(view.status).c_str());
    // The bar wants a fraction from 0 to 1: 2500 ten-thousandths become 0.25.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), view.tenThousandths / 10000.0);
    gtk_label_set_text(GTK_LABEL(counter), toUtf8(view.counter).c_str());
    GtkWidget* last = nullptr;
    for (const std::u16string& line : view.newLines) {
      GtkWidget* label = newLabel(line);
      // Lines arrive after the dialog's show_all, so each new label has to be shown by itself.
      gtk_widget_show(label);
      gtk_list_box_insert(GTK_LIST_BOX(log), label, -1);
      last = label;
    }
    if (last) {
      // The list box wraps an inserted label in a row of its own, so the label's parent is the row
      // to select.
      GtkListBoxRow* row = GTK_LIST_BOX_ROW(gtk_widget_get_parent(last));
      gtk_list_box_select_row(GTK_LIST_BOX(log), row);
      // Once the new rows are laid out, the last one is scrolled into view.
      g_idle_add(
          +[](gpointer data) -> gboolean {
            GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(data));
            // The adjustment clamps the value to its upper end less one page, so asking for the
            // upper end lands on the last full page.
            gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
            return G_SOURCE_REMOVE;
          },
          scroll);
    }
    gtk_widget_set_sensitive(cancel, view.cancelEnabled);
    gtk_widget_set_sensitive(close, view.closeEnabled);
  }
};

gboolean progressTick(gpointer data) {
  auto* view = static_cast<ProgressView*>(data);
  const CProgressDlg::View state = view->model->tick();
  view->apply(state);
  if (state.timerRunning) return G_SOURCE_CONTINUE;
  // Cleared before the source removes itself, so that the loop in runProgressDialog sees that no
  // further tick will use the view.
  view->timer = 0;
  return G_SOURCE_REMOVE;
}

GtkWidget* fileChooser(const std::u16string& title, GtkFileChooserAction action, const char* acceptLabel) {
  // The null after the last response ends the variable list of buttons. Callers compare with
  // GTK_RESPONSE_ACCEPT, so cancel and closing the window are handled alike.
  GtkWidget* chooser = gtk_file_chooser_dialog_new(toUtf8(title).c_str(), nullptr, action, kivtools::gtk::kCancelLabel,
                                                   GTK_RESPONSE_CANCEL, acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
  // Limits the choice to local files, since chosenFile asks for a file name and not a URI.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return chooser;
}

void addZipFilter(GtkWidget* chooser) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "ZIP files(*.zip)");
  gtk_file_filter_add_pattern(filter, "*.zip");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

// The chosen file, or empty.
std::u16string chosenFile(GtkWidget* chooser) {
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  std::u16string path = fromUtf8(name);
  // The toolkit hands over an allocated string, which is the caller's to free once converted.
  g_free(name);
  return path;
}

}  // namespace

kivtools::MessageAnswer GtkUserDataUi::messageBox(const std::u16string& text, const std::u16string& caption,
                                                  kivtools::MessageButtons buttons) {
  return kivtools::gtk::messageBox(text, caption, buttons);
}

int GtkUserDataUi::chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) {
  return kivtools::gtk::chooseScenario(caption, candidates);
}

void GtkUserDataUi::runMainDialog(CMainDlg& model) {
  GtkWidget* dialog = newDialog(u"セーブデータ管理ツール");
  MainView view{&model};
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_grid_attach(GTK_GRID(grid), newLabel(u"現在のセーブフォルダ:"), 0, 0, 2, 1);
  view.folder = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(view.folder), FALSE);
  gtk_entry_set_width_chars(GTK_ENTRY(view.folder), 56);
  gtk_grid_attach(GTK_GRID(grid), view.folder, 0, 1, 2, 1);
  GtkWidget* open = newButton(u"開く");
  gtk_grid_attach(GTK_GRID(grid), open, 2, 1, 1, 1);

  // The handlers below capture by reference and are connected by address. They stay valid because
  // the dialog is destroyed before this function returns.
  auto switchFolder = [&] {
    model.onSwitchFolder();
    // Switching can change the folder the rule gives, so the field is read again, even after a
    // cancel.
    view.refreshFolder();
  };
  auto backUp = [&] { model.onBackUp(); };
  auto restore = [&] { model.onRestore(); };
  auto remove = [&] { model.onDelete(); };
  auto openFolder = [&] { model.onOpenFolder(); };
  onClicked(open, &openFolder);
  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* bSwitch = newButton(u"セーブフォルダの切り替え");
  GtkWidget* bBackUp = newButton(u"セーブデータの待避");
  GtkWidget* bRestore = newButton(u"セーブデータの復元");
  GtkWidget* bDelete = newButton(u"セーブデータの削除");
  onClicked(bSwitch, &switchFolder);
  onClicked(bBackUp, &backUp);
  onClicked(bRestore, &restore);
  onClicked(bDelete, &remove);
  gtk_widget_set_margin_top(bSwitch, 12);
  for (GtkWidget* b : {bSwitch, bBackUp, bRestore, bDelete}) gtk_box_pack_start(GTK_BOX(actions), b, FALSE, FALSE, 0);
  gtk_widget_set_halign(actions, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), actions, 1, 2, 2, 1);
  gtk_box_pack_start(GTK_BOX(contentOf(dialog)), grid, TRUE, TRUE, 0);
  GtkWidget* quit = gtk_dialog_add_button(GTK_DIALOG(dialog), "終了", CMainDlg::kQuitCommand);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), CMainDlg::kQuitCommand);
  view.refreshFolder();
  gtk_widget_show_all(dialog);
  // Focus starts on the quit button, so Enter or Space pressed at once ends the dialog instead of
  // starting an action.
  gtk_widget_grab_focus(quit);
  // "終了", the window's close button and Escape all end the dialog as "終了" does (no control
  // gives the command 1 here).
  runModal(GTK_DIALOG(dialog));
  model.onEnd(CMainDlg::kQuitCommand);
  gtk_widget_destroy(dialog);
}

void GtkUserDataUi::runSwitchDialog(CSwitchDlg& model) {
  // Loads the stored choice into the model first; the widgets get it from view.show() below.
  model.open();
  GtkWidget* dialog = newDialog(u"セーブフォルダの切り替え");
  SwitchView view{&model};
  GtkWidget* box = contentOf(dialog);
  gtk_box_set_spacing(GTK_BOX(box), 4);
  gtk_box_pack_start(GTK_BOX(box),
                     newLabel(u"プログラムがセーブデータを読み書きする場所(フォルダ)を選択してください。\n\r", true),
                     FALSE, FALSE, 0);
  // Made first because the other two radios join its group, which keeps one choice at a time. The
  // array is indexed by kind, not by position.
  view.radios[2] = gtk_radio_button_new_with_label(nullptr, toUtf8(CSwitchDlg::radioText(2)).c_str());
  for (int kind : {3, 1})
    view.radios[kind] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(view.radios[2]),
                                                                    toUtf8(CSwitchDlg::radioText(kind)).c_str());
  // The packing order puts kind 1 last, directly above the row with its folder entry and browse
  // button.
  for (int kind : {2, 3, 1}) {
    gtk_widget_set_margin_start(view.radios[kind], 16);
    gtk_box_pack_start(GTK_BOX(box), view.radios[kind], FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(view.radios[kind]), "kind", GINT_TO_POINTER(kind));
    g_signal_connect(view.radios[kind], "toggled", G_CALLBACK(+[](GtkToggleButton* b, SwitchView* v) {
                       // One click emits the signal twice, for the radio switched off and for the
                       // one switched on. Only the active one reaches the model.
                       if (v->updating || !gtk_toggle_button_get_active(b)) return;
                       v->model->onRadio(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "kind")));
                       // Shows the model again so that the entry and the browse button follow the
                       // new kind.
                       v->show();
                     }),
                     &view);
  }
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_start(row, 37);
  view.edit = gtk_entry_new();
  // The same limit as the cut in onOk, so text of one UTF-16 unit per character is not shortened
  // there.
  gtk_entry_set_max_length(GTK_ENTRY(view.edit), CSwitchDlg::kMaxFolderText);
  gtk_entry_set_width_chars(GTK_ENTRY(view.edit), 48);
  view.browse = newButton(u"変更...");
  gtk_box_pack_start(GTK_BOX(row), view.edit, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), view.browse, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  g_signal_connect(view.edit, "changed", G_CALLBACK(+[](GtkEditable* e, SwitchView* v) {
                     // The model follows every edit, so onOk and the folder browser work with the
                     // text as typed.
                     if (!v->updating) v->model->setFolderText(fromUtf8(gtk_entry_get_text(GTK_ENTRY(e))));
                   }),
                   &view);
  auto browse = [&] {
    model.onBrowse();
    // Brings the chosen folder into the entry; after a cancel the model's text is unchanged and is
    // simply written again.
    view.show();
  };
  onClicked(view.browse, &browse);
  gtk_box_pack_start(
      GTK_BOX(box),
      newLabel(u"注意:\n\r・ここでの設定は本ツールとゲーム本体に影響します。\n\r・セーブデータの移動や削除は行いません。\n\r・"
               u"切り替え前のフォルダにあるクリア状況データやセーブデータは残りますが使用されなくなります。\n\r・"
               u"切り替え後のフォルダにクリア状況データやセーブデータがある場合はそれを使用するようになります。"
               u"無い場合はインストール時の状態になります。\n\r・ここでの設定は現在のユーザーアカウントでのみ有効です。",
               true),
      FALSE, FALSE, 8);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kivtools::gtk::kOkLabel, GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kivtools::gtk::kCancelLabel, GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  view.show();
  gtk_widget_show_all(dialog);
  // The dialog runs again only when OK was pressed and the model refused the folder. Any other
  // response skips onOk, so nothing is stored on a cancel.
  while (runModal(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK && !model.onOk()) {
  }
  gtk_widget_destroy(dialog);
}

void GtkUserDataUi::runProgressDialog(CProgressDlg& model) {
  GtkWidget* dialog = newDialog(model.title());
  ProgressView view{&model, dialog};
  GtkWidget* box = contentOf(dialog);
  gtk_box_set_spacing(GTK_BOX(box), 6);
  view.status = newLabel(u"処理中です。");
  view.bar = gtk_progress_bar_new();
  view.log = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(view.log), GTK_SELECTION_SINGLE);
  view.scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(view.scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  // The dialog cannot be resized, so the log gets its room here and scrolls beyond it.
  gtk_widget_set_size_request(view.scroll, 420, 180);
  gtk_container_add(GTK_CONTAINER(view.scroll), view.log);
  view.counter = newLabel(u"(1/5)");
  view.cancel = newButton(u"中断");
  view.close = newButton(u"閉じる");
  GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(bottom), view.counter, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bottom), view.cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bottom), view.close, FALSE, FALSE, 0);
  for (GtkWidget* w : {view.status, view.bar, view.scroll, bottom}) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  auto cancel = [&] { model.onCancel(); };
  auto close = [&] {
    // Turns the click into a dialog response, which ends the modal run below; while the task runs
    // the click does nothing.
    if (model.onClose()) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  };
  onClicked(view.cancel, &cancel);
  onClicked(view.close, &close);
  gtk_widget_show_all(dialog);
  // Starts the task, and sets the buttons to their opening state with cancel usable and close not.
  view.apply(model.open());
  // The timer gets the address of a local, so the function must not return while it is active.
  view.timer = g_timeout_add(CProgressDlg::kTimerMs, progressTick, &view);
  // Closing ends the dialog only once the task has ended.
  do {
    // Escape or the window's close button can end a run at any time, so the dialog is run again
    // while the task works. The timer check covers a task that ended between two ticks: onClose()
    // is already true, but the last tick, up to 250 ms away, still needs the view.
    runModal(GTK_DIALOG(dialog));
  } while (!model.onClose() || view.timer != 0);
  gtk_widget_destroy(dialog);
}

std::u16string GtkUserDataUi::askZipFileToSave(const std::u16string& title) {
  GtkWidget* chooser = fileChooser(title, GTK_FILE_CHOOSER_ACTION_SAVE, "保存");
  addZipFilter(chooser);
  // This covers the name as the player typed it; a name that gets its extension below is checked
  // again there.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  std::u16string path;
  while (runModal(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    path = chosenFile(chooser);
    if (path.empty()) continue;
    // The default extension: a name typed without one is the zip file of that name.
    if (vell::io::getExtension(path).empty()) {
      path += u".zip";
      // The toolkit asked about "save1", not "save1.zip", so an existing file of the longer name
      // needs its own question.
      if (vell::platform::getPathKind(path) != vell::platform::PathKind::Missing &&
          messageBox(path + u" は既に存在します。\n上書きしますか?", title, kivtools::MessageButtons::OkCancel) !=
              kivtools::MessageAnswer::Ok) {
        // Forgets the refused name; otherwise a cancel in the next round would return it as if
        // chosen.
        path.clear();
        continue;
      }
    }
    break;
  }
  gtk_widget_destroy(chooser);
  return path;
}

std::u16string GtkUserDataUi::askZipFileToOpen(const std::u16string& title) {
  GtkWidget* chooser = fileChooser(title, GTK_FILE_CHOOSER_ACTION_OPEN, "開く");
  addZipFilter(chooser);
  std::u16string path;
  // Any response but accept leaves the path empty, which onRestore takes as a cancel.
  if (runModal(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) path = chosenFile(chooser);
  gtk_widget_destroy(chooser);
  return path;
}

std::u16string GtkUserDataUi::askFolder(const std::u16string& title, const std::u16string& current) {
  GtkWidget* chooser = fileChooser(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "選択");
  // The text may be empty or name a folder that does not exist; the chooser then picks its own
  // starting place.
  if (vell::platform::getPathKind(current) == vell::platform::PathKind::Directory)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), toUtf8(current).c_str());
  std::u16string path;
  if (runModal(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) path = chosenFile(chooser);
  gtk_widget_destroy(chooser);
  return path;
}

}  // namespace userdata
