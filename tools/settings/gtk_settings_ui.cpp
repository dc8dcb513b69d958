/*
 * Shows the property sheet as a GTK dialog and carries values between its widgets and the page.
 * The page hands out a Controls record, PageView::show puts it into the widgets, and
 * PageView::read builds a new one from them when OK is pressed. Toggling a check box only changes
 * which widgets are enabled; the page's values stay untouched until then. The page must be
 * initialized before its widgets are built, because the combo boxes are filled from its lists.
 */
#include "tools/settings/gtk_settings_ui.h"

#include "tools/common/gtk_tool_ui.h"

namespace proptool {

using kivtools::gtk::displayText;
using kivtools::gtk::toUtf8;
using Controls = CKivScreenPropertyPage::Controls;

namespace {

// The sheet cannot be resized by the player, so the limit of 60 characters makes the long
// explanations wrap instead of widening the whole dialog.
GtkWidget* newLabel(const std::u16string& text, int indent = 0) {
  GtkWidget* label = gtk_label_new(displayText(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_widget_set_margin_start(label, indent);
  return label;
}

GtkWidget* newCheck(const std::u16string& text) { return gtk_check_button_new_with_label(toUtf8(text).c_str()); }

// Entries keep the order of the page's list, so the active index of the combo box is also the
// index into that list.
GtkWidget* newCombo(const std::vector<std::u16string>& entries) {
  GtkWidget* combo = gtk_combo_box_text_new();
  for (const auto& e : entries) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), toUtf8(e).c_str());
  return combo;
}

// Serves check boxes and radio buttons alike, since both are GtkToggleButtons.
bool isChecked(GtkWidget* w) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) != FALSE; }

// The display page's widgets and the state they show.
struct PageView {
  // Not owned; it belongs to the sheet, which outlives the dialog.
  CKivScreenPropertyPage* page = nullptr;
  GtkWidget* changeMode = nullptr;              // 1007
  // Label and combo box in turn for each grid row, so that both are greyed out together.
  GtkWidget* modeWidgets[6] = {};               // 1014, 1002, 1015, 1003, 1016, 1004
  GtkWidget* resolution = nullptr;
  GtkWidget* depth = nullptr;
  GtkWidget* rate = nullptr;
  GtkWidget* warning = nullptr;                 // 1017
  GtkWidget* fit = nullptr;                     // 1005
  GtkWidget* keepFit = nullptr;                 // 1008
  GtkWidget* keepCover = nullptr;               // 1010
  GtkWidget* fill = nullptr;                    // 1009
  // Never packed into the page, so the player cannot see it; making it active clears the three
  // visible radios.
  GtkWidget* noMethod = nullptr;                // no radio checked (GTK keeps one of a group active)
  GtkWidget* resizable = nullptr;               // 1011
  // True while show() sets the widgets, so that the toggle handler ignores those changes.
  bool updating = false;

  void show(const Controls& c) {
    // Setting a check box emits "toggled" at once. Without this flag the handler would read
    // widgets that are only partly updated; the enable() call below does the work once for the
    // final state.
    updating = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(changeMode), c.changeModeChecked);
    // An index of -1 leaves the combo box without a selection.
    gtk_combo_box_set_active(GTK_COMBO_BOX(resolution), c.resolution);
    gtk_combo_box_set_active(GTK_COMBO_BOX(depth), c.depth);
    gtk_combo_box_set_active(GTK_COMBO_BOX(rate), c.rate);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fit), c.fitChecked);
    // The first set flag wins. Activating one radio clears the others of its group, so no explicit
    // unchecking is needed.
    GtkWidget* radio = c.keepFitChecked ? keepFit : c.keepCoverChecked ? keepCover : c.fillChecked ? fill : noMethod;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(resizable), c.resizableChecked);
    enable(c);
    updating = false;
  }
  // Uses only the two enabled flags of the record. The check boxes themselves stay usable,
  // otherwise the player could not switch an option back on.
  void enable(const Controls& c) {
    for (GtkWidget* w : modeWidgets) gtk_widget_set_sensitive(w, c.modeControlsEnabled);
    gtk_widget_set_sensitive(warning, c.modeControlsEnabled);
    for (GtkWidget* w : {keepFit, keepCover, fill}) gtk_widget_set_sensitive(w, c.radiosEnabled);
  }
  // With the hidden radio active, all three method flags come back false, which collectControls()
  // turns into method 0. The enabled flags are not read from the widgets but derived again from
  // the checks.
  Controls read() const {
    Controls c;
    c.changeModeChecked = isChecked(changeMode);
    c.resolution = gtk_combo_box_get_active(GTK_COMBO_BOX(resolution));
    c.depth = gtk_combo_box_get_active(GTK_COMBO_BOX(depth));
    c.rate = gtk_combo_box_get_active(GTK_COMBO_BOX(rate));
    c.fitChecked = isChecked(fit);
    c.keepFitChecked = isChecked(keepFit);
    c.keepCoverChecked = isChecked(keepCover);
    c.fillChecked = isChecked(fill);
    c.resizableChecked = isChecked(resizable);
    return CKivScreenPropertyPage::enableByChecks(c);
  }
};

// Passes the current checks through the page's own rule, so the view holds no second copy of what
// enables what.
void onCheckToggled(GtkToggleButton*, PageView* view) {
  if (!view->updating) view->enable(view->read());
}

