#include "src/entry.hpp"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

#include "shell/app.hpp"
#include "shell/desktop/desktop_frontend.hpp"
#include "shell/serve/serve_frontend.hpp"
#include "shell/services/register.hpp"
#include "shell/single_instance.hpp"
#include "shell/store.hpp"
#include "shell/web_media_engine.hpp"
#include "src/analytics.hpp"
#include "src/app_manifest.hpp"
#include "src/crash.hpp"
#include "src/dispatch.hpp"
#include "src/engine_media_copies.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/managed_states.hpp"
#include "src/setup.hpp"
#include "src/start_report.hpp"
#include "src/tools.hpp"
#include "src/windows.hpp"

namespace lexora {

namespace {

std::vector<std::string> g_argv;
std::atomic<bool> g_exit_tracked{false};

// A failure that ends the start: said on the standard error stream, in the log and to the desktop's user.
[[noreturn]] void fatal(const std::string& message, const std::filesystem::path& log_folder = {}) {
    end_start("", message, 101, log_folder);
}

// Builds the manifest on a thread with an 8 MiB stack and waits for it.
shell::Manifest build_manifest_on_big_stack() {
    struct Job {
        std::optional<shell::Manifest> manifest;
        std::string error;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        try {
            j->manifest = build_app_manifest();
        } catch (const std::exception& e) {
            j->error = e.what();
        }
        return nullptr;
    };
    int rc = pthread_create(&thread, &attr, body, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.manifest) fatal("the construction of the application manifest failed: " + job.error);
    return std::move(*job.manifest);
}

void on_run_event(shell::App& app, shell::RunEvent event) {
    if (event == shell::RunEvent::ExitRequested || event == shell::RunEvent::Exit) {
        // The process ends without running destructors: write settings still waiting for their save.
        shell::store_collection(app).save_all();
        if (!g_exit_tracked.exchange(true)) track_analytics("app_exited", std::nullopt);
    }
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// How long a later start waits for this instance to say where it is (the event loop answers).
constexpr std::chrono::seconds kWhereaboutsWait{5};

// Where the user finds this instance, for a later start to tell: the browser front end's address,
// else its desktop window. Runs on the single-instance listener thread.
std::string whereabouts(shell::App& app) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    app.run_on_main([&app, answer] { answer->set_value(app.frontend().page_address()); });
    if (future.wait_for(kWhereaboutsWait) != std::future_status::ready) return "";
    std::string address = future.get();
    if (!address.empty()) return "at " + address;
    const char* display = std::getenv("DISPLAY");
    return display && *display ? std::string("in its window on display ") + display : "in its window";
}

// The one line a later start prints before it ends: where the running instance is, as it said,
// or which process holds the working folders when it did not answer.
std::string already_running_line(const std::string& product_name, const shell::RunningInstance& running,
                                 const std::filesystem::path& lock_file) {
    std::string line = product_name + " is already running";
    if (running.answered) {
        if (!running.whereabouts.empty()) line += " " + running.whereabouts;
    } else if (running.pid > 0) {
        line += " as process " + std::to_string(running.pid) + ", which did not answer";
    } else {
        line += ": another process holds " + lock_file.string() + " and did not answer";
    }
    return line;
}

void on_second_instance(shell::App& app, const shell::SecondStart& start) {
    LOG_DEBUG("lexora", "{}, {}, {}", app.manifest().product_name, debug_list(start.argv), start.cwd);
    show_main_window(app);
    try {
        app.emit("single-instance", start.argv);
    } catch (const std::exception& e) {
        log_error(Error(e.what()));
    }
}

}  // namespace

const std::vector<std::string>& launch_argv() { return g_argv; }

std::vector<std::string> program_arguments(const std::vector<std::string>& argv) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < argv.size(); ++i)
        if (i == 0 || (argv[i] != "--serve" && argv[i] != kAutomationArg)) arguments.push_back(argv[i]);
    return arguments;
}

bool started_hidden(const std::vector<std::string>& argv) {
    std::vector<std::string> arguments = program_arguments(argv);
    return arguments.size() == 2 && arguments[1] == "--hidden";
}

