// One section type a library section can be switched to (Movies; Shows or
// Episodes; Artists or Albums): its shown title and its object-type code.
// Any thread; both values are read and written atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCFilterTypeObject : public platform::Object {
 public:
  static Ref<JXCFilterTypeObject> filterTypeObjectWithTitle(std::string title, std::int32_t value);
  ~JXCFilterTypeObject() override;

  std::string title() const;
  void setTitle(std::string title);
  std::int32_t value() const { return value_.load(std::memory_order_acquire); }
  void setValue(std::int32_t value) { value_.store(value, std::memory_order_release); }
  std::string description() const override;

 private:
  mutable std::mutex mutex_;
  std::string title_;
  std::atomic<std::int32_t> value_{0};
};
