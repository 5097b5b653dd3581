// Dialogs and the clipboard of the desktop front end in process (needs a display: run under
// scripts/with-session): the question is a real GtkMessageDialog, answered through its response
// while the event loop keeps running.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell/desktop/desktop_frontend.hpp"
#include "shell/services/register.hpp"
#include "tests/support/process.hpp"
#include "tests/unit/service_call.hpp"

using shell::json;
using namespace std::chrono_literals;

namespace {

// The open message dialog's buttons and text, or nothing (event-loop thread).
GtkDialog* open_message_dialog() {
    // GTK hands over the list cells but not the windows in them, so the list is freed here and the
    // result is a borrowed pointer, usable only while that dialog lives. If several visible
    // message dialogs exist, the last one in the list is returned.
    GList* tops = gtk_window_list_toplevels();
    GtkDialog* found = nullptr;
    for (GList* l = tops; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_DIALOG(l->data);
    g_list_free(tops);
    return found;
}

}  // namespace

// Three threads take part: this one runs the event loop, the driver steers the test, and an async
// task blocks inside the question until it is answered. GTK is touched only through run_on_main,
// because it must not be called from the driver.
TEST(DesktopDialogs, QuestionAnsweredWhileTheLoopRuns) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under scripts/with-session)";
    testsupport::TempDir dir;
    shell::AppPaths paths;
    paths.config = dir.path / "config";
    paths.data = paths.local_data = dir.path / "data";
    paths.cache = dir.path / "cache";
    paths.home = paths.temp = dir.path;
    shell::Manifest m;
    m.product_name = "Lexora AI";
    m.identifier = "com.orvanelworks.lexora";
    auto frontend = shell::make_desktop_frontend();
    // The raw pointer has to be taken before the move below, since attaching needs both the front
    // end and the finished app.
    auto* f = frontend.get();
    shell::App app(m, paths, std::move(frontend));
    shell::attach_desktop_app(*f, app);
    shell::services::register_dialog_service(app);
    shell::services::register_clipboard_service(app);

    // Filled in while the loop runs and compared only after run() has returned and the driver is
    // joined.
    json answer, title;
    std::string clip;
    std::thread driver([&] {
        // the loop answers other work while the question is open
        auto pending = std::async(std::launch::async, [&] {
            return testsupport::call_service(app, "plugin:dialog|ask",
                                             {{"message", "Do you want to exit?"}, {"title", "Confirm"},
                                              {"yesButtonLabel", "Exit"}, {"noButtonLabel", "Stay"}});
        });
        // The dialog opens some time after the request, so it is polled for. Each probe waits
        // until the loop has run it, and the shared promise stays alive for as long as the posted
        // callback needs it.
        bool shown = testsupport::eventually([&] {
            auto p = std::make_shared<std::promise<bool>>();
            auto fu = p->get_future();
            app.run_on_main([p] { p->set_value(open_message_dialog() != nullptr); });
            return fu.get();
        });
        EXPECT_TRUE(shown);
        auto copied = testsupport::call_service(app, "plugin:clipboard-manager|write_text", {{"text", "acta 12"}});
        EXPECT_TRUE(copied.ok) << copied.value;
        app.run_on_main([&] {
            if (GtkDialog* d = open_message_dialog()) {
                title = gtk_window_get_title(GTK_WINDOW(d)) ? gtk_window_get_title(GTK_WINDOW(d)) : "";
                gtk_dialog_response(d, GTK_RESPONSE_YES);
            }
            // The text is a fresh allocation, or null when the clipboard holds none; g_free
            // accepts both.
            gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            clip = text ? text : "";
            g_free(text);
        });
        // This can return only once the response above has closed the question, so exit comes last
        // and lets run() return on the test thread.
        auto r = pending.get();
        EXPECT_TRUE(r.ok) << r.value;
        answer = r.value;
        app.exit(0);
    });
    app.run();
    driver.join();
    EXPECT_EQ(answer, true);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(clip, "acta 12");
}
