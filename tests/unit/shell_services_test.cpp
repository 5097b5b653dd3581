// The shell services that pages call ("plugin:<service>|<operation>"), in process: the settings
// store shared with the backend, files, paths, the HTTP client against a loopback server, and
// local media with Range answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "shell/manifest.hpp"
#include "shell/permissions.hpp"
#include "shell/services/asset.hpp"
#include "shell/services/http.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "src/config_store.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/sync_calls.hpp"

using namespace std::chrono_literals;
using shell::json;
namespace fs = std::filesystem;
namespace svc = shell::services;

namespace {

// Reads the whole file in binary mode, so the text comes back byte for byte. A file that cannot be
// opened gives an empty string and no error here; the caller is the first to notice.
std::string read_source(const std::string& relative) {
    std::ifstream in(testsupport::source_path(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An application with the shipped manifest (permission table included) and this file's services.
struct ServicesApp {
    // Declared first so that it is destroyed last: members go in reverse order, and the app is
    // gone before the folder that holds its files.
    testsupport::TempDir root;
    // Not owned. The object belongs to the unique_ptr that is moved into the app, so this pointer
    // is of use only while `app` lives.
    testsupport::RecordingFrontend* frontend = nullptr;
    std::unique_ptr<shell::App> app;

    ServicesApp() {
        shell::AppPaths p;
        p.config = root.path / "config";
        // Data and local data are one folder here, as are log and config below. That is why the
        // loop that creates the folders names five of the seven paths, and why no test in this
        // file can tell the members of such a pair apart.
        p.data = p.local_data = root.path / "data";
        p.cache = root.path / "cache";
        p.log = p.config;
        p.home = root.path / "home";
        p.temp = root.path / "tmp";
        for (auto& d : {p.config, p.data, p.cache, p.home, p.temp}) fs::create_directories(d);
        auto f = std::make_unique<testsupport::RecordingFrontend>();
        // The raw pointer has to be taken before the unique_ptr is moved into the app; afterwards
        // `f` is null.
        frontend = f.get();
        app = std::make_unique<shell::App>(shell::parse_manifest(read_source("ui/lexora.manifest.json"), ""), p,
                                           std::move(f));
        // With the check installed, the calls below pass through the shipped permission table. A
        // command missing there for a window fails with "not allowed for window", whatever the
        // service itself would have said.
        shell::install_permission_check(*app);
        svc::register_path_service(*app);
        svc::register_resources_service(*app);
        svc::register_http_service(*app);
        svc::register_store_service(*app);
        svc::register_fs_service(*app);
    }

    // The whole answer {ok, value|error}.
    json invoke(const std::string& cmd, json args = json::object(), const std::string& window = "main") {
        // Both the promise and the flag are shared with the callback, not kept on the stack. If
        // the wait below times out and throws, a late answer still finds them alive.
        auto answer = std::make_shared<std::promise<json>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        shell::Invocation call;
        call.window = window;
        call.cmd = cmd;
        call.args = std::move(args);
        // Lets the first answer through and drops later ones, since a second set_value on the same
        // promise would throw. The braces build an object, not a list, because each inner pair
        // starts with a string: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
        call.respond = [answer, done](bool ok, json value) {
            if (!done->exchange(true)) answer->set_value(ok ? json{{"ok", true}, {"value", value}} : json{{"ok", false}, {"error", value}});
        };
        auto future = answer->get_future();
        app->invoke(std::move(call));
        // Works whether the service answers inside app->invoke or later from another thread. The
        // guard turns a lost answer into a failure that names the command instead of a test run
        // that hangs.
        if (future.wait_for(testsupport::kHangGuard) != std::future_status::ready) throw std::runtime_error(cmd + " never answered");
        return future.get();
    }
    // For calls that must succeed. A refusal becomes an exception with the error's text, so a bare
    // s.value(...) whose result is dropped still checks that the call worked.
    json value(const std::string& cmd, json args = json::object(), const std::string& window = "main") {
        json a = invoke(cmd, std::move(args), window);
        if (!a["ok"].get<bool>()) throw std::runtime_error(cmd + " failed: " + a["error"].dump());
        return a["value"];
    }
    // For calls that must fail. An unexpected success is returned as "(succeeded: ...)" instead of
    // thrown, so the comparison in the test fails and prints the answer that came. Errors that are
    // not strings are returned as JSON text.
    std::string error(const std::string& cmd, json args = json::object(), const std::string& window = "main") {
        json a = invoke(cmd, std::move(args), window);
        if (a["ok"].get<bool>()) return "(succeeded: " + a.dump() + ")";
        return a["error"].is_string() ? a["error"].get<std::string>() : a["error"].dump();
    }
    // Rebuilds the list from all the events recorded so far, in the order of recording. It is not
    // emptied between calls, so a test that wants the changes of one step compares sizes before
    // and after it.
    std::vector<json> store_changes() {
        std::vector<json> out;
        for (auto& d : frontend->events())
            if (d.message["event"] == "store://change") {
                EXPECT_EQ(d.label, "") << "a store change goes to every window";
                out.push_back(d.message["payload"]);
            }
        return out;
    }
};

}  // namespace

// ---- settings store ----

TEST(StoreService, OneStoreForBothWindowsAndTheBackendWithChangeNotices) {
    // The backend opens the store first and the pages load it afterwards by file name. The rest of
    // the test depends on that load finding the open store instead of making a second one.
    ServicesApp s;
    auto backend = lexora::config_store(*s.app);  // what the setup hook opens at start
    // This write comes before any page has loaded the store, and the list of changes checked
    // further down has no entry for it.
    backend->set("general.theme", "dark");

    json options = {{"autoSave", 300}, {"defaults", json::object()}};
    auto rid = s.value("plugin:store|load", {{"path", "app_config.json"}, {"options", options}});
    ASSERT_TRUE(rid.is_number_unsigned());
    // The same id for the second window is the proof that both windows share one store; two stores
    // over the same file would lose each other's writes.
    EXPECT_EQ(s.value("plugin:store|load", {{"path", "app_config.json"}, {"options", options}}, "meeting-prompt"), rid);
    EXPECT_EQ(s.value("plugin:store|get_store", {{"path", "app_config.json"}}, "meeting-prompt"), rid);
    // get_store looks up a store that is already loaded and opens nothing: for a path nobody
    // loaded it answers null, not an error.
    EXPECT_EQ(s.value("plugin:store|get_store", {{"path", "other.json"}}), json());
    // The page sees what the backend wrote before.
    EXPECT_EQ(s.value("plugin:store|get", {{"rid", rid}, {"key", "general.theme"}}), json::array({"dark", true}));
    // The answer is the pair [value, exists]. The second part is needed because null is a legal
    // value: a missing key gives [null, false], while a key set to null gives [null, true] further
    // down.
    EXPECT_EQ(s.value("plugin:store|get", {{"rid", rid}, {"key", "nope"}}), json::array({nullptr, false}));

    // A page write: the backend's store holds it, and every window hears of it.
    s.value("plugin:store|set", {{"rid", rid}, {"key", "ai"}, {"value", {{"connection", {{"platform", "ollama"}}}}}},
            "meeting-prompt");
    // A key that is missing in the backend becomes null through value_or and fails the comparison,
    // so this one line checks both presence and content.
    EXPECT_EQ(backend->get("ai").value_or(json()), (json{{"connection", {{"platform", "ollama"}}}}));
    // A backend write reaches the pages the same way.
    backend->set("recording.meetingDetectionEnabled", true);
    s.value("plugin:store|set", {{"rid", rid}, {"key", "general.keepNull"}, {"value", nullptr}});
    // The answer says whether the key was there. The first delete gives true, the second finds
    // nothing and gives false.
    EXPECT_TRUE(s.value("plugin:store|delete", {{"rid", rid}, {"key", "general.theme"}}).get<bool>());
    EXPECT_FALSE(s.value("plugin:store|delete", {{"rid", rid}, {"key", "general.theme"}}).get<bool>());
    // Four notices in the order of the writes, the backend's one carrying the same resourceId as
    // the pages' own. The second delete changed nothing and adds no entry. `exists` separates a
    // key set to null (true) from a deleted key (false), as both carry a null value.
    EXPECT_EQ(s.store_changes(),
              (std::vector<json>{
                  {{"resourceId", rid}, {"key", "ai"}, {"value", {{"connection", {{"platform", "ollama"}}}}}, {"exists", true}},
                  {{"resourceId", rid}, {"key", "recording.meetingDetectionEnabled"}, {"value", true}, {"exists", true}},
                  {{"resourceId", rid}, {"key", "general.keepNull"}, {"value", nullptr}, {"exists", true}},
                  {{"resourceId", rid}, {"key", "general.theme"}, {"value", nullptr}, {"exists", false}},
              }));

    EXPECT_EQ(s.value("plugin:store|get", {{"rid", rid}, {"key", "general.keepNull"}}), json::array({nullptr, true}));
    EXPECT_TRUE(s.value("plugin:store|has", {{"rid", rid}, {"key", "ai"}}).get<bool>());
    // Three keys were written after the load and are still there; "general.theme" was deleted
    // above.
    EXPECT_EQ(s.value("plugin:store|length", {{"rid", rid}}), 3);
    // Keys come back sorted, not in the order of writing: "general.keepNull" was set after the
    // recording key but stands before it.
    EXPECT_EQ(s.value("plugin:store|keys", {{"rid", rid}}),
              json::array({"ai", "general.keepNull", "recording.meetingDetectionEnabled"}));
    // Entries follow the same sorted order as keys, so index 2 is the recording key, given as a
    // [key, value] pair.
    EXPECT_EQ(s.value("plugin:store|entries", {{"rid", rid}})[2], json::array({"recording.meetingDetectionEnabled", true}));

    // save writes the file; a shared store id survives a window's close.
    s.value("plugin:store|save", {{"rid", rid}});
    std::ifstream file(s.app->paths().config / "app_config.json");
    json saved = json::parse(file);
    // The dot is part of the key. The file holds one flat entry named
    // "recording.meetingDetectionEnabled", not an object inside another.
    EXPECT_EQ(saved["recording.meetingDetectionEnabled"], true);
    // The close must itself answer ok, or s.value would throw. The store has to stay usable for
    // the main window, which holds the same id.
    s.value("plugin:resources|close", {{"rid", rid}}, "meeting-prompt");
    EXPECT_TRUE(s.value("plugin:store|has", {{"rid", rid}, {"key", "ai"}}).get<bool>());

    // clear announces every key as gone.
    std::size_t before = s.store_changes().size();
    // One notice for each of the three keys left, not a single notice for the whole store, so a
    // page that watches one key needs no special case for clear.
    s.value("plugin:store|clear", {{"rid", rid}});
    EXPECT_EQ(s.store_changes().size(), before + 3);
    EXPECT_EQ(backend->length(), 0u);
}

TEST(StoreService, BadCallsAnswerClearErrors) {
    ServicesApp s;
    // An id that was never handed out is answered with an error that repeats the number.
    EXPECT_EQ(s.error("plugin:store|get", {{"rid", 999}, {"key", "k"}}), "resource id 999 is invalid");
    EXPECT_EQ(s.error("plugin:store|load", json::object()),
              "invalid args `path` for command `load`: command load missing required key path");
    auto rid = s.value("plugin:store|load", {{"path", "app_config.json"}});
    // Leaving `value` out is an error, while passing null is a valid write, as the test above does
    // with "general.keepNull". The two must not be merged when arguments are read.
    EXPECT_EQ(s.error("plugin:store|set", {{"rid", rid}, {"key", "k"}}),
              "invalid args `value` for command `set`: command set missing required key value");
    // An unknown operation is stopped by the permission check, since the table grants no such
    // command; the store service's own handling is not what answers here.
    EXPECT_EQ(s.error("plugin:store|nope", {{"rid", rid}}),
              "plugin:store|nope not allowed for window `main`: the command is not granted to this window");
    // The id is a live one and the operation is granted to the main window. The window label alone
    // makes the difference.
    EXPECT_EQ(s.error("plugin:store|get", {{"rid", rid}, {"key", "k"}}, "settings"),
              "plugin:store|get not allowed for window `settings`: the command is not granted to this window");
}

// The settings file is saved like a project: flushed, renamed, and its folder flushed.
TEST(StoreService, ASaveReachesTheDiskBeforeItsRenameAndTheFolderAfter) {
    ServicesApp s;
    // The long autoSave delay keeps the automatic save out of the test. With a short one it could
    // write the file before the explicit save, and the recorded calls would change.
    auto rid = s.value("plugin:store|load", {{"path", "app_config.json"}, {"options", {{"autoSave", 600000}}}});
    s.value("plugin:store|set", {{"rid", rid}, {"key", "general.theme"}, {"value", "dark"}});

    // Recording starts after the load and the set, so the list holds what the save does and
    // nothing earlier.
    testsupport::SyncCalls sync(s.app->paths().config);
    s.value("plugin:store|save", {{"rid", rid}});
    // Names are relative to the watched folder, and "." is the folder itself. The order is the
    // point: if the rename came before the first fsync, the final name could point at data not yet
    // on the disk; without the last fsync the rename itself could be lost.
    EXPECT_EQ(sync.calls(), (std::vector<std::string>{
                                "fsync app_config.json.store.tmp",
                                "rename app_config.json.store.tmp -> app_config.json",
                                "fsync .",
                            }));
}

// ---- files and paths ----

TEST(FsService, FilesAndFoldersRoundTrip) {
    ServicesApp s;
    fs::path home = s.app->paths().home;
    // The length is given because the first byte is NUL, which would end a C string at once: four
    // escaped bytes plus "abc\n" make 8. The literal is split since "a", "b" and "c" are hex
    // digits and would otherwise be read as part of \xfe.
    std::string binary("\x00\x01\xff\xfe" "abc\n", 8);
    // Neither "Zuvo" nor the folder below it exists yet, which is why mkdir gets `recursive`. The
    // name has a leading dot and a space on purpose, so the path rules are tried with both.
    std::string dir = (home / "Zuvo/.hidden project").string();
    s.value("plugin:fs|mkdir", {{"path", dir}, {"options", {{"recursive", true}}}});
    EXPECT_TRUE(s.value("plugin:fs|exists", {{"path", dir}}).get<bool>());
    std::string file = dir + "/audio.bin";
    // File contents travel as base64 text inside JSON, which could not carry the bytes 0xff and
    // 0xfe in a string.
    s.value("plugin:fs|write_file", {{"path", file}, {"data", svc::base64_encode(binary)}});
    EXPECT_EQ(svc::base64_decode(s.value("plugin:fs|read_file", {{"path", file}})), binary);
    // byte arrays are accepted as input too
    s.value("plugin:fs|write_file", {{"path", file}, {"data", json::array({104, 105})}, {"options", {{"append", true}}}});
    // 104 and 105 are "h" and "i". With `append` the file grows from 8 bytes to 10; without it the
    // two bytes would have replaced the rest.
    EXPECT_EQ(svc::base64_decode(s.value("plugin:fs|read_file", {{"path", file}})), binary + "hi");

    std::string meta = dir + "/transcript.zuvo.json";
    s.value("plugin:fs|write_text_file", {{"path", meta + ".tmp"}, {"data", "{\"name\":\"Vista ñ\"}"}});
    s.value("plugin:fs|rename", {{"fromPath", meta + ".tmp"}, {"toPath", meta}});
    EXPECT_EQ(s.value("plugin:fs|read_text_file", {{"path", meta}}), "{\"name\":\"Vista ñ\"}");
    s.value("plugin:fs|copy_file", {{"fromPath", meta}, {"toPath", dir + "/copy.json"}});
    // The length counts bytes from the start: 3 leaves `{"n`. The copy is cut and not the
    // original, so the metadata file keeps its text.
    s.value("plugin:fs|truncate", {{"path", dir + "/copy.json"}, {"len", 3}});
    EXPECT_EQ(s.value("plugin:fs|read_text_file", {{"path", dir + "/copy.json"}}), "{\"n");

    json listing = s.value("plugin:fs|read_dir", {{"path", dir}});
    // A set, because the order of a folder listing is not fixed. The name ending in ".tmp" must be
    // missing from it, since the rename moved that file instead of copying it.
    std::set<std::string> names;
    for (auto& e : listing) {
        names.insert(e["name"].get<std::string>());
        EXPECT_TRUE(e["isFile"].get<bool>());
    }
    EXPECT_EQ(names, (std::set<std::string>{"audio.bin", "transcript.zuvo.json", "copy.json"}));

    // A relative path below a named folder.
    s.value("plugin:fs|write_text_file", {{"path", ".window-state.json"}, {"data", "{}"}, {"options", {{"baseDir", "AppConfig"}}}});
    // The call gave a bare file name, so the file can be here only if baseDir was resolved to the
    // app's config folder.
    EXPECT_TRUE(fs::exists(s.app->paths().config / ".window-state.json"));

    // Open files: create, write, ftruncate, close.
    auto rid = s.value("plugin:fs|create", {{"path", dir + "/out.txt"}});
    // The answer is the number of bytes written: "hello world" has 11. The file stays open under
    // its id between calls, and the ftruncate to 5 that follows acts on the same open file.
    EXPECT_EQ(s.value("plugin:fs|write", {{"rid", rid}, {"data", svc::base64_encode("hello world")}}), 11);
    s.value("plugin:fs|ftruncate", {{"rid", rid}, {"len", 5}});
    s.value("plugin:resources|close", {{"rid", rid}});
    EXPECT_EQ(s.value("plugin:fs|read_text_file", {{"path", dir + "/out.txt"}}), "hello");
    // After the close the id is dead, and a write to it is refused by number instead of reaching a
    // closed file.
    EXPECT_EQ(s.error("plugin:fs|write", {{"rid", rid}, {"data", ""}}), "resource id " + rid.dump() + " is invalid");

    // Folders with entries need recursive.
    EXPECT_NE(s.error("plugin:fs|remove", {{"path", home / "Zuvo"}}).find("Directory not empty"), std::string::npos);
    // The same folder that was just refused goes away with `recursive`, along with the hidden
    // folder and the files in it.
    s.value("plugin:fs|remove", {{"path", home / "Zuvo"}, {"options", {{"recursive", true}}}});
    EXPECT_FALSE(s.value("plugin:fs|exists", {{"path", dir}}).get<bool>());
}

TEST(FsService, FailuresAndLineReading) {
    ServicesApp s;
    fs::path home = s.app->paths().home;
    std::string missing = (home / "missing.txt").string();
    // The whole text is compared, path and system error included, so a change of wording in the
    // service shows up here.
    EXPECT_EQ(s.error("plugin:fs|read_text_file", {{"path", missing}}),
              "failed to open file `" + missing + "`: No such file or directory (os error 2)");
    // 0xe9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, and here the file ends
    // right after it. The unnamed stream closes at the end of the statement, so the byte is in the
    // file before the read.
    std::ofstream(home / "latin1.txt") << "caf\xe9";
    EXPECT_NE(s.error("plugin:fs|read_text_file", {{"path", home / "latin1.txt"}}).find("not UTF-8"), std::string::npos);
    // The spaces and the "!" are not base64 characters. The call fails as a bad argument, which
    // tells the page that its data is wrong and not the file.
    EXPECT_NE(s.error("plugin:fs|write_file", {{"path", home / "x"}, {"data", "not base64!"}}).find("invalid args `data`"),
              std::string::npos);
    // A relative path without a baseDir does not get as far as the file system; the permission
    // check refuses it.
    EXPECT_NE(s.error("plugin:fs|read_file", {{"path", "relative.txt"}}).find("not allowed for window `main`"), std::string::npos);

    std::ofstream lines(home / "lines.txt");
    for (int i = 0; i < 2500; ++i) lines << "line " << i << (i % 2 ? "\r\n" : "\n");
    // Closing flushes the stream's buffer. Otherwise the service could open a file that still
    // lacks its last lines.
    lines.close();
    auto rid = s.value("plugin:fs|read_text_file_lines", {{"path", home / "lines.txt"}});
    std::vector<std::string> got;
    // Each answer carries a batch of lines. Ten calls have to bring all 2500, so a batch must
    // average at least 250; a reader that went back to one line per call would fail the size check
    // below.
    for (int calls = 0; calls < 10; ++calls) {
        json part = s.value("plugin:fs|read_text_file_lines_next", {{"rid", rid}});
        // Lines are taken before `done` is looked at, so a last answer that carries both lines and
        // the end mark loses nothing.
        for (auto& l : part["lines"]) got.push_back(l);
        if (part["done"].get<bool>()) break;
    }
    // An ASSERT, because the lines below index into the vector and would run past its end if lines
    // were missing.
    ASSERT_EQ(got.size(), 2500u);
    EXPECT_EQ(got[1], "line 1");
    EXPECT_EQ(got[2499], "line 2499");
}

// A project is written as a temporary file renamed over the metadata file. The temporary file is
// on the disk before the rename, and the folder after it, so a power loss leaves the old file or
// the new one, never an empty one.
TEST(FsService, AWrittenFileReachesTheDiskBeforeItIsRenamedOverTheOldOne) {
    ServicesApp s;
    fs::path dir = s.app->paths().home / "Zuvo/Hearing-20260105-093000";
    fs::create_directories(dir);
    std::string target = (dir / "transcript.zuvo.json").string();
    std::ofstream(target) << "{\"name\":\"old\"}";

    // Watching starts after the old file is in place, so the recorded calls come from the service
    // alone.
    testsupport::SyncCalls sync(dir);
    s.value("plugin:fs|write_text_file", {{"path", target + ".tmp-1-1"}, {"data", "{\"name\":\"new\"}"}});
    s.value("plugin:fs|rename", {{"fromPath", target + ".tmp-1-1"}, {"toPath", target}});
    s.value("plugin:fs|write_file", {{"path", dir / "audio.bin"}, {"data", svc::base64_encode("RIFF")}});
    // The write of the temporary file flushes its data, and the rename then flushes the folder. A
    // direct write, as for audio.bin, flushes the file but not the folder: no further "fsync ."
    // follows it.
    EXPECT_EQ(sync.calls(), (std::vector<std::string>{
                                "fsync transcript.zuvo.json.tmp-1-1",
                                "rename transcript.zuvo.json.tmp-1-1 -> transcript.zuvo.json",
                                "fsync .",
                                "fsync audio.bin",
                            }));
    EXPECT_EQ(s.value("plugin:fs|read_text_file", {{"path", target}}), "{\"name\":\"new\"}");
}

// The file is replaced whole: a reader at any moment finds the old text or the new one.
TEST(FsService, AFileReplacedByRenameReadsWholeAtEveryMoment) {
    ServicesApp s;
    fs::path dir = s.app->paths().home / "Zuvo";
    fs::create_directories(dir);
    std::string target = (dir / "transcript.zuvo.json").string();
    // One letter each and different lengths, so no mixture equals either text. Overwriting in
    // place, for example, could leave 200 KiB of "b" followed by 56 KiB of "a", and a file cut
    // short or empty matches neither.
    const std::string texts[] = {std::string(256 * 1024, 'a'), std::string(200 * 1024, 'b')};
    std::ofstream(target) << texts[0];

    std::atomic<bool> writing = true;
    std::atomic<int> reads = 0, torn = 0;
    std::thread reader([&] {
        // The file is opened anew in each round. A rename during a read does no harm: the open
        // stream goes on reading the old file, which lives until its last user closes it.
        while (writing) {
            std::ifstream in(target, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A failed open gives an empty text and is counted as torn too, so a moment in which
            // the name does not exist also fails the test.
            if (text != texts[0] && text != texts[1]) ++torn;
            ++reads;
        }
    });
    // Round 1 writes the "b" text, which differs from the "a" text already there, and the two
    // alternate from then on. Each rename therefore really changes what a reader finds.
    for (int i = 1; i <= 60; ++i) {
        std::string temporary = target + ".tmp-" + std::to_string(i);
        s.value("plugin:fs|write_text_file", {{"path", temporary}, {"data", texts[i % 2]}});
        s.value("plugin:fs|rename", {{"fromPath", temporary}, {"toPath", target}});
    }
    // The flag has to be cleared before the join, because the reader's loop has no other end.
    writing = false;
    reader.join();
    // Without this check the test would pass even if the reader had never completed a read.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

// A project takes its recording as a copy, and the original is removed right after: the copy and
// its name are on the disk before the copy answers, so a power loss never leaves a project that
// names an empty audio file with no original left.
TEST(FsService, ACopyReachesTheDiskWithItsFolderBeforeItAnswers) {
    ServicesApp s;
    fs::path dir = s.app->paths().home / "Zuvo/Hearing-20260105-093000";
    fs::create_directories(dir);
    // The original lies outside the watched folder, so the calls listed below concern the copy and
    // its folder.
    fs::path original = s.app->paths().home / "recording.wav";
    std::ofstream(original) << "RIFF and samples";

    testsupport::SyncCalls sync(dir);
    s.value("plugin:fs|copy_file", {{"fromPath", original}, {"toPath", dir / "audio.wav"}});
    // The list is read straight after the answer, so both flushes must have happened by then; one
    // done later in the background would be missing. The copy is written under its final name,
    // hence no rename in the list.
    EXPECT_EQ(sync.calls(), (std::vector<std::string>{"fsync audio.wav", "fsync ."}));
    EXPECT_EQ(s.value("plugin:fs|read_text_file", {{"path", dir / "audio.wav"}}), "RIFF and samples");
}

TEST(PathService, FoldersAndPathText) {
    ServicesApp s;
    const auto& p = s.app->paths();
    EXPECT_EQ(s.value("plugin:path|resolve_directory", {{"directory", "AppConfig"}}), p.config.string());
    // A folder can be named by number as well as by text; 14 answers the data folder.
    EXPECT_EQ(s.value("plugin:path|resolve_directory", {{"directory", 14}}), p.data.string());
    EXPECT_EQ(s.value("plugin:path|resolve_directory", {{"directory", "AppLocalData"}, {"path", "yt-dlp"}}),
              (p.local_data / "yt-dlp").string());
    EXPECT_NE(s.error("plugin:path|resolve_directory", {{"directory", "Nowhere"}}).find("unknown path"), std::string::npos);
    // Parts are put together first and then cleaned up: "/a/b", "c", "../d.txt" becomes
    // "/a/b/c/../d.txt" and then "/a/b/d.txt". An absolute part throws away what came before it. A
    // trailing slash does not count as a level, so the dirname of "/a/b/" is "/a". The extension
    // is what follows the last dot, and a ".." that has nothing left to cancel is kept, as in
    // "a/../..".
    struct Case {
        std::string op;
        json args, expected;
    } cases[] = {
        {"join", {{"paths", {"/a/b", "c", "../d.txt"}}}, "/a/b/d.txt"},
        {"join", {{"paths", {"a", "/abs", "x"}}}, "/abs/x"},
        {"dirname", {{"path", "/a/b/c.wav"}}, "/a/b"},
        {"dirname", {{"path", "/a/b/"}}, "/a"},
        {"basename", {{"path", "/a/b/c.wav"}}, "c.wav"},
        {"basename", {{"path", "/a/b/c.wav"}, {"ext", ".wav"}}, "c"},
        {"extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
        {"normalize", {{"path", "/a/./b/../c//"}}, "/a/c"},
        {"normalize", {{"path", "a/../.."}}, ".."},
        {"is_absolute", {{"path", "/x"}}, true},
        {"is_absolute", {{"path", "x/y"}}, false},
        {"resolve", {{"paths", {"/a", "b", "..", "c"}}}, "/a/c"},
    };
    // All the rows run through this one line, so the operation and its arguments are printed to
    // tell which row failed.
    for (auto& c : cases) EXPECT_EQ(s.value("plugin:path|" + c.op, c.args), c.expected) << c.op << " " << c.args.dump();
    // No extension is an error and not an empty string; a page that only wants to test for one has
    // to expect the failure. The parent of "/" below follows the same rule.
    EXPECT_EQ(s.error("plugin:path|extname", {{"path", "/a/b/noext"}}), "Couldn't get the extension of the file");
    EXPECT_EQ(s.error("plugin:path|dirname", {{"path", "/"}}), "Couldn't get the parent directory");
}

// ---- HTTP ----

namespace {

// A loopback server whose streamed answers come in the pieces a test chooses; a piece may wait
// for a gate that the test opens, which proves that the earlier pieces reached the page first.
struct StreamServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards the gate, the seen_ fields and the hop_ fields, which the test and the server's
    // threads both use. A test must release it before the next request, or the handler that needs
    // it would wait.
    std::mutex mutex;
    std::condition_variable cv;
    // Once opened, the gate stays open for the life of the server; a test that needs it closed
    // again takes a new server.
    bool gate_open = false;
    // Set by the /stall route alone, when it can no longer write or the server is stopping.
    std::atomic<bool> client_gone{false};
    std::atomic<bool> stopping{false};
    // Read by the server's threads without the mutex, so `pieces` and `content_type` have to be
    // complete before the first request and left alone afterwards.
    std::vector<std::string> pieces;
    std::string content_type;
    httplib::Headers seen_headers;
    std::string seen_body, seen_method;
    std::string hop_to;  // where /hop redirects, with this status
    int hop_status = 307;

    StreamServer() {
        server.Post("/stream", [this](const httplib::Request&, httplib::Response& res) { stream(res); });
        server.Get("/stream", [this](const httplib::Request&, httplib::Response& res) { stream(res); });
        server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
        server.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo?from=redirect", 302); });
        // The target and status are read at the time of the request, so one server can play a
        // series of different redirects. The route exists for POST only.
        server.Post("/hop", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_redirect(hop_to, hop_status);
        });
        server.Post("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"error":{"message":"invalid x-api-key"}})", "application/json");
        });
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // The library would call this function again for more data, but here a single call
            // stays in its own loop until the client goes. Returning false then ends the answer
            // without a proper last chunk.
            res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
                if (!sink.write("data: one\n\n", 11)) {
                    client_gone = true;
                    return false;
                }
                // Comments until the client goes (or the server stops).
                while (!stopping) {
                    // The pause sets how soon a vanished client is noticed: at the next round,
                    // about 50 ms later. Sending the comment lines is what keeps the answer alive
                    // for the client meanwhile.
                    std::this_thread::sleep_for(50ms);
                    if (!sink.is_writable()) break;
                    if (!sink.write(":\n", 2)) break;
                }
                client_gone = true;
                return false;
            });
        });
        // The system picks a free port, so several servers can run side by side. Binding happens
        // here and not in the thread, so that `port` is known when the constructor returns and
        // url() can be used at once.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    // The order matters. A handler may still sit in the /stall loop or wait at the gate, so both
    // are released first; only then can the listening thread finish its work after stop() and the
    // join return.
    ~StreamServer() {
        stopping = true;
        open_gate();
        server.stop();
        thread.join();
    }
    void open_gate() {
        std::lock_guard lock(mutex);
        gate_open = true;
        cv.notify_all();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    void stream(httplib::Response& res) {
        // The position belongs to this one answer and is shared by the repeated calls of the
        // provider, which sends one piece per call. A second request starts again at piece 0.
        auto index = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(content_type, [this, index](size_t, httplib::DataSink& sink) {
            // Tested before the gate, so an answer with a single piece ends without waiting: after
            // it the index is 1, which equals the size.
            if (*index == pieces.size()) {
                sink.done();
                return true;
            }
            if (*index == 1) {  // everything after the first piece waits for the gate
                // The wait checks the flag first, so a gate opened before this point is not
                // missed. The wait releases the mutex, which is what lets open_gate() take it.
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return gate_open; });
            }
            const std::string& piece = pieces[(*index)++];
            return sink.write(piece.data(), piece.size());
        });
    }
    // Keeps a copy of the latest request for the test to examine; each new request replaces the
    // one before. The inner block frees the mutex before the answer is put together.
    void echo(const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            seen_headers = req.headers;
            seen_body = req.body;
            seen_method = req.method;
        }
        res.set_header("X-Reply", "yes");
        res.set_content("echo:" + req.body, "text/plain");
    }
};

