// The settings store, the atomic replacement of the settings file and the watcher of outside
// edits, against real files, real inotify and real threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/app.hpp"
#include "shell/store.hpp"
#include "src/cmd/config.hpp"
#include "src/config_store.hpp"
#include "src/config_watcher.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "tests/support/held_clock.hpp"
#include "tests/support/process.hpp"
#include "tests/support/small_disk.hpp"

using namespace std::chrono_literals;
using shell::json;
using testsupport::eventually;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// A wait that never passes within a test (no test's clock moves that far).
constexpr std::chrono::hours kNever{24 * 365};

class NullFrontend : public shell::Frontend {
public:
    bool is_desktop() const override { return false; }
    void post(std::function<void()> task) override { task(); }
    int run() override { return 0; }
    void quit(int) override {}
    void window_created(const std::string&) override {}
    void window_changed(const std::string&) override {}
    void window_destroyed(const std::string&) override {}
    void deliver(const std::string&, const json&) override {}
    std::vector<shell::Monitor> monitors() override { return {}; }
    std::optional<std::pair<int, int>> cursor_position() override { return std::nullopt; }
    std::optional<std::string> webview_version() override { return std::nullopt; }
};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes like a text editor: a new file beside the target, renamed over it.
void write_by_rename(const fs::path& file, const std::string& text) {
    fs::path swap = file.parent_path() / ".app_config.json.swp";
    write_text(swap, text);
    fs::rename(swap, file);
}

// An application with its own configuration folder, a log file and a record of "config-changed".
// The store's save delay and the watcher's quiet period go by a clock that only the test moves.
struct ConfigApp {
    explicit ConfigApp(lexora::ConfigTiming timing = {}) {
        shell::AppPaths paths;
        paths.config = dir.path / "config";
        paths.data = paths.local_data = dir.path / "data";
        fs::create_directories(paths.config);
        app = std::make_unique<shell::App>(shell::Manifest{}, paths, std::make_unique<NullFrontend>());
        quiet_period = timing.quiet_period;
        timing.clock = clock;
        app->manage(std::make_shared<lexora::ConfigTiming>(timing));
        log = dir.path / "test.log";
        lexora::logging::install(log, "lexora=TRACE", "off");
        app->listen("config-changed", [this](const json& payload) {
            std::lock_guard lock(mutex);
            changes.push_back(payload);
        });
    }
    ~ConfigApp() {
        watcher.reset();
        lexora::logging::uninstall();
    }
    fs::path file() const { return app->paths().config / "app_config.json"; }
    std::vector<json> changed() {
        std::lock_guard lock(mutex);
        return changes;
    }
    std::size_t log_count(const std::string& text) {
        std::string all = read_text(log);
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    void watch() { watcher = lexora::start_config_watcher(*app); }

    // Batches of folder notifications the watcher has handled.
    std::size_t handled() { return log_count("handled the notifications about"); }
    // Notifications naming the settings file itself that the watcher has taken, its quiet period
    // running from then on: a save's or an editor's last step is the file's new name.
    std::size_t told_of_the_file() {
        std::istringstream all(read_text(log));
        std::size_t n = 0;
        for (std::string line; std::getline(all, line);) {
            std::size_t at = line.find("folder notifications begin with ");
            if (at == std::string::npos) at = line.find("folder notifications go on with ");
            if (at == std::string::npos) continue;
            std::istringstream names(line.substr(line.find(" with ", at) + 6, line.find(';', at) - line.find(" with ", at) - 6));
            for (std::string name; std::getline(names >> std::ws, name, ',');)
                if (name == "app_config.json") ++n;
        }
        return n;
    }
    // Waits until the watcher has handled every notification so far: a marker file made now is
    // among the last ones handled, and the clock moves on until the watcher has handled it.
    void settle() {
        static int markers = 0;
        std::string marker = ".settled-" + std::to_string(++markers);
        write_text(app->paths().config / marker, "");
        std::string handled_line = "handled the notifications about ";
        EXPECT_TRUE(eventually([&] {
            clock->advance(quiet_period);
            std::string all = read_text(log);
            for (auto at = all.find(handled_line); at != std::string::npos; at = all.find(handled_line, at + 1))
                if (all.substr(at, all.find('\n', at) - at).find(marker) != std::string::npos) return true;
            return false;
        })) << "the watcher never handled " << marker;
    }

    TempDir dir;
    std::shared_ptr<testsupport::HeldClock> clock = std::make_shared<testsupport::HeldClock>();
    std::chrono::milliseconds quiet_period;
    fs::path log;
    std::unique_ptr<shell::App> app;
    std::shared_ptr<lexora::ConfigWatcher> watcher;
    std::mutex mutex;
    std::vector<json> changes;
};

std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const lexora::Error& e) {
        return e.text();
    }
    return "";
}

}  // namespace

