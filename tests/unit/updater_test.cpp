// The updater against a loopback release server: feed, download events, minisign signatures
// (made here with libsodium) and the atomic replacement of the executable.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "shell/minisign.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/services/updater.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/service_call.hpp"

using shell::json;
using shell::services::base64_encode;
using testsupport::call_service;

namespace {

// A throwaway minisign identity: an Ed25519 pair plus a random 8-byte id. It writes keys and
// signatures in minisign's text forms, so the tests need neither the minisign program nor a stored
// secret. Two instances differ in both id and key.
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];
    KeyPair() {
        // sodium_init returns 1 when the library is already initialised, so only a negative value
        // is a failure and further key pairs can call it again.
        if (sodium_init() < 0) throw std::runtime_error("sodium");
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }
    // Before Base64 the line is 42 bytes: 2 algorithm letters, the 8-byte id and the 32-byte
    // public key.
    std::string key_line() const {
        return base64_encode("Ed" + std::string(reinterpret_cast<const char*>(id), 8) +
                             std::string(reinterpret_cast<const char*>(pk), 32));
    }
    // The update setting: Base64 of the two-line public key file.
    std::string setting() const {
        static const char* hex = "0123456789ABCDEF";
        std::string h;
        // Two digits per byte, high half first: 0x3C becomes "3C".
        for (unsigned char b : id) h += std::string{hex[b >> 4], hex[b & 15]};
        return base64_encode("untrusted comment: minisign public key " + h + "\n" + key_line() + "\n");
    }
    std::string sign_raw(const std::string& msg) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
        return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    }
    // A minisign signature file; prehashed ("ED") or not ("Ed").
    std::string sign_file(const std::string& data, bool prehashed = true, const std::string& comment = "timestamp:1 file:lexora") const {
        std::string msg = data;
        // The prehashed form signs the 64-byte BLAKE2b digest, the other the data itself. The
        // algorithm letters below must match the choice, since they tell the verifier which of the
        // two to check.
        if (prehashed) {
            unsigned char hash[64];
            crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
            msg.assign(reinterpret_cast<const char*>(hash), 64);
        }
        std::string sig = sign_raw(msg);
        std::string line = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id), 8) + sig;
        // The second signature covers the 64 raw signature bytes followed by the trusted comment,
        // without the letters and the id. That ties the comment to this signature, so neither can
        // be swapped alone.
        return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) + "\ntrusted comment: " +
               comment + "\n" + base64_encode(sign_raw(sig + comment)) + "\n";
    }
};

// The content differs on each run and may hold any byte, zero included, so it has to be handled by
// length and not as C text.
std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    randombytes_buf(s.data(), n);
    return s;
}

// The release server: latest.json, the package and its .sig, each replaceable by the test.
struct ReleaseServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards files: requests are answered on the server's threads while the test replaces entries
    // through put().
    std::mutex mutex;
    std::map<std::string, std::string> files;
    ReleaseServer() {
        server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        // Binding comes before the thread starts, so port is set when the constructor returns and
        // url() can be used at once.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~ReleaseServer() {
        // listen_after_bind() blocks its thread until stop(), so the join has to come second.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    void put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex);
        files[path] = std::move(body);
    }
};

