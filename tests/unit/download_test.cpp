// Verified file download against the loopback file server: transfer, verification, leftovers,
// publication and cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "src/download/file_download.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "tests/support/files_peer.hpp"

using namespace testsupport;
using namespace lexora::download;
using namespace std::chrono_literals;

namespace {

// A missing file reads as an empty string, so a test that must tell the two apart has to check for
// existence as well.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier content; the stream is flushed and closed on return, so the code under test
// sees the whole file.
void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// Gives each test its own directory, file server, hooks and progress list. Tests adjust the hooks,
// call run(), then look at the files, the recorded progress, the log and the server's request
// counts. Nothing is reset between several runs within one test, so loops must set again whatever
// a previous case changed.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        // The log goes to a file at the most detailed level, because several tests prove which
        // path was taken by searching for its messages.
        lexora::logging::install(dir.path / "log.jsonl", "lexora=TRACE", "off");
        // A short pause keeps the test that uses up every publish attempt quick; that test also
        // derives its minimum duration from this value.
        hooks.timing.publish_retry_pause = 20ms;
        hooks.timing.wait_slice = 200ms;
        hooks.on_progress = [this](std::uint64_t d, std::uint64_t t) { progress.push_back({d, t}); };
    }
    // Runs before the members are destroyed, so logging lets go of its file before the directory
    // goes away.
    void TearDown() override { lexora::logging::uninstall(); }

    // Runs the download; returns the error text, or "" on success.
    std::string run(const std::string& url, const fs::path& target, std::optional<ChecksumCheck> check = std::nullopt) {
        // Only lexora::Error is turned into text. Any other exception leaves this method and fails
        // the test by itself.
        try {
            download_file(DownloadRequest{url, target, std::move(check)}, hooks);
            return "";
        } catch (const lexora::Error& e) {
            return e.message();
        }
    }
    std::string log() { return read_file(dir.path / "log.jsonl"); }
    // Covers the partial body, the record that marks it complete and the backup of the replaced
    // target.
    bool leftovers_gone(const fs::path& target) {
        return !fs::exists(side_file_of(target)) && !fs::exists(completion_record_of(target)) &&
               !fs::exists(backup_file_of(target));
    }

    TempDir dir;
    FilesPeer peer;
    DownloadHooks hooks;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

}  // namespace

TEST_F(Download, CompleteBodyIsPublishedWithProgressEveryTwoMebibytes) {
    fs::path target = dir.path / "tool.exe";
    // 5 MiB is 5242880 bytes. The first event comes past 2 MiB and the second past 4 MiB; a third
    // would need more than 6 MiB.
    const std::uint64_t size = 5 << 20;
    ASSERT_EQ(run(peer.url("/bytes?size=" + std::to_string(size)), target), "");
    EXPECT_EQ(fs::file_size(target), size);
    EXPECT_EQ(read_file(target), std::string(size, 'x'));
    EXPECT_TRUE(leftovers_gone(target));
    // One event after each growth of more than 2 MiB: two for 5 MiB, none at the end.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_GT(progress[0].first, kProgressStep);
    EXPECT_GT(progress[1].first, progress[0].first + kProgressStep);
    EXPECT_LT(progress[1].first, size);
    for (auto& p : progress) EXPECT_EQ(p.second, size);
}

TEST_F(Download, BodyWithoutLengthIsJudgedByContentOnly) {
    fs::path target = dir.path / "notes.txt";
    ASSERT_EQ(run(peer.url("/bytes?size=3000000&length=none"), target), "");
    EXPECT_EQ(fs::file_size(target), 3000000u);
    // 3000000 bytes is more than one progress step of 2097152, so the list is empty because there
    // is no total to report, not because the body is small.
    EXPECT_TRUE(progress.empty());
    EXPECT_NE(log().find("no Content-Length for " + peer.url("/bytes?size=3000000&length=none") +
                         ", falling back to content verification"),
              std::string::npos);
}

