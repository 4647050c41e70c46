// varnok check: what an archive holds and what is wrong with it, from the
// headers alone. On a seekable file the texts are passed over unread (each
// read names its offset), so the cost grows with the number of entries, not
// with their size.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "cli/cli.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

// Small: short texts are passed inside the buffer, and past a long one the
// reader takes only the next header, so a larger buffer would mostly copy
// bytes of texts that are skipped.
constexpr std::size_t kCheckBufferSize = 4096;

struct Problem {
  enum class Kind { kCountCutShort, kHeaderCutShort, kTextCutShort, kEntriesMissing, kTrailing };
  Kind kind;
  std::uint32_t entry = 0;       // the entry cut short, or the first one missing
  std::uint32_t last_entry = 0;  // the last one missing
  std::uint64_t bytes = 0;       // bytes missing, or bytes after the last entry
};

struct Findings {
  std::uint32_t declared = 0;
  std::uint32_t present = 0;
  std::uint32_t with_text = 0;
  std::int32_t first_day = -1;  // the earliest and latest day number of the
  std::int32_t last_day = -1;   // entries with text; -1 when there is none
  std::vector<Problem> problems;
};

bool examine(Files& files, FileHandle file, const std::string& name, Findings& findings,
             std::string& error) {
  char buffer[kCheckBufferSize];
  archive::Reader reader(files, file, buffer, sizeof buffer, error, "varnok: " + name + ": ");
  std::int64_t size = 0;
  std::string reason;
  if (platform::is_seekable(file) && platform::file_size(file, size, reason)) {
    reader.allow_seeking(size);
  }
  std::uint16_t count = 0;
  if (!reader.read_count(count)) return false;
  findings.declared = count;
  if (reader.missing() > 0) {
    findings.problems.push_back({Problem::Kind::kCountCutShort, 0, 0, reader.missing()});
    if (count > 0) {
      findings.problems.push_back(
          {Problem::Kind::kEntriesMissing, 1, count, archive::kHeaderSize * std::uint64_t{count}});
    }
  }
  bool ended = reader.missing() > 0;
  for (std::uint32_t entry = 1; entry <= count && !ended; ++entry) {
    const std::uint64_t missing_before = reader.missing();
    archive::EntryHeader header;
    if (!reader.read_header(header)) return false;
    const std::uint64_t header_missing = reader.missing() - missing_before;
    if (header_missing == archive::kHeaderSize) {
      findings.problems.push_back({Problem::Kind::kEntriesMissing, entry, count,
                                   archive::kHeaderSize * (count - entry + std::uint64_t{1})});
      break;
    }
    if (!reader.skip(header.text_length)) return false;
    const std::uint64_t entry_missing = reader.missing() - missing_before;
    if (entry_missing > 0) {
      const auto kind =
          header_missing > 0 ? Problem::Kind::kHeaderCutShort : Problem::Kind::kTextCutShort;
      findings.problems.push_back({kind, entry, 0, entry_missing});
      if (entry < count) {
        findings.problems.push_back({Problem::Kind::kEntriesMissing, entry + 1, count,
                                     archive::kHeaderSize * (count - entry)});
      }
      ended = true;
      break;
    }
    ++findings.present;
    if (header.text_length > 0) {
      ++findings.with_text;
      const std::int32_t day = header.day_number;
      if (findings.first_day < 0 || day < findings.first_day) findings.first_day = day;
      if (day > findings.last_day) findings.last_day = day;
    }
  }
  if (!ended && findings.problems.empty()) {
    std::uint64_t trailing = 0;
    if (!reader.rest(trailing)) return false;
    if (trailing > 0) findings.problems.push_back({Problem::Kind::kTrailing, 0, 0, trailing});
  }
  return true;
}

std::string iso_date(std::int32_t day_number) {
  char text[10];
  write_iso_date(static_cast<std::uint16_t>(day_number), text);
  return std::string(text, sizeof text);
}

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

