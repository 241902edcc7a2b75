// Catching the ConverterError that a call under test raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "common/ConverterError.h"

namespace palimor::test {

// Runs Call and returns the ConverterError it raised, or nothing when it raised none: for
// calls that may either succeed or fail cleanly.
inline std::optional<ConverterError> FailureIfAny(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const ConverterError& error) {
    return error;
  }
  return std::nullopt;
}

// Runs Call and returns the ConverterError it raises; fails the test when it raises none.
inline ConverterError FailureOf(const std::function<void()>& Call) {
  if (std::optional<ConverterError> error = FailureIfAny(Call)) return *error;
  ADD_FAILURE() << "no ConverterError";
  return ConverterError(0, "", "");
}

// Expects Actual to be Expected: its number, source and description.
inline void ExpectSameFailure(const ConverterError& Actual, const ConverterError& Expected) {
  EXPECT_EQ(Actual.Number, Expected.Number);
  EXPECT_EQ(Actual.Source, Expected.Source);
  EXPECT_EQ(Actual.Description, Expected.Description);
}

}  // namespace palimor::test
