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

}  // namespace palimor::test
