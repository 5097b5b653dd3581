#include "shell/desktop/file_drop.hpp"

#include <gtk/gtk.h>

#include <sstream>

namespace shell {

namespace {

// GTK's drag-destination signals on the web view, in the order a file drag brings them:
//   drag-motion (first one)  -> ask for the uri list; its answer announces "drag-enter" (a list
//                               without files hands the drag to the page from the next motion on)
//   drag-leave               -> "drag-leave", unless a drop follows at once (GTK sends a leave
//                               right before every drop, so the leave waits for the next idle turn)
//   drag-drop                -> ask for the uri list again; its answer is the "drag-drop"
// Our handlers run before the web view's own and stop the signal for the drags we take.
struct FileDrop {
    DropEventSink sink;
    GdkDragContext* context = nullptr;  // the drag now over the view (weak: compared, never used after it ends)
    bool entered = false;               // "drag-enter" went out; a leave or drop must follow
    bool dropping = false;
    guint pending_leave = 0;
    int x = 0, y = 0;
};

// Marks on a drag's context: we asked for its data (the answers are ours, not the page's), or its
// list named no file and the drag belongs to the page.
constexpr const char* kAskedByUs = "lexora-file-drop-asked";
constexpr const char* kLeftToPage = "lexora-file-drop-page";

bool marked(GdkDragContext* context, const char* mark) { return g_object_get_data(G_OBJECT(context), mark); }
void mark(GdkDragContext* context, const char* mark, bool on) {
    g_object_set_data(G_OBJECT(context), mark, on ? GINT_TO_POINTER(1) : nullptr);
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

json position(int x, int y) { return {{"x", x}, {"y", y}}; }

void forget_drag(FileDrop& drop) {
    if (drop.pending_leave) g_source_remove(drop.pending_leave);
    drop.pending_leave = 0;
    drop.context = nullptr;
    drop.entered = false;
    drop.dropping = false;
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& drop = *static_cast<FileDrop*>(data);
    if (!offers_files(context)) return FALSE;  // the page's own drag
    if (drop.pending_leave && drop.context == context) {
        // back over the view before the leave went out: the drag goes on
        g_source_remove(drop.pending_leave);
        drop.pending_leave = 0;
    }
    if (marked(context, kLeftToPage)) return FALSE;
    if (drop.context != context) {
        if (drop.entered) drop.sink(kDragLeaveEvent, nullptr);
        forget_drag(drop);
        drop.context = context;
        drop.x = x;
        drop.y = y;
        mark(context, kAskedByUs, true);
        gtk_drag_get_data(view, context, uri_list_atom(), time);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean send_leave(gpointer data) {
    auto& drop = *static_cast<FileDrop*>(data);
    drop.pending_leave = 0;
    bool entered = drop.entered;
    forget_drag(drop);
    if (entered) drop.sink(kDragLeaveEvent, nullptr);
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
    auto& drop = *static_cast<FileDrop*>(data);
    if (context != drop.context) return;
    g_signal_stop_emission_by_name(view, "drag-leave");
    if (!drop.dropping && !drop.pending_leave) drop.pending_leave = g_idle_add(send_leave, &drop);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& drop = *static_cast<FileDrop*>(data);
    if (context != drop.context) return FALSE;
    if (drop.pending_leave) g_source_remove(drop.pending_leave);
    drop.pending_leave = 0;
    drop.dropping = true;
    drop.x = x;
    drop.y = y;
    gtk_drag_get_data(view, context, uri_list_atom(), time);
    return TRUE;
}

void on_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                      guint time, gpointer data) {
    auto& drop = *static_cast<FileDrop*>(data);
    if (!marked(context, kAskedByUs)) return;  // the page asked
    g_signal_stop_emission_by_name(view, "drag-data-received");
    if (context != drop.context) return;  // a late answer for a drag already over
    std::vector<std::string> paths;
    if (selection && gtk_selection_data_get_length(selection) > 0) {
        const guchar* raw = gtk_selection_data_get_data(selection);
        paths = file_paths_from_uri_list(
            std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(gtk_selection_data_get_length(selection))));
    }
    json payload = {{"paths", paths}, {"position", position(drop.x, drop.y)}};
    if (drop.dropping) {
        bool entered = drop.entered;
        forget_drag(drop);
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        if (!entered) drop.sink(kDragEnterEvent, payload);  // dropped before the first answer came
        drop.sink(kDragDropEvent, payload);
    } else if (paths.empty()) {
        // the page takes it from the next motion on, and sees it enter then
        mark(context, kAskedByUs, false);
        mark(context, kLeftToPage, true);
        forget_drag(drop);
    } else if (!drop.entered) {
        drop.entered = true;
        drop.sink(kDragEnterEvent, payload);
    }
}

}  // namespace

void take_file_drops(void* web_view, DropEventSink sink) {
    GtkWidget* view = GTK_WIDGET(web_view);
    auto* drop = new FileDrop{std::move(sink)};
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), drop);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), drop);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drop);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), drop);
    g_object_set_data_full(G_OBJECT(view), "lexora-file-drop", drop, [](gpointer data) {
        auto* drop = static_cast<FileDrop*>(data);
        if (drop->pending_leave) g_source_remove(drop->pending_leave);
        delete drop;
    });
}

std::vector<std::string> file_paths_from_uri_list(const std::string& uri_list) {
    std::vector<std::string> out;
    std::istringstream in(uri_list);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        gchar* name = g_filename_from_uri(line.c_str(), nullptr, nullptr);  // file: addresses only
        if (!name) continue;
        out.emplace_back(name);
        g_free(name);
    }
    return out;
}

}  // namespace shell
