/*
 * Writes text to the GTK clipboard or to a MemoryClipboard managed by the App, chosen at each call
 * by the front end; writer and reader both reach the latter through memory(), which creates it on
 * first use, and hold its mutex while they touch the text.
 */
#include <gtk/gtk.h>

#include <mutex>

#include "shell/services/clipboard.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

struct MemoryClipboard {
    std::mutex mutex;
    std::optional<std::string> text;
};

std::shared_ptr<MemoryClipboard> memory(App& app) {
    // One lock spans the lookup and the creation, so two first callers cannot each make a
    // clipboard and lose one's text.
    static std::mutex create;
    std::lock_guard lock(create);
    auto state = app.try_state<MemoryClipboard>();
    if (!state) {
        state = std::make_shared<MemoryClipboard>();
        app.manage(state);
    }
    return state;
}

}  // namespace

std::optional<std::string> clipboard_text(App& app) {
    auto m = memory(app);
    std::lock_guard lock(m->mutex);
    return m->text;
}

void register_clipboard_service(App& app) {
    Service s("clipboard-manager");
    // Inline: runs on the event-loop thread, where GTK may be used.
    s.op("write_text", [](Call& c) -> json {
        std::string text = arg_string(c, "text");
        if (!is_valid_utf8(text)) invalid_arg(c, "text", "the text is not UTF-8");
        if (c.app.frontend().is_desktop()) {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!clipboard) throw ServiceError("the system clipboard is not available");
            gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
            // Asks for the text to outlive this program, which takes a clipboard manager on the
            // desktop.
            gtk_clipboard_store(clipboard);
            return nullptr;
        }
        auto m = memory(c.app);
        std::lock_guard lock(m->mutex);
        m->text = std::move(text);
        return nullptr;
    });
    s.install(app);
}

}  // namespace shell::services
