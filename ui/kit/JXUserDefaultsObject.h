// The standard user defaults as an object that cells bind to: each key path
// is a user-defaults key, read with its registered default and written as
// the cell hands it (a switch a boolean, a slider a real number). Only the
// keys named at creation are bound; others are unknown keys. Cells hold
// their object weakly, so the screen keeps this one. Main thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/KeyValue.h"
#include "platform/Object.h"

class JXUserDefaultsObject : public platform::Object {
 public:
  static Ref<JXUserDefaultsObject> withKeys(std::initializer_list<std::string_view> keys);
  const platform::KeyTable* keyTable() const override { return &table_; }

 private:
  platform::KeyTable table_;
};