// Finds the name whatever its case and takes the first match. "(absent)" keeps a missing header
// apart from one that was sent empty.
std::string header_of(const httplib::Headers& h, const std::string& name) {
    auto it = h.find(name);
    return it == h.end() ? std::string("(absent)") : it->second;
}

// Collects decoded data until the answer that says `done`, and adds that answer's data too, as it
// may carry some. This also uses up the body resource, so it works once per response. The bound on
// the loop turns a body without an end into an error.
std::string read_body_to_end(ServicesApp& s, const json& body_rid, std::vector<std::string>* chunks = nullptr) {
    std::string all;
    for (int i = 0; i < 10000; ++i) {
        json part = s.value("plugin:http|fetch_read_body", {{"rid", body_rid}});
        std::string data = svc::base64_decode(part["data"]);
        if (chunks && !data.empty()) chunks->push_back(data);
        all += data;
        if (part["done"].get<bool>()) return all;
    }
    throw std::runtime_error("the body never ended");
}

}  // namespace

TEST(HttpService, StreamedBodiesArriveAsTheyComeSplitAnywhere) {
    // "é" is two bytes and "€" three; pieces cut inside them, between CR and LF, inside "data:".
    std::string sse =
        "event: message_start\r\ndata: {\"type\":\"message_start\"}\r\n\r\n"
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Resum\xc3\xa9n\"}}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"20 \xe2\x82\xac\"}}]}\n\ndata: [DONE]\n\n";
    std::string ndjson = "{\"response\":\"Hola\"}\n{\"response\":\" se\xc3\xb1or\"}\n{\"done\":true}";
    struct Case {
        std::string name, content_type, body;
        // Offsets into the body, in ascending order. "event: message_start" is 20 bytes long, so
        // the CR is byte 20 and the cut at 21 parts it from its LF; 60 falls between "data" and
        // its colon. In the second body, 19 and 20 put the newline into a piece of its own.
        std::vector<std::size_t> cuts;  // piece boundaries
    } cases[] = {
        {"sse", "text/event-stream", sse, {3, 21, 22, 60, 112, 113, 150, 151}},
        {"ndjson", "application/x-ndjson", ndjson, {1, 19, 20, 34, 35}},
    };
    for (auto& c : cases) {
        ServicesApp s;
        StreamServer server;
        server.content_type = c.content_type;
        std::size_t from = 0;
        // Each piece runs from the last cut up to the next, and the remainder is added after the
        // loop, which makes one piece more than there are cuts. The ASSERT keeps that last piece
        // from being empty.
        for (std::size_t cut : c.cuts) {
            ASSERT_LT(cut, c.body.size()) << c.name;
            server.pieces.push_back(c.body.substr(from, cut - from));
            from = cut;
        }
        server.pieces.push_back(c.body.substr(from));

        json config = {{"method", "POST"}, {"url", server.url("/stream")}, {"headers", json::array({{"Content-Type", "application/json"}})},
                       {"data", svc::base64_encode("{\"stream\":true}")}};
        // A request takes two steps: `fetch` checks and registers it and answers an id, and
        // `fetch_send` sends it and answers status and headers, with a second id for the body.
        // Having the first id early is what makes a request cancellable while it is under way.
        auto rid = s.value("plugin:http|fetch", {{"clientConfig", config}});
        json head = s.value("plugin:http|fetch_send", {{"rid", rid}});
        EXPECT_EQ(head["status"], 200) << c.name;
        EXPECT_EQ(head["statusText"], "OK");
        EXPECT_EQ(head["url"], server.url("/stream"));
        bool typed = false;
        // Headers come as [name, value] pairs. The name is compared in lower case, as the page
        // receives it.
        for (auto& h : head["headers"])
            if (h[0] == "content-type" && h[1] == c.content_type) typed = true;
        EXPECT_TRUE(typed) << head.dump();

        // The first piece arrives while the server still holds back the rest.
        json first = s.value("plugin:http|fetch_read_body", {{"rid", head["rid"]}});
        // Exactly the first piece, "eve" or "{", and no more: the server waits at the gate before
        // the second one. A client that gathered the whole body first would never answer this
        // read.
        EXPECT_EQ(svc::base64_decode(first["data"]), server.pieces[0]) << c.name;
        EXPECT_FALSE(first["done"].get<bool>());
        server.open_gate();
        std::vector<std::string> chunks;
        std::string rest = read_body_to_end(s, head["rid"], &chunks);
        // Joined byte for byte, so a client that decoded the text piece by piece or changed line
        // endings on the way would show here.
        EXPECT_EQ(server.pieces[0] + rest, c.body) << c.name;
        // The body resource is gone once read to the end.
        EXPECT_NE(s.error("plugin:http|fetch_read_body", {{"rid", head["rid"]}}).find("is invalid"), std::string::npos);
    }
}

