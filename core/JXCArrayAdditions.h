// Array helpers (the mutable-array category JXCAdditions).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

struct JXCArrayAdditions {
  // Uniform in [0, bound), unbiased; bound > 0. Any thread.
  static std::size_t randomIndexBelow(std::size_t bound);

  // Reorders in place: a forward Fisher-Yates shuffle.
  template <class T>
  static void shuffle(std::vector<T>& array) {
    const std::size_t count = array.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t j = i + randomIndexBelow(count - i);
      if (j != i) std::swap(array[i], array[j]);
    }
  }
};
