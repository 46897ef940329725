// The base of every model class that comes from a server: it knows the server
// record the object belongs to and the server path it was loaded from, and
// holds the element factory that turns one child element of a list into an
// object of the right class.
//
// Threads: `server` and `path` are read and replaced atomically; the factory
// keeps no state and runs on whatever thread reads the document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/JXCModelFoundation.h"

class JXCServer;

#define JXCObjectModel_ATTRIBUTES(A, V)

// A model class with no attributes of its own.
class JXCObjectModel : public JXCModelFoundation {
  JXC_MODEL_CLASS(JXCObjectModel, JXCModelFoundation, JXCObjectModel_ATTRIBUTES)
};

class JXCObject : public JXCObjectModel {
  JXC_CLASS(JXCObject, JXCObjectModel)
 public:
  JXCObject();
  ~JXCObject() override;

  // The element factory: a new object for one child element of a list, of
  // the class its name and attributes select, read but not yet bound to a
  // server or container. Null when the class does not accept the element or
  // reading it failed (both logged); never fails towards the caller.
  static Ref<JXCObject> objectForXMLElement(xmlNode* element);
  // The factory's last two steps for a chosen class: read the element as an
  // object of `cls`, logging "Caught exception parsing %@" when that fails.
  static Ref<JXCObject> objectForXMLElement(xmlNode* element, const JXCClass& cls);

  // The "tag" texts of the children named `name`, in document order;
  // children without a "tag" or with an empty one are skipped.
  static std::vector<std::string> arrayOfTags(std::string_view name, const xmlNode* element);
  // Appends one child named `tagName` per text, each with the single
  // attribute "tag".
  static void addChildrenToElement(xmlNode* element, const std::vector<std::string>& tags,
                                   std::string_view tagName);
  // The same children, streamed.
  static void writeTagChildren(JXCXMLWriter& writer, const std::vector<std::string>& tags, std::string_view tagName);

  // "zelk://" + the server's identifier + the path: a key that does not
  // depend on the connection used to reach the server.
  static std::string cacheURLForServer(const Ref<JXCServer>& server, const MFString& path);
  std::string cacheURL() const;

  virtual Ref<JXCServer> server() const;
  virtual void setServer(Ref<JXCServer> server);
  // The path set on the object; subclasses may derive one when none is set.
  virtual MFString path() const;
  virtual void setPath(MFString path);
  // The path exactly as set, never derived.
  MFString storedPath() const;

  static void registerKeys(platform::KeyTable& table);

 private:
  Ref<JXCServer> server_;
  MFString path_;
};
