// The Matroska copies of ASF media that the desktop window's engine plays (src/engine_media_copies),
// made by the real ffmpeg, and the media route that hands them out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "shell/services/asset.hpp"
#include "src/engine_media_copies.hpp"
#include "src/tools.hpp"
#include "tests/support/process.hpp"

using namespace lexora;
namespace svc = shell::services;
namespace fs = std::filesystem;

namespace {

// Makes `file` with ffmpeg from `args` (its inputs and codecs).
void make_media(const fs::path& file, std::vector<std::string> args) {
    // ffmpeg applies options to the file that follows them, so the general ones go first and the
    // output name last. -y lets a test write the same file twice, as the one that changes
    // dictation.wma does.
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
    args.push_back(file.string());
    auto made = testsupport::run_process(args);
    // ASSERT_EQ returns from this helper alone: the test is marked as failed, but its body goes on
    // without the file.
    ASSERT_EQ(made.status, 0) << made.err;
}

std::vector<std::string> tone(int seconds) {
    // lavfi generates the sound, so no sample file is needed. The duration ends it; without one
    // the sine source would run on for ever.
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=" + std::to_string(seconds)};
}

std::vector<std::string> with_codec(std::vector<std::string> inputs, const std::vector<std::string>& codec) {
    // Codec options must follow the inputs: before an -i, ffmpeg would take them as the choice of
    // decoder for that input.
    inputs.insert(inputs.end(), codec.begin(), codec.end());
    return inputs;
}

std::string probe(const fs::path& file, const std::string& entries) {
    // p=0 drops the section names, so each stream's codec is a line of its own, such as "aac\n".
    // The file: prefix keeps a colon in the path from being read as a protocol.
    return testsupport::run_process({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", "file:" + file.string()}).out;
}

struct Opened {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, ffmpeg among them. If the
    // open fails, fd is -1 and the destructor closes nothing.
    explicit Opened(const fs::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Opened() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

std::optional<svc::EngineMediaCopy> copy_of(EngineMediaCopies& copies, const fs::path& file) {
    // The descriptor is open just for the length of this call, so the copy handed back must not
    // depend on it.
    Opened opened(file);
    return copies.copy_for(file, opened.fd);
}

std::size_t files_in(const fs::path& folder) {
    std::error_code ec;
    // With an error code the iterator of a folder that is missing becomes the end iterator, so the
    // count is 0 instead of an exception.
    return std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator());
}

class EngineCopies : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Built from dir, which must therefore be declared first. The fixture makes neither cache nor
    // engine-media: that is left to EngineMediaCopies.
    fs::path folder = dir.path / "cache" / "engine-media";
    fs::path ffmpeg = find_ffmpeg().value_or("ffmpeg");
};

}  // namespace

TEST(EngineMedia, TheMediaThatNeedACopyAreKnownByTheirFirstBytes) {
    testsupport::TempDir dir;
    // The lengths are given because the ASF bytes hold a zero: a plain C string would end there,
    // after ten bytes.
    const std::string asf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    const std::string adts("\xFF\xF1\x50\x80", 4), mp3("\xFF\xFB\x90\x64", 4);
    // The size is in the last four bytes, seven bits in each: 0, 0, 1, 0 gives 1 * 128 + 0 = 128,
    // not 256. The audio of the tagged cases thus begins at 10 + 128 = 138.
    const std::string id3("ID3\x03\x00\x00\x00\x00\x01\x00", 10);  // a tag of 128 bytes after its header
    struct Case {
        std::string name, bytes;
        std::optional<std::string> kind;
    } cases[] = {
        {"hearing.wma", asf + "rest of the header", "ASF"},
        {"hearing.avi", std::string("RIFF\x10\x00\x00\x00" "AVI LIST", 16), "AVI"},
        {"hearing.wav", std::string("RIFF\x10\x00\x00\x00" "WAVEfmt ", 16), std::nullopt},  // RIFF too, but played itself
        {"hearing.aac", adts + std::string(40, '\0'), "ADTS AAC"},
        {"tagged.aac", id3 + std::string(128, ' ') + adts + std::string(40, '\0'), "ADTS AAC"},
        {"hearing.mp3", mp3 + std::string(40, '\0'), std::nullopt},
        {"tagged.mp3", id3 + std::string(128, ' ') + mp3 + std::string(40, '\0'), std::nullopt},
        {"renamed.wmv", "\x1A\x45\xDF\xA3" + std::string(40, '\0'), std::nullopt},  // Matroska under an ASF name
        {"short.wma", asf.substr(0, 15), std::nullopt},
        {"empty.wma", "", std::nullopt},
    };
    for (auto& c : cases) {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before Opened reads them.
        std::ofstream(dir.path / c.name, std::ios::binary) << c.bytes;
        Opened opened(dir.path / c.name);
        // Just the descriptor is passed, so the name cannot sway the answer. short.wma has 15 of
        // the 16 bytes and does not count as ASF.
        EXPECT_EQ(media_needing_copy(opened.fd), c.kind) << c.name;
    }
}

TEST_F(EngineCopies, AsfAviAndAdtsFilesGetAMatroskaCopyOfTheirStreamsMadeOnceForEachVersion) {
    const fs::path wma = dir.path / "dictation.wma", wmv = dir.path / "camera.wmv", avi = dir.path / "camera.avi",
                   mp3 = dir.path / "hearing.mp3", aac = dir.path / "hearing.aac";
    make_media(wma, with_codec(tone(30), {"-c:a", "wmav2"}));
    make_media(wmv, [] {
        // Two inputs, picture and sound, each with its own -i and both 10 seconds long; the codec
        // options come after the two.
        std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=10"};
        for (auto& s : tone(10)) a.push_back(s);
        for (auto s : {"-c:v", "wmv2", "-c:a", "wmav2"}) a.push_back(s);
        return a;
    }());
    make_media(avi, [] {
        std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=10"};
        for (auto& s : tone(10)) a.push_back(s);
        for (auto s : {"-c:v", "mpeg4", "-c:a", "libmp3lame"}) a.push_back(s);
        return a;
    }());
    make_media(mp3, with_codec(tone(5), {"-c:a", "libmp3lame"}));
    make_media(aac, with_codec(tone(40), {"-c:a", "aac", "-b:a", "48k"}));
    EngineMediaCopies copies(folder, ffmpeg);

    // Raw AAC carries no length; its copy does.
    auto aac_copy = copy_of(copies, aac);
    ASSERT_TRUE(aac_copy);
    EXPECT_EQ(probe(aac_copy->path, "stream=codec_name"), "aac\n");
    // Compared with the 40 seconds asked for, not with the source's own length as in the loop
    // below, since a raw AAC file gives no dependable one.
    EXPECT_NEAR(testsupport::media_seconds(aac_copy->path), 40, 0.1);

    for (const fs::path& file : {wma, wmv, avi}) {
        SCOPED_TRACE(file.filename());
        auto copy = copy_of(copies, file);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->content_type, "video/x-matroska");
        EXPECT_EQ(copy->path.parent_path(), folder);
        EXPECT_NE(probe(copy->path, "format=format_name").find("matroska"), std::string::npos);
        // For camera.wmv both sides read wmv2 and then wmav2, so a stream that was lost, reordered
        // or turned into another codec shows up here.
        EXPECT_EQ(probe(copy->path, "stream=codec_name"), probe(file, "stream=codec_name"));
        EXPECT_NEAR(testsupport::media_seconds(copy->path), testsupport::media_seconds(file), 0.1);
    }
    // One for the AAC file and three from the loop; the MP3 has not been asked for yet.
    EXPECT_EQ(copies.made(), 4u);
    // Mode 0700: other users can neither list the folder nor open the copies in it.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same version again: the same copy, not made again. Anything else: played itself.
    EXPECT_EQ(copy_of(copies, wma)->path, copy_of(copies, wma)->path);
    EXPECT_FALSE(copy_of(copies, mp3));
    EXPECT_EQ(copies.made(), 4u);

    // A file changed since: a copy of what it holds now.
    const fs::path before = copy_of(copies, wma)->path;
    // Same path, new contents. The copy's path has to differ as well, so it cannot be derived from
    // the source's path alone, and 12 seconds instead of 30 show that the old copy was not handed
    // out.
    make_media(wma, with_codec(tone(12), {"-c:a", "wmav2"}));
    auto after = copy_of(copies, wma);
    ASSERT_TRUE(after);
    EXPECT_NE(after->path, before);
    EXPECT_NEAR(testsupport::media_seconds(after->path), 12, 0.1);
    EXPECT_EQ(copies.made(), 5u);
}

TEST_F(EngineCopies, OnlyTheLastUsedAreKeptAndAGoneCopyIsMadeAgain) {
    const fs::path a = dir.path / "a.wma", b = dir.path / "b.wma";
    make_media(a, with_codec(tone(3), {"-c:a", "wmav2"}));
    make_media(b, with_codec(tone(4), {"-c:a", "wmav2"}));
    // With one copy kept, a is made (1), b is made and pushes out a's copy (2), and a has to be
    // made again (3).
    EngineMediaCopies copies(folder, ffmpeg, {.kept = 1});
    const fs::path first = copy_of(copies, a)->path;
    ASSERT_TRUE(copy_of(copies, b));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(files_in(folder), 1u);
    // The path follows from the unchanged source, so a copy made anew lands where the first one
    // was.
    EXPECT_EQ(copy_of(copies, a)->path, first);  // made again
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(copies.made(), 3u);

    // One that went behind its back is made again too.
    fs::remove(first);
    // Having handed out this path before is not enough: the copy must still be on disk when it is
    // asked for again.
    EXPECT_TRUE(fs::exists(copy_of(copies, a)->path));
}

TEST_F(EngineCopies, WithoutRoomOrACopyFfmpegCanMakeTheFileIsPlayedItself) {
    const fs::path wma = dir.path / "dictation.wma", damaged = dir.path / "damaged.wma";
    make_media(wma, with_codec(tone(3), {"-c:a", "wmav2"}));
    // The first 16 bytes pass for ASF, so a copy is tried; the 4000 bytes after them are nothing
    // ffmpeg can read, so making it fails.
    std::ofstream(damaged, std::ios::binary) << std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16)
                                             << std::string(4000, 'x');
    // About 9.2 * 10^18 bytes must stay free, more than a disk has, so a sound file is refused for
    // want of room.
    EngineMediaCopies cramped(folder, ffmpeg, {.spare_bytes = UINT64_MAX / 2});
    EXPECT_FALSE(copy_of(cramped, wma));
    EngineMediaCopies copies(folder, ffmpeg);
    EXPECT_FALSE(copy_of(copies, damaged));
    // Asked again because the failed first try must leave nothing that could pass for a finished
    // copy.
    EXPECT_FALSE(copy_of(copies, damaged));
    EXPECT_EQ(files_in(folder), 0u);  // no partial copy left
    EXPECT_EQ(cramped.made() + copies.made(), 0u);
}

