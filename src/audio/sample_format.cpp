/*
 * Answers what a sample format is called, how wide its samples are written, whether it is floating
 * point and whether a recording captures it; each answer depends on the enum value alone.
 */
#include "src/audio/sample_format.hpp"

namespace lexora::audio {

const char* sample_format_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8: return "i8";
        case SampleFormat::I16: return "i16";
        case SampleFormat::I24: return "i24";
        case SampleFormat::I32: return "i32";
        case SampleFormat::I64: return "i64";
        case SampleFormat::U8: return "u8";
        case SampleFormat::U16: return "u16";
        case SampleFormat::U24: return "u24";
        case SampleFormat::U32: return "u32";
        case SampleFormat::U64: return "u64";
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
        case SampleFormat::DsdU8: return "dsdu8";
        case SampleFormat::DsdU16: return "dsdu16";
        case SampleFormat::DsdU32: return "dsdu32";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new format lacks its name.
    return "unknown";
}

// The default covers the 24-bit formats as well as the 32-bit ones, so a new format of another
// width needs its own case.
std::uint16_t sample_format_bits(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8:
        case SampleFormat::U8:
        case SampleFormat::DsdU8: return 8;
        case SampleFormat::I16:
        case SampleFormat::U16:
        case SampleFormat::DsdU16: return 16;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 64;
        default: return 32;
    }
}

bool sample_format_is_float(SampleFormat f) { return f == SampleFormat::F32 || f == SampleFormat::F64; }

// F64 is floating point but not captured, so this test and sample_format_is_float do not stand in
// for each other.
bool sample_format_is_captured(SampleFormat f) {
    return f == SampleFormat::I8 || f == SampleFormat::I16 || f == SampleFormat::I32 || f == SampleFormat::F32;
}

}  // namespace lexora::audio
