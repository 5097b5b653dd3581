/*
 * Looks up a newer release in a feed, downloads its package with curl, verifies the minisign
 * signature and writes the package over the installed executable. A check turns the feed into an
 * Update and registers it under a rid; download and install find the same object through that rid,
 * so the package passes between the calls in memory. The object's mutex makes the two take turns,
 * and its flag makes install refuse bytes that have not passed verification. The order is
 * therefore check, download, install. Failed transfers and refused signatures reach the caller as
 * ServiceError.
 */
#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <sstream>

#include "shell/desktop_entry.hpp"
#include "shell/strict_json.hpp"
#include "shell/minisign.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/services/updater.hpp"

namespace shell::services {

namespace {

// The numbers handed to curl are long because curl_easy_setopt takes them through varargs and
// reads a long; an int would be the wrong type.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;              // a transfer slower than 1 byte/s for this long fails
constexpr long kMaxRedirects = 5;
constexpr std::size_t kProgressChunk = 64 * 1024;  // bytes reported per Progress event (at most)

// One release found by check. Each successful check makes a new one with its own rid, so two
// checks do not share a downloaded package.
struct Update {
    // Guards downloaded and package. The other fields are filled before the object is registered
    // and are not changed afterwards, so they are read without the lock.
    std::mutex mutex;
    std::string version, date, body, url, signature;
    json raw;
    // Becomes true after the signature matched; goes back to false when a download begins and
    // after a successful install.
    bool downloaded = false;
    std::string package;  // verified bytes, once downloaded
};

// Chosen when the program is built, not from the running machine. The text must equal a key under
// "platforms" in the feed, or check fails for this build.
std::string platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

bool loopback_host(const std::string& host) {
    return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Addresses from the feed: https, or http to a loopback host.
void check_remote_url(const std::string& url) {
    CURLU* u = curl_url();
    // With flags 0 curl adds no missing scheme, so "example.org/lexora" is refused as invalid
    // instead of being read as http.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    // Copied before the curl_free calls, because curl allocated both strings and the checks below
    // still need them. A part that could not be read stays null and becomes an empty text.
    std::string s = scheme ? scheme : "", h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    if (!ok) throw ServiceError("the update feed names an invalid address: " + url);
    if (s == "https" || (s == "http" && loopback_host(h))) return;
    throw ServiceError("the update feed names an address that is not https: " + url);
}

// What on_data needs for one request. It lives on the stack of http_get, which is enough because
// curl_easy_perform returns after the last callback.
struct Transfer {
    std::string body;
    std::function<void(std::size_t)> on_chunk;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body.append(data, size * n);
    if (t->on_chunk) t->on_chunk(size * n);
    // curl takes a return value other than the number of bytes it handed over as an error and
    // aborts the transfer.
    return size * n;
}

// GET; throws ServiceError on a failed transfer or a status other than 2xx.
std::string http_get(const std::string& url, const std::string& what,
                     const std::function<void(std::optional<std::uint64_t>)>& on_start = nullptr,
                     std::function<void(std::size_t)> on_chunk = nullptr) {
    CURL* curl = curl_easy_init();
    if (!curl) throw ServiceError("cannot start a download");
    Transfer t;
    bool started = false;
    // Runs for each piece of the body. The first piece triggers on_start, since by then the
    // response headers are in and the length can be asked for.
    t.on_chunk = [&](std::size_t n) {
        if (!started) {
            started = true;
            if (on_start) {
                // Stays -1 when the server sent no length; on_start then gets nullopt, which
                // download reports as a null contentLength.
                curl_off_t length = -1;
                curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
            }
        }
        if (on_chunk) on_chunk(n);
    };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // These two options replace a limit on the total time: a large package may take as long as it
    // needs while bytes keep coming.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "lexora-updater");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK && !started && on_start) on_start(0);  // an empty body still starts
    // Released before the checks below, so their exceptions do not leak the handle. The status was
    // read out beforehand, as it is gone with the handle.
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw ServiceError("could not fetch the " + what + ": " + curl_easy_strerror(rc));
    // curl counts an answer such as 404 as a successful transfer, so without this check an error
    // page would be taken for the feed, the signature or the package.
    if (status < 200 || status > 299)
        throw ServiceError("could not fetch the " + what + ": the server answered with status " + std::to_string(status));
    return t.body;
}

struct Version {
    std::vector<long> core;
    std::string pre;
};

// Splits "v1.2.3-beta.1+7" into core {1, 2, 3} and pre "beta.1": the leading v goes first, then
// everything from "+", then the part after the first "-". Build metadata thus has no effect on the
// comparison.
Version parse_version(std::string text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text = text.substr(1);
    Version v;
    std::string main = text, pre;
    if (auto plus = main.find('+'); plus != std::string::npos) main = main.substr(0, plus);
    if (auto dash = main.find('-'); dash != std::string::npos) {
        v.pre = main.substr(dash + 1);
        main = main.substr(0, dash);
    }
    std::istringstream in(main);
    for (std::string part; std::getline(in, part, '.');) {
        // At most nine digits per part, so std::stol cannot overflow; its largest input is
        // 999999999.
        if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), ::isdigit))
            throw std::invalid_argument("`" + text + "` is not a version");
        v.core.push_back(std::stol(part));
    }
    if (v.core.empty() || v.core.size() > 3) throw std::invalid_argument("`" + text + "` is not a version");
    // Missing parts count as zero, so "1.2" equals "1.2.0". compare_versions relies on there being
    // exactly three.
    v.core.resize(3, 0);
    return v;
}

