/*
 * Shows the user a message in a GTK box when a display opens, and otherwise tries a desktop
 * notification; the return value says which way worked. A notification that fails with a
 * std::exception becomes Nobody instead of reaching the caller.
 */
#include "shell/desktop/user_message.hpp"

#include <gtk/gtk.h>

#include "shell/services/notification.hpp"

namespace shell {

namespace {

GtkWidget* message_box(const UserMessage& message, bool modal) {
    // The "%s" keeps a percent sign in the title from being read as a format.
    GtkWidget* box = gtk_message_dialog_new(nullptr, modal ? GTK_DIALOG_MODAL : GtkDialogFlags(0), GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                            message.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", message.text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), message.app_name.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    return box;
}

}  // namespace

ToldBy tell_desktop_user(const UserMessage& message, bool wait) {
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* box = message_box(message, wait);
        if (wait) {
            gtk_dialog_run(GTK_DIALOG(box));
            // The loop below handles the events still queued after this, so the box leaves the
            // screen even if no main loop follows.
            gtk_widget_destroy(box);
            while (gtk_events_pending()) gtk_main_iteration();
        } else {
            g_signal_connect_swapped(box, "response", G_CALLBACK(gtk_widget_destroy), box);
            gtk_widget_show_all(box);
        }
        return ToldBy::MessageBox;
    }
    try {
        services::notify_desktop({message.app_name, message.identifier, message.title, message.text, "dialog-warning"});
        return ToldBy::Notification;
    } catch (const std::exception&) {
        return ToldBy::Nobody;
    }
}

}  // namespace shell