TEST_F(Download, FailedTransfersLeaveTheTargetAndNoSideFile) {
    struct Case {
        std::string path, target, error;
    };
    // The first row is a single byte short of its announced length. An empty body is refused
    // whether or not its length was announced, so a matching length of 0 does not make it valid.
    std::vector<Case> cases = {
        {"/bytes?size=999&length=1000", "a.exe", "Incomplete download: expected 1000 bytes, received 999"},
        {"/bytes?size=0", "b.exe", "The download of " + (dir.path / "b.exe").string() + " is empty"},
        {"/bytes?size=0&length=none", "c.exe", "The download of " + (dir.path / "c.exe").string() + " is empty"},
        {"/status/404", "d.exe", "HTTP status client error (404 Not Found) for url (" + peer.url("/status/404") + ")"},
        {"/status/503", "e.exe", "HTTP status server error (503 Service Unavailable) for url (" + peer.url("/status/503") + ")"},
    };
    for (auto& c : cases) {
        fs::path target = dir.path / c.target;
        // Existing content shows that a failed transfer neither replaces nor removes what was
        // there.
        write_file(target, "previous");
        bool side_seen_on_error_status = false;
        // Looks at the side file when the transfer ends, before the cleanup. Checking afterwards
        // could not tell a file that was never created from one that was deleted. The hook refers
        // to locals of this iteration, so it must be set again for each case.
        hooks.on_transfer_end = [&] { side_seen_on_error_status = fs::exists(side_file_of(target)); };
        EXPECT_EQ(run(peer.url(c.path), target), c.error) << c.path;
        EXPECT_EQ(read_file(target), "previous") << c.path;
        EXPECT_TRUE(leftovers_gone(target)) << c.path;
        if (c.path.starts_with("/status/")) {
            EXPECT_FALSE(side_seen_on_error_status) << "no side file for " << c.path;
        }
    }
}

TEST_F(Download, ModelFilesNeedSizeAndMagic) {
    struct Case {
        std::string target, query, error;  // error: "" for success; "{side}" stands for the side file
    };
    // The extension selects the checks regardless of case, as model.GGUF shows. 262144 bytes is
    // accepted and 100000 is not. The bytes in the error are the served prefix: 504b0304 is
    // reported as [50, 4b, 03, 04]. tool.exe passes with 10 bytes because it is not treated as a
    // model.
    std::vector<Case> cases = {
        {"model.GGUF", "size=100000&prefix=47475546", "The model file {side} is only 100000 bytes, so it is incomplete or corrupt"},
        {"model.bin", "size=300000&prefix=6c6d6767", ""},
        {"model.gguf", "size=262144&prefix=47475546", ""},
        {"model.bin", "size=300000&prefix=504b0304",
         "The model file {side} does not start with the GGML or GGUF magic ([50, 4b, 03, 04]), so it is corrupt or not a model"},
        {"tool.exe", "size=10", ""},
        {".bin", "size=10", ""},  // a dot file has no extension
    };
    for (auto& c : cases) {
        TempDir here;
        fs::path target = here.path / c.target;
        std::string error = c.error;
        // The path is known only at run time. The error names the side file and not the target,
        // since the check happens before publication. 6 is the length of "{side}".
        if (auto at = error.find("{side}"); at != std::string::npos) error.replace(at, 6, side_file_of(target).string());
        EXPECT_EQ(run(peer.url("/bytes?" + c.query), target), error) << c.target << " " << c.query;
        EXPECT_EQ(fs::exists(target), error.empty()) << c.target;
        EXPECT_TRUE(leftovers_gone(target)) << c.target;
    }
}

TEST_F(Download, RecordedLeftoverIsPublishedWithoutARequest) {
    fs::path target = dir.path / "tool.exe";
    write_file(target, "previous");
    // The address answers 404: publishing must not ask it.
    std::string url = peer.url("/status/404");
    write_file(side_file_of(target), "complete body");
    // The record proves the leftover complete: it names the same address, and its length of 13
    // equals the size of "complete body".
    write_file(completion_record_of(target), shell::json{{"url", url}, {"length", 13}}.dump());
    int listened = 0;
    hooks.on_transfer_start = [&] { ++listened; };
    ASSERT_EQ(run(url, target), "");
    EXPECT_EQ(read_file(target), "complete body");
    EXPECT_TRUE(leftovers_gone(target));
    EXPECT_EQ(peer.requests("/status/404"), 0);
    EXPECT_EQ(listened, 0);
    EXPECT_TRUE(progress.empty());
    EXPECT_NE(log().find("publishing the leftover download of " + target.string()), std::string::npos);
}