// ---- the store ----

TEST(SettingsStore, KeysChangesNotificationsAndDebouncedSave) {
    TempDir dir;
    fs::path file = dir.path / "app_config.json";
    shell::StoreOptions options;
    options.auto_save_delay = 150ms;
    auto clock = std::make_shared<testsupport::HeldClock>();
    options.clock = clock;
    auto store = std::make_shared<shell::Store>(file, options);
    std::vector<std::pair<std::string, std::optional<json>>> seen;
    store->subscribe([&](const std::string& key, const std::optional<json>& value) { seen.emplace_back(key, value); });

    store->set("general.theme", "dark");
    store->set("a", 1);
    store->set("a", 2);
    EXPECT_TRUE(store->remove("general.theme"));
    EXPECT_FALSE(store->remove("general.theme"));
    store->set("n", nullptr);
    EXPECT_EQ(store->get("a"), json(2));
    EXPECT_EQ(store->get("n"), json(nullptr));  // a null value is a value, not an absent key
    EXPECT_FALSE(store->get("general.theme").has_value());
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "n"}));
    EXPECT_EQ(store->length(), 2u);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3].first, "general.theme");
    EXPECT_FALSE(seen[3].second.has_value());

    // Nothing is written before the delay has passed since the last change (the clock stands
    // still); then all at once.
    EXPECT_FALSE(fs::exists(file));
    clock->advance(150ms);
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
    EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 2}, {"n", nullptr}}));
    EXPECT_TRUE(store->is_own_save(read_text(file)));
    for (auto& entry : fs::directory_iterator(dir.path)) EXPECT_EQ(entry.path().filename(), "app_config.json");

    // One instance per file: a second opening gets the first with its options.
    shell::StoreCollection stores;
    auto first = stores.open(file, options);
    shell::StoreOptions other;
    other.auto_save_delay = 5s;
    EXPECT_EQ(stores.open(dir.path / "." / "app_config.json", other), first);
    EXPECT_EQ(first->options().auto_save_delay, 150ms);
}

TEST(SettingsStore, TolerantOpenAndMergingReload) {
    TempDir dir;
    fs::path file = dir.path / "app_config.json";
    for (std::string broken : {"", "not json", "[1,2]", "{\"a\":1} x"}) {
        write_text(file, broken);
        shell::Store store(file, {});
        EXPECT_EQ(store.length(), 0u) << broken;
        EXPECT_THROW(store.reload(), shell::StoreError) << broken;
    }
    write_text(file, R"({"a":1,"b":{"c":true}})");
    shell::Store store(file, {});
    EXPECT_EQ(store.entries_object(), (json{{"a", 1}, {"b", {{"c", true}}}}));
    store.set("kept", "x");
    write_text(file, R"({"a":2,"d":[1]})");
    store.reload();
    EXPECT_EQ(store.entries_object(), (json{{"a", 2}, {"b", {{"c", true}}}, {"d", {1}}, {"kept", "x"}}));

    write_text(file, "[]");
    try {
        store.reload();
        FAIL();
    } catch (const shell::StoreError& e) {
        EXPECT_EQ(e.debug(), "Json(\"invalid type: sequence, expected a map\")");
    }
    fs::remove(file);
    try {
        store.reload();
        FAIL();
    } catch (const shell::StoreError& e) {
        EXPECT_EQ(e.debug(), "Io(\"No such file or directory (os error 2)\")");
    }
    EXPECT_EQ(store.get("a"), json(2));  // a failed reload changes nothing
}

