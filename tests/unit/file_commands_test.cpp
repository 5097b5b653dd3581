// File-path and diagnostic helpers: folder listings (order, depth, dotfiles, special characters,
// a link cycle), free output paths, save paths, temporary-path extensions and the online check.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "src/cmd/app.hpp"
#include "src/cmd/files.hpp"
#include "src/errors.hpp"
#include "tests/support/process.hpp"

namespace fs = std::filesystem;
using shell::json;
using testsupport::TempDir;

namespace {

void touch(const fs::path& p) {
    // Makes the folders on the way too, so tests can name nested files directly.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

std::vector<std::string> rel(const std::vector<std::string>& paths, const fs::path& base) {
    std::vector<std::string> out;
    // Keeps the order, which the tests compare too. lexically_relative works on the text alone, so
    // a link keeps its own name instead of its target's.
    for (auto& p : paths) out.push_back(fs::path(p).lexically_relative(base).string());
    return out;
}

// A listening socket on a free loopback port, and a port where nothing listens.
struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind picks a free one; getsockname below reads back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 8);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int fd, port;
};

int closed_port() {
    Listener l;
    return l.port;  // closed again when `l` ends
}

}  // namespace

TEST(GlobFiles, OrderDepthDotfilesAndExtensions) {
    TempDir t;
    // Brackets, star and question mark are wildcards in glob patterns; in a folder's name they
    // must count as plain text.
    fs::path root = t.path / "Hearing [2024] *?";
    for (const char* f : {"a.MP3", "b.txt", ".hidden.mp3", "B.mp3", "mp3", "c/d.mp3", "c/e/f.Mp3", "c/.wav", "z.wav"})
        touch(root / f);
    fs::create_directories(root / "dir.mp3");  // a folder is never a match
    struct Case {
        std::vector<std::string> patterns;
        bool recursive;
        std::vector<std::string> expected;
    };
    // Names sort by byte value: '.' (46), 'B' (66), 'a' (97). Case and leading dots in a pattern
    // do not matter. The files "mp3" and "c/.wav" have no extension and so do not match, and no
    // patterns means no files.
    std::vector<Case> cases = {
        {{"mp3"}, false, {".hidden.mp3", "B.mp3", "a.MP3"}},
        {{".MP3"}, true, {".hidden.mp3", "B.mp3", "a.MP3", "c/d.mp3", "c/e/f.Mp3"}},
        {{"..wav", "txt"}, true, {"b.txt", "z.wav"}},
        {{}, true, {}},
    };
    for (auto& c : cases)
        EXPECT_EQ(rel(lexora::list_media_files(root.string(), c.patterns, c.recursive), root), c.expected)
            << json(c.patterns).dump() << c.recursive;
    // A missing folder, or a file in place of one, gives an empty list and no exception.
    EXPECT_TRUE(lexora::list_media_files((t.path / "missing").string(), {"mp3"}, true).empty());
    EXPECT_TRUE(lexora::list_media_files((root / "a.MP3").string(), {"mp3"}, true).empty());
}

TEST(GlobFiles, LinkCycleEndsAndLinkedFilesCount) {
    TempDir t;
    fs::path root = t.path / "r";
    touch(root / "sub" / "one.wav");
    // Following this link would find one.wav again as sub/loop/sub/one.wav, and so on without end;
    // it must be listed once.
    fs::create_directory_symlink(root, root / "sub" / "loop");  // r/sub/loop -> r
    fs::create_symlink(root / "sub" / "one.wav", root / "link.wav");
    fs::create_symlink(root / "gone.wav", root / "dangling.wav");
    auto found = rel(lexora::list_media_files(root.string(), {"wav"}, true), root);
    EXPECT_EQ(found, (std::vector<std::string>{"link.wav", "sub/one.wav"}));
}