TEST(HttpService, RequestHeadersStatusRedirectsAndFailures) {
    ServicesApp s;
    StreamServer server;
    // The Anthropic client's headers: empty Origin and Referer are left out entirely.
    json headers = json::array({{"Origin", ""}, {"Referer", ""}, {"X-API-Key", "sk-test"},
                                {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}});
    json config = {{"method", "POST"}, {"url", server.url("/echo")}, {"headers", headers}, {"data", svc::base64_encode("{\"a\":1}")}};
    // The inner call registers the request and the outer one sends it by the id it returned; this
    // nesting is repeated throughout the test.
    json head = s.value("plugin:http|fetch_send", {{"rid", s.value("plugin:http|fetch", {{"clientConfig", config}})}});
    EXPECT_EQ(read_body_to_end(s, head["rid"]), "echo:{\"a\":1}");
    {
        // The block keeps the lock short. It has to be free before the next request, because the
        // echo route takes it to store what it saw.
        std::lock_guard lock(server.mutex);
        EXPECT_EQ(server.seen_method, "POST");
        EXPECT_EQ(server.seen_headers.count("Origin"), 0u);
        EXPECT_EQ(server.seen_headers.count("Referer"), 0u);
        EXPECT_EQ(header_of(server.seen_headers, "X-API-Key"), std::string("sk-test"));
        EXPECT_EQ(header_of(server.seen_headers, "anthropic-version"), std::string("2023-06-01"));
        // With an Expect header the client would hold back the body until the server agreed to
        // receive it, which adds a wait to the request.
        EXPECT_EQ(server.seen_headers.count("Expect"), 0u);
    }
    // The Ollama client sets its own Origin: sent as given.
    config["headers"] = json::array({{"Origin", "http://127.0.0.1"}});
    head = s.value("plugin:http|fetch_send", {{"rid", s.value("plugin:http|fetch", {{"clientConfig", config}})}});
    read_body_to_end(s, head["rid"]);
    {
        std::lock_guard lock(server.mutex);
        EXPECT_EQ(header_of(server.seen_headers, "Origin"), std::string("http://127.0.0.1"));
    }

    // Redirects are followed; the answer names the final address.
    head = s.value("plugin:http|fetch_send",
                   {{"rid", s.value("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/redirect")}}}})}});
    EXPECT_EQ(head["status"], 200);
    // The address is that of the last request, query included, not the one the page asked for.
    EXPECT_EQ(head["url"], server.url("/echo?from=redirect"));
    read_body_to_end(s, head["rid"]);
    // ... unless the page asks for none.
    head = s.value("plugin:http|fetch_send", {{"rid", s.value("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/redirect")}, {"maxRedirections", 0}}}})}});
    // With a limit of 0 the redirect itself becomes the answer, status and body included. This is
    // not the same as running over a higher limit, which is an error.
    EXPECT_EQ(head["status"], 302);
    EXPECT_EQ(head["statusText"], "Found");
    read_body_to_end(s, head["rid"]);

    // An error status is an answer, not a failure.
    head = s.value("plugin:http|fetch_send",
                   {{"rid", s.value("plugin:http|fetch", {{"clientConfig", {{"method", "POST"}, {"url", server.url("/error")}}}})}});
    // fetch_send succeeds here, and the body stays readable so that the page can show the server's
    // own message.
    EXPECT_EQ(head["status"], 401);
    EXPECT_EQ(head["statusText"], "Unauthorized");
    EXPECT_EQ(read_body_to_end(s, head["rid"]), R"({"error":{"message":"invalid x-api-key"}})");

    // A refused connection fails fetch_send with the transport's text.
    int closed_port = 0;
    {
        // A port that was free a moment ago and now has no listener.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which asks the system for any free one;
        // getsockname then tells which it was. The socket never listens and is closed again, so a
        // connection to that port is refused.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        closed_port = ntohs(addr.sin_port);
        ::close(fd);
    }
    std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/api/generate";
    std::string refused = s.error("plugin:http|fetch_send", {{"rid", s.value("plugin:http|fetch", {{"clientConfig", {{"url", url}}}})}});
    // rfind with position 0 tests for a prefix. What follows the colon is the transport's wording
    // and is left open, but shown if the check fails.
    EXPECT_EQ(refused.rfind("error sending request for url (" + url + "): ", 0), 0u) << refused;

    // Scope and argument checks come first.
    EXPECT_NE(s.error("plugin:http|fetch", {{"clientConfig", {{"url", "ftp://127.0.0.1/x"}}}}).find("outside the HTTP scope"),
              std::string::npos);
    // Here the braces make an object, {"Bad Name": "v"}, while the headers above are a list of
    // pairs. Both forms reach the same checks, and the refusal comes from `fetch`, before a
    // connection is made.
    EXPECT_NE(s.error("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/echo")}, {"headers", {{"Bad Name", "v"}}}}}})
                  .find("invalid header name"),
              std::string::npos);
    // A line break inside a value would start a further header on the wire, so the value is
    // refused as a whole instead of being cut or escaped.
    EXPECT_NE(s.error("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/echo")}, {"headers", {{"X-A", "v\r\nInjected: 1"}}}}}})
                  .find("invalid value"),
              std::string::npos);
}

