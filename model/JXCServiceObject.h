// One server or player listed by a server or the account service ("Server"
// element); its protocol capabilities tell a controller what it can do.
#pragma once

#include <optional>
#include <vector>

#include "core/JXCObject.h"

#define JXCServiceObjectModel_ATTRIBUTES(A, V)                        \
  A(MFString, identifier, setIdentifier, "machineIdentifier")         \
  A(MFString, name, setName, "name")                                  \
  A(MFString, address, setAddress, "address")                         \
  A(std::int32_t, port, setPort, "port")                              \
  A(MFString, version, setVersion, "version")                         \
  A(MFString, protocol, setProtocol, "protocol")                      \
  A(MFString, protocolVersion, setProtocolVersion, "protocolVersion") \
  A(MFString, product, setProduct, "product")

class JXCServiceObjectModel : public JXCObject {
  JXC_MODEL_CLASS(JXCServiceObjectModel, JXCObject, JXCServiceObjectModel_ATTRIBUTES)
};

class JXCServiceObject : public JXCServiceObjectModel {
  JXC_CLASS(JXCServiceObject, JXCServiceObjectModel)
 public:
  ~JXCServiceObject() override;
  static std::span<const std::string_view> validTags();

  // The mapping, then "protocolCapabilities" split at "," (consumed: it is
  // not held and not written back).
  void parseAttributes(MFAttributes& attributes) override;
  // An object of this class (or a subclass) with the same identifier.
  bool isEqual(const platform::Object* other) const override;

  // nullopt when the element had none.
  std::optional<std::vector<std::string>> protocolCapabilities() const;
  void setProtocolCapabilities(std::optional<std::vector<std::string>> capabilities);

 private:
  std::optional<std::vector<std::string>> protocolCapabilities_;
};
