// A free-text setting; "option" "hidden" marks a text hidden while typed.
#pragma once

#include "model/JXCPrefObject.h"

// Each row gives type, getter, setter and attribute name; "default" is a C++ keyword and could not
// name a getter.
#define JXCTextPrefObjectModel_ATTRIBUTES(A, V)       \
  A(MFString, value, setValue, "value")               \
  A(MFString, defaultValue, setDefaultValue, "default")

class JXCTextPrefObjectModel : public JXCPrefObject {
  JXC_MODEL_CLASS(JXCTextPrefObjectModel, JXCPrefObject, JXCTextPrefObjectModel_ATTRIBUTES)
};

class JXCTextPrefObject : public JXCTextPrefObjectModel {
  JXC_CLASS(JXCTextPrefObject, JXCTextPrefObjectModel)
 public:
  ~JXCTextPrefObject() override;

  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;
  // The text; empty without one.
  std::string stringValue() const override;

  // Acquire pairs with the release in setSecure: a thread that sees the new flag also sees what
  // the setting thread wrote before it.
  bool secure() const { return secure_.load(std::memory_order_acquire); }
  void setSecure(bool secure) { secure_.store(secure, std::memory_order_release); }

 private:
  // Atomic, so it needs no attribute lock.
  std::atomic<bool> secure_{false};
};