TEST(HttpService, RedirectsLeaveTheKeysOnTheirOrigin) {
    ServicesApp s;
    // Two servers on one machine differ in their port alone, which is enough to make them two
    // origins.
    StreamServer first, second;
    // Reaches the first server under another host name. The request arrives at the same place, yet
    // it counts as a different origin.
    std::string localhost_echo = "http://localhost:" + std::to_string(first.port) + "/echo";
    // `keys_sent` is true for the two rows that stay on the first server's own address. Method and
    // body depend on the status, not on the origin: 307, 308 and 302 repeat the POST with its
    // body, and 303 turns it into a GET with none.
    struct Case {
        std::string name;
        StreamServer* target;
        std::string to;
        int status;
        bool keys_sent;
        std::string method, body;
    } cases[] = {
        {"the same origin", &first, first.url("/echo"), 307, true, "POST", "{\"a\":1}"},
        {"a relative address", &first, "/echo", 308, true, "POST", "{\"a\":1}"},
        {"another port", &second, second.url("/echo"), 307, false, "POST", "{\"a\":1}"},
        {"another port, permanently", &second, second.url("/echo"), 308, false, "POST", "{\"a\":1}"},
        {"another port after a 303", &second, second.url("/echo"), 303, false, "GET", ""},
        {"another host name of the same machine", &first, localhost_echo, 302, false, "POST", "{\"a\":1}"},
    };
    json headers = json::array({{"X-API-Key", "sk-secret"}, {"Authorization", "Bearer ok-secret"}, {"anthropic-version", "2023-06-01"},
                                {"Content-Type", "application/json"}});
    for (auto& c : cases) {
        {
            std::lock_guard lock(first.mutex);
            first.hop_to = c.to;
            first.hop_status = c.status;
        }
        json config = {{"method", "POST"}, {"url", first.url("/hop")}, {"headers", headers}, {"data", svc::base64_encode("{\"a\":1}")}};
        json head = s.value("plugin:http|fetch_send", {{"rid", s.value("plugin:http|fetch", {{"clientConfig", config}})}});
        EXPECT_EQ(head["status"], 200) << c.name;
        EXPECT_EQ(read_body_to_end(s, head["rid"]), "echo:" + c.body) << c.name;
        // Taken after the body has been read, when the echo route has long stored its values, and
        // held to the end of this round.
        std::lock_guard lock(c.target->mutex);
        EXPECT_EQ(c.target->seen_method, c.method) << c.name;
        EXPECT_EQ(header_of(c.target->seen_headers, "X-API-Key"), c.keys_sent ? "sk-secret" : "(absent)") << c.name;
        EXPECT_EQ(header_of(c.target->seen_headers, "Authorization"), c.keys_sent ? "Bearer ok-secret" : "(absent)") << c.name;
        // Not a credential, so it travels in each row. It shows that the keys are picked out and
        // the other headers are not dropped with them.
        EXPECT_EQ(header_of(c.target->seen_headers, "anthropic-version"), "2023-06-01") << c.name;
        // Clears what this round left behind, so that a later row cannot pass on headers from an
        // earlier request.
        c.target->seen_headers.clear();
    }

    // A redirect to itself ends at the limit with the transport's text.
    {
        std::lock_guard lock(first.mutex);
        // The status is still the 302 of the last row, which keeps the POST. That matters because
        // /hop has no GET route: a change of method would end the loop early.
        first.hop_to = "/hop";
    }
    json config = {{"method", "POST"}, {"url", first.url("/hop")}, {"maxRedirections", 3}};
    std::string looping = s.error("plugin:http|fetch_send", {{"rid", s.value("plugin:http|fetch", {{"clientConfig", config}})}});
    EXPECT_EQ(looping, "error sending request for url (" + first.url("/hop") + "): Number of redirects hit maximum amount: Maximum (3) redirects followed");
}

