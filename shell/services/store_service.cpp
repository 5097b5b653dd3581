// Service "store": the settings stores (shell/store.hpp) for the pages. One resource id per store
// file, shared by every window and by the backend's holder of the same file, so the page that
// opens "app_config.json" works on the very store the backend reads and writes.
//
// Operations (arguments → answer):
//   load      {path, options?: {autoSave?: bool|ms, defaults?: {}}} → rid (number)
//             A relative path is below the configuration folder. An open store is returned as
//             it is, with the options it was first opened with.
//   get_store {path} → rid, or null when the store is not open
//   set       {rid, key, value} → null
//   get       {rid, key} → [value, exists]   (value null when absent)
//   has       {rid, key} → bool
//   delete    {rid, key} → bool (false: the key was absent)
//   clear     {rid} → null          reset {rid} → null (back to the defaults)
//   keys      {rid} → [key...]      values {rid} → [value...]
//   entries   {rid} → [[key, value]...]   length {rid} → number
//   reload    {rid} → null (merges the file into the entries)   save {rid} → null
// Every set or delete of a key, by a page or by the backend, sends "store://change"
// {resourceId, key, value, exists} to every window (value null when the key was deleted).
#include <chrono>

#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/store.hpp"
#include "shell/strict_json.hpp"

namespace shell::services {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKind = "store";

// The rid of each open store file, for this application.
struct StoreIds {
    std::mutex mutex;
    std::map<fs::path, Resources::Rid> by_path;
};

StoreIds& store_ids(App& app) {
    if (auto s = app.try_state<StoreIds>()) return *s;
    app.manage(std::make_shared<StoreIds>());
    return *app.try_state<StoreIds>();
}

fs::path store_path(Call& call, const std::string& path) {
    if (path.empty()) invalid_arg(call, "path", "the path is empty");
    fs::path p = path;
    if (!p.is_absolute()) {
        if (call.app.paths().config.empty()) throw ServiceError("the app config directory could not be resolved");
        p = call.app.paths().config / p;
    }
    return p.lexically_normal();
}

// The rid of an open store; gives a new one (and starts its change notifications) the first time.
Resources::Rid rid_for(App& app, const std::shared_ptr<Store>& store) {
    StoreIds& ids = store_ids(app);
    std::lock_guard lock(ids.mutex);
    auto it = ids.by_path.find(store->path());
    if (it != ids.by_path.end()) return it->second;
    Resources::Rid rid = resources(app).add(store, "", kKind);
    ids.by_path[store->path()] = rid;
    App* a = &app;
    store->subscribe([a, rid](const std::string& key, const std::optional<json>& value) {
        a->emit("store://change",
                json{{"resourceId", rid}, {"key", key}, {"value", value ? *value : json()}, {"exists", value.has_value()}});
    });
    return rid;
}

std::shared_ptr<Store> store_of(Call& call) {
    return resources(call.app).get<Store>(arg_u64(call, "rid"), kKind);
}

json entries_array(const Store& store) {
    json out = json::array();
    for (auto& [k, v] : store.entries()) out.push_back(json::array({k, v}));
    return out;
}

}  // namespace

void register_store_service(App& app) {
    Service s("store");
    s.op("load", [](Call& c) -> json {
        fs::path path = store_path(c, arg_string(c, "path"));
        json options = arg_object(c, "options");
        StoreOptions o;
        if (options.contains("autoSave")) {
            const json& a = options["autoSave"];
            if (a.is_number_unsigned() || (a.is_number_integer() && a.get<std::int64_t>() >= 0))
                o.auto_save_delay = std::chrono::milliseconds(a.get<std::int64_t>());
            else if (!a.is_boolean() && !a.is_null())
                invalid_arg(c, "options", "autoSave must be a boolean or a number of milliseconds");
        }
        if (options.contains("defaults") && !options["defaults"].is_null()) {
            if (!options["defaults"].is_object()) invalid_arg(c, "options", "defaults must be an object");
            if (json_nesting(options["defaults"]) > kMaxJsonDepth)
                invalid_arg(c, "options", "defaults nested deeper than " + std::to_string(kMaxJsonDepth) + " levels, more than the store's file can hold");
            o.defaults = options["defaults"];
        }
        auto store = store_collection(c.app).open(path, o);
        return rid_for(c.app, store);
    });
    s.op("get_store", [](Call& c) -> json {
        auto store = store_collection(c.app).find(store_path(c, arg_string(c, "path")));
        if (!store) return nullptr;
        return rid_for(c.app, store);
    });
    s.op("set", [](Call& c) -> json {
        auto store = store_of(c);
        json value = arg_value(c, "value");
        // The file holds the value one level below its root object; deeper would save a file
        // that no later start could read, and every setting in it would be lost.
        if (json_nesting(value) >= kMaxJsonDepth)
            invalid_arg(c, "value", "nested deeper than " + std::to_string(kMaxJsonDepth - 1) + " levels, more than the store's file can hold");
        store->set(arg_string(c, "key"), std::move(value));
        return nullptr;
    });
    s.op("get", [](Call& c) -> json {
        auto value = store_of(c)->get(arg_string(c, "key"));
        return json::array({value ? *value : json(), value.has_value()});
    });
    s.op("has", [](Call& c) -> json { return store_of(c)->has(arg_string(c, "key")); });
    s.op("delete", [](Call& c) -> json { return store_of(c)->remove(arg_string(c, "key")); });
    s.op("clear", [](Call& c) -> json {
        store_of(c)->clear();
        return nullptr;
    });
    s.op("reset", [](Call& c) -> json {
        store_of(c)->reset();
        return nullptr;
    });
    s.op("keys", [](Call& c) -> json { return store_of(c)->keys(); });
    s.op("values", [](Call& c) -> json { return store_of(c)->values(); });
    s.op("entries", [](Call& c) -> json { return entries_array(*store_of(c)); });
    s.op("length", [](Call& c) -> json { return store_of(c)->length(); });
    s.op(
        "reload",
        [](Call& c) -> json {
            try {
                store_of(c)->reload();
            } catch (const StoreError& e) {
                throw ServiceError(e.debug());
            }
            return nullptr;
        },
        Run::Background);
    s.op(
        "save",
        [](Call& c) -> json {
            try {
                store_of(c)->save();
            } catch (const StoreError& e) {
                throw ServiceError(e.debug());
            }
            return nullptr;
        },
        Run::Background);
    s.install(app);
}

}  // namespace shell::services