TEST_F(EngineCopies, RequestsAtOnceShareOneCopy) {
    const fs::path wma = dir.path / "dictation.wma";
    make_media(wma, with_codec(tone(60), {"-c:a", "wmav2"}));
    EngineMediaCopies copies(folder, ffmpeg);
    // Declared after copies and wma, so it is destroyed before them. A future from std::async
    // waits for its thread when destroyed, so even an early return from ASSERT_TRUE leaves no
    // thread using them.
    std::vector<std::future<std::optional<svc::EngineMediaCopy>>> asked;
    // launch::async starts a thread for each request. The default policy could put the calls off
    // until get(), which would run them one after another and test nothing.
    for (int i = 0; i < 4; ++i) asked.push_back(std::async(std::launch::async, [&] { return copy_of(copies, wma); }));
    std::set<fs::path> paths;
    for (auto& a : asked) {
        auto copy = a.get();
        ASSERT_TRUE(copy);
        paths.insert(copy->path);
    }
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_EQ(copies.made(), 1u);
}

TEST(AssetRoute, TheEngineIsHandedTheCopyOfAFileInScope) {
    testsupport::TempDir dir;
    std::ofstream(dir.path / "hearing.wma", std::ios::binary) << "the file itself";
    std::ofstream(dir.path / "copy.mkv", std::ios::binary) << "its copy";
    shell::PathVariables vars;
    std::vector<shell::PathPattern> scope{shell::PathPattern(dir.path.string() + "/*.wma", vars, false)};
    int asked = 0;
    // The adapter holds this by reference, so the new value set below changes its next answer.
    fs::path copy = dir.path / "copy.mkv";
    svc::EngineMediaAdapter adapter = [&](const fs::path& file, int fd) -> std::optional<svc::EngineMediaCopy> {
        ++asked;
        EXPECT_EQ(file, dir.path / "hearing.wma");
        EXPECT_GE(fd, 0);
        return svc::EngineMediaCopy{copy, "video/x-matroska"};
    };
    auto body = [](const shell::HttpResponse& r) {
        // Reads just the span the response describes, from its offset on; a response without a
        // file gives an empty text.
        std::string text(r.file ? r.file->length : 0, '\0');
        if (r.file) {
            EXPECT_EQ(::pread(r.file->file->fd, text.data(), text.size(), static_cast<off_t>(r.file->offset)),
                      static_cast<ssize_t>(text.size()));
        }
        return text;
    };

    // The range counts in the copy: "its copy" has 8 bytes, and from offset 4 on that is "copy".
    // The source would have given "file itself".
    auto r = svc::answer_engine_media((dir.path / "hearing.wma").string(), "bytes=4-", scope, adapter);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.content_type, "video/x-matroska");
    EXPECT_EQ(body(r), "copy");

    // A copy that went meanwhile: the file itself. No adapter: the file itself.
    copy = dir.path / "gone.mkv";
    r = svc::answer_engine_media((dir.path / "hearing.wma").string(), "", scope, adapter);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body(r), "the file itself");
    EXPECT_EQ(body(svc::answer_engine_media((dir.path / "hearing.wma").string(), "", scope, nullptr)), "the file itself");

    // The scope is the file's: one outside it is refused before any copy is asked for.
    EXPECT_EQ(asked, 2);
    // copy.mkv exists and was served above as a copy, but asked for by its own path it does not
    // match *.wma. The count stays at 2: the call without an adapter added nothing.
    EXPECT_EQ(svc::answer_engine_media((dir.path / "copy.mkv").string(), "", scope, adapter).status, 403);
    EXPECT_EQ(asked, 2);
}
