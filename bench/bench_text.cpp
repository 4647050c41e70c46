// Reading a date field: TEXTVALUE beside std::from_chars on the same digits.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/text.hpp"

namespace {

// Month, day and year fields as date texts hold them, shuffled.
const std::vector<std::string>& field_mix() {
  // Built once on first call; 4096 fields so that the benchmarks' index masked with 4095 cycles
  // through all of them.
  static const std::vector<std::string> fields = [] {
    std::mt19937 random(7);
    std::vector<std::string> values;
    for (int i = 0; i < 4096; ++i) {
      // Four kinds of field, equally likely: a year from 1900 to 2099, two digits with a leading 0
      // or 1 (such as "07" or "15"), a single digit from 1 to 9, and a number from 10 to 31.
      switch (random() % 4) {
        case 0:
          values.push_back(std::to_string(1900 + random() % 200));
          break;
        case 1:
          values.push_back(std::string(1, static_cast<char>('0' + random() % 2)) +
                           static_cast<char>('0' + random() % 10));
          break;
        case 2:
          values.push_back(std::to_string(1 + random() % 9));
          break;
        default:
          values.push_back(std::to_string(10 + random() % 22));
      }
    }
    return values;
  }();
  return fields;
}

void TextValue_DateField(benchmark::State& state) {
  const auto& fields = field_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t value = varnok::FLOORINT(varnok::TEXTVALUE(fields[i++ & 4095]));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(TextValue_DateField);

void FromChars_DateField(benchmark::State& state) {
  const auto& fields = field_mix();
  std::size_t i = 0;
  for (auto _ : state) {
    // A reference, so the benchmark times the parse and not a copy of the field.
    const std::string& field = fields[i++ & 4095];
    std::int32_t value = 0;
    // Each field is digits only, at most four of them, so the whole field is read and always fits.
    std::from_chars(field.data(), field.data() + field.size(), value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(FromChars_DateField);

}  // namespace
