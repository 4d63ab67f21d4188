/*
 * Gives sample formats their upper-case and lower-case names and builds the debug text of a stream
 * configuration, which uses the upper-case name.
 */
#include "platform/audio_backend.hpp"

#include <fmt/format.h>

namespace pexalo {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  // Reached only for a value outside the enumerators, such as a bad cast. With no default case
  // above, a compiler that checks switches can report an enumerator left out.
  return "F32";
}

std::string_view sample_format_lower_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  // The same fallback as in sample_format_name, in lower case; keep the two in step.
  return "f32";
}

std::string debug_string(const SupportedStreamConfig& config) {
  // Doubled braces are fmt's escape for literal ones: a range of 256 to 1024 gives "Range { min:
  // 256, max: 1024 }", and an absent range gives "Unknown".
  std::string buffer = config.buffer_size ? fmt::format("Range {{ min: {}, max: {} }}", config.buffer_size->min_frames,
                                                        config.buffer_size->max_frames)
                                          : std::string("Unknown");
  return fmt::format("SupportedStreamConfig {{ channels: {}, sample_rate: {}, buffer_size: {}, sample_format: {} }}",
                     config.channels, config.sample_rate, buffer, sample_format_name(config.sample_format));
}

}  // namespace pexalo