// An outside edit that lands while a change waits for its save: the save takes it in. Rule: a key
// changed in the store since it last loaded or saved the file keeps the store's value; every other
// key follows the file, removals included.
TEST(SettingsStore, SaveTakesInOutsideEditsMadeWhileAChangeWaits) {
    struct Case {
        std::string name;
        std::function<void(shell::Store&)> local;   // the change waiting for its save
        std::function<void(const fs::path&)> edit;  // what the outside program does meanwhile
        std::string after;                          // the file's object (and the store's) after the save
        bool carries_outside_edit;                  // the save is to be announced
    };
    auto set_a = [](shell::Store& s) { s.set("a", 2); };
    auto remove_a = [](shell::Store& s) { s.remove("a"); };
    auto writes = [](std::string text) { return [text](const fs::path& f) { write_text(f, text); }; };
    Case cases[] = {
        {"another key edited", set_a, writes(R"({"a":1,"b":5})"), R"({"a":2,"b":5})", true},
        {"the same key edited: the local change wins", set_a, writes(R"({"a":7,"b":1})"), R"({"a":2,"b":1})", false},
        {"the same key and another edited", set_a, writes(R"({"a":7,"b":5})"), R"({"a":2,"b":5})", true},
        {"a key removed", set_a, writes(R"({"a":1})"), R"({"a":2})", true},
        {"a key added", set_a, writes(R"({"a":1,"b":1,"c":[1]})"), R"({"a":2,"b":1,"c":[1]})", true},
        {"1 becomes 1.0", set_a, writes(R"({"a":1,"b":1.0})"), R"({"a":2,"b":1.0})", true},
        {"removed here, edited outside: the removal wins", remove_a, writes(R"({"a":9,"b":1})"), R"({"b":1})", false},
        {"removed here, another key edited", remove_a, writes(R"({"a":1,"b":3})"), R"({"b":3})", true},
        {"saved by rename like an editor", set_a, [](const fs::path& f) { write_by_rename(f, R"({"b":"x"})"); },
         R"({"a":2,"b":"x"})", true},
        {"only the layout changed", set_a, writes("{\n  \"b\": 1,\n  \"a\": 1\n}\n"), R"({"a":2,"b":1})", false},
        {"not JSON: nothing to keep", set_a, writes("{\"b\":"), R"({"a":2,"b":1})", false},
        {"file deleted", set_a, [](const fs::path& f) { fs::remove(f); }, R"({"a":2,"b":1})", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path / "app_config.json";
        write_text(file, R"({"a":1,"b":1})");
        shell::StoreOptions options;
        options.auto_save_delay = kNever;  // saved below, when the test says so
        shell::Store store(file, options);
        c.local(store);
        c.edit(file);
        store.save();
        std::string saved = read_text(file);
        EXPECT_TRUE(lexora::same_json(json::parse(saved), json::parse(c.after))) << saved;
        EXPECT_TRUE(lexora::same_json(store.entries_object(), json::parse(c.after))) << store.entries_object().dump();
        EXPECT_TRUE(store.is_own_save(saved));
        EXPECT_EQ(store.take_outside_edit(saved), c.carries_outside_edit);
        EXPECT_FALSE(store.take_outside_edit(saved)) << "announced once";

        // Saved, the change is no longer newer than the file: a later edit of it wins.
        write_text(file, R"({"a":8,"b":8})");
        store.set("c", 1);
        store.save();
        EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 8}, {"b", 8}, {"c", 1}}));
    }
}

// A settings file that cannot be read as settings is replaced at the first save; its text is kept
// beside it, so a hand edit with a typo is not lost. An empty file has nothing to keep.
TEST(SettingsStore, ReplacingADamagedFileKeepsItsText) {
    for (std::string damaged : {"{\"general.theme\": \"dark\",", "[1,2]", "", " \n"}) {
        SCOPED_TRACE(damaged);
        TempDir dir;
        fs::path file = dir.path / "app_config.json";
        fs::path copy = dir.path / "app_config.json.damaged";
        write_text(file, damaged);
        shell::StoreOptions options;
        options.auto_save_delay = kNever;
        shell::Store store(file, options);
        store.set("a", 1);
        store.save();
        EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 1}}));
        if (damaged.find_first_not_of(" \n") == std::string::npos) {
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        EXPECT_EQ(read_text(copy), damaged);
        // Later saves replace the store's own file and leave the kept text alone.
        store.set("a", 2);
        store.save();
        EXPECT_EQ(read_text(copy), damaged);
    }
}

