// The conversion run: the news archive "VARNOKGameNews.qrn" in, the report
// "VarnokGameNews.csv" out, both in the current directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"

namespace varnok {

inline constexpr char kArchiveName[] = "VARNOKGameNews.qrn";
inline constexpr char kReportName[] = "VarnokGameNews.csv";

// The whole run on the system's files. Returns the exit code: 0 after a
// complete report, 1 after a file failure, which is also described in one line
// on standard error.
std::int32_t CONVERTNEWS();

// The run on the given files. On a failure returns 1 and puts its description
// (file name, what failed, the system's reason) into `error`.
std::int32_t CONVERTNEWS(platform::Files& files, std::string& error);

}  // namespace varnok
