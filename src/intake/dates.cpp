// The range of days a reader keeps, read from two date texts.
#include <string>

#include "calendar_text/calendar_text.hpp"
#include "intake/intake.hpp"

namespace varnok::intake {
namespace {

// Compares year, then month, then day, so equal dates are not later and a range whose since and
// until are the same date keeps that one day.
bool later(const CivilDate& a, const CivilDate& b) {
  if (a.year != b.year) return a.year > b.year;
  if (a.month != b.month) return a.month > b.month;
  return a.day > b.day;
}

}  // namespace

RangeProblem read_day_range(std::optional<std::string_view> since,
                            std::optional<std::string_view> until, std::uint16_t& since_day,
                            std::uint16_t& until_day, calendar_text::DateProblem& date_problem) {
  CivilDate first;
  CivilDate last;
  bool iso = false;
  if (since && (date_problem = calendar_text::read_date_text(*since, first, iso)) !=
                   calendar_text::DateProblem::kNone) {
    return RangeProblem::kSince;
  }
  if (until && (date_problem = calendar_text::read_date_text(*until, last, iso)) !=
                   calendar_text::DateProblem::kNone) {
    return RangeProblem::kUntil;
  }
  // Checked before either date is placed in the archive, so a reversed pair is reported even when
  // both dates lie outside the archive's days.
  if (since && until && later(first, last)) return RangeProblem::kReversed;
  std::uint16_t from = 0;
  std::uint16_t to = 0xFFFF;
  // An absent since counts as place -1 and an absent until as place 1, so an open side never
  // empties the range below.
  const int since_place = since ? calendar_text::place_in_archive(first, from) : -1;
  const int until_place = until ? calendar_text::place_in_archive(last, to) : 1;
  // A positive place for since or a negative one for until leaves no day of the archive; from 1
  // and to 0 make an empty range, as 2100-01-01 with no until gives.
  if (since_place > 0 || until_place < 0) {
    // None of the archive's days.
    from = 1;
    to = 0;
  }
  since_day = from;
  until_day = to;
  return RangeProblem::kNone;
}

}  // namespace varnok::intake
