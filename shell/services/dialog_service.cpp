// Service "dialog": questions and file choosers.
//   message {message, title?, kind?: "info"|"warning"|"error", okButtonLabel?} → null
//   ask     {message, title?, kind?, yesButtonLabel?, noButtonLabel?} → bool (yes)
//   confirm {message, title?, kind?, okButtonLabel?, cancelButtonLabel?} → bool (ok)
//   open    {options: {title?, filters?: [{name, extensions: [..]}], multiple?, directory?,
//            defaultPath?, canCreateDirectories?}} → null (cancelled) | path | [paths] (multiple)
//   save    {options: {title?, filters?, defaultPath?, canCreateDirectories?}} → null | path
//
// Desktop front end: GtkMessageDialog and GtkFileChooserNative, modal for the calling window. They
// run on the event-loop thread and answer through their "response" signal, so the loop keeps
// running while a dialog is open; the call waits on a task of its own.
//
// Browser front end (`--serve`, never the desktop): a scripted stand-in for tests. The
// environment variable LEXORA_TEST_DIALOG_ANSWERS names a file of queued answers, one JSON value
// per line (true/false for ask and confirm, null/"path"/["paths"] for open, null/"path" for save,
// anything for message); each dialog takes the first line off the file and appends what it asked,
// {"window","op","args"}, as one JSON line to the same name plus ".asked". Without the variable,
// or with no answer queued, the call fails with a clear error.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include "shell/desktop/desktop_frontend.hpp"
#include "shell/strict_json.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

constexpr const char* kAnswersVariable = "LEXORA_TEST_DIALOG_ANSWERS";

// ---- the browser front end's stand-in ----

std::mutex g_script_mutex;