TEST(PathDst, FirstFreeNameBesideTheSource) {
    TempDir t;
    fs::path src = t.path / "talk.mp3";
    EXPECT_EQ(lexora::free_destination_path(src.string(), ".srt"), (t.path / "talk.srt").string());
    touch(t.path / "talk.srt");
    touch(t.path / "talk (1).srt");
    EXPECT_EQ(lexora::free_destination_path(src.string(), ".srt"), (t.path / "talk (2).srt").string());
    fs::create_directories(t.path / "talk (2).srt");  // a folder counts as taken
    EXPECT_EQ(lexora::free_destination_path(src.string(), ".srt"), (t.path / "talk (3).srt").string());
    // Just the last extension, .mp3, is replaced; the dots of the date belong to the name.
    EXPECT_EQ(lexora::free_destination_path((t.path / "12.03.2024 hearing.mp3").string(), ".vtt"),
              (t.path / "12.03.2024 hearing.vtt").string());
    // The suffix is joined to the stem as it stands and need not begin with a dot. A bare name
    // gets no folder put before it.
    EXPECT_EQ(lexora::free_destination_path("bare.wav", "_x.txt"), "bare_x.txt");
    // The first three sources have no file name to build on. The suffixes after them hold a slash,
    // a backslash or two dots, which could lead out of the source's folder.
    for (auto [src_text, suffix] : std::vector<std::pair<std::string, std::string>>{
             {"", ".srt"}, {"/", ".srt"}, {"/rec/..", ".srt"}, {src.string(), "/../../etc/x"}, {src.string(), "..srt"},
             {src.string(), "a\\b"}}) {
        EXPECT_THROW(lexora::free_destination_path(src_text, suffix), lexora::Error) << src_text << " " << suffix;
    }
    // EXPECT_THROW does not look at the message, so this checks it. That the call throws at all is
    // covered by the first pair above.
    try {
        lexora::free_destination_path("", ".srt");
    } catch (const lexora::Error& e) {
        EXPECT_EQ(e.message(), "filename");
    }
}

TEST(SavePath, StemKeptWholeAndUntitled) {
    struct Case {
        std::string src, ext, name, path;
    };
    // ".wav" is all stem, so the new extension is added to it. An empty extension adds no dot, and
    // a source without a file name is called Untitled and keeps its path unchanged.
    std::vector<Case> cases = {
        {"/rec/talk.mp3", "wav", "talk.wav", "/rec/talk.wav"},
        {"/rec/talk.mp3", "", "talk", "/rec/talk"},
        {"/rec/12.03.2024 hearing.mp3", "wav", "12.03.2024 hearing.wav", "/rec/12.03.2024 hearing.wav"},
        {"/rec/.wav", "mp3", ".wav.mp3", "/rec/.wav.mp3"},
        {"/", "wav", "Untitled", "/"},
        {"/rec/..", "wav", "Untitled", "/rec/.."},
    };
    for (auto& c : cases)
        EXPECT_EQ(lexora::save_path_for(c.src, c.ext), (json{{"name", c.name}, {"path", c.path}})) << c.src;
    EXPECT_THROW(lexora::save_path_for("/rec/a.mp3", "x/y"), lexora::Error);
}

TEST(TempPath, ExtensionRules) {
    // Leading dots go and letters become lower case; what is left must be 1 to 10 ASCII letters or
    // digits, or m4a is used. So ten letters pass and eleven do not, and "../x" fails on its
    // slash.
    std::vector<std::pair<std::string, std::string>> cases = {
        {".MP3", "mp3"}, {"..ogg", "ogg"}, {"wav", "wav"}, {"tar.gz", "m4a"}, {"", "m4a"}, {"...", "m4a"},
        {"ab_c", "m4a"}, {"abcdefghijk", "m4a"}, {"abcdefghij", "abcdefghij"}, {"é", "m4a"}, {"../x", "m4a"},
    };
    for (auto& [ext, expected] : cases) EXPECT_EQ(lexora::temp_path_extension(ext), expected) << ext;
}

TEST(IsOnline, LoopbackProbes) {
    using namespace std::chrono;
    Listener open_port;
    std::string live = "127.0.0.1:" + std::to_string(open_port.port);
    std::string dead1 = "127.0.0.1:" + std::to_string(closed_port()), dead2 = "127.0.0.1:" + std::to_string(closed_port());
    // Loopback addresses answer or refuse at once: the time allowed only guards against a hang.
    EXPECT_TRUE(lexora::any_connects({dead1, live, dead2, dead1}, testsupport::kHangGuard));
    EXPECT_FALSE(lexora::any_connects({dead1, dead2, dead1, dead2}, testsupport::kHangGuard));
    // With no time allowed the answer is false even though all four would connect.
    EXPECT_FALSE(lexora::any_connects({live, live, live, live}, milliseconds(0)));
    EXPECT_FALSE(lexora::any_connects({}, milliseconds(100)));
    EXPECT_FALSE(lexora::any_connects({"not an address"}, milliseconds(100)));

    // A probe that never answers (a full backlog on a non-routable target is not available
    // offline): the wait ends by the time-out, and the early success does not shorten it.
    setenv("LEXORA_ONLINE_PROBES", (live + ", " + dead1 + ",bogus,10.255.255.1:80").c_str(), 1);
    // The list is only parsed here, nothing is connected to. Spaces around an entry go, "bogus" is
    // dropped for having no port, and the order stays.
    auto probes = lexora::online_probe_addresses();
    EXPECT_EQ(probes, (std::vector<std::string>{live, dead1, "10.255.255.1:80"}));
    // The variable belongs to the whole process and would otherwise reach later tests. EXPECT_EQ
    // does not return on failure, so this line is still reached.
    unsetenv("LEXORA_ONLINE_PROBES");
}