TEST(SettingsStore, ReloadWinsOverEarlierChanges) {
    TempDir dir;
    fs::path file = dir.path / "app_config.json";
    write_text(file, R"({"a":1})");
    shell::StoreOptions options;
    options.auto_save_delay = kNever;
    shell::Store store(file, options);
    store.set("a", 2);
    store.set("kept", true);
    write_text(file, R"({"a":3})");
    store.reload();  // asked for after the change: the file's value wins, members it lacks stay
    store.save();
    EXPECT_EQ(json::parse(read_text(file)), (json{{"a", 3}, {"kept", true}}));
    EXPECT_FALSE(store.take_outside_edit(read_text(file)));
}

TEST(SettingsFile, FaultsThatLeaveTheStoreOnItsDefaults) {
    TempDir dir;
    fs::path file = dir.path / "app_config.json";
    EXPECT_EQ(lexora::config_file_fault(file), std::nullopt) << "a missing file is no fault";
    struct Row {
        std::string content;
        std::optional<std::string> fault_begins;
    };
    for (const Row& row : std::vector<Row>{
             {"{}", std::nullopt},
             {R"({"general.theme": 42})", std::nullopt},
             {"", "it is empty"},
             {" \n", "it is empty"},
             {"{\"a\": 1,", "it is not JSON"},
             {"{\"a\":1} x", "it is not JSON"},
             {"[1, 2]", "it holds a JSON array, not an object"},
             {"\"text\"", "it holds a JSON string, not an object"},
         }) {
        write_text(file, row.content);
        auto fault = lexora::config_file_fault(file);
        if (!row.fault_begins) {
            EXPECT_EQ(fault, std::nullopt) << row.content;
            continue;
        }
        ASSERT_TRUE(fault.has_value()) << row.content;
        EXPECT_EQ(fault->rfind(*row.fault_begins, 0), 0u) << *fault;
    }
}

