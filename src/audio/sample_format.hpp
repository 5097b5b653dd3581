#pragma once
// Sample formats an audio device can report, with what a recording does with each.
#include <cstdint>
#include <optional>
#include <string>

namespace lexora::audio {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// The lower-case name shown in error texts ("i16", "f32", "dsdu8", ...).
const char* sample_format_name(SampleFormat format);
// Bits per sample the capture file is written with (24-bit formats travel in 32-bit containers).
std::uint16_t sample_format_bits(SampleFormat format);
bool sample_format_is_float(SampleFormat format);
// True for the four formats a recording captures: i8, i16, i32, f32.
bool sample_format_is_captured(SampleFormat format);

}  // namespace lexora::audio
