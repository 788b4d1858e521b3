// Two looks that wxWidgets has no call for and GTK does: compact drop-down lists, visible keyboard focus.
#include "toolkit/wx/gtk_look.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace {

// GTK's closed combo box is a button, 24 pixels high plus 4 pixels of padding above and below (Adwaita):
// taller than the row the template gives the list, so the panel below would cover its bottom edge.
constexpr char kCompactListCss[] =
    "combobox.vorsk-compact button.combo { min-height: 20px; padding-top: 2px; padding-bottom: 2px; }";
constexpr char kCompactListClass[] = "vorsk-compact";

void QueueResizeAll(GtkWidget* widget, gpointer) {
  gtk_widget_queue_resize(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), QueueResizeAll, nullptr);
}

void InstallCompactListCss() {
  static bool installed = false;
  if (installed) return;
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCompactListCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  installed = true;
}

}  // namespace

void UseCompactListStyle(wxWindow* list) {
  auto* widget = static_cast<GtkWidget*>(list->GetHandle());
  if (!widget) return;
  InstallCompactListCss();
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), kCompactListClass);
  // The sizes asked for while the list was created are kept until a resize is queued: the list's own
  // and those of the button and the cells inside it.
  QueueResizeAll(widget, nullptr);
  list->InvalidateBestSize();
}

void ShowKeyboardFocus(wxWindow* topLevel) {
  auto* widget = static_cast<GtkWidget*>(topLevel->GetHandle());
  if (widget && GTK_IS_WINDOW(widget)) gtk_window_set_focus_visible(GTK_WINDOW(widget), TRUE);
}
