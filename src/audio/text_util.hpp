#pragma once
// ASCII text helpers of the audio layer: names and error texts are matched byte-wise.

#include <string>
#include <string_view>

namespace pexalo {

std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Removes ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace pexalo
