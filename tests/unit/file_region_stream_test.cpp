// The stream the app scheme answers a local file with: the bytes of its region in the caller's
// pieces, and never more of the file in memory than the piece being read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/desktop/file_region_stream.hpp"
#include "tests/support/process.hpp"

namespace {

using Marks = std::vector<std::pair<std::uint64_t, std::string>>;

// A sparse file of `size` bytes: zeros but for the marks.
void write_sparse_file(const std::filesystem::path& path, std::uint64_t size, const Marks& marks) {
    {
        std::ofstream out(path, std::ios::binary);
        for (auto& [at, text] : marks) out.seekp(static_cast<std::streamoff>(at)).write(text.data(), text.size());
    }
    std::filesystem::resize_file(path, size);
}

struct ReadResult {
    std::uint64_t length = 0;
    Marks runs;  // the nonzero runs seen, at their offsets in the region
    std::string error;
};

// Reads the stream to its end in pieces of `piece` bytes into one reused buffer, as the engine does.
ReadResult read_in_pieces(GInputStream* stream, std::size_t piece) {
    ReadResult result;
    std::vector<char> buffer(piece);
    bool in_run = false;
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
        if (n < 0) {
            result.error = error->message;
            g_error_free(error);
            return result;
        }
        if (n == 0) return result;
        for (gssize i = 0; i < n; ++i) {
            if (buffer[i] == 0) {
                in_run = false;
                continue;
            }
            if (!in_run) result.runs.push_back({result.length + static_cast<std::uint64_t>(i), ""});
            result.runs.back().second += buffer[i];
            in_run = true;
        }
        result.length += static_cast<std::uint64_t>(n);
    }
}

std::shared_ptr<const shell::OpenFile> open_for_reading(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    return std::make_shared<const shell::OpenFile>(fd);
}

std::uint64_t resident_peak() { return testsupport::memory_of(getpid()).peak; }

// Starts the process's resident peak afresh at what it holds now.
void restart_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

TEST(FileRegionStream, YieldsItsRegionInTheCallersPiecesWithoutHoldingTheFile) {
    testsupport::TempDir dir;
    constexpr std::uint64_t kSize = 256ull << 20;
    const Marks marks = {{0, "start"}, {kSize / 2 - 3, "middle"}, {kSize - 11, "end of file"}};
    const auto path = dir.path / "long hearing.wav";
    write_sparse_file(path, kSize, marks);

    struct Case {
        std::uint64_t offset, length;
        Marks runs;  // relative to the region
    } cases[] = {
        {0, kSize, marks},
        {kSize / 2 - 1, 100, {{0, "ddle"}}},
        {kSize - 20, 20, {{9, "end of file"}}},
        {kSize - 5, 1000, {{0, " file"}}},  // a region past the end yields what the file has
    };
    for (auto& c : cases) {
        std::uint64_t before = testsupport::memory_of(getpid()).rss;
        restart_resident_peak();
        GInputStream* stream = shell::file_region_stream_new({open_for_reading(path), c.offset, c.length});
        ReadResult read = read_in_pieces(stream, 64 * 1024);
        std::uint64_t peak = resident_peak();
        g_object_unref(stream);

        EXPECT_EQ(read.error, "") << c.offset;
        EXPECT_EQ(read.length, std::min(c.length, kSize - c.offset)) << c.offset;
        EXPECT_EQ(read.runs, c.runs) << c.offset;
        // A stream that held the file, or read ahead of its caller, would grow by the region's size
        // (the zeros are read into memory like any bytes); one piece at a time stays near nothing.
        EXPECT_LT(peak - std::min(peak, before), 16ull << 20) << "resident growth reading from " << c.offset;
    }
}

TEST(FileRegionStream, AFileThatShrinksEndsTheStreamEarly) {
    testsupport::TempDir dir;
    const auto path = dir.path / "shrinking.wav";
    write_sparse_file(path, 1 << 20, {{0, "head"}});
    GInputStream* stream = shell::file_region_stream_new({open_for_reading(path), 0, 1 << 20});
    std::filesystem::resize_file(path, 1000);
    ReadResult read = read_in_pieces(stream, 4096);
    g_object_unref(stream);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.length, 1000u);
    EXPECT_EQ(read.runs, (Marks{{0, "head"}}));
}