TEST(HttpService, RedirectRules) {
    struct Origins {
        std::string a, b;
        bool same;
    } origins[] = {
        {"http://127.0.0.1/a", "http://127.0.0.1:80/b?c", true},
        {"HTTPS://API.example.com/v1", "https://api.example.com:443/v2", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
        {"http://127.0.0.1/", "https://127.0.0.1/", false},
        {"http://127.0.0.1/", "http://localhost/", false},
        {"http://127.0.0.1/", "not an address", false},
    };
    for (auto& o : origins) EXPECT_EQ(svc::same_origin(o.a, o.b), o.same) << o.a << " " << o.b;

    EXPECT_EQ(svc::redirect_refusal("https://api.example.com/v1/messages", "http://api.example.com/v1/messages"),
              "refused to follow a redirect from https to http (http://api.example.com/v1/messages)");
    // The scheme is compared without regard to case; otherwise "HTTPS" would pass as something
    // other than https and the step down would go through.
    EXPECT_EQ(svc::redirect_refusal("HTTPS://api.example.com/", "http://elsewhere.example/"),
              "refused to follow a redirect from https to http (http://elsewhere.example/)");
    // An empty result means that the redirect may be followed. Another host, a step up to https
    // and http to http are all allowed here; whether the keys go along is decided separately, by
    // origin.
    for (auto [from, to] : {std::pair{"https://a.example/", "https://b.example/"}, {"http://a.example/", "https://a.example/"}, {"http://a.example/", "http://b.example/"}})
        EXPECT_EQ(svc::redirect_refusal(from, to), "") << from << " " << to;

    std::vector<std::pair<std::string, std::string>> headers = {{"x-api-key", "k"}, {"Content-Type", "application/json"}, {"AUTHORIZATION", "Bearer b"}};
    // The flag says whether the origin stayed the same: true returns the list untouched, false
    // takes out the credentials. "x-api-key" and "AUTHORIZATION" are found in whatever case the
    // page wrote them.
    EXPECT_EQ(svc::redirected_headers(headers, true), headers);
    EXPECT_EQ(svc::redirected_headers(headers, false), (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
}

TEST(HttpService, CancellingStopsTheRequestAndItsBody) {
    ServicesApp s;
    StreamServer server;
    auto rid = s.value("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/stall")}}}});
    json head = s.value("plugin:http|fetch_send", {{"rid", rid}});
    // Cut to the 11 bytes of the first event, because the same read may already hold a comment
    // line that the server sent after it.
    EXPECT_EQ(svc::base64_decode(s.value("plugin:http|fetch_read_body", {{"rid", head["rid"]}})["data"]).substr(0, 11), "data: one\n\n");
    // A read that waits is ended by the cancel.
    // The server sends a comment now and then and never ends: only the cancel ends the reads.
    std::atomic<int> reads{0};
    auto pending = std::async(std::launch::async, [&] {
        // `reads` goes up after a read that succeeded, and the first error ends the loop and
        // becomes the result. The calls use invoke and not value, as the error is the expected
        // end.
        for (;; ++reads) {
            json a = s.invoke("plugin:http|fetch_read_body", {{"rid", head["rid"]}});
            if (!a["ok"].get<bool>()) return a["error"].get<std::string>();
        }
    });
    // Two finished reads show that the loop is running, so the cancel meets a body in use and not
    // one whose reading has yet to start.
    EXPECT_TRUE(testsupport::eventually([&] { return reads >= 2; })) << "the body's reads never got under way";
    s.value("plugin:http|fetch_cancel_body", {{"rid", head["rid"]}});
    // An ASSERT, because get() below would otherwise wait without limit.
    ASSERT_EQ(pending.wait_for(testsupport::kHangGuard), std::future_status::ready) << "the cancel did not end the reads";
    std::string ended = pending.get();
    // Two endings are right, depending on the moment. A read that was waiting is told "Request
    // cancelled"; if the cancel fell between two reads, the next one finds that the id no longer
    // exists.
    EXPECT_TRUE(ended == "Request cancelled" || ended.find("is invalid") != std::string::npos) << ended;
    // The cancel has to close the connection and not just forget the id. The server learns of it
    // at its next write, hence the repeated check.
    EXPECT_TRUE(testsupport::eventually([&] { return server.client_gone.load(); }));

    // Cancelling before sending: fetch_send answers the cancellation.
    auto rid2 = s.value("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/echo")}}}});
    // The id survives this cancel, so that the send which follows can report the cancellation
    // instead of an unknown id.
    s.value("plugin:http|fetch_cancel", {{"rid", rid2}});
    EXPECT_EQ(s.error("plugin:http|fetch_send", {{"rid", rid2}}), "Request cancelled");
    // Another window cannot use this window's requests.
    auto rid3 = s.value("plugin:http|fetch", {{"clientConfig", {{"url", server.url("/echo")}}}});
    // The command itself is granted to that window, but the id is not its own, and the answer is
    // the same as for an id that does not exist. Store ids differ: they are shared by the windows.
    EXPECT_EQ(s.error("plugin:http|fetch_send", {{"rid", rid3}}, "meeting-prompt"), "resource id " + rid3.dump() + " is invalid");
}