TEST_F(Download, UnprovenLeftoversAreDiscardedAndDownloadedAfresh) {
    std::string url = peer.url("/bytes?size=4096");
    struct Case {
        std::string name, side;
        std::optional<shell::json> record;
    };
    // Each row breaks one condition for reuse. The empty file has a matching record and is still
    // refused, "complete bod" has 12 bytes where the record says 13, and the last record is valid
    // JSON but a string instead of an object.
    std::vector<Case> cases = {
        {"no record (an interrupted run)", "partial", std::nullopt},
        {"empty", "", shell::json{{"url", url}, {"length", 0}}},
        {"another address", "complete body", shell::json{{"url", peer.url("/other")}, {"length", 13}}},
        {"length differs", "complete bod", shell::json{{"url", url}, {"length", 13}}},
        {"unreadable record", "complete body", shell::json("garbage")},
    };
    for (auto& c : cases) {
        // A new directory gives each case its own target path, so the log search below cannot
        // match a message from an earlier case.
        TempDir here;
        fs::path target = here.path / "tool.exe";
        write_file(side_file_of(target), c.side);
        if (c.record) write_file(completion_record_of(target), c.record->dump());
        ASSERT_EQ(run(url, target), "") << c.name;
        // Only served bytes may remain; a leftover that was resumed or published would show its
        // own text here.
        EXPECT_EQ(read_file(target), std::string(4096, 'x')) << c.name;
        EXPECT_TRUE(leftovers_gone(target)) << c.name;
        EXPECT_NE(log().find("discarding the leftover download of " + target.string()), std::string::npos) << c.name;
    }
}

TEST_F(Download, ExistingTargetIsReplacedAndTheBackupRemoved) {
    fs::path target = dir.path / "tool.exe";
    write_file(target, "old version");
    ASSERT_EQ(run(peer.url("/bytes?size=20"), target), "");
    // The new body of 20 bytes must be the whole file, with nothing of the old version left in it.
    EXPECT_EQ(read_file(target), std::string(20, 'x'));
    EXPECT_TRUE(leftovers_gone(target));
}

TEST_F(Download, PublishRetriesFiveTimesAndKeepsBothFiles) {
    fs::path target = dir.path / "tool.exe";
    write_file(target, "old version");
    // A backup path that cannot be removed makes every attempt fail before the target is touched.
    fs::create_directories(backup_file_of(target) / "busy");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(peer.url("/bytes?size=20"), target), "Failed to remove file " + backup_file_of(target).string());
    // Five attempts have four pauses between them, so at 20 ms each the call takes at least 80 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4 * hooks.timing.publish_retry_pause);
    EXPECT_EQ(read_file(target), "old version");
    // A failed publication keeps the verified side file, unlike a failed transfer, which removes
    // it.
    EXPECT_EQ(read_file(side_file_of(target)), std::string(20, 'x'));
    std::string text = log();
    for (int n = 1; n <= 4; ++n)
        EXPECT_NE(text.find("publish attempt " + std::to_string(n) + " for " + target.string() + " failed"), std::string::npos);
    // The fifth failure is not logged as another attempt; it is returned to the caller as the
    // error.
    EXPECT_EQ(text.find("publish attempt 5"), std::string::npos);

    // The side file was recorded complete: once the obstacle is gone, the next call publishes it
    // without asking the server again.
    fs::remove_all(backup_file_of(target));
    // The first run has already made its request, so the count is taken here and must not grow.
    int asked = peer.requests("/bytes");
    ASSERT_EQ(run(peer.url("/bytes?size=20"), target), "");
    EXPECT_EQ(peer.requests("/bytes"), asked);
    EXPECT_EQ(read_file(target), std::string(20, 'x'));
    EXPECT_TRUE(leftovers_gone(target));
}

