// Reference aliases for objects with identity. Every object the system names
// (records, managers, containers, screens) is held by Ref<T>; back-references
// (delegates, parents, targets, observers) are WeakRef<T>.
#pragma once

#include <memory>
#include <utility>

template <class T>
using Ref = std::shared_ptr<T>;
template <class T>
using WeakRef = std::weak_ptr<T>;

template <class T, class... Args>
Ref<T> makeRef(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}
