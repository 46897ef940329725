// One setting of a server or plug-in ("Setting" element). The kind is chosen
// by the element's "type": text, bool or enum; anything else gives a plain
// preference whose shown and sent texts are empty.
//
// The preference editor sends every setting of a container in one request,
// "<path>set?<id>=<value>&<id>=<value>..."; queryStringParameter() gives one
// such pair with both parts strictly percent-encoded, so neither an id nor a
// value from the server or the user can add or replace a field.
#pragma once

#include "core/JXCObject.h"

#define JXCPrefObjectModel_ATTRIBUTES(A, V)           \
  A(MFString, identifier, setIdentifier, "id")        \
  A(MFString, label, setLabel, "label")

class JXCPrefObjectModel : public JXCObject {
  JXC_MODEL_CLASS(JXCPrefObjectModel, JXCObject, JXCPrefObjectModel_ATTRIBUTES)
};

class JXCPrefObject : public JXCPrefObjectModel {
  JXC_CLASS(JXCPrefObject, JXCPrefObjectModel)
 public:
  ~JXCPrefObject() override;
  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // The object for a "Setting" element, of the class its "type" names;
  // another type logs "Unknown type: %@" and gives a plain JXCPrefObject.
  static Ref<JXCPrefObject> objectForXMLElement(xmlNode* element);
  // The class of that object (the element factory's choice for "Setting").
  static const JXCClass* classForXMLElement(const xmlNode* element);

  // The value as shown in a list (empty here).
  virtual std::string displayString() const;
  // The value as sent to the server (empty here).
  virtual std::string stringValue() const;
  // "<id>=<value>" with the id and stringValue() strictly percent-encoded.
  std::string queryStringParameter() const;
  // The path of the request that sends `settings` after `containerPath`:
  // "set?" followed by their pairs joined with "&".
  static std::string setRequestPath(std::string_view containerPath, const std::vector<Ref<JXCPrefObject>>& settings);
};
