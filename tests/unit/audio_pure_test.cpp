// Pure parts of audio recording: formats, capture file headers and sizes, level math, device
// names and ids, recording names, output paths and the ffmpeg command lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <fcntl.h>
#include <pulse/sample.h>

#include "src/audio/finish.hpp"
#include "src/audio/level_meter.hpp"
#include "src/audio/pulse_devices.hpp"
#include "src/audio/recording.hpp"
#include "src/audio/sample_format.hpp"
#include "src/audio/wav_writer.hpp"
#include "src/dispatch.hpp"
#include "tests/support/process.hpp"

using namespace lexora::audio;
namespace fs = std::filesystem;

namespace {

// Assembles a little-endian value, the byte order of RIFF fields. The top byte is widened to
// unsigned first: a byte of 0x80 or more shifted by 24 as an int would reach the sign bit. There
// is no bounds check, so callers assert the header size before reading.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The bytes are promoted to int for the shift, hence the cast back to 16 bits. As with u32_at, the
// caller must know that both bytes exist.
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

// Each format is checked against four lookups at once. Only I8, I16, I32 and F32 are expected to
// be captured; the others still need a name and a width.
TEST(SampleFormats, TableOfNamesBitsAndOutcomes) {
    struct Case {
        SampleFormat f;
        const char* name;
        // The width a sample is counted with, not its significant bits: i24 and u24 are expected
        // as 32.
        int bits;
        bool is_float, captured;
    };
    const Case cases[] = {
        {SampleFormat::I8, "i8", 8, false, true},       {SampleFormat::I16, "i16", 16, false, true},
        {SampleFormat::I24, "i24", 32, false, false},   {SampleFormat::I32, "i32", 32, false, true},
        {SampleFormat::I64, "i64", 64, false, false},   {SampleFormat::U8, "u8", 8, false, false},
        {SampleFormat::U16, "u16", 16, false, false},   {SampleFormat::U24, "u24", 32, false, false},
        {SampleFormat::U32, "u32", 32, false, false},   {SampleFormat::U64, "u64", 64, false, false},
        {SampleFormat::F32, "f32", 32, true, true},     {SampleFormat::F64, "f64", 64, true, false},
        {SampleFormat::DsdU8, "dsdu8", 8, false, false}, {SampleFormat::DsdU16, "dsdu16", 16, false, false},
        {SampleFormat::DsdU32, "dsdu32", 32, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(sample_format_name(c.f), c.name);
        EXPECT_EQ(sample_format_bits(c.f), c.bits) << c.name;
        EXPECT_EQ(sample_format_is_float(c.f), c.is_float) << c.name;
        EXPECT_EQ(sample_format_is_captured(c.f), c.captured) << c.name;
    }
}

// The mapping drops details of the server's format: both byte orders of 16 bits become i16, and
// packed and padded 24 bits both become i24 with 32 bits. A-law has no entry in SampleFormat,
// which is why the name is compared as text.
TEST(SampleFormats, ServerFormatsMapOntoTheTable) {
    struct Case {
        pa_sample_format_t pa;
        std::string name;
        int bits;
        bool is_float;
    };
    const Case cases[] = {
        {PA_SAMPLE_U8, "u8", 8, false},          {PA_SAMPLE_S16LE, "i16", 16, false},
        {PA_SAMPLE_S16BE, "i16", 16, false},     {PA_SAMPLE_S24LE, "i24", 32, false},
        {PA_SAMPLE_S24_32LE, "i24", 32, false},  {PA_SAMPLE_S32LE, "i32", 32, false},
        {PA_SAMPLE_FLOAT32LE, "f32", 32, true},  {PA_SAMPLE_ALAW, "aLaw", 8, false},
    };
    for (const auto& c : cases) {
        StreamConfig cfg = config_from_server(c.pa, 2, 48000);
        EXPECT_EQ(cfg.format_name, c.name);
        EXPECT_EQ(cfg.bits, c.bits) << c.name;
        EXPECT_EQ(cfg.is_float, c.is_float) << c.name;
        EXPECT_EQ(cfg.channels, 2);
        EXPECT_EQ(cfg.sample_rate, 48000u);
    }
}

// The short form has 44 bytes: 12 of RIFF and WAVE, 8 + 16 of format chunk, 8 of data chunk head.
// The extensible form has a format chunk of 40 bytes instead, which makes 68.
TEST(WavHeader, PlainAndExtensibleForms) {
    auto mono16 = wav_header({1, 16000, 16, false});
    ASSERT_EQ(mono16.size(), 44u);
    EXPECT_EQ(std::string(mono16.begin(), mono16.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(mono16.begin() + 8, mono16.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(mono16, 16), 16u);
    EXPECT_EQ(u16_at(mono16, 20), 1);
    EXPECT_EQ(u16_at(mono16, 22), 1);
    EXPECT_EQ(u32_at(mono16, 24), 16000u);
    // Bytes per second are rate times frame size: 16000 * 1 channel * 2 bytes = 32000.
    EXPECT_EQ(u32_at(mono16, 28), 32000u);
    EXPECT_EQ(u16_at(mono16, 32), 2);
    EXPECT_EQ(u16_at(mono16, 34), 16);
    EXPECT_EQ(std::string(mono16.begin() + 36, mono16.begin() + 40), "data");
    // A new header states zero in both size fields, even the RIFF one, which wav_size_fields would
    // give as 36 for a file without audio.
    EXPECT_EQ(u32_at(mono16, 4), 0u);
    EXPECT_EQ(u32_at(mono16, 40), 0u);

    auto f32 = wav_header({2, 48000, 32, true});
    ASSERT_EQ(f32.size(), 68u);
    // The longer format chunk moves everything behind it: it starts at byte 20 and ends at 60,
    // where the data chunk must begin.
    EXPECT_EQ(u32_at(f32, 16), 40u);
    EXPECT_EQ(u16_at(f32, 20), 0xFFFE);
    // 48000 frames of 2 channels * 4 bytes = 384000 bytes per second, and the frame size below is
    // 8.
    EXPECT_EQ(u32_at(f32, 28), 384000u);
    EXPECT_EQ(u16_at(f32, 32), 8);
    // The extension's own length, then the valid bits per sample, then the channel mask, where 3
    // stands for front left and front right.
    EXPECT_EQ(u16_at(f32, 36), 22);
    EXPECT_EQ(u16_at(f32, 38), 32);
    EXPECT_EQ(u32_at(f32, 40), 3u);
    const std::uint8_t float_guid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(std::memcmp(f32.data() + 44, float_guid, 16), 0);
    EXPECT_EQ(std::string(f32.begin() + 60, f32.begin() + 64), "data");

    // One channel is enough for the long form when samples have 32 bits, while two channels of 8
    // bits stay short. The mask cases below show the other trigger: more than two channels, even
    // at 16 bits.
    auto i32 = wav_header({1, 44100, 32, false});
    EXPECT_EQ(i32.size(), 68u);
    EXPECT_EQ(i32[44], 1);  // PCM sub-format
    auto stereo8 = wav_header({2, 8000, 8, false});
    EXPECT_EQ(stereo8.size(), 44u);

    struct MaskCase {
        std::uint16_t channels;
        std::uint32_t mask;
    };
    // The mask sets one low bit per channel: 3 channels give 7, 6 give 63. It stops at 18 bits,
    // the number of speaker positions the format defines, so 20 channels give 262143 rather than a
    // mask with undefined bits.
    for (auto c : {MaskCase{6, 63}, MaskCase{20, 262143}, MaskCase{3, 7}}) {
        auto h = wav_header({c.channels, 48000, 16, false});
        ASSERT_EQ(h.size(), 68u);
        EXPECT_EQ(u32_at(h, 40), c.mask) << c.channels;
    }
    // A width of 64 bits has to throw for integers and floats alike; reaching the line after the
    // call is itself the failure.
    for (WavFormat bad : {WavFormat{2, 48000, 64, false}, WavFormat{2, 48000, 64, true}}) {
        try {
            wav_header(bad);
            ADD_FAILURE() << "64-bit accepted";
        } catch (const lexora::Error& e) {
            EXPECT_STREQ(e.what(), "The wave format of the file is not supported.");
        }
    }
}

// The RIFF field counts all but the first 8 bytes, so it is header - 8 + data: 68 - 8 + 1000 =
// 1060. With a 44-byte header the data may reach 0xFFFFFFFF - 36 = 0xFFFFFFDB, which is 3 more
// than a multiple of the 4-byte frame, so the cap is 3 lower. Plain truncation to 32 bits would
// turn 0x100000000 into 0 and make a long recording look empty.
TEST(WavHeader, SizesAreCappedNeverWrapped) {
    WavFormat stereo16{2, 48000, 16, false};
    struct Case {
        std::size_t header;
        std::uint64_t data;
        std::uint32_t riff, data_field;
    };
    const Case cases[] = {
        {44, 0, 36, 0},
        {44, 1000, 1036, 1000},
        {68, 1000, 1060, 1000},
        {44, 0xFFFFFFDBull - 3, 0xFFFFFFFFull - 3, 0xFFFFFFDBull - 3},  // the largest whole-frame size
        {44, 0x100000000ull, 0xFFFFFFFFull - 3, 0xFFFFFFDBull - 3},     // past the limit: capped
        {44, 0x300000000ull, 0xFFFFFFFFull - 3, 0xFFFFFFDBull - 3},
    };
    for (const auto& c : cases) {
        auto s = wav_size_fields(stereo16, c.header, c.data);
        EXPECT_EQ(s.riff, c.riff) << c.data;
        EXPECT_EQ(s.data, c.data_field) << c.data;
        // Holds for capped sizes too: a reader must never be told of a part of a frame.
        EXPECT_EQ(s.data % 4, 0u);
    }
}

// Only the values at index 0, 4, 8 and so on are read, and the result is scaled to 0..1 by the
// format's full range.
TEST(LevelMeter, BufferPeaksLookAtEveryFourthValue) {
    const std::int16_t i16[] = {-32768, 16384, 0, 0, 0};
    EXPECT_EQ(buffer_peak(i16, 5), 1.0f);
    // Index 4 is the only loud value that is looked at: 16384 / 32768 = 0.5. With a length of 4 it
    // falls outside and the peak is 0, although index 1 is just as loud.
    const std::int16_t i16b[] = {0, 16384, 0, 0, 16384};
    EXPECT_EQ(buffer_peak(i16b, 5), 0.5f);
    EXPECT_EQ(buffer_peak(i16b, 4), 0.0f);
    const std::int8_t i8[] = {-64};
    EXPECT_EQ(buffer_peak(i8, 1), 0.5f);
    // The most negative value has no positive counterpart in 32 bits, so taking its absolute value
    // as an integer would overflow; the expected peak is exactly full scale.
    const std::int32_t i32[] = {std::numeric_limits<std::int32_t>::min()};
    EXPECT_EQ(buffer_peak(i32, 1), 1.0f);
    // In interleaved stereo a step of four lands on the first channel each time, so a signal in
    // the second channel alone goes unseen.
    const float loud_second_channel[] = {0, 0.9f, 0, 0.9f, 0, 0.9f, 0, 0.9f};
    EXPECT_EQ(buffer_peak(loud_second_channel, 8), 0.0f);
    // Floats may exceed full scale, and the peak is held at 1.
    const float big[] = {3.5f};
    EXPECT_EQ(buffer_peak(big, 1), 1.0f);
    // The NaN sits at an index that is read. It must neither become the peak nor hide the 0.25 at
    // index 4.
    const float nan_first[] = {std::nanf(""), 0, 0, 0, 0.25f};
    EXPECT_EQ(buffer_peak(nan_first, 5), 0.25f);
    // With a count of zero the pointer must not be read.
    EXPECT_EQ(buffer_peak(static_cast<const float*>(nullptr), 0), 0.0f);
}

// Time is passed in as milliseconds, so the test needs no waiting. The 31 buffers give three
// reports, at 100, 200 and 300.
TEST(LevelMeter, ReportsAtMostOncePerIntervalWithThePeakSinceTheLast) {
    std::vector<float> events;
    RecordLevelState state([&](float v) { events.push_back(v); });
    // Buffers every 10 ms; the first report comes with the first buffer at or after 100 ms.
    for (std::uint64_t t = 0; t <= 300; t += 10) {
        // One distinct peak falls in each interval, never in the buffer that triggers the report,
        // so a report of the current level instead of the highest would show 0.1.
        float v = t == 50 ? 0.8f : t == 150 ? 0.3f : t == 260 ? 0.6f : 0.1f;
        state.emit_record_level_at(v, t);
    }
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], 0.8f);  // 0..100
    EXPECT_EQ(events[1], 0.3f);  // 110..200
    EXPECT_EQ(events[2], 0.6f);  // 210..300
    // Reporting clears the peak; otherwise the 0.8 of the first interval would be repeated in the
    // later ones.
    EXPECT_EQ(state.pending_peak(), 0.0f);
    state.emit_record_level_at(0.2f, 350);  // not due: kept for the next report
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(state.pending_peak(), 0.2f);
}

// The parts are the name, a second text in parentheses, the form factor in brackets and the bus
// after "via". A part that is missing, empty or without a known word drops out with its
// punctuation, but without a name there is no text at all.
TEST(DeviceNames, ComposedFromTheKnownParts) {
    struct Case {
        DeviceProps props;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{"Speakers", {}, {}, {}}, "Speakers"},
        {{"Built-in Audio", "Intel", {}, {}}, "Built-in Audio (Intel)"},
        {{"Jabra", {}, "headset", "usb"}, "Jabra [Headset] via USB"},
        {{"Buds", {}, "headphone", "bluetooth"}, "Buds [Headphones] via Bluetooth"},
        {{"Mic", {}, "microphone", {}}, "Mic [Microphone]"},
        {{"Card", {}, "internal", "pci"}, "Card via PCI"},  // a form factor without a word is left out
        {{"Card", "", {}, "isa"}, "Card"},
        {{{}, "Intel", "speaker", "pci"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_display_text(c.props), c.text);
    // Where compose_display_text returns nothing, display_text throws, so its callers need not
    // handle a missing name.
    AudioEndpoint nameless;
    try {
        display_text(nameless);
        ADD_FAILURE();
    } catch (const lexora::Error& e) {
        EXPECT_STREQ(e.what(), "Failed to retrieve device name");
    }
}

TEST(DeviceConfig, RefusesTheOtherDirection) {
    AudioEndpoint sink;
    sink.is_input = false;
    sink.config = config_from_server(PA_SAMPLE_S16LE, 2, 44100);
    // The copy differs from the sink in direction only, so the refusals below can come from
    // nothing but the direction.
    AudioEndpoint source = sink;
    source.is_input = true;
    EXPECT_EQ(default_config(sink, false).sample_rate, 44100u);
    EXPECT_EQ(default_config(source, true).channels, 2);
    try {
        default_config(sink, true);
        ADD_FAILURE();
    } catch (const lexora::Error& e) {
        EXPECT_STREQ(e.what(), "Device does not support input");
    }
    try {
        default_config(source, false);
        ADD_FAILURE();
    } catch (const lexora::Error& e) {
        EXPECT_STREQ(e.what(), "Device does not support output");
    }
}

// One leading plus and leading zeros are accepted; a minus, a space or a lone plus is not. The
// last good value is 2^64 - 1, and the bad one ending in 616 is one more, so overflow must be
// reported, not wrapped.
TEST(DeviceIds, ParsedAsUnsignedDecimal) {
    struct Good {
        std::string text;
        std::uint64_t value;
    };
    for (auto c : {Good{"0", 0}, Good{"+2", 2}, Good{"007", 7}, Good{"18446744073709551615", 18446744073709551615ull}})
        EXPECT_EQ(parse_device_id(c.text), c.value) << c.text;
    struct Bad {
        std::string text, cause;
    };
    for (auto c : {Bad{"", "cannot parse integer from empty string"}, Bad{"-1", "invalid digit found in string"},
                   Bad{"two", "invalid digit found in string"}, Bad{"+", "invalid digit found in string"},
                   Bad{" 1", "invalid digit found in string"},
                   Bad{"18446744073709551616", "number too large to fit in target type"}}) {
        try {
            parse_device_id(c.text);
            ADD_FAILURE() << c.text;
        } catch (const lexora::Error& e) {
            // The outer message is the same for each bad text; what tells them apart is the single
            // cause beneath it.
            EXPECT_STREQ(e.what(), "Failed to parse device ID") << c.text;
            ASSERT_EQ(e.causes().size(), 1u);
            EXPECT_EQ(e.causes()[0], c.cause) << c.text;
        }
    }
}

TEST(DeviceRecords, ReadBackStrictlyAndWrittenInOrder) {
    using shell::json;
    // The unknown field "x" is ignored on reading and absent when written back, while the cases
    // below show that a missing field or a number in place of the id string is refused.
    auto d = decode_audio_device(json{{"isDefault", true}, {"isInput", false}, {"id", "3"}, {"name", "S"}, {"x", 1}});
    EXPECT_EQ(d.id, "3");
    EXPECT_FALSE(d.is_input);
    // Comparing the dumped text also pins the order of the keys, which is not alphabetical.
    EXPECT_EQ(audio_device_json(d).dump(), R"({"isDefault":true,"isInput":false,"id":"3","name":"S"})");
    struct Bad {
        json value;
        std::string reason;
    };
    const Bad cases[] = {
        {json("x"), "invalid type: string \"x\", expected struct AudioDevice"},
        {json{{"isInput", true}, {"id", "0"}, {"name", "n"}}, "missing field `isDefault`"},
        {json{{"isDefault", true}, {"isInput", true}, {"id", 0}, {"name", "n"}}, "invalid type: integer `0`, expected a string"},
    };
    for (const auto& c : cases) {
        try {
            decode_audio_device(c.value);
            ADD_FAILURE() << c.value.dump();
        } catch (const lexora::DecodeError& e) {
            EXPECT_EQ(e.reason, c.reason);
        }
    }
}

// White space and dots are stripped from both ends, in whatever mix they come, and each unusable
// character inside becomes one underscore. So " .Hearing: 12/3. " loses its ends, then the colon
// and the slash are replaced. Nothing but dots or spaces leaves an empty name.
TEST(RecordingNames, Sanitised) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {" .Hearing: 12/3. ", "Hearing_ 12_3"},
        {"a/b:c", "a_b_c"},
        {"...", ""},
        {"   ", ""},
        {"", ""},
        {"\xE2\x80\x83" "Court\xC2\xA0", "Court"},  // Unicode white space at both ends
        {"x\ty", "x_y"},
        {"q\"*<>?\\|", "q_______"},
        {"ctl\xC2\x85" "z", "ctl_z"},  // U+0085 inside the name
        {"Vista. Ñandú .", "Vista. Ñandú"},
        {". _x_ .", "_x_"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_recording_name(c.in), c.out) << c.in;
}

TEST(OutputPaths, FirstFreeNameWithCounter) {
    testsupport::TempDir dir;
    EXPECT_EQ(unique_output_path(dir.path, "Hearing"), dir.path / "Hearing.wav");
    std::ofstream(dir.path / "Hearing.wav") << "x";
    std::ofstream(dir.path / "Hearing (1).wav") << "x";
    EXPECT_EQ(unique_output_path(dir.path, "Hearing"), dir.path / "Hearing (2).wav");
    // A check that follows links would find nothing at the target and hand out this name; the link
    // itself has to count as taken.
    fs::create_symlink(dir.path / "nowhere", dir.path / "Other.wav");  // a dangling link is taken too
    EXPECT_EQ(unique_output_path(dir.path, "Other"), dir.path / "Other (1).wav");
}

TEST(Finishing, BestCaptureWarningsAndPayload) {
    // Only the sample counts decide here, so the captures share one placeholder path.
    auto caps = [](std::vector<std::uint64_t> counts) {
        std::vector<CaptureFile> out;
        for (auto n : counts) out.push_back({"x", n, false});
        return out;
    };
    EXPECT_EQ(best_capture_index(caps({5})), 0u);
    EXPECT_EQ(best_capture_index(caps({5, 0})), 0u);
    // The highest count wins and a tie goes to the later capture, so two empty captures give index
    // 1, and {3, 7, 7} gives 2.
    EXPECT_EQ(best_capture_index(caps({0, 0})), 1u);
    EXPECT_EQ(best_capture_index(caps({3, 7, 7})), 2u);
    EXPECT_EQ(best_capture_index(caps({9, 7, 8})), 0u);

    EXPECT_EQ(join_warnings(std::string("m"), std::string("c")), std::optional<std::string>("m; c"));
    EXPECT_EQ(join_warnings(std::string("m"), std::nullopt), std::optional<std::string>("m"));
    EXPECT_EQ(join_warnings(std::nullopt, std::string("c")), std::optional<std::string>("c"));
    EXPECT_EQ(join_warnings(std::nullopt, std::nullopt), std::nullopt);

    lexora::Error e("unable to merge files");
    e.caused_by("one").caused_by("two");
    EXPECT_EQ(chain_text(e), "unable to merge files: one: two");

    EXPECT_EQ(record_finish_payload("/t/Hearing.wav", "Hearing.wav", std::nullopt).dump(),
              R"({"name":"Hearing.wav","path":"/t/Hearing.wav","warning":null})");
    // The name is not derived from the path: a raw capture kept under its own file name is still
    // announced under the recording's name.
    EXPECT_EQ(record_finish_payload("/t/capture-x.wav", "Hearing.wav", std::nullopt).dump(),
              R"({"name":"Hearing.wav","path":"/t/capture-x.wav","warning":null})");
    // The byte FF is not valid UTF-8 and cannot go into JSON as it is. The name becomes empty,
    // while in the path the byte is replaced by U+FFFD.
    EXPECT_EQ(record_finish_payload("/t/bad\xFF.wav", "bad\xFF.wav", std::string("w")).dump(),
              "{\"name\":\"\",\"path\":\"/t/bad\xEF\xBF\xBD.wav\",\"warning\":\"w\"}");
    EXPECT_EQ(debug_quote("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

TEST(Finishing, FfmpegCommandLines) {
    using V = std::vector<std::string>;
    // The "file:" prefix makes ffmpeg take the rest as a file name, whatever colons it holds. Both
    // flags are false here, so neither -ignore_length nor -rf64 appears.
    EXPECT_EQ(merge_arguments("/w/a.wav", "/w/-i.wav", "/w/m.wav", false, false),
              (V{"-i", "file:/w/a.wav", "-i", "file:/w/-i.wav", "-filter_complex",
                 "amix=inputs=2:duration=longest:dropout_transition=0:normalize=0,alimiter=limit=0.97", "file:/w/m.wav",
                 "-hide_banner", "-y", "-loglevel", "error"}));
    // The capture whose first audio came later is laid that much later into the mix.
    EXPECT_EQ(mix_filter(0, 0.7),
              "[1:a]adelay=delays=700.000:all=1[late1];[0:a][late1]"
              "amix=inputs=2:duration=longest:dropout_transition=0:normalize=0,alimiter=limit=0.97");
    // Offsets are in seconds and adelay takes milliseconds, so 0.0125 becomes 12.500. Only the
    // late input passes through adelay; the other goes straight to the mix, and the inputs keep
    // their order.
    EXPECT_EQ(mix_filter(0.0125, 0), "[0:a]adelay=delays=12.500:all=1[late0];[late0][1:a]" + std::string(kMixFilter));
    EXPECT_EQ(normalize_arguments("/w/m.wav", "/w/H.wav", false, false),
              (V{"-i", "file:/w/m.wav", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "file:/w/H.wav", "-hide_banner",
                 "-y", "-loglevel", "error"}));
    // Captures past the 4 GiB size fields are read to their end, and the outputs may grow past it.
    EXPECT_EQ(merge_arguments("/w/a.wav", "/w/b.wav", "/w/m.wav", false, true),
              (V{"-i", "file:/w/a.wav", "-ignore_length", "1", "-i", "file:/w/b.wav", "-filter_complex",
                 "amix=inputs=2:duration=longest:dropout_transition=0:normalize=0,alimiter=limit=0.97", "-rf64", "auto",
                 "file:/w/m.wav", "-hide_banner", "-y", "-loglevel", "error"}));
    // ffmpeg applies an option to the file that follows it, so -ignore_length has to stand before
    // -i and -rf64 before the output.
    EXPECT_EQ(normalize_arguments("/w/a.wav", "/w/H.wav", true, true),
              (V{"-ignore_length", "1", "-i", "file:/w/a.wav", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-rf64",
                 "auto", "file:/w/H.wav", "-hide_banner", "-y", "-loglevel", "error"}));
}
