// Date operations on dates early and late in the range: their cost must not
// grow with the year. Beside them the year-by-year sum the serial day number
// is defined by, and DATEMATH through the shared library's exported symbol.
#include <benchmark/benchmark.h>
#include "VarnokGameNews.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "calendar/calendar.hpp"
#include "calendar_names/calendar_names.hpp"

namespace {

// Date texts in one year, with months and days shuffled.
std::vector<std::string> dates_in(std::int32_t year) {
  std::mt19937 random(static_cast<std::uint32_t>(year));
  std::vector<std::string> dates;
  for (int i = 0; i < 1024; ++i) {
    dates.push_back(std::to_string(1 + random() % 12) + "/" + std::to_string(1 + random() % 28) +
                    "/" + std::to_string(year));
  }
  return dates;
}

const std::vector<std::string>& dates_for(benchmark::State& state) {
  static const std::vector<std::string> early = dates_in(1901);
  static const std::vector<std::string> late = dates_in(9999);
  return state.range(0) == 1901 ? early : late;
}

void DateToDays(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string date = dates[i++ & 1023];
    benchmark::DoNotOptimize(varnok::DATETODAYS(date));
  }
}
BENCHMARK(DateToDays)->Arg(1901)->Arg(9999);

// The definition: the lengths of the years from 1900 on, one by one.
std::int32_t summed_date_to_days(std::string& date) {
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;
  varnok::SPLITDATE(date, month, day, year);
  if (year < 1900) return 0;
  std::int32_t total = 0;
  for (std::int32_t y = 1900; y < year; ++y) total += 365 + varnok::ISLEAPYEAR(y);
  static constexpr std::int32_t kBefore[] = {0,   31,  59,  90,  120, 151, 181,
                                             212, 243, 273, 304, 334, 366};
  if (month >= 1 && month <= 13) total += kBefore[month - 1];
  if (month > 2) total += varnok::ISLEAPYEAR(year);
  return total + day;
}

void DateToDays_YearByYear(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string date = dates[i++ & 1023];
    benchmark::DoNotOptimize(summed_date_to_days(date));
  }
}
BENCHMARK(DateToDays_YearByYear)->Arg(1901)->Arg(9999);

void DateMath(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string result =
        varnok::DATEMATH(dates[i & 1023], static_cast<std::int32_t>(i % 400) - 200);
    ++i;
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(DateMath)->Arg(1901)->Arg(9999);

void DateDiff(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string first = dates[i & 1023];
    std::string second = dates[(i + 511) & 1023];
    ++i;
    benchmark::DoNotOptimize(varnok::DATEDIFF(first, second));
  }
}
BENCHMARK(DateDiff)->Arg(1901)->Arg(9999);

void WeekdayNumber(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string date = dates[i++ & 1023];
    benchmark::DoNotOptimize(varnok::WEEKDAYNUMBER(date));
  }
}
BENCHMARK(WeekdayNumber)->Arg(1901)->Arg(9999);

// What another program pays: allocate the argument, call the export, read and
// release the result.
void DateMath_Exported(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& date = dates[i & 1023];
    VarnokString argument =
        SysAllocStringByteLen(date.data(), static_cast<unsigned int>(date.size()));
    VarnokString result = DATEMATH(argument, static_cast<std::int32_t>(i % 400) - 200);
    ++i;
    benchmark::DoNotOptimize(SysStringByteLen(result));
    SysFreeString(result);
  }
}
BENCHMARK(DateMath_Exported)->Arg(1901)->Arg(9999);

void FormatDate(benchmark::State& state) {
  const auto& dates = dates_for(state);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = varnok::FORMATDATE(dates[i++ & 1023], "dddd, mmmm d, yyyy");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(FormatDate)->Arg(1901)->Arg(9999);

}  // namespace
