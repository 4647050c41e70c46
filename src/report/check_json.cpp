// varnok check --json's object for one archive (report.hpp), which the
// SQLite extension's varnok_check gives too.
#include <cstdint>
#include <span>
#include <string>

#include "archive/archive.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::report {
namespace {

// Writes the date into a ten-byte stack buffer and copies all ten bytes out; the buffer has no
// terminator. date_value and json_date both return early for negative day numbers, so this is only
// reached with a day number of zero or more.
std::string iso_date(std::int32_t day_number) {
  char text[10];
  calendar_text::write_iso_date(static_cast<std::uint16_t>(day_number), text);
  return std::string(text, sizeof text);
}

std::string number(std::uint64_t value) {
  return decimal_text(value);
}

// Returns the first kTrailing problem or null. check_values reads its byte count for the
// trailing-bytes field and uses 0 when there is none.
const archive::Problem* trailing_problem(const archive::Findings& findings) {
  for (const archive::Problem& problem : findings.problems) {
    if (problem.kind == archive::Problem::Kind::kTrailing) return &problem;
  }
  return nullptr;
}

using Kind = CheckValue::Kind;

CheckValue number_value(std::uint64_t value) {
  return {Kind::kNumber, value, {}};
}

// A boolean is kept in the number field as 1 or 0; append_fields prints any nonzero number as
// true.
CheckValue boolean_value(bool value) {
  return {Kind::kBoolean, value ? 1U : 0U, {}};
}

// The name as it is; for a name that is not UTF-8 (a file name may be any
// bytes) also its bytes in hexadecimal, from which a program gets the exact
// name back.
CheckValue name_value(const std::string& name) {
  return {Kind::kText, 0, name};
}

// json_string reports through `exact` whether the name went into JSON unchanged. If it did, a
// default-made value is returned in place of the hex. Otherwise each byte becomes two lowercase
// digits, high half first: the byte 0xE9 gives "e9".
CheckValue name_hex_value(const std::string& name) {
  bool exact;
  json_string(name, exact);
  if (exact) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  CheckValue value{Kind::kText, 0, {}};
  for (const char byte : name) {
    value.text += kHex[static_cast<unsigned char>(byte) >> 4];
    value.text += kHex[static_cast<unsigned char>(byte) & 0xF];
  }
  return value;
}

// A negative day number gives JSON null; any other gives the ISO date as text.
CheckValue date_value(std::int32_t day_number) {
  if (day_number < 0) return {Kind::kNull, 0, {}};
  return {Kind::kText, 0, iso_date(day_number)};
}

// Same rule as date_value, but already as JSON text: null, or the date in quotes.
std::string json_date(std::int32_t day_number) {
  if (day_number < 0) return "null";
  std::string text = "\"";
  text.append(iso_date(day_number)).push_back('"');
  return text;
}

// Each problem opens an object with its kind's own fields, and the shared "offset" closes every
// one after the switch. No problems gives "[]".
std::string problems_list(const archive::Findings& findings) {
  using ProblemKind = archive::Problem::Kind;
  std::string report = "[";
  bool first = true;
  for (const archive::Problem& problem : findings.problems) {
    if (!first) report += ", ";
    first = false;
    switch (problem.kind) {
      case ProblemKind::kCountCutShort:
        report += "{\"problem\": \"count_cut_short\", \"missing\": " + number(problem.bytes);
        break;
      case ProblemKind::kHeaderCutShort:
      // Header and text cuts share one case: the prefix "header" or "text" is chosen, giving e.g.
      // "text_cut_short".
      case ProblemKind::kTextCutShort:
        report += std::string("{\"problem\": \"") +
                  (problem.kind == ProblemKind::kHeaderCutShort ? "header" : "text") +
                  "_cut_short\", \"entry\": " + number(problem.entry) +
                  ", \"missing\": " + number(problem.bytes);
        break;
      case ProblemKind::kEntriesMissing:
        report += "{\"problem\": \"entries_missing\", \"first\": " + number(problem.entry) +
                  ", \"last\": " + number(problem.last_entry) +
                  ", \"missing\": " + number(problem.bytes);
        break;
      case ProblemKind::kTrailing:
        report += "{\"problem\": \"trailing_bytes\", \"bytes\": " + number(problem.bytes) +
                  ", \"more\": " + (problem.more ? "true" : "false");
        break;
    }
    report += ", \"offset\": " + number(problem.offset) + "}";
  }
  return report + "]";
}

// Any note that is not kDayZero is written as out_of_order and also carries the previous entry,
// day and date. A day_zero note has only its own entry, offset, day and date.
std::string notes_list(const archive::Findings& findings) {
  std::string report = "[";
  bool first = true;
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
  return report + "]";
}

// `"FIELD": VALUE` for each value that is not absent (the fields of
// kCheckFields from the first), after the object's "{" joined by ", ".
// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of
// operator+ over temporaries.
void append_fields(std::span<const CheckValue> values, std::string& out) {
  // The values must come in kCheckFields order, since the field name is taken by index. `out` must
  // not be empty, because its last character decides whether a separator is needed. kText is
  // escaped through json_string; a kList's text is already JSON and goes in as it stands.
  for (std::size_t index = 0; index < values.size(); ++index) {
    const CheckValue& value = values[index];
    if (value.kind == Kind::kAbsent) continue;
    // A comma is added only after something other than the opening "{", so skipped absent values
    // leave no stray separators.
    if (out.back() != '{') out += ", ";
    out += '"';
    out += kCheckFields[index];
    out += "\": ";
    switch (value.kind) {
      case Kind::kAbsent:
        break;
      case Kind::kNull:
        out += "null";
        break;
      case Kind::kBoolean:
        out += value.number != 0 ? "true" : "false";
        break;
      case Kind::kNumber:
        out += number(value.number);
        break;
      case Kind::kText:
        out += json_string(value.text);
        break;
      case Kind::kList:
        out += value.text;
        break;
    }
  }
}

}  // namespace

// The order here is the kCheckFields order that append_fields relies on. The archive counts as
// sound only with no problems at all. Entries without text are present minus with_text: for
// example, 10 present and 7 with text gives 3.
CheckValues check_values(const std::string& name, const archive::Findings& findings) {
  const archive::Problem* trailing = trailing_problem(findings);
  return {
      name_value(name),
      name_hex_value(name),
      boolean_value(findings.problems.empty()),
      number_value(findings.declared),
      number_value(findings.present),
      number_value(findings.with_text),
      number_value(findings.present - findings.with_text),
      date_value(findings.earliest_day),
      date_value(findings.latest_day),
      number_value(findings.size),
      number_value(trailing != nullptr ? trailing->bytes : 0),
      CheckValue{Kind::kList, 0, problems_list(findings)},
      number_value(findings.out_of_order),
      number_value(findings.day_zero),
      CheckValue{Kind::kList, 0, notes_list(findings)},
  };
}

std::string check_json(const std::string& name, const archive::Findings& findings) {
  std::string report = "{";
  append_fields(check_values(name, findings), report);
  return report + "}";
}

// name_value is always kText, so at least the "archive" field follows the "{". That makes the
// literal's leading comma correct before "sound".
std::string check_json_failure(const std::string& name, const std::string& reason) {
  std::string text = "{";
  // archive and archive_hex, the first two fields.
  const CheckValue naming[] = {name_value(name), name_hex_value(name)};
  append_fields(naming, text);
  text.append(", \"sound\": false, \"error\": ");
  text.append(json_string(reason)).push_back('}');
  return text;
}

}  // namespace varnok::report
