// A library section of a server (movies, shows, music, photos): a directory
// element with a "serverName" or "uuid" attribute. It holds its folders as
// locations and is the same section on every server and connection that
// lists it with the same UUID.
#pragma once

#include <vector>

#include "model/JXCLocationObject.h"
#include "model/JXCRootObject.h"

#define JXCLibrarySectionObjectModel_ATTRIBUTES(A, V)                   \
  A(MFString, agent, setAgent, "agent")                                 \
  A(MFString, scanner, setScanner, "scanner")                           \
  A(MFString, language, setLanguage, "language")                        \
  A(MFString, uuid, setUuid, "uuid")                                    \
  A(bool, filters, setFilters, "filters")                               \
  A(MFString, host, setHost, "host")                                    \
  A(std::int32_t, port, setPort, "port")                                \
  A(MFString, serverName, setServerName, "serverName")                  \
  A(MFString, serverVersion, setServerVersion, "serverVersion")         \
  A(MFString, name, setName, "name")                                    \
  A(MFString, machineIdentifier, setMachineIdentifier, "machineIdentifier") \
  V(MFString, storedPath, setPath, "path")

class JXCLibrarySectionObjectModel : public JXCRootObject {
  JXC_MODEL_CLASS(JXCLibrarySectionObjectModel, JXCRootObject, JXCLibrarySectionObjectModel_ATTRIBUTES)
};

class JXCLibrarySectionObject : public JXCLibrarySectionObjectModel {
  JXC_CLASS(JXCLibrarySectionObject, JXCLibrarySectionObjectModel)
 public:
  JXCLibrarySectionObject();
  ~JXCLibrarySectionObject() override;

  // The directory reading, then every "Location" child (not written back).
  void parseXMLElement(xmlNode* element) override;
  std::string description() const override;

  // The UUID when there is one, else server identifier and path.
  MFString uniqueKey() const override;
  // Another section with the same unique key; sections without either are
  // never equal.
  bool isEqual(const platform::Object* other) const override;

  std::vector<Ref<JXCLocationObject>> locations() const;
  void setLocations(std::vector<Ref<JXCLocationObject>> locations);
  bool cloudShared() const { return cloudShared_.load(std::memory_order_acquire); }
  void setCloudShared(bool shared) { cloudShared_.store(shared, std::memory_order_release); }

 private:
  std::vector<Ref<JXCLocationObject>> locations_;
  std::atomic<bool> cloudShared_{false};
};
