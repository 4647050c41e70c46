// A test fixture that fixes the local clock and counts its readings. Each
// reading gives the next entry of `clock_readings` (the last one repeats);
// `clock_reads` counts them. The clock starts at 07-04-2024 13:45:07.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/clock.hpp"

namespace varnok::test {

class FixedClockTest : public ::testing::Test {
 protected:
  static inline std::vector<platform::LocalTime> clock_readings;
  static inline std::size_t clock_reads = 0;

  // The clock gives `now` from here on.
  static void set_clock(const platform::LocalTime& now) {
    clock_readings = {now};
    clock_reads = 0;
  }

  void SetUp() override {
    set_clock(platform::LocalTime{2024, 7, 4, 13, 45, 7});
    previous_ = platform::set_clock_source(&read);
  }
  void TearDown() override { platform::set_clock_source(previous_); }

 private:
  static platform::LocalTime read() {
    const std::size_t index =
        clock_reads < clock_readings.size() ? clock_reads : clock_readings.size() - 1;
    ++clock_reads;
    return clock_readings.at(index);
  }

  platform::ClockSource previous_ = nullptr;
};

}  // namespace varnok::test
