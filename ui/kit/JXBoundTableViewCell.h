// A styled cell bound to a key path of an object: setting the object or
// the key path re-reads the control at once (bind()); nothing happens with
// the object until both are set. Object and delegate are held weakly.
#pragma once

#include <string>

#include "platform/Object.h"
#include "ui/kit/JXStyledTableViewCell.h"

template <class Delegate>
class JXBoundTableViewCell : public JXStyledTableViewCell {
 public:
  Ref<platform::Object> object() const { return object_.lock(); }
  void setObject(const Ref<platform::Object>& object) {
    object_ = object;
    bind();
  }
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) {
    keyPath_ = std::move(keyPath);
    bind();
  }
  Delegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<Delegate> delegate) { delegate_ = std::move(delegate); }

 protected:
  virtual void bind() = 0;
  // The object when both object and key path are set, else null.
  Ref<platform::Object> boundObject() const { return keyPath_.empty() ? nullptr : object_.lock(); }
  Ref<Delegate> lockedDelegate() const { return delegate_.lock(); }
  // Unbinds without reading.
  void clearBinding() {
    object_.reset();
    keyPath_.clear();
  }

 private:
  WeakRef<platform::Object> object_;
  std::string keyPath_;
  WeakRef<Delegate> delegate_;
};