int process_main(int argc, char** argv) {
    // The allocator otherwise keeps up to eight arenas per core, each reserving 64 MiB of address
    // space: on a many-core machine the dozens of threads of pending calls would reserve gigabytes
    // and reach an address-space limit long before memory is short. A few arenas serve this
    // application's threads as well.
    ::mallopt(M_ARENA_MAX, 4);
    g_argv.assign(argv, argv + argc);
    // The reporter that a crashed instance starts: no single-instance guard, no folders, no log.
    if (argc == 3 && std::string(argv[1]) == kCrashReportArg) return run_crash_reporter(argv[2]);
    bool serve = false, automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--serve") serve = true;
        if (std::string(argv[i]) == kAutomationArg) automation = true;
    }
    set_start_identity("", "", !serve);
    // Before any thread starts: the window's web processes inherit the environment set here.
    if (!serve) shell::choose_web_media_engine();

    shell::Manifest manifest = build_manifest_on_big_stack();
    set_start_identity(manifest.product_name, manifest.identifier, !serve);

    shell::AppPaths paths;
    try {
        paths = shell::resolve_app_paths(manifest.identifier);
    } catch (const std::exception& e) {
        fatal(std::string("building the application failed: ") + e.what());
    }

    // Single instance: the process that holds the working folders' lock is the one that runs; it
    // holds it until it ends, so only it records, recovers and cleans. A later start hands its
    // arguments over and ends before it creates anything.
    std::unique_ptr<shell::SingleInstance> guard;
    shell::RunningInstance running;
    std::filesystem::path lock_file;
    try {
        lock_file = instance_lock_file();
        std::error_code ec;
        guard = shell::SingleInstance::acquire(manifest.identifier, lock_file,
                                               {g_argv, std::filesystem::current_path(ec).string()}, running);
    } catch (const std::exception& e) {
        fatal(std::string("building the application failed: ") + e.what(), paths.config);
    }
    if (!guard) {
        std::string line = already_running_line(manifest.product_name, running, lock_file);
        // A second desktop start that was handed over stays silent (the running instance shows its
        // window); the browser front end's user has no window to see, and is told where it is.
        if (running.answered) {
            if (serve) std::fprintf(stderr, "%s\n", line.c_str());
            return 0;
        }
        // One that was not says why nothing happened, where its user looks.
        end_start(manifest.product_name + " is already running", line, 0, paths.config);
    }
    for (const std::string& problem : guard->problems()) note_start_problem(problem);
    if (!guard->holds_lock())
        note_start_problem("this start does not own the working folders, as it could not lock " + lock_file.string() +
                           ": recordings an earlier run left there are not recovered, and old working folders are not "
                           "cleaned, until a start that can lock it");

    std::unique_ptr<shell::Frontend> frontend;
    try {
        frontend = serve ? shell::make_serve_frontend(shell::serve_options_from_env()) : shell::make_desktop_frontend(automation);
    } catch (const std::exception& e) {
        fatal(std::string("building the application failed: ") + e.what(), paths.config);
    }
    shell::Frontend* frontend_ptr = frontend.get();
    auto app = std::make_unique<shell::App>(std::move(manifest), std::move(paths), std::move(frontend));
    if (serve) shell::attach_app(*frontend_ptr, *app);
    else shell::attach_desktop_app(*frontend_ptr, *app);

    // What a service cannot do while it goes on (a registration, a file it saves) is logged and said.
    app->set_warning_sink([](const std::string& text) { note_start_problem(text); });
    register_managed_states(*app);
    shell::register_services(*app);
    app->set_command_handler([&a = *app](shell::Invocation& call) { return dispatch_command(a, call); });
    app->on_run_event([&a = *app](shell::RunEvent e, const std::string&) { on_run_event(a, e); });

    try {
        setup_app(*app, guard->holds_lock());
    } catch (const Error& e) {
        fatal("building the application failed: " + e.text(), app->paths().config);
    } catch (const std::exception& e) {
        fatal(std::string("building the application failed: ") + e.what(), app->paths().config);
    }
    // The window's media engine plays ASF media through copies it seeks in (see engine_media_copies.hpp).
    if (!serve) install_engine_media_copies(*app, guard->holds_lock());
    track_analytics("app_started", std::nullopt);
    show_start_problems();

    guard->listen([&a = *app](shell::SecondStart start) { a.run_on_main([&a, start = std::move(start)] { on_second_instance(a, start); }); },
                  [&a = *app] { return whereabouts(a); });

    int code = app->run();
    guard.reset();
    std::fflush(stdout);
    std::_Exit(code);  // threads and tasks end with the process
}

}  // namespace lexora