json scripted_answer(Call& c) {
    const char* file = std::getenv(kAnswersVariable);
    if (!file || !*file)
        throw ServiceError("dialogs are not available in the browser front end (no scripted answers: set " +
                           std::string(kAnswersVariable) + ")");
    // Held to the end of the call, because taking an answer reads and rewrites the whole file; two
    // dialogs at once could otherwise take the same line.
    std::lock_guard lock(g_script_mutex);
    {
        // The question is logged before the answer is looked up, so it is on record even when the
        // call then fails for want of an answer. The inner block closes the stream, which flushes
        // the line.
        std::ofstream asked(std::string(file) + ".asked", std::ios::app);
        asked << json{{"window", c.window()}, {"op", c.operation}, {"args", c.args()}}.dump() << "\n";
    }
    std::istringstream in(read_text_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    if (lines.empty()) throw ServiceError("no scripted dialog answer is queued in " + std::string(file));
    json answer;
    try {
        // Parsed before the queue is rewritten: a line that is not JSON stays at the front, and
        // the next dialog meets it again.
        answer = parse_json_limited(lines.front());
    } catch (const json::exception& e) {
        throw ServiceError("the scripted dialog answer is not JSON: " + lines.front());
    }
    // Puts back everything but the first answer. A queue of "true" and "null" answers true and
    // leaves "null"; blank lines are dropped on the way.
    std::string rest;
    for (std::size_t i = 1; i < lines.size(); ++i) rest += lines[i] + "\n";
    write_file_atomically(file, rest);
    return answer;
}

// ---- desktop ----

std::mutex g_windows_mutex;
std::map<std::string, GtkWindow*> g_windows;  // label → real window (event-loop thread writes)

// Returns null for a label without a window, which GTK takes as a dialog without a parent. The
// callers use the pointer on the event-loop thread, where entries are also written, so it cannot
// go stale between lookup and use.
GtkWindow* parent_of(const std::string& label) {
    std::lock_guard lock(g_windows_mutex);
    auto it = g_windows.find(label);
    return it == g_windows.end() ? nullptr : it->second;
}

// A value of the wrong type counts as absent and yields the fallback instead of an error.
std::string text_arg(const json& o, const char* key, const std::string& fallback = "") {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : fallback;
}

// Runs `start` on the event-loop thread; it must call the given promise exactly once (later).
json on_loop(App& app, std::function<void(std::shared_ptr<std::promise<json>>)> start) {
    // Shared, because the promise must outlive the posted function: the request object keeps it
    // until the user answers.
    auto promise = std::make_shared<std::promise<json>>();
    auto future = promise->get_future();
    app.run_on_main([start, promise] {
        try {
            start(promise);
        } catch (const std::exception& e) {
            // Hands a failure to build the dialog over to the waiting caller, where get() rethrows
            // it; otherwise that caller would wait forever.
            promise->set_exception(std::current_exception());
        }
    });
    // Blocks until the dialog is answered, so this must not be called on the event-loop thread:
    // the loop that has to deliver the answer would be the one waiting.
    return future.get();
}

// What the "response" handler needs. GTK calls a plain function with one data pointer, so the
// state cannot be captured and travels in this heap object, which the handler deletes.
struct MessageRequest {
    std::shared_ptr<std::promise<json>> promise;
    std::string op;
};

// Serves message, ask and confirm, which differ in their buttons, their icon and how the response
// becomes JSON. The arguments are read on the calling thread, and the copies go to the event-loop
// thread.
json message_dialog(Call& c) {
    json a = c.args();
    std::string message = text_arg(a, "message");
    std::string title = text_arg(a, "title");
    std::string kind = text_arg(a, "kind", "info");
    std::string op = c.operation;
    std::string label = c.window();
    return on_loop(c.app, [=](std::shared_ptr<std::promise<json>> promise) {
        GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR
                              : op == "message"  ? GTK_MESSAGE_INFO
                                                 : GTK_MESSAGE_QUESTION;
        // A missing kind was read as "info" above, so a plain ask or confirm shows the info icon;
        // the question icon remains for these two when the kind is an unknown word.
        if (kind == "info" && op != "message") type = GTK_MESSAGE_INFO;
        GtkWindow* parent = parent_of(label);
        // The message goes through "%s" because GTK expects a printf format here; a percent sign
        // in the text is then shown as it is.
        GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   type, GTK_BUTTONS_NONE, "%s", message.c_str());
        if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        // The button set follows the operation. The response ids matter to the handler below,
        // which counts YES and OK as true, so a new button needs an id that fits that test.
        if (op == "ask") {
            gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(a, "noButtonLabel", "No").c_str(), GTK_RESPONSE_NO);
            gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(a, "yesButtonLabel", "Yes").c_str(), GTK_RESPONSE_YES);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
        } else if (op == "confirm") {
            gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(a, "cancelButtonLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(a, "okButtonLabel", "Ok").c_str(), GTK_RESPONSE_OK);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        } else {
            gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(a, "okButtonLabel", "Ok").c_str(), GTK_RESPONSE_OK);
        }
        auto* request = new MessageRequest{promise, op};
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                             auto* r = static_cast<MessageRequest*>(data);
                             // Closing the dialog without a button gives another response id, so
                             // ask and confirm then answer false.
                             json answer = r->op == "message" ? json() : json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                             // Wakes the thread waiting in on_loop. The request is done with after
                             // this and is freed before the dialog goes.
                             r->promise->set_value(answer);
                             delete r;
                             gtk_widget_destroy(GTK_WIDGET(d));
                         }),
                         request);
        // Returns at once rather than running a nested loop; the answer comes later through the
        // signal.
        gtk_widget_show(dialog);
    });
}

// "mp3" → "*.[mM][pP]3": GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    std::string out = "*.";
    for (char ch : extension) {
        // The character functions need an unsigned value: a byte of a UTF-8 name may be negative
        // as char. Characters that are not letters are copied, so "7z" becomes "*.7[zZ]".
        unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalpha(u)) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += ch;
        }
    }
    return out;
}

// The counterpart of MessageRequest for file choosers; `multiple` decides whether the answer is a
// list or a single path.
struct ChooserRequest {
    std::shared_ptr<std::promise<json>> promise;
    bool multiple = false;
};

