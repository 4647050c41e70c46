// Serial day number to date text: our closed form beside the standard
// library's civil conversion, the same followed by snprintf (what a user would
// write instead), and the year-by-year walk the results are defined by.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "calendar/calendar.hpp"

namespace {

// Present-day dates mostly, a few far ones, shuffled so branches do not settle.
const std::vector<std::int32_t>& serial_mix() {
  static const std::vector<std::int32_t> mix = [] {
    std::mt19937 random(2008);
    std::vector<std::int32_t> values;
    std::uniform_int_distribution<std::int32_t> recent(36526, 47482);  // 2000 to 2029
    std::uniform_int_distribution<std::int32_t> any(1, 2958464);       // 1900 to 9999
    for (int i = 0; i < 4096; ++i) values.push_back(i % 8 == 0 ? any(random) : recent(random));
    return values;
  }();
  return mix;
}

// Serial day 0 is 12-31-1899: 25,568 days before 01-01-1970.
constexpr std::int32_t kSerialOfUnixEpoch = 25568;

void DaysToDate_Text(benchmark::State& state) {
  const auto& mix = serial_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = varnok::DAYSTODATE(mix[i++ & 4095]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(DaysToDate_Text);

void DaysToDate_IntoBuffer(benchmark::State& state) {
  const auto& mix = serial_mix();
  std::size_t i = 0;
  char text[10];
  for (auto _ : state) {
    varnok::write_days_to_date(mix[i++ & 4095], text);
    benchmark::DoNotOptimize(text);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(DaysToDate_IntoBuffer);

void Chrono_CivilOnly(benchmark::State& state) {
  const auto& mix = serial_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::chrono::sys_days day{std::chrono::days{mix[i++ & 4095] - kSerialOfUnixEpoch}};
    const std::chrono::year_month_day civil{day};
    benchmark::DoNotOptimize(civil);
  }
}
BENCHMARK(Chrono_CivilOnly);

void Chrono_CivilAndSnprintf(benchmark::State& state) {
  const auto& mix = serial_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::chrono::sys_days day{std::chrono::days{mix[i++ & 4095] - kSerialOfUnixEpoch}};
    const std::chrono::year_month_day civil{day};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u-%02u-%04d", static_cast<unsigned>(civil.month()),
                  static_cast<unsigned>(civil.day()), static_cast<int>(civil.year()));
    std::string text(buffer, 10);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(Chrono_CivilAndSnprintf);

// The definition: whole years, then whole months, from 1900.
std::string walked_days_to_date(std::int32_t serial) {
  std::int32_t remaining = serial;
  std::int32_t year = 1900;
  while (remaining >= 365 + varnok::ISLEAPYEAR(year)) remaining -= 365 + varnok::ISLEAPYEAR(year++);
  std::int32_t month = 1;
  while (month <= 12) {
    const std::int32_t length =
        varnok::DAYSINMONTH(month) + (month == 2 ? varnok::ISLEAPYEAR(year) : 0);
    if (remaining <= length) break;
    remaining -= length;
    ++month;
  }
  std::string text;
  if (remaining == 0) {
    varnok::MAKEDATE(12, 31, year - 1, text);
  } else {
    varnok::MAKEDATE(month, remaining, year, text);
  }
  return text;
}

void Walk_YearByYear(benchmark::State& state) {
  const auto& mix = serial_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = walked_days_to_date(mix[i++ & 4095]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(Walk_YearByYear);

}  // namespace