// ---- local media ----

namespace {

// An answer of the asset route with its file region read into the body, as a front end sends it.
shell::HttpResponse read_answer(const std::string& path, const std::string& range,
                                const std::vector<shell::PathPattern>& scope) {
    // The route answers with an open file, an offset and a length instead of the bytes, so large
    // media need not be loaded into memory.
    shell::HttpResponse r = svc::answer_local_file(path, range, scope);
    // Refusals and errors have no file; their text is already in the body and is left as it is.
    if (r.file) {
        r.body.resize(r.file->length);
        // pread takes the offset as an argument and leaves the file's own position alone. The
        // check below demands the full length, so a region that reaches past the end of the file
        // fails.
        ssize_t n = ::pread(r.file->file->fd, r.body.data(), r.body.size(), static_cast<off_t>(r.file->offset));
        EXPECT_EQ(n, static_cast<ssize_t>(r.body.size())) << path;
    }
    return r;
}

}  // namespace

TEST(AssetRoute, MediaAreServedAsWhatTheyHold) {
    // Other names of Ogg and MP4 audio too, so that the engine reads them as it reads .ogg and .m4a;
    // what has no known type stays unnamed for the engine to recognise.
    const std::pair<const char*, const char*> cases[] = {
        {"a.ogg", "audio/ogg"},  {"a.opus", "audio/ogg"}, {"A.OPIC", "audio/ogg"},    {"a.m4a", "audio/mp4"},
        {"a.m4b", "audio/mp4"},  {"a.wav", "audio/wav"},  {"a.mkv", "video/x-matroska"}, {"a.wma", "application/octet-stream"},
        {"a", "application/octet-stream"}};
    // "A.OPIC" shows that the case of the extension is ignored, and "a" that a name without one
    // still gets the general type.
    for (auto& [name, type] : cases) EXPECT_EQ(shell::services::media_type_of(name), type) << name;
}