// An App wired to one feed and one key, with a small file in a temporary folder as the program to
// update. Tests call its registered services and then read the outcome from that file and from the
// recorded frontend.
struct UpdaterApp {
    testsupport::RecordingFrontend* frontend;
    std::unique_ptr<shell::App> app;
    testsupport::TempDir dir;
    std::filesystem::path target;
    UpdaterApp(const std::string& feed, const std::string& pubkey, const std::string& version = "1.0.0") {
        auto f = std::make_unique<testsupport::RecordingFrontend>();
        // Taken before the move below, which hands ownership to the app; the pointer is good only
        // while the app keeps the frontend alive.
        frontend = f.get();
        shell::Manifest m;
        m.product_name = "Lexora AI";
        m.identifier = "com.orvanelworks.lexora";
        m.version = version;
        m.update_endpoint = feed;
        m.update_pubkey = pubkey;
        app = std::make_unique<shell::App>(m, shell::AppPaths{}, std::move(f));
        shell::services::register_resources_service(*app);
        shell::services::register_updater_service(*app);
        target = dir.path / "lexora";
        std::ofstream(target) << "old program";
        ::chmod(target.c_str(), 0755);
        // Points the updater at the file in dir, so an install replaces that file and not the
        // running test binary.
        app->manage(std::make_shared<shell::services::UpdaterSettings>(shell::services::UpdaterSettings{target}));
    }
    std::string installed() const {
        std::ifstream in(target, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::vector<json> updater_events() {
        std::vector<json> out;
        // The frontend's own lock keeps the list still while it is filtered; the payloads keep
        // their delivery order.
        std::lock_guard lock(frontend->mutex);
        for (auto& m : frontend->delivered)
            if (m["event"] == shell::services::kUpdaterEvent) out.push_back(m["payload"]);
        return out;
    }
};

json feed_for(const ReleaseServer& server, const std::string& version, const std::optional<std::string>& signature) {
    json entry = {{"url", server.url("/lexora-" + version)}};
    if (signature) entry["signature"] = *signature;
    return {{"version", version}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", entry}, {"linux-aarch64", entry}}}};
}

}  // namespace

TEST(UpdaterVersions, CompareTable) {
    // The rows cover one rule each: numbers compare as numbers (2 is below 10, though "10" sorts
    // before "2" as text), a leading v and build metadata do not count, a part may be missing, and
    // a pre-release comes before its release.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"1.0.0", "1.0.0", 0},   {"1.0.1", "1.0.0", 1},        {"v1.2.0", "1.10.0", -1},
                 {"2.0", "1.9.9", 1},     {"1.0.0-beta.1", "1.0.0", -1}, {"1.0.0-beta.2", "1.0.0-beta.1", 1},
                 {"1.0.0+build7", "1.0.0", 0}};
    for (auto& c : cases) {
        int r = shell::services::compare_versions(c.a, c.b);
        // Only the sign matters, so a result of any size is reduced first: -8 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_THROW(shell::services::compare_versions("latest", "1.0.0"), std::invalid_argument);
    EXPECT_THROW(shell::services::compare_versions("1.x.0", "1.0.0"), std::invalid_argument);
}

TEST(Minisign, VerifiesBothFormsAndRefusesTampering) {
    KeyPair key, other;
    std::string data = random_bytes(5000);
    auto pk = shell::minisign::parse_public_key(key.setting());
    // On success verify returns the trusted comment; a refusal arrives as an exception, so there
    // is no status to look at.
    EXPECT_EQ(shell::minisign::verify(pk, key.sign_file(data, true, "tc one"), data), "tc one");
    // Here the whole signature file is wrapped in Base64 once more, the form the feed carries, and
    // the data is signed without prehashing.
    EXPECT_EQ(shell::minisign::verify(pk, base64_encode(key.sign_file(data, false)), data), "timestamp:1 file:lexora");
    // the key line alone is accepted as a key too
    EXPECT_NO_THROW(shell::minisign::verify(shell::minisign::parse_public_key(key.key_line()), key.sign_file(data), data));

    std::string flipped = data;
    flipped[100] ^= 1;
    EXPECT_THROW(shell::minisign::verify(pk, key.sign_file(data), flipped), shell::minisign::SignatureError);
    EXPECT_THROW(shell::minisign::verify(pk, other.sign_file(data), data), shell::minisign::SignatureError);
    // a trusted comment changed after signing
    std::string sig = key.sign_file(data, true, "timestamp:1 file:lexora");
    std::string forged = sig;
    // Both texts are 11 characters long, so the layout stays intact. The signature over the data
    // is still valid; only the second one, which covers the comment, can expose the change.
    forged.replace(forged.find("file:lexora"), 11, "file:evil!!");
    EXPECT_THROW(shell::minisign::verify(pk, forged, data), shell::minisign::SignatureError);
    EXPECT_THROW(shell::minisign::verify(pk, "not a signature", data), shell::minisign::SignatureError);
    EXPECT_THROW(shell::minisign::parse_public_key("bm90IGEga2V5"), shell::minisign::SignatureError);
}

TEST(Updater, ChecksDownloadsVerifiesAndInstalls) {
    KeyPair key;
    ReleaseServer server;
    // 307217 bytes: the odd 17 keep the size off round chunk sizes, so a lost or padded last chunk
    // would show.
    std::string package = random_bytes(300 * 1024 + 17);
    server.put("/lexora-1.1.0", package);
    server.put("/lexora-1.1.0.sig", key.sign_file(package));
    server.put("/latest.json", feed_for(server, "1.1.0", std::nullopt).dump());  // signature fetched from .sig
    UpdaterApp u(server.url("/latest.json"), key.setting());

    auto check = call_service(*u.app, "plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_EQ(check.value["version"], "1.1.0");
    EXPECT_EQ(check.value["currentVersion"], "1.0.0");
    EXPECT_EQ(check.value["available"], true);
    EXPECT_EQ(check.value["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(check.value["body"], "Fixes");

    auto rid = check.value["rid"];
    // The check handed out only an id, so an install before the download must fail and leave the
    // program alone.
    auto early = call_service(*u.app, "plugin:updater|install", {{"rid", rid}});
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(u.installed(), "old program");

    auto done = call_service(*u.app, "plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 7}});
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_EQ(u.installed(), package);
    struct stat st {};
    ASSERT_EQ(::stat(u.target.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    auto events = u.updater_events();
    // Started, at least one Progress and Finished. How many Progress events arrive depends on how
    // the body is split, so the test compares only the sum of their chunk lengths with the package
    // size.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.front()["data"]["contentLength"], package.size());
    EXPECT_EQ(events.back()["event"], "Finished");
    std::uint64_t sum = 0;
    for (auto& e : events) {
        EXPECT_EQ(e["handler"], 7);
        if (e["event"] == "Progress") sum += e["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());
    // nothing is left beside the executable
    int files = 0;
    // The executable is the one regular file allowed; a leftover download would make the count 2.
    for (auto& entry : std::filesystem::directory_iterator(u.dir.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Updater, RefusesBadSignaturesBeforeInstalling) {
    KeyPair key, stranger;
    ReleaseServer server;
    std::string package = random_bytes(70000);
    std::string tampered = package;
    // Flips a single bit, so the length stays the same and only the signature can tell.
    tampered[1234] ^= 0x40;
    // error_part tells the refusals apart: changed bytes, a signature by another key, and one that
    // cannot be decoded. Without it a case could pass for the wrong reason.
    struct Case {
        const char* name;
        std::string served, signature;
        const char* error_part;
    } cases[] = {
        {"tampered package", tampered, key.sign_file(package), "does not match"},
        {"another key", package, stranger.sign_file(package), "another key"},
        {"garbage signature", package, "untrusted comment: x\n!!!\ntrusted comment: y\nzzz\n", "Base64"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/lexora-1.2.0", c.served);
        server.put("/latest.json", feed_for(server, "1.2.0", base64_encode(c.signature)).dump());  // signature in the feed
        // A new app for each case, so no id, download or program file carries over; the server
        // stays and has its files replaced.
        UpdaterApp u(server.url("/latest.json"), key.setting());
        auto check = call_service(*u.app, "plugin:updater|check");
        ASSERT_TRUE(check.ok) << check.value;
        auto dl = call_service(*u.app, "plugin:updater|download", {{"rid", check.value["rid"]}});
        ASSERT_FALSE(dl.ok);
        EXPECT_NE(dl.value.get<std::string>().find("the update was refused"), std::string::npos) << dl.value;
        EXPECT_NE(dl.value.get<std::string>().find(c.error_part), std::string::npos) << dl.value;
        // The refused download must leave nothing under this id that an install could use.
        auto inst = call_service(*u.app, "plugin:updater|install", {{"rid", check.value["rid"]}});
        EXPECT_FALSE(inst.ok);
        EXPECT_EQ(u.installed(), "old program");
    }
}

TEST(Updater, FeedAndSettingsErrors) {
    KeyPair key;
    ReleaseServer server;
    // The feed offers the version the app already has, so the check succeeds with null, which is
    // distinct from a failed call.
    server.put("/latest.json", feed_for(server, "1.0.0", "x").dump());
    {
        UpdaterApp u(server.url("/latest.json"), key.setting());
        auto r = call_service(*u.app, "plugin:updater|check");
        ASSERT_TRUE(r.ok) << r.value;
        EXPECT_TRUE(r.value.is_null());  // current
    }
    {
        // With no feed address the error has to name the setting that supplies it.
        UpdaterApp u("", key.setting());
        auto r = call_service(*u.app, "plugin:updater|check");
        ASSERT_FALSE(r.ok);
        EXPECT_NE(r.value.get<std::string>().find("LEXORA_UPDATE_URL"), std::string::npos);
    }
    {
        server.put("/latest.json", feed_for(server, "2.0.0", "x").dump());
        // A missing key does not stop the check, which still hands out an id; the download is the
        // step that needs the key and fails.
        UpdaterApp u(server.url("/latest.json"), "");
        auto c = call_service(*u.app, "plugin:updater|check");
        ASSERT_TRUE(c.ok);
        auto r = call_service(*u.app, "plugin:updater|download", {{"rid", c.value["rid"]}});
        ASSERT_FALSE(r.ok);
        EXPECT_NE(r.value.get<std::string>().find("LEXORA_UPDATE_PUBKEY"), std::string::npos);
    }
    {
        // A flat feed, with url and signature at the top level and no platforms map. Plain http is
        // refused for this host, while the loopback addresses used elsewhere pass, and the refusal
        // comes at the check, before any download is requested.
        json feed = {{"version", "3.0.0"}, {"url", "http://updates.example.org/lexora"}, {"signature", "x"}};
        server.put("/latest.json", feed.dump());
        UpdaterApp u(server.url("/latest.json"), key.setting());
        auto r = call_service(*u.app, "plugin:updater|check");
        ASSERT_FALSE(r.ok);
        EXPECT_NE(r.value.get<std::string>().find("not https"), std::string::npos) << r.value;
    }
    {
        // A body that is not JSON has to come back as a failed call, not as "no update", which
        // would be a success with null.
        server.put("/latest.json", "{not json");
        UpdaterApp u(server.url("/latest.json"), key.setting());
        auto r = call_service(*u.app, "plugin:updater|check");
        EXPECT_FALSE(r.ok);
    }
}
