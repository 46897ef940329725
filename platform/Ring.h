// A FIFO over a ring of slots that only grows. Once it has reached its
// working size, pushing and popping allocate nothing (std::deque frees and
// allocates blocks as items pass through), which keeps steady data paths
// (the run loop's work, the audio queue's buffers) off the heap.
//
// Not thread-safe: the owner guards it. T must be default-constructible and
// movable; a popped slot is reset to T{} so it holds nothing alive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace platform {

template <class T>
class Ring {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  T& front() { return slots_[head_]; }
  T& operator[](size_t i) { return slots_[(head_ + i) % slots_.size()]; }
  const T& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }

  void push_back(T value) {
    if (count_ == slots_.size()) grow(std::max<size_t>(16, slots_.size() * 2));
    slots_[(head_ + count_) % slots_.size()] = std::move(value);
    ++count_;
  }

  T takeFront() {
    T value = std::move(slots_[head_]);
    slots_[head_] = T{};
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return value;
  }
  void pop_front() { (void)takeFront(); }

  // Room for at least `n` items, so that holding that many allocates
  // nothing. Grows geometrically: reserving one more each time stays cheap.
  void reserve(size_t n) {
    if (n > slots_.size()) grow(std::max(n, slots_.size() * 2));
  }

  void clear() {
    while (!empty()) pop_front();
    head_ = 0;
  }

 private:
  void grow(size_t slots) {
    std::vector<T> grown(slots);
    for (size_t i = 0; i < count_; ++i) grown[i] = std::move((*this)[i]);
    slots_ = std::move(grown);
    head_ = 0;
  }

  std::vector<T> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace platform