std::string text_report(const std::string& name, const Findings& findings) {
  std::string report = name + ": " + plural(findings.declared, "entry", "entries") + " declared, " +
                       number(findings.present) + " wholly present, " + number(findings.with_text) +
                       " with text";
  if (findings.first_day >= 0) {
    report += ", dates " + iso_date(findings.first_day) + " to " + iso_date(findings.last_day);
  }
  report += "\n";
  for (const Problem& problem : findings.problems) {
    report += name + ": ";
    switch (problem.kind) {
      case Problem::Kind::kCountCutShort:
        report +=
            "the entry count is cut short, " + plural(problem.bytes, "byte", "bytes") + " missing";
        break;
      case Problem::Kind::kHeaderCutShort:
        report += "entry " + number(problem.entry) + ": header cut short, " +
                  plural(problem.bytes, "byte", "bytes") + " missing";
        break;
      case Problem::Kind::kTextCutShort:
        report += "entry " + number(problem.entry) + ": text cut short, " +
                  plural(problem.bytes, "byte", "bytes") + " missing";
        break;
      case Problem::Kind::kEntriesMissing:
        report += (problem.entry == problem.last_entry
                       ? "entry " + number(problem.entry)
                       : "entries " + number(problem.entry) + " to " + number(problem.last_entry)) +
                  ": missing, " + plural(problem.bytes, "byte", "bytes") + " of headers at least";
        break;
      case Problem::Kind::kTrailing:
        report += plural(problem.bytes, "byte", "bytes") + " after the last entry";
        break;
    }
    report += "\n";
  }
  report += name + (findings.problems.empty() ? ": sound\n" : ": damaged\n");
  return report;
}

// A JSON string of `text`'s bytes: quote, backslash and controls escaped,
// other bytes as they are.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += byte;
    } else if (value < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", value);
      out += escape;
    } else {
      out += byte;
    }
  }
  return out + "\"";
}

std::string json_report(const std::string& name, const Findings& findings) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of
  // operator+ over temporaries.
  std::string report = "{\"archive\": ";
  report += json_string(name);
  report += ", \"sound\": ";
  report += findings.problems.empty() ? "true" : "false";
  report += ", \"declared\": ";
  report += number(findings.declared);
  report += ", \"present\": ";
  report += number(findings.present);
  report += ", \"with_text\": ";
  report += number(findings.with_text);
  report += ", \"first_date\": ";
  if (findings.first_day >= 0) {
    report += '"';
    report += iso_date(findings.first_day);
    report += '"';
  } else {
    report += "null";
  }
  report += ", \"last_date\": ";
  if (findings.last_day >= 0) {
    report += '"';
    report += iso_date(findings.last_day);
    report += '"';
  } else {
    report += "null";
  }
  report += ", \"problems\": [";
  bool first = true;
  for (const Problem& problem : findings.problems) {
    if (!first) report += ", ";
    first = false;
    switch (problem.kind) {
      case Problem::Kind::kCountCutShort:
        report += "{\"problem\": \"count_cut_short\", \"missing\": " + number(problem.bytes) + "}";
        break;
      case Problem::Kind::kHeaderCutShort:
      case Problem::Kind::kTextCutShort:
        report += std::string("{\"problem\": \"") +
                  (problem.kind == Problem::Kind::kHeaderCutShort ? "header" : "text") +
                  "_cut_short\", \"entry\": " + number(problem.entry) +
                  ", \"missing\": " + number(problem.bytes) + "}";
        break;
      case Problem::Kind::kEntriesMissing:
        report += "{\"problem\": \"entries_missing\", \"first\": " + number(problem.entry) +
                  ", \"last\": " + number(problem.last_entry) +
                  ", \"missing\": " + number(problem.bytes) + "}";
        break;
      case Problem::Kind::kTrailing:
        report += "{\"problem\": \"trailing_bytes\", \"bytes\": " + number(problem.bytes) + "}";
        break;
    }
  }
  return report + "]}\n";
}

}  // namespace

int check_command(const CheckOptions& options, Files& files) {
  int result = kSuccess;
  for (const std::string& archive : options.archives) {
    const bool from_standard_input = archive == kStandardInputName;
    const std::string name = from_standard_input ? "standard input" : archive;
    std::string reason;
    const FileHandle file = from_standard_input
                                ? platform::standard_input()
                                : platform::open_existing_for_reading(archive.c_str(), reason);
    std::string error;
    Findings findings;
    bool examined = false;
    if (file == platform::kInvalidFile) {
      error = "varnok: " + name + ": " + reason;
    } else {
      examined = examine(files, file, name, findings, error);
      if (!from_standard_input) files.close(file, reason);
    }
    std::string report;
    if (!examined) {
      platform::write_error_line(error);
      result = kFailure;
      if (!options.json) continue;
      // Every archive named has its line, the unreadable ones too.
      const std::string prefix = "varnok: " + name + ": ";
      const std::string why =
          error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
      report = "{\"archive\": " + json_string(name) +
               ", \"sound\": false, \"error\": " + json_string(why) + "}\n";
    } else {
      if (!findings.problems.empty()) result = kFailure;
      report = options.json ? json_report(name, findings) : text_report(name, findings);
    }
    if (!write_standard_output(files, report, reason)) {
      report_failure("standard output", reason);
      return kFailure;
    }
  }
  return result;
}

}  // namespace varnok::cli
