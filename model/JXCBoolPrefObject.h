// A switch setting: "value" and "default" read YES only for the text "true".
#pragma once

#include "model/JXCPrefObject.h"

// Empty because "value" and "default" are kept in JXCBoolPrefObject, which converts their text
// itself.
#define JXCBoolPrefObjectModel_ATTRIBUTES(A, V)

class JXCBoolPrefObjectModel : public JXCPrefObject {
  JXC_MODEL_CLASS(JXCBoolPrefObjectModel, JXCPrefObject, JXCBoolPrefObjectModel_ATTRIBUTES)
};

class JXCBoolPrefObject : public JXCBoolPrefObjectModel {
  JXC_CLASS(JXCBoolPrefObject, JXCBoolPrefObjectModel)
 public:
  ~JXCBoolPrefObject() override;
  static void registerKeys(platform::KeyTable& table);

  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;
  // "true" or "false".
  std::string stringValue() const override;

  // The acquire load pairs with the release store in setValue, so the switch can be read and
  // changed on different threads without a lock.
  bool value() const { return value_.load(std::memory_order_acquire); }
  void setValue(bool value) { value_.store(value, std::memory_order_release); }
  bool defaultValue() const { return defaultValue_.load(std::memory_order_acquire); }
  void setDefaultValue(bool value) { defaultValue_.store(value, std::memory_order_release); }

 private:
  // Both stay false until parsing or a setter changes them; setting the value leaves the default
  // alone.
  std::atomic<bool> value_{false};
  std::atomic<bool> defaultValue_{false};
};