TEST(AssetRoute, RangeAnswersForFilesInScopeOnly) {
    testsupport::TempDir dir;
    std::string content;
    // Byte i is the letter i % 26, so a range that is off by one gives another text. Offsets 26
    // apart look alike, which is one reason to check Content-Range as well.
    for (int i = 0; i < 100; ++i) content += static_cast<char>('a' + i % 26);
    fs::path file = dir.path / "hearing 1.mp3";
    std::ofstream(file, std::ios::binary) << content;
    shell::PathVariables vars;
    // Lets the test's files through, so that the range rules are examined apart from the scope.
    // The narrow scope further down covers the refusals.
    std::vector<shell::PathPattern> all{shell::PathPattern("**", vars, false)};

    struct Case {
        std::string range;
        int status;
        std::string body, content_range;
    } cases[] = {
        {"", 200, content, ""},
        {"bytes=0-9", 206, content.substr(0, 10), "bytes 0-9/100"},
        {"bytes=90-", 206, content.substr(90), "bytes 90-99/100"},
        {"bytes=-5", 206, content.substr(95), "bytes 95-99/100"},
        {"bytes=95-1000", 206, content.substr(95), "bytes 95-99/100"},
        {"bytes=-500", 206, content, "bytes 0-99/100"},
        {"bytes=10-19,30-39", 206, content.substr(10, 10), "bytes 10-19/100"},
        {"bytes=100-", 416, "range not satisfiable", "bytes */100"},
        {"items=0-1", 200, content, ""},
    };
    for (auto& c : cases) {
        auto r = read_answer(file.string(), c.range, all);
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.body, c.body) << c.range;
        // Stays empty if the header is missing, which is what the rows with status 200 expect.
        std::string content_range;
        for (auto& [k, v] : r.headers)
            if (k == "Content-Range") content_range = v;
        EXPECT_EQ(content_range, c.content_range) << c.range;
        // The 416 answer carries a line of text instead of audio, so its type is not compared.
        if (c.status != 416) {
            EXPECT_EQ(r.content_type, "audio/mpeg");
        }
    }
    EXPECT_EQ(read_answer(dir.path.string(), "", all).status, 404);             // no folder listings
    EXPECT_EQ(read_answer((dir.path / "none.mp3").string(), "", all).status, 404);
    // A relative path is a malformed request, 400, and not a missing file, 404.
    EXPECT_EQ(read_answer("relative.mp3", "", all).status, 400);
    std::vector<shell::PathPattern> narrow{shell::PathPattern(dir.path.string() + "/sub/**", vars, false)};
    // As text the path begins with the permitted folder, but ".." leads out of it again. The scope
    // must be tested against the cleaned path, or this file would be served.
    EXPECT_EQ(read_answer(dir.path.string() + "/sub/../hearing 1.mp3", "", narrow).status, 403);

    // A file past the app scheme's cap: an open range runs to its end, unless capped.
    fs::path big = dir.path / "big.wav";
    // Ten bytes more than the cap, so that starting at byte 3 leaves the cap plus 7: enough to
    // tell a capped answer from an open one.
    std::ofstream(big, std::ios::binary) << std::string(svc::kMaxRangeBytes + 10, 'x');
    auto r = read_answer(big.string(), "bytes=3-", all);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body.size(), svc::kMaxRangeBytes + 7);
    // With the last argument the answer stops at the cap. The remaining 7 bytes are left for a
    // further request, which the player makes from the Content-Range it received.
    shell::HttpResponse capped = svc::answer_local_file(big.string(), "bytes=3-", all, svc::kMaxRangeBytes);
    ASSERT_TRUE(capped.file);
    EXPECT_EQ(capped.file->length, svc::kMaxRangeBytes);
    // "%25" becomes "%", and the result is not decoded a second time: the "%" before ".mp3" stays
    // as it is.
    EXPECT_EQ(svc::percent_decode("%2Fhome%2Fa%20b%25.mp3"), "/home/a b%.mp3");
}