TEST(SettingsStore, ComparisonByValueAndNumberKind) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"1", "1", true},
        {"1", "1.0", false},
        {"1.0", "1.00", true},
        {"-1", "-1", true},
        {"-1", "18446744073709551615", false},
        {"0", "false", false},
        {"null", "{}", false},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
        {R"({"a":{"x":[1,{"y":1}]}})", R"({"a":{"x":[1,{"y":1.0}]}})", false},
        {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})", true},
        {R"({"a":1})", R"({"a":1,"b":null})", false},
        {"[1,2]", "[2,1]", false},
        {R"("1")", "1", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(lexora::same_json(json::parse(c.a), json::parse(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(lexora::same_json(json::parse(c.b), json::parse(c.a)), c.same) << c.b << " vs " << c.a;
    }
    // Values built in code: signed and unsigned integers of one value are the same number.
    EXPECT_TRUE(lexora::same_json(json(5), json::parse("5")));
    EXPECT_TRUE(lexora::same_json(json(5u), json(static_cast<std::int64_t>(5))));
}

// ---- write_config_atomically ----

TEST(WriteConfigAtomically, RefusedContentsAndFailingStepsLeaveTheFileUntouched) {
    std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    deep_ok = "{\"a\":" + deep_ok + "}";  // 128 levels
    std::string too_deep = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
    struct Case {
        std::string name;
        std::string contents;
        std::function<void(const fs::path& config)> prepare;
        std::string message;  // first line of the error text
    } cases[] = {
        {"words", "plain words", nullptr, "config contents are not valid JSON"},
        {"trailing", "{} x", nullptr, "config contents are not valid JSON"},
        {"too deep", too_deep, nullptr, "config contents are not valid JSON"},
        {"empty", "", nullptr, "config contents are not valid JSON"},
        {"array", "[]", nullptr, "config contents are not a JSON object"},
        {"string", "\"x\"", nullptr, "config contents are not a JSON object"},
        {"null", "null", nullptr, "config contents are not a JSON object"},
        {"number", " 42 ", nullptr, "config contents are not a JSON object"},
        {"temporary file is a folder", "{}",
         [](const fs::path& config) { fs::create_directories(config / "app_config.json.tmp"); },
         "create temporary config file"},
        {"settings file is a folder", "{}",
         [](const fs::path& config) {
             fs::remove(config / "app_config.json");
             fs::create_directories(config / "app_config.json" / "x");
         },
         "rename temporary config file over the config file"},
        {"folder cannot be made", "{}",
         [](const fs::path& config) {
             fs::remove_all(config);
             write_text(config, "a file where the folder should be");
         },
         "create app config directory"},
    };
    for (auto& c : cases) {
        ConfigApp t;
        fs::path config = t.app->paths().config;
        write_text(t.file(), R"({"general.theme":"dark"})");
        lexora::config_store(*t.app);
        if (c.prepare) c.prepare(config);
        std::string before = fs::is_regular_file(t.file()) ? read_text(t.file()) : "";
        std::string text = error_text([&] { lexora::replace_config_file(*t.app, c.contents); });
        EXPECT_EQ(text.substr(0, text.find('\n')), c.message) << c.name;
        if (fs::is_regular_file(t.file())) {
            EXPECT_EQ(read_text(t.file()), before) << c.name;
        }
        if (c.message.rfind("config contents", 0) == 0) EXPECT_NE(text.find("Caused by:"), std::string::npos) << c.name;
        // A refused write leaves no temporary file (a folder in its place is not one of ours).
        if (c.name != "temporary file is a folder") EXPECT_FALSE(fs::exists(config / "app_config.json.tmp")) << c.name;
        EXPECT_EQ(lexora::config_store(*t.app)->get("general.theme"), json("dark")) << c.name;
    }
    ConfigApp t;
    lexora::replace_config_file(*t.app, deep_ok);
    EXPECT_EQ(read_text(t.file()), deep_ok);
}

// On a disk whose blocks are all taken, an atomic replacement creates its temporary file but
// cannot fill it: the refused write removes it again, so that it holds none of the disk's files.
TEST(AtomicWritesOnAFullDisk, ARefusedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    testsupport::SmallDisk disk(dir.path / "disk", 1 << 20);
    shell::Store store(disk.path / "settings.json", {.auto_save_delay = kNever});
    testsupport::fill_disk(disk.path);
    std::string text(64 << 10, 'x');  // more than the disk's last partial block
    EXPECT_THROW(shell::replace_file_durably(disk.path / "record.json", text, 0600), shell::StoreError);
    store.set("text", text);
    EXPECT_THROW(store.save(), shell::StoreError);
    testsupport::free_disk(disk.path);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk.path)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "the refused writes left files behind";
}

TEST(WriteConfigAtomically, ReplacesBytesAndMergesIntoTheStore) {
    ConfigApp t;
    auto store = lexora::config_store(*t.app);
    store->set("kept", true);
    fs::remove_all(t.app->paths().config);

    lexora::replace_config_file(*t.app, "{}");
    EXPECT_EQ(read_text(t.file()), "{}");
    EXPECT_FALSE(fs::exists(t.app->paths().config / "app_config.json.tmp"));
    EXPECT_EQ(store->get("kept"), json(true));

    std::string text = "{\n  \"a\" : 1.0,\t\"b\":[1, 2]\n}\n";
    lexora::replace_config_file(*t.app, text);
    EXPECT_EQ(read_text(t.file()), text);
    EXPECT_TRUE(lexora::same_json(*store->get("a"), json(1.0)));
    EXPECT_EQ(store->get("kept"), json(true));
    EXPECT_EQ(t.log_count("wrote config atomically to " + t.file().string()), 2u);
}

// ---- the watcher ----

TEST(ConfigWatcher, OutsideEditsTable) {
    struct Case {
        std::string name;
        std::string store;                          // entries before the edit
        std::function<void(const fs::path&)> edit;  // what the outside program does
        std::optional<json> event;                  // the expected "config-changed" payload
        std::string after;                          // the store's entries afterwards
        std::size_t warnings = 0;
    };
    auto writes = [](std::string text) { return [text](const fs::path& f) { write_text(f, text); }; };
    Case cases[] = {
        {"one value changes", R"({"a":1,"b":"x"})", writes(R"({"b":"x","a":2})"), json::parse(R"({"a":2,"b":"x"})"),
         R"({"a":2,"b":"x"})"},
        {"1 becomes 1.0", R"({"a":1})", writes(R"({"a":1.0})"), json::parse(R"({"a":1.0})"), R"({"a":1.0})"},
        {"nested value", R"({"o":{"x":{"y":[1,2]}}})", writes(R"({"o":{"x":{"y":[1,3]}}})"),
         json::parse(R"({"o":{"x":{"y":[1,3]}}})"), R"({"o":{"x":{"y":[1,3]}}})"},
        {"same members, other order and layout", R"({"a":1,"o":{"x":1,"y":2}})",
         writes("{\n\t\"o\" : {\"y\":2, \"x\":1},\n  \"a\": 1\n}\n"), std::nullopt, R"({"a":1,"o":{"x":1,"y":2}})"},
        {"member removed", R"({"a":1,"b":2})", writes(R"({"a":1})"), json::parse(R"({"a":1})"), R"({"a":1,"b":2})"},
        {"empty array", R"({"a":1})", writes("[]"), std::nullopt, R"({"a":1})", 1},
        {"empty file", R"({"a":1})", writes(""), std::nullopt, R"({"a":1})", 1},
        {"duplicate member keeps the last", R"({"a":1})", writes(R"({"a":1,"a":3})"), json::parse(R"({"a":3})"),
         R"({"a":3})"},
        {"file deleted", R"({"a":1})", [](const fs::path& f) { fs::remove(f); }, std::nullopt, R"({"a":1})"},
        {"saved by rename like an editor", R"({"a":1})",
         [](const fs::path& f) { write_by_rename(f, R"({"a":"edited"})"); }, json::parse(R"({"a":"edited"})"),
         R"({"a":"edited"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigApp t({.auto_save_delay = kNever, .quiet_period = 50ms});
        write_text(t.file(), c.store);
        auto store = lexora::config_store(*t.app);
        t.watch();
        c.edit(t.file());
        t.settle();  // every notification of the edit handled: no (second) event follows
        auto changed = t.changed();
        if (c.event) {
            ASSERT_EQ(changed.size(), 1u);
            EXPECT_TRUE(lexora::same_json(changed[0], *c.event)) << changed[0].dump();
            EXPECT_EQ(t.log_count("reloaded app_config.json after an external edit"), 1u);
        } else {
            EXPECT_TRUE(changed.empty());
            EXPECT_EQ(t.log_count("reloaded app_config.json"), 0u);
        }
        EXPECT_TRUE(lexora::same_json(store->entries_object(), json::parse(c.after))) << store->entries_object().dump();
        EXPECT_EQ(t.log_count("could not apply external config change: parse config file"), c.warnings);
    }
}

TEST(ConfigWatcher, OnlyTheSettingsFileItselfCounts) {
    ConfigApp t({.auto_save_delay = kNever, .quiet_period = 50ms});
    auto store = lexora::config_store(*t.app);  // empty: the file below differs from it
    write_text(t.file(), R"({"a":1})");
    t.watch();
    fs::path config = t.app->paths().config;
    fs::create_directories(config / "sub");
    write_text(config / "sub" / "app_config.json", R"({"b":1})");
    write_text(config / "App_config.json", R"({"c":1})");
    write_text(config / "app_config.json.tmp", R"({"d":1})");
    write_text(config / "log_2026-01-01.txt", "line\n");
    t.settle();
    EXPECT_TRUE(t.changed().empty());
    EXPECT_EQ(store->length(), 0u);

    // A change that concerns the file itself finds the difference that was there all along.
    fs::last_write_time(t.file(), fs::file_time_type::clock::now());
    t.settle();
    ASSERT_EQ(t.changed().size(), 1u);
    EXPECT_EQ(t.changed()[0], (json{{"a", 1}}));
    EXPECT_EQ(store->get("a"), json(1));
}

TEST(ConfigWatcher, TheLogFilesInTheFolderDoNotWakeIt) {
    // Trace logging into the day's log file, where the application writes it: in the watched folder.
    ConfigApp t({.auto_save_delay = kNever, .quiet_period = 50ms});
    lexora::logging::uninstall();
    t.log = lexora::log_file_path(*t.app);
    lexora::logging::install(t.log, "lexora=TRACE", "off");
    t.watch();
    // Two markers, each made once the watcher had handled the one before and had logged so: a
    // watcher woken by its own lines begins a batch of the log file in between.
    t.settle();
    t.settle();
    std::istringstream all(read_text(t.log));
    std::size_t batches = 0;
    std::vector<std::string> of_the_log;  // lines about notifications of the log file
    for (std::string line; std::getline(all, line);) {
        if (line.find(t.log.filename().string()) != std::string::npos) of_the_log.push_back(line);
        if (line.find("folder notifications begin with .settled-") != std::string::npos) ++batches;
    }
    EXPECT_EQ(of_the_log.size(), 0u) << "the first: " << (of_the_log.empty() ? "" : of_the_log.front());
    EXPECT_EQ(batches, 2u);
    EXPECT_EQ(t.log_count("folder notifications begin with"), 2u);
}

TEST(ConfigWatcher, BurstOfWritesGivesOneEventAfterTheLast) {
    ConfigApp t({.auto_save_delay = kNever, .quiet_period = 400ms});
    auto store = lexora::config_store(*t.app);
    t.watch();
    // Writes within the quiet period (the clock stands still between them), then the quiet period.
    for (int i = 1; i <= 3; ++i) write_text(t.file(), "{\"n\":" + std::to_string(i) + "}");
    t.settle();
    ASSERT_EQ(t.changed().size(), 1u);
    EXPECT_EQ(t.changed()[0], (json{{"n", 3}}));
    EXPECT_EQ(t.log_count("reloaded app_config.json after an external edit"), 1u);
}

TEST(ConfigWatcher, EditorSaveIsAnnouncedWithinASecond) {
    ConfigApp t;  // the production waits
    lexora::config_store(*t.app);
    t.watch();
    write_by_rename(t.file(), R"({"general.theme":"light"})");
    // Once the watcher has the notification of the new name, its quiet period (production:
    // 200 ms) and nothing more passes by its clock: the announcement comes then, well within a
    // second.
    ASSERT_TRUE(eventually([&] { return t.told_of_the_file() == 1; }));
    t.clock->advance(lexora::ConfigTiming{}.quiet_period);
    ASSERT_TRUE(eventually([&] { return !t.changed().empty(); }));
    EXPECT_LT(lexora::ConfigTiming{}.quiet_period, 1s);
    EXPECT_EQ(t.log_count("watching " + t.file().string() + " for external edits"), 1u);
    t.watcher.reset();
    EXPECT_EQ(t.log_count("config watcher stopped"), 1u);
}

TEST(ConfigWatcher, StoreSavesAreNotTakenForOutsideEdits) {
    // The watcher reads the file while a newer value waits for its save: the saved (older)
    // content is the store's own and must not be merged back over the newer value.
    ConfigApp t({.auto_save_delay = 400ms, .quiet_period = 100ms});
    auto store = lexora::config_store(*t.app);
    t.watch();
    // Each save is handled by the watcher as the clock moves on: the older value's save is read
    // while the newer value waits for its own.
    auto save_and_handle = [&](const std::string& value, std::chrono::milliseconds delay_left,
                               const std::function<void()>& before_the_read) {
        std::size_t told = t.told_of_the_file(), handled = t.handled();
        t.clock->advance(delay_left);
        ASSERT_TRUE(eventually([&] { return read_text(t.file()).find(value) != std::string::npos && t.told_of_the_file() > told; }))
            << value << " was not saved";
        before_the_read();
        t.clock->advance(100ms);  // the watcher's quiet period: it reads the save
        ASSERT_TRUE(eventually([&] { return t.handled() > handled; })) << "the save of " << value << " was not handled";
    };
    for (int round = 1; round <= 3; ++round) {
        std::string older = "v" + std::to_string(round) + "-old";
        std::string newer = "v" + std::to_string(round) + "-new";
        store->set("general.theme", older);
        save_and_handle(older, 400ms, [&] { store->set("general.theme", newer); });  // saved 400 ms after this
        EXPECT_EQ(store->get("general.theme"), json(newer));
        save_and_handle(newer, 300ms, [] {});
        EXPECT_EQ(store->get("general.theme"), json(newer));
    }
    EXPECT_TRUE(t.changed().empty());
    EXPECT_EQ(t.log_count("reloaded app_config.json"), 0u);
}

TEST(ConfigWatcher, WrittenContentsThatLackStoredMembersAreAnnounced) {
    ConfigApp t({.auto_save_delay = kNever, .quiet_period = 50ms});
    auto store = lexora::config_store(*t.app);
    store->set("kept", 1);
    t.watch();
    lexora::replace_config_file(*t.app, R"({"a":2})");
    t.settle();
    ASSERT_EQ(t.changed().size(), 1u);
    EXPECT_EQ(t.changed()[0], (json{{"a", 2}}));
    EXPECT_EQ(store->entries_object(), (json{{"a", 2}, {"kept", 1}}));
}

// A page changes one setting; within its save delay another program edits another one. Both end
// in the file, and the pages hear of the outside edit, whichever of the save and the watcher's
// read comes first.
TEST(ConfigWatcher, OutsideEditDuringAPendingSaveIsKeptAndAnnounced) {
    for (bool saved_first : {true, false}) {
        SCOPED_TRACE(saved_first ? "saved first" : "read by the watcher first");
        ConfigApp t({.auto_save_delay = kNever, .quiet_period = 50ms});
        write_text(t.file(), R"({"a":1,"b":1,"c":1})");
        auto store = lexora::config_store(*t.app);
        store->set("a", 2);
        write_by_rename(t.file(), R"({"a":1,"b":5,"c":1})");
        if (saved_first) store->save();
        lexora::apply_external_config_change(*t.app, t.file());
        if (!saved_first) store->save();
        lexora::apply_external_config_change(*t.app, t.file());  // the save that follows: nothing new

        json both = {{"a", 2}, {"b", 5}, {"c", 1}};
        EXPECT_EQ(json::parse(read_text(t.file())), both);
        EXPECT_EQ(store->entries_object(), both);
        auto changed = t.changed();
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0], both);  // the local change is in it too: the pages keep showing it
        EXPECT_EQ(t.log_count("reloaded app_config.json after an external edit"), 1u);
    }
}

TEST(ConfigWatcher, OutsideEditWithinTheSaveDelayAtRealWaits) {
    // The watcher's quiet period is longer than the save delay, as in production: the store's
    // save comes first and must not pass off the outside edit as its own.
    ConfigApp t({.auto_save_delay = 300ms, .quiet_period = 600ms});
    write_text(t.file(), R"({"general.theme":"dark","transcript.textSize":14})");
    auto store = lexora::config_store(*t.app);
    t.watch();
    store->set("general.theme", "light");
    write_by_rename(t.file(), R"({"general.theme":"dark","transcript.textSize":18})");
    json both = {{"general.theme", "light"}, {"transcript.textSize", 18}};
    ASSERT_TRUE(eventually([&] { return t.told_of_the_file() == 1; }));  // the edit: the quiet period runs
    t.clock->advance(300ms);                                     // the save delay passes first
    ASSERT_TRUE(eventually([&] { return read_text(t.file()).find("light") != std::string::npos; }));
    t.settle();  // then the quiet period
    ASSERT_EQ(t.changed().size(), 1u);
    EXPECT_EQ(t.changed()[0], both);
    EXPECT_EQ(json::parse(read_text(t.file())), both);
    EXPECT_EQ(store->entries_object(), both);
}
