// An entry that stands for results another server holds ("Provider"
// element); items listed below it belong to that server. It is not opened as
// a directory of its own server.
#pragma once

#include "model/JXCDirectoryObject.h"

#define JXCProviderObjectModel_ATTRIBUTES(A, V)                     \
  A(MFString, serverIdentifier, setServerIdentifier, "serverIdentifier") \
  A(MFString, machineIdentifier, setMachineIdentifier, "machineIdentifier")

class JXCProviderObjectModel : public JXCDirectoryObject {
  JXC_MODEL_CLASS(JXCProviderObjectModel, JXCDirectoryObject, JXCProviderObjectModel_ATTRIBUTES)
};

class JXCProviderObject : public JXCProviderObjectModel {
  JXC_CLASS(JXCProviderObject, JXCProviderObjectModel)
 public:
  ~JXCProviderObject() override;
  static std::span<const std::string_view> validTags();
  // The "serverIdentifier" attribute, else "machineIdentifier".
  MFString serverIdentifier() const override;
  bool isDirectory() const override;
};
