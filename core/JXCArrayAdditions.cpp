/*
 * Draws unbiased random indexes from a generator that each thread seeds once for itself.
 */
#include "core/JXCArrayAdditions.h"

#include <random>

std::size_t JXCArrayAdditions::randomIndexBelow(std::size_t bound) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both ends are inclusive, hence bound - 1; a bound of 0 would wrap round.
  std::uniform_int_distribution<std::size_t> distribution(0, bound - 1);
  return distribution(generator);
}