std::shared_ptr<Update> update_of(Call& c) {
    return resources(c.app).get<Update>(arg_u64(c, "rid"), "update");
}

minisign::PublicKey configured_key(App& app) {
    if (app.manifest().update_pubkey.empty())
        throw ServiceError("the update public key is not configured: set LEXORA_UPDATE_PUBKEY");
    try {
        return minisign::parse_public_key(app.manifest().update_pubkey);
    } catch (const minisign::SignatureError& e) {
        throw ServiceError(std::string("the configured update public key (LEXORA_UPDATE_PUBKEY) is unusable: ") + e.what());
    }
}

void download(Call& c) {
    auto update = update_of(c);
    // Fetching the key first means a missing or unusable key fails the call before the page sees a
    // "Started" event.
    minisign::PublicKey key = configured_key(c.app);  // before anything is fetched
    // Null when the page gave no onEvent; the events are sent all the same, with a null handler.
    json handler = c.args().is_object() && c.args().contains("onEvent") ? c.args()["onEvent"] : json();
    std::string window = c.window();
    App& app = c.app;
    auto send = [&](const json& event) {
        json payload = event;
        payload["handler"] = handler;
        app.emit_to(window, kUpdaterEvent, payload);
    };
    // Held for the whole transfer, so an install or a second download of the same rid waits until
    // this one has ended.
    std::lock_guard lock(update->mutex);
    // Dropped before the transfer starts: if it fails, an earlier package does not stay
    // installable.
    update->downloaded = false;
    update->package.clear();
    std::size_t pending = 0;
    std::string package = http_get(
        update->url, "update package",
        [&](std::optional<std::uint64_t> length) {
            send({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json()}}}});
        },
        [&](std::size_t n) {
            pending += n;
            // Gathers curl's small pieces into fewer events. With pieces of 16384 bytes the fourth
            // brings pending to 65536 and sends one event.
            if (pending >= kProgressChunk) {
                send({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
                pending = 0;
            }
        });
    // Sends the remainder so that the chunks add up: a body of 100000 bytes in such pieces gives
    // 65536 and then 34464.
    if (pending > 0) send({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
    // Says that the bytes have arrived, not that they were accepted. The signature is checked
    // after this, and the call can still fail.
    send({{"event", "Finished"}});

    std::string signature = update->signature;
    if (signature.empty()) signature = http_get(update->url + ".sig", "update signature");
    try {
        minisign::verify(key, signature, package);
    } catch (const minisign::SignatureError& e) {
        throw ServiceError(std::string("the update was refused: ") + e.what());
    }
    // Reached when verify did not throw; until here the bytes are in a local variable that install
    // cannot see.
    update->package = std::move(package);
    update->downloaded = true;
}

void install(Call& c) {
    auto update = update_of(c);
    std::lock_guard lock(update->mutex);
    if (!update->downloaded) throw ServiceError("the update must be downloaded (and its signature checked) before it is installed");
    std::filesystem::path target;
    if (auto settings = c.app.try_state<UpdaterSettings>(); settings && !settings->install_target.empty())
        target = settings->install_target;
    else
        target = current_executable();
    struct stat st {};
    // Keeps the permission bits of the file being replaced, or takes 0755 when there is none to
    // read. The owner's execute bit is added below, so 0644 becomes 0744.
    unsigned mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    try {
        write_file_atomically(target, update->package, mode | 0100);
    } catch (const std::exception& e) {
        throw ServiceError(std::string("could not install the update: ") + e.what());
    }
    // Frees the memory after success. When writing throws, package and flag stay as they are and
    // install can be called again without a new download.
    update->package.clear();
    update->downloaded = false;
}

}  // namespace

// Numbers decide first, left to right: 1.10.0 is newer than 1.9.0 because 10 and 9 are compared as
// numbers. The pre-release text counts when all three are equal.
int compare_versions(const std::string& a, const std::string& b) {
    Version x = parse_version(a), y = parse_version(b);
    for (int i = 0; i < 3; ++i)
        if (x.core[i] != y.core[i]) return x.core[i] < y.core[i] ? -1 : 1;
    if (x.pre == y.pre) return 0;
    if (x.pre.empty()) return 1;  // a release is newer than its pre-releases
    if (y.pre.empty()) return -1;
    return x.pre < y.pre ? -1 : 1;
}

void register_updater_service(App& app) {
    Service s("updater");
    s.op("check", [](Call& c) -> json {
        const std::string& endpoint = c.app.manifest().update_endpoint;
        if (endpoint.empty()) throw ServiceError("the update feed is not configured: set LEXORA_UPDATE_URL");
        std::string text = http_get(endpoint, "update feed");
        json feed;
        try {
            feed = parse_json_limited(text);
        } catch (const json::exception&) {
            throw ServiceError("the update feed is not valid JSON");
        }
        if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
            throw ServiceError("the update feed names no version");
        std::string version = feed["version"];
        std::string current = c.app.manifest().version;
        try {
            // Comes before the package entry is looked at, so a feed without a package for this
            // platform is no error while the running version is current.
            if (compare_versions(version, current) <= 0) return nullptr;
        } catch (const std::invalid_argument& e) {
            throw ServiceError(std::string("the update feed's version cannot be read: ") + e.what());
        }
        // The feed itself serves as the entry when it has no "platforms" object. Once it has one,
        // a "url" at the top level is not used as a fallback.
        json entry = feed;
        if (feed.contains("platforms") && feed["platforms"].is_object()) {
            if (!feed["platforms"].contains(platform_key()))
                throw ServiceError("the update feed has no package for " + platform_key());
            entry = feed["platforms"][platform_key()];
        }
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string())
            throw ServiceError("the update feed names no package address for " + platform_key());
        auto update = std::make_shared<Update>();
        update->version = version;
        update->url = entry["url"];
        // Checked before the update gets a rid, so download works with an address that passed.
        check_remote_url(update->url);
        if (entry.contains("signature") && entry["signature"].is_string()) update->signature = entry["signature"];
        update->date = feed.contains("pub_date") && feed["pub_date"].is_string() ? feed["pub_date"].get<std::string>() : "";
        update->body = feed.contains("notes") && feed["notes"].is_string() ? feed["notes"].get<std::string>() : "";
        update->raw = feed;
        auto rid = resources(c.app).add(update, c.window(), "update");
        return {{"rid", rid},           {"available", true},     {"currentVersion", current}, {"version", version},
                {"date", update->date}, {"body", update->body},  {"rawJson", feed}};
    }, Run::Background);
    s.op("download", [](Call& c) -> json {
        download(c);
        return nullptr;
    }, Run::Background);
    s.op("install", [](Call& c) -> json {
        install(c);
        return nullptr;
    }, Run::Background);
    s.op("download_and_install", [](Call& c) -> json {
        download(c);
        // Reached when download returned normally; a failed transfer or refused signature throws
        // past it and leaves the executable as it was.
        install(c);
        return nullptr;
    }, Run::Background);
    s.install(app);
}

}  // namespace shell::services
