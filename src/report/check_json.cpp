// varnok check --json's object for one archive (report.hpp), which the
// SQLite extension's varnok_check gives too.
#include <cstdint>
#include <string>

#include "archive/archive.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::report {
namespace {

std::string iso_date(std::int32_t day_number) {
  char text[10];
  write_iso_date(static_cast<std::uint16_t>(day_number), text);
  return std::string(text, sizeof text);
}

std::string number(std::uint64_t value) {
  return decimal_text(value);
}

const archive::Problem* trailing_problem(const archive::Findings& findings) {
  for (const archive::Problem& problem : findings.problems) {
    if (problem.kind == archive::Problem::Kind::kTrailing) return &problem;
  }
  return nullptr;
}

// "\"archive\": NAME"; for a name that is not UTF-8 (a file name may be any
// bytes), also "\"archive_hex\": ..." with the name's bytes in hexadecimal,
// from which a program gets the exact name back.
std::string json_archive(const std::string& name) {
  bool exact;
  std::string out = "\"archive\": " + json_string(name, exact);
  if (exact) return out;
  static constexpr char kHex[] = "0123456789abcdef";
  out += ", \"archive_hex\": \"";
  for (const char byte : name) {
    out += kHex[static_cast<unsigned char>(byte) >> 4];
    out += kHex[static_cast<unsigned char>(byte) & 0xF];
  }
  return out + "\"";
}

std::string json_date(std::int32_t day_number) {
  if (day_number < 0) return "null";
  std::string text = "\"";
  text.append(iso_date(day_number)).push_back('"');
  return text;
}

}  // namespace

std::string check_json(const std::string& name, const archive::Findings& findings) {
  using Kind = archive::Problem::Kind;
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of
  // operator+ over temporaries.
  std::string report = "{";
  report += json_archive(name);
  report += ", \"sound\": ";
  report += findings.problems.empty() ? "true" : "false";
  report += ", \"declared\": ";
  report += number(findings.declared);
  report += ", \"present\": ";
  report += number(findings.present);
  report += ", \"with_text\": ";
  report += number(findings.with_text);
  report += ", \"empty\": ";
  report += number(findings.present - findings.with_text);
  report += ", \"earliest_date\": ";
  report += json_date(findings.earliest_day);
  report += ", \"latest_date\": ";
  report += json_date(findings.latest_day);
  report += ", \"size\": ";
  report += number(findings.size);
  const archive::Problem* trailing = trailing_problem(findings);
  report += ", \"trailing_bytes\": ";
  report += number(trailing != nullptr ? trailing->bytes : 0);
  report += ", \"problems\": [";
  bool first = true;
  for (const archive::Problem& problem : findings.problems) {
    if (!first) report += ", ";
    first = false;
    switch (problem.kind) {
      case Kind::kCountCutShort:
        report += "{\"problem\": \"count_cut_short\", \"missing\": " + number(problem.bytes);
        break;
      case Kind::kHeaderCutShort:
      case Kind::kTextCutShort:
        report += std::string("{\"problem\": \"") +
                  (problem.kind == Kind::kHeaderCutShort ? "header" : "text") +
                  "_cut_short\", \"entry\": " + number(problem.entry) +
                  ", \"missing\": " + number(problem.bytes);
        break;
      case Kind::kEntriesMissing:
        report += "{\"problem\": \"entries_missing\", \"first\": " + number(problem.entry) +
                  ", \"last\": " + number(problem.last_entry) +
                  ", \"missing\": " + number(problem.bytes);
        break;
      case Kind::kTrailing:
        report += "{\"problem\": \"trailing_bytes\", \"bytes\": " + number(problem.bytes) +
                  ", \"more\": " + (problem.more ? "true" : "false");
        break;
    }
    report += ", \"offset\": " + number(problem.offset) + "}";
  }
  report += "], \"out_of_order\": ";
  report += number(findings.out_of_order);
  report += ", \"day_zero\": ";
  report += number(findings.day_zero);
  report += ", \"notes\": [";
  first = true;
  for (const archive::Note& note : findings.notes) {
    if (!first) report += ", ";
    first = false;
    const bool zero = note.kind == archive::Note::Kind::kDayZero;
    report += zero ? "{\"note\": \"day_zero\"" : "{\"note\": \"out_of_order\"";
    report += ", \"entry\": " + number(note.entry);
    report += ", \"offset\": " + number(note.offset);
    report += ", \"day\": " + number(static_cast<std::uint64_t>(note.day));
    report += ", \"date\": " + json_date(note.day);
    if (!zero) {
      report += ", \"previous_entry\": " + number(note.previous_entry);
      report += ", \"previous_day\": " + number(static_cast<std::uint64_t>(note.previous_day));
      report += ", \"previous_date\": " + json_date(note.previous_day);
    }
    report += "}";
  }
  return report + "]}";
}

std::string check_json_failure(const std::string& name, const std::string& reason) {
  std::string text = "{";
  text.append(json_archive(name)).append(", \"sound\": false, \"error\": ");
  text.append(json_string(reason)).push_back('}');
  return text;
}

}  // namespace varnok::report
