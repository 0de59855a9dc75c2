// The reports the library gives of its own. Those of the format come from
// convert/reports.hpp and ombrix/texts.hpp, as img_convert gives them.
#pragma once

namespace imgread_report {

inline constexpr const char *out_of_memory_input = "out of memory for the input";

} // namespace imgread_report
