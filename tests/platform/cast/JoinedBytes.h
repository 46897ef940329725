// Test frames and messages are put together from pieces: a + b.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/Value.h"

inline platform::Bytes operator+(const platform::Bytes& a, const platform::Bytes& b) {
  platform::Bytes out(a.size() + b.size());
  std::copy(a.begin(), a.end(), out.begin());
  std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(a.size()));
  return out;
}
