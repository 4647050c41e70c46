// A test fixture that fixes the local clock and counts its readings. Set
// `dates` to the dates the clock gives, one per reading (the last one repeats).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.hpp"

namespace varnok::test {

class FixedClockTest : public ::testing::Test {
 protected:
  static inline std::vector<platform::LocalTime> dates;
  static inline std::size_t readings = 0;

  static platform::LocalTime read() {
    const std::size_t index = readings < dates.size() ? readings : dates.size() - 1;
    ++readings;
    return dates.at(index);
  }

  void SetUp() override {
    dates = {platform::LocalTime{2024, 7, 4, 13, 45, 7}};
    readings = 0;
    previous_ = platform::set_clock_source(&read);
  }
  void TearDown() override { platform::set_clock_source(previous_); }

 private:
  platform::ClockSource previous_ = nullptr;
};

}  // namespace varnok::test