json file_dialog(Call& c) {
    json options = arg_object(c, "options");
    bool save = c.operation == "save";
    // Folder choice and multiple selection apply to open alone; save ignores both options even
    // when they are sent.
    bool directory = !save && options.value("directory", false);
    bool multiple = !save && options.value("multiple", false);
    std::string title = text_arg(options, "title", save ? "Save File" : directory ? "Select Folder" : "Open File");
    std::string default_path = text_arg(options, "defaultPath");
    bool can_create = options.value("canCreateDirectories", true);
    // Anything but an array counts as no filters, so the loop below can rely on having one.
    json filters = options.contains("filters") && options["filters"].is_array() ? options["filters"] : json::array();
    std::string label = c.window();
    return on_loop(c.app, [=](std::shared_ptr<std::promise<json>> promise) {
        GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* native =
            gtk_file_chooser_native_new(title.c_str(), parent_of(label), action, save ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        gtk_file_chooser_set_select_multiple(chooser, multiple);
        gtk_file_chooser_set_create_folders(chooser, can_create);
        // Makes the chooser itself ask before an existing file is picked, so the path returned by
        // save may name a file the user agreed to replace.
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        for (auto& f : filters) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_arg(f, "name", "Files").c_str());
            if (f.contains("extensions") && f["extensions"].is_array())
                for (auto& ext : f["extensions"])
                    if (ext.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(ext.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
        }
        if (!default_path.empty()) {
            // The error-code forms keep an unreadable path from throwing; it then simply counts as
            // not being a folder or not existing.
            std::error_code ec;
            std::filesystem::path p(default_path);
            if (std::filesystem::is_directory(p, ec)) {
                gtk_file_chooser_set_current_folder(chooser, p.c_str());
            } else if (save) {
                // A target that need not exist yet is split: "/tmp/out/a.txt" opens /tmp/out with
                // "a.txt" filled in, while a bare "a.txt" sets the name alone and leaves the
                // folder to GTK.
                if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
            } else if (std::filesystem::exists(p, ec)) {
                gtk_file_chooser_set_filename(chooser, p.c_str());
            }
        }
        auto* request = new ChooserRequest{promise, multiple};
        g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                             auto* r = static_cast<ChooserRequest*>(data);
                             // Starts as null, which is the answer for every response but ACCEPT,
                             // such as cancel or closing the window.
                             json answer;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 // The caller owns both the list and its strings, so each string
                                 // is freed once JSON has copied it, and the list cells after the
                                 // loop.
                                 GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 json paths = json::array();
                                 for (GSList* f = files; f; f = f->next) {
                                     paths.push_back(static_cast<char*>(f->data));
                                     g_free(f->data);
                                 }
                                 g_slist_free(files);
                                 // With `multiple` one chosen file still answers as a list,
                                 // ["/a"]; without it the same choice answers "/a".
                                 if (r->multiple) answer = paths;
                                 else if (!paths.empty()) answer = paths[0];
                             }
                             r->promise->set_value(answer);
                             delete r;
                             // A native dialog is no widget and no window owns it. The reference
                             // from its creation has kept it alive since the function that showed
                             // it returned, and is dropped here.
                             g_object_unref(d);
                         }),
                         request);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    });
}

// The single handler behind all five operations. It checks the message first, so both front ends
// refuse a missing one alike, before any dialog opens or a scripted answer is used up.
json run_dialog(Call& c) {
    if (c.operation == "message" || c.operation == "ask" || c.operation == "confirm") {
        if (!c.args().is_object() || !c.args().contains("message") || !c.args()["message"].is_string())
            invalid_arg(c, "message", "command " + c.operation + " missing required key message");
    }
    if (!c.app.frontend().is_desktop()) {
        json answer = scripted_answer(c);
        // The scripted line has been taken off the queue even though its value is not used, so a
        // test must queue one for a message too.
        if (c.operation == "message") return nullptr;
        // A scripted answer that is not a boolean counts as no.
        if (c.operation == "ask" || c.operation == "confirm") return answer.is_boolean() && answer.get<bool>();
        return answer;
    }
    if (c.operation == "open" || c.operation == "save") return file_dialog(c);
    return message_dialog(c);
}

}  // namespace

void register_dialog_service(App& app) {
    Service s("dialog");
    // Background is required, not a matter of speed: on_loop blocks its thread until the user
    // answers.
    for (const char* op : {"message", "ask", "confirm", "open", "save"}) s.op(op, run_dialog, Run::Background);
    s.install(app);

    // Keeps g_windows in step with the real windows so that dialogs find their parent: an entry is
    // set when a window is reported and removed when it is destroyed.
    if (is_desktop_frontend(app.frontend())) {
        on_desktop_window(app.frontend(), [](const std::string& label, void* window, void*) {
            {
                std::lock_guard lock(g_windows_mutex);
                g_windows[label] = GTK_WINDOW(window);
            }
            // The handler outlives this callback, so it gets its own copy of the label; the
            // function passed after it frees the copy when the connection goes away.
            auto* name = new std::string(label);
            g_signal_connect_data(GTK_WIDGET(window), "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                                      std::lock_guard lock(g_windows_mutex);
                                      auto it = g_windows.find(*static_cast<std::string*>(data));
                                      // The label alone is not enough: if a new window has taken
                                      // it over, the late end of the old one must not remove the
                                      // new entry.
                                      if (it != g_windows.end() && GTK_WIDGET(it->second) == gone) g_windows.erase(it);
                                  }),
                                  name, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                                  GConnectFlags(0));
        });
    }
}

}  // namespace shell::services
