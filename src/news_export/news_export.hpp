// The conversion run: the news archive "VARNOKGameNews.qrn" in, the report
// "VarnokGameNews.csv" out, both in the current directory. The report is
// report::write_report's legacy format (report/report.hpp), which varnok
// writes too.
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
//
// The report is replaced whole (platform::Files::begin_replace): written under
// a temporary name beside it and renamed over it once complete, so a run that
// fails, or is stopped by SIGINT, SIGTERM or SIGHUP (Ctrl-C on Windows),
// leaves the earlier report byte for byte and no temporary file. The report's
// name, its permission bits and a symbolic link to it stay (a link the system
// refuses to follow fails the run); a hard link to the earlier report keeps
// the earlier content. Where its folder takes no new file, an existing report
// is written in place (WithoutTemporary::kWriteInPlace). A
// report that is not a regular file (a FIFO, /dev/null), or that names a
// descriptor the program has open (a link to /dev/stdout), is written straight
// through. An archive that is not a regular file is read to its end, as far as
// its entry count asks.
std::int32_t CONVERTNEWS();

// The run on the given files. On a failure returns 1 and puts its description
// (file name, what failed, the system's reason) into `error`.
std::int32_t CONVERTNEWS(platform::Files& files, std::string& error);

}  // namespace varnok