TEST_F(Download, CancellationEndsAWaitingTransferAtOnce) {
    // The peer never sends more (its body stalls until the client goes; its head waits for the
    // test) and a single wait outlasts the hang guard: only the cancel's wake-up ends the wait.
    struct Case {
        std::string query;
        bool head_held;  // else the body stalls after its first 100 000 bytes
    } cases[] = {{"size=1000000&stall_after=100000", false}, {"size=10&hold_headers=1", true}};
    for (auto& c : cases) {
        fs::path target = dir.path / "tool.exe";
        hooks.timing.wait_slice = 2 * kHangGuard;
        // A new state for each case, so the cancel of the first case cannot end the second one
        // early.
        hooks.cancel = std::make_shared<CancelState>();
        // Read before the transfer starts; taken later, the count could already include the
        // request being waited for.
        int asked = peer.requests("/bytes");
        auto result = std::async(std::launch::async, [&] { return run(peer.url("/bytes?" + c.query), target); });
        // The transfer waits on the peer: its request arrived, or the bytes before the stall did.
        bool waiting = eventually([&] {
            std::error_code ec;
            // With the head held back no body has arrived, so only the request count can show
            // progress. In the other case the side file must reach exactly the 100000 bytes sent
            // before the stall. The error_code form keeps a side file that does not exist yet from
            // throwing.
            return c.head_held ? peer.requests("/bytes") > asked : fs::file_size(side_file_of(target), ec) == 100000;
        });
        // Cancels before checking whether the wait was reached: the future of std::async blocks in
        // its destructor, so leaving the test with the transfer still running could hang it.
        hooks.cancel->cancel();
        EXPECT_TRUE(waiting) << c.query << ": the transfer never reached its wait";
        // The bounded wait comes before get(), which would block without limit if the cancel had
        // no effect.
        ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready) << c.query << ": the cancel did not end the wait";
        EXPECT_EQ(result.get(), "Download cancelled") << c.query;
        EXPECT_FALSE(fs::exists(target)) << c.query;
        EXPECT_TRUE(leftovers_gone(target)) << c.query;
    }
    // The second case leaves the peer holding a response head, which is let go here.
    peer.release_held();
}

TEST_F(Download, StalledTransferFailsAfterTheStallTimeout) {
    fs::path target = dir.path / "tool.exe";
    // The server sends 100000 of 1000000 bytes and then falls silent. Half a second keeps the test
    // short and is still longer than one wait slice of 200 ms.
    hooks.timing.stall_timeout = 500ms;
    EXPECT_EQ(run(peer.url("/bytes?size=1000000&stall_after=100000"), target), "Error while downloading file");
    EXPECT_TRUE(leftovers_gone(target));
}

TEST_F(Download, OnlyHttpAddressesAndRedirectsAreFollowed) {
    fs::path target = dir.path / "tool.exe";
    // The address has to be encoded, or its own ? and & would be read as part of the outer query.
    auto redirect = [&](const std::string& to) { return peer.url("/redirect?to=" + httplib::detail::encode_query_param(to)); };
    // The allowed redirect comes first and leaves "xxxxx" in the target, which every refusal below
    // must keep.
    ASSERT_EQ(run(redirect(peer.url("/bytes?size=5")), target), "");
    EXPECT_EQ(read_file(target), "xxxxx");
    for (std::string bad : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url"}) {
        EXPECT_EQ(run(bad, target), "Only http and https addresses can be downloaded: " + bad);
        if (bad != "not a url") {  // (that one is a relative redirect)
            std::string refused = run(redirect(bad), target);
            // A result of 0 means the error starts with this text; a reason may follow it.
            EXPECT_EQ(refused.rfind("Refused the redirect from " + redirect(bad) + " to " + bad, 0), 0u) << refused;
        }
        EXPECT_EQ(read_file(target), "xxxxx");
        EXPECT_TRUE(leftovers_gone(target));
    }
    struct Hop {
        const char *from, *to;
        bool allowed;
    };
    // Going from https to http is refused even when the schemes are in capitals. Changing the host
    // or going up from http to https is allowed, and a scheme other than these two is refused.
    for (Hop h : std::vector<Hop>{{"https://a/x", "http://a/y", false},
                                  {"HTTPS://a/x", "HTTP://b/y", false},
                                  {"https://a/x", "https://b/y", true},
                                  {"http://a/x", "https://b/y", true},
                                  {"http://a/x", "http://b/y", true},
                                  {"http://a/x", "file:///etc/passwd", false}})
        EXPECT_EQ(redirect_allowed(h.from, h.to), h.allowed) << h.from << " -> " << h.to;
}

