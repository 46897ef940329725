/*
 * Holds a title and a numeric code; a mutex guards the title, while the code is an atomic that
 * needs no lock.
 */
#include "search/JXCFilterTypeObject.h"

#include "platform/Format.h"

Ref<JXCFilterTypeObject> JXCFilterTypeObject::filterTypeObjectWithTitle(std::string title, std::int32_t value) {
  auto type = makeRef<JXCFilterTypeObject>();
  type->setTitle(std::move(title));
  type->setValue(value);
  return type;
}

JXCFilterTypeObject::~JXCFilterTypeObject() = default;

std::string JXCFilterTypeObject::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

void JXCFilterTypeObject::setTitle(std::string title) {
  std::lock_guard lock(mutex_);
  // After the swap the parameter holds the old text, which is freed after the lock is released.
  title_.swap(title);
}

std::string JXCFilterTypeObject::description() const {
  return platform::format("<JXCFilterTypeObject: %@ (%d)>", title(), value());
}