// Creates the widgets and stores them in the view, but sets no values; show() does that later. The
// view must stay at its address as long as the widgets live, because the signal handlers keep a
// pointer to it.
GtkWidget* buildPage(PageView& v) {
  CKivScreenPropertyPage& page = *v.page;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  v.changeMode = newCheck(u"全画面化時にモニタモードを切り替える。");
  gtk_box_pack_start(GTK_BOX(box), v.changeMode, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     newLabel(u"(切り替えに時間がかかったり、うまく切り替わらないことがありますが、描画処理にかかる負荷を低くできる場合があります)", 20),
                     FALSE, FALSE, 0);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_widget_set_margin_start(grid, 20);
  v.resolution = newCombo(page.resolutionTexts());
  v.depth = newCombo(page.depthTexts());
  v.rate = newCombo(page.rateTexts());
  const std::pair<const char16_t*, GtkWidget*> rows[] = {
      {u"解像度", v.resolution}, {u"色深度", v.depth}, {u"リフレッシュレート", v.rate}};
  int row = 0;
  for (const auto& [text, combo] : rows) {
    GtkWidget* label = newLabel(text);
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 1, 1);
    // Row 0 fills slots 0 and 1, row 1 slots 2 and 3, row 2 slots 4 and 5. A fourth row would need
    // a larger modeWidgets array, since enable() walks all of it.
    v.modeWidgets[2 * row] = label;
    v.modeWidgets[2 * row + 1] = combo;
    ++row;
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  v.warning = newLabel(
      u"※設定によっては、全画面化したとき画面に何も映らなくなることがあります。そのような場合はAlt+Enterを押して全画面化を解除してからゲームを終了し、本設定を元に戻してください。",
      20);
  gtk_box_pack_start(GTK_BOX(box), v.warning, FALSE, FALSE, 0);
  v.fit = newCheck(u"全画面化時にゲーム画面の大きさを伸縮させる。 ");
  gtk_widget_set_margin_top(v.fit, 8);
  gtk_box_pack_start(GTK_BOX(box), v.fit, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     newLabel(u"(モニタの解像度に合わせてゲーム画面を拡大・縮小できますが、描画処理にかかる負荷は高くなる場合があります)", 20),
                     FALSE, FALSE, 0);
  // The first radio starts the group and the others join it through this widget, which makes them
  // exclude one another.
  v.keepFit = gtk_radio_button_new_with_label(nullptr, "画面縦横比を維持して、モニタからはみ出ない最大の大きさにする。(推奨)");
  v.keepCover = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(v.keepFit),
                                                            "画面縦横比を維持して、モニタ全域を使う大きさにする。(はみ出る部分は見えません)");
  v.fill = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(v.keepFit),
                                                       "画面縦横比を無視して、モニタの大きさと同じにする。(画像がゆがむ場合があります)");
  v.noMethod = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(v.keepFit));
  for (GtkWidget* radio : {v.keepFit, v.keepCover, v.fill}) {
    gtk_widget_set_margin_start(radio, 20);
    gtk_box_pack_start(GTK_BOX(box), radio, FALSE, FALSE, 0);
  }
  v.resizable = newCheck(u"ウィンドウサイズを変えられるようにする。");
  gtk_widget_set_margin_top(v.resizable, 8);
  gtk_box_pack_start(GTK_BOX(box), v.resizable, FALSE, FALSE, 0);
  // Only these two checks control other widgets, so only they need the handler. It reads every
  // control of the page, which is why it is connected after all of them exist.
  g_signal_connect(v.changeMode, "toggled", G_CALLBACK(onCheckToggled), &v);
  g_signal_connect(v.fit, "toggled", G_CALLBACK(onCheckToggled), &v);
  return box;
}

}  // namespace

kivtools::MessageAnswer GtkSettingsUi::messageBox(const std::u16string& text, const std::u16string& caption,
                                                  kivtools::MessageButtons buttons) {
  return kivtools::gtk::messageBox(text, caption, buttons);
}

int GtkSettingsUi::chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) {
  return kivtools::gtk::chooseScenario(caption, candidates);
}

// Builds the dialog once and runs it until an answer other than the reset button ends it. The view
// lives on this stack frame, so the dialog has to be destroyed before the method returns.
void GtkSettingsUi::runPropertySheet(CKivPropertySheet& sheet) {
  // GTK's own response codes are negative, so a positive number cannot collide with them.
  constexpr int kResetResponse = 1013;
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), toUtf8(sheet.caption()).c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Loads the stored values and fills the mode lists; buildPage() below reads those lists for its
  // combo boxes.
  const Controls initial = sheet.page().initialize();
  PageView view{&sheet.page()};
  GtkWidget* notebook = gtk_notebook_new();
  gtk_container_set_border_width(GTK_CONTAINER(notebook), 6);
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), buildPage(view), gtk_label_new("画面表示"));
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), notebook, TRUE, TRUE, 0);
  GtkWidget* reset = gtk_dialog_add_button(GTK_DIALOG(dialog), "初期化", kResetResponse);
  // The reset button sits apart, at the sheet's bottom-left corner.
  gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(gtk_widget_get_parent(reset)), reset, TRUE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kivtools::gtk::kOkLabel, GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kivtools::gtk::kCancelLabel, GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  // Up to here the combo boxes have no selection and nothing is greyed out.
  view.show(initial);
  for (;;) {
    const int response = kivtools::gtk::runModal(GTK_DIALOG(dialog));
    if (response == kResetResponse) {
      // When the player declines, nothing comes back and the widgets keep the edits made so far.
      // The combo boxes are not refilled, as a reset leaves the page's lists unchanged.
      if (const auto controls = sheet.onReset()) view.show(*controls);
      continue;
    }
    // Cancel and closing the window also end the loop, but the widgets are not read and nothing is
    // saved.
    if (response == GTK_RESPONSE_OK) sheet.onOk(view.read());
    break;
  }
  gtk_widget_destroy(dialog);
}

}  // namespace proptool