TEST_F(Download, ChecksumListDecidesAndMakesTheToolExecutable) {
    TempDir served;
    std::string body(300, 'y');
    write_file(served.path / "yt-dlp_linux", body);
    FilesPeer files(served.path);
    // Computed from the served file, so the expected checksum follows the body.
    std::string sum = sha256_file(served.path / "yt-dlp_linux");
    std::string other(64, '0');
    struct Case {
        std::string list, error;
    };
    // The file name selects the entry. In the first row another file's line comes first and must
    // be passed over; in the last row the right checksum stands under another name and does not
    // count.
    std::vector<Case> cases = {
        {other + "  yt-dlp.exe\n" + sum + "  yt-dlp_linux\n", ""},
        {other + "  yt-dlp_linux\n", "does not match its published SHA-256 checksum"},
        {sum + "  yt-dlp_macos\n", "has no entry for yt-dlp_linux"},
    };
    for (auto& c : cases) {
        TempDir here;
        write_file(served.path / "SHA2-256SUMS", c.list);
        fs::path target = here.path / "yt-dlp";
        write_file(target, "previous");
        // The name to look up comes from the address, yt-dlp_linux, because the target is called
        // yt-dlp and has no entry of its own.
        ChecksumCheck check{files.url("/files/SHA2-256SUMS"), url_file_name(files.url("/files/yt-dlp_linux")), true};
        std::string error = run(files.url("/files/yt-dlp_linux"), target, check);
        if (c.error.empty()) {
            ASSERT_EQ(error, "");
            EXPECT_EQ(read_file(target), body);
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            // The mask leaves only the permission bits, dropping the file type that st_mode also
            // carries.
            EXPECT_EQ(st.st_mode & 0777, 0755u);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(read_file(target), "previous");
        }
        EXPECT_TRUE(leftovers_gone(target));
    }
}

TEST(DownloadHelpers, ChecksumListsAndUrlNames) {
    std::string a(64, 'a'), b(64, 'B');
    // The second line has the * marker, a carriage return and a checksum in capitals, which must
    // come back in lower case. The last line is no valid entry, since its checksum is not 64
    // characters long.
    std::string list = a + "  yt-dlp\n" + b + " *yt-dlp_linux\r\nshort  x\n";
    // Names match as a whole: yt-dlp must not pick up the line of yt-dlp_linux, and yt-dlp.exe
    // finds nothing.
    EXPECT_EQ(find_checksum(list, "yt-dlp"), a);
    EXPECT_EQ(find_checksum(list, "yt-dlp_linux"), std::string(64, 'b'));
    EXPECT_EQ(find_checksum(list, "x"), std::nullopt);
    EXPECT_EQ(find_checksum(list, "yt-dlp.exe"), std::nullopt);
    // The query and the fragment are cut off before the last path segment is taken; an address
    // without a path gives an empty name.
    EXPECT_EQ(url_file_name("https://h/yt-dlp/yt-dlp/releases/download/2026.08.19/yt-dlp_linux?x=1#f"), "yt-dlp_linux");
    EXPECT_EQ(url_file_name("https://h"), "");
    // The suffix is added to the full name and does not replace the extension, so yt-dlp and
    // yt-dlp.exe in one directory get separate side files.
    EXPECT_EQ(side_file_of("/x/yt-dlp.exe"), fs::path("/x/yt-dlp.exe.part"));
    EXPECT_EQ(backup_file_of("/x/yt-dlp.exe"), fs::path("/x/yt-dlp.exe.backup"));
}
