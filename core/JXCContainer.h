// A list read from a server document: the list element's attributes and its
// child objects, made by the element factory and bound to the container and
// its server, and the writing of the list back as XML.
//
// This file holds the XML side of the container (reading a root element or
// bytes, children, writing). Loading a server path over HTTP is added on top
// of it.
//
// Threads: a container is read on the thread that loads it and then read on
// any thread; object-valued fields are replaced atomically, the children as
// a whole.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"

class JXCDirectoryObject;
class JXCErrorResponse;
class JXCNextPageObject;
class JXCRootObject;

#define JXCContainerModel_ATTRIBUTES(A, V)                                   \
  A(MFString, identifier, setIdentifier, "identifier")                       \
  A(MFString, key, setKey, "key")                                            \
  A(MFString, userAgent, setUserAgent, "userAgent")                          \
  A(MFString, httpCookies, setHttpCookies, "httpCookies")                    \
  A(MFString, header, setHeader, "header")                                   \
  A(MFString, message, setMessage, "message")                                \
  A(MFString, mediaTagPrefix, setMediaFlagPrefix, "mediaTagPrefix")          \
  A(std::int32_t, mediaTagVersion, setMediaFlagVersion, "mediaTagVersion")   \
  A(MFString, viewmode, setViewMode, "viewmode")                             \
  A(MFString, content, setContent, "content")                                \
  A(std::int32_t, code, setCode, "code")                                     \
  A(MFString, summary, setSummary, "summary")                                \
  A(MFString, thumb, setThumb, "thumb")                                      \
  A(MFString, art, setArt, "art")                                            \
  A(MFString, theme, setTheme, "theme")                                      \
  A(MFString, studio, setStudio, "studio")                                   \
  A(MFString, contentRating, setContentRating, "contentRating")              \
  A(MFString, parentTitle, setParentTitle, "parentTitle")                    \
  A(std::int32_t, parentIndex, setParentIndex, "parentIndex")                \
  A(MFString, grandparentTitle, setGrandparentTitle, "grandparentTitle")     \
  A(std::int32_t, duration, setDuration, "duration")                         \
  A(std::int32_t, year, setYear, "year")                                     \
  A(std::int32_t, index, setIndex, "index")                                  \
  A(bool, noCache, setNoCache, "noCache")                                    \
  A(bool, noHistory, setNoHistory, "noHistory")                              \
  A(bool, replaceParent, setReplaceParent, "replaceParent")                  \
  A(bool, mixedParents, setMixedParents, "mixedParents")                     \
  A(bool, allowSync, setAllowSync, "allowSync")                              \
  A(MFString, librarySectionUUID, setLibrarySectionUUID, "librarySectionUUID") \
  A(std::int32_t, commandID, setCommandID, "commandID")                      \
  A(bool, disconnected, setDisconnected, "disconnected")                     \
  A(MFString, location, setLocation, "location")                             \
  A(MFString, textFieldContent, setTextFieldContent, "textFieldContent")     \
  A(MFString, textFieldFocused, setTextFieldFocused, "textFieldFocused")     \
  A(bool, textFieldSecure, setTextFieldSecure, "textFieldSecure")

class JXCContainerModel : public JXCObject {
  JXC_MODEL_CLASS(JXCContainerModel, JXCObject, JXCContainerModel_ATTRIBUTES)
};

class JXCContainer : public JXCContainerModel {
  JXC_CLASS(JXCContainer, JXCContainerModel)
 public:
  using Children = std::vector<Ref<JXCObject>>;
  // indexOfObjectWithKey() when no child has the key.
  static constexpr std::int32_t kNotFound = 2147483647;

  JXCContainer();
  ~JXCContainer() override;

  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // Empty lists that their creators fill with addObject / setChildren.
  static Ref<JXCContainer> containerWithTitle(std::string title);
  static Ref<JXCContainer> containerWithIdentifier(std::string identifier);

  // Parses the bytes and reads the root element; false when they are not
  // XML or the root is neither a list nor "Response".
  bool loadXMLData(std::string_view bytes);
  bool loadXMLData(const platform::Bytes& bytes);
  // Reads a list root element or a "Response" (kept as `error`); false for
  // any other root.
  bool loadXMLElement(xmlNode* root);

  void parseXMLElement(xmlNode* element) override;
  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;

  // The container's own server, else its source's, else its parent's.
  Ref<JXCServer> server() const override;

  Ref<JXCDirectoryObject> source() const;
  void setSource(Ref<JXCDirectoryObject> source);
  Ref<JXCContainer> parent() const;
  void setParent(Ref<JXCContainer> parent);
  // The root set explicitly, else the source when it is a root, else the
  // source's root.
  Ref<JXCRootObject> root() const;
  void setRoot(Ref<JXCRootObject> root);

  // The kind of list, from "viewGroup"; none when absent.
  JXCContainerType type() const { return type_.load(std::memory_order_acquire); }
  void setType(JXCContainerType type) { type_.store(type, std::memory_order_release); }
  std::vector<std::string> titles() const;
  void setTitles(std::vector<std::string> titles);

  // The listed objects in document order (a copy), without the next-page
  // entry and the search entries.
  Children children() const;
  std::size_t childCount() const;
  // Replaces the children and rebuilds the key index.
  void setChildren(Children children);
  // Appends one object, bound to this container and its server.
  void addObject(const Ref<JXCObject>& object);
  // Index of the child with that key; kNotFound when none.
  std::int32_t indexOfObjectWithKey(std::string_view key) const;

  // The "Response" the server answered instead of a list.
  Ref<JXCErrorResponse> error() const;
  void setError(Ref<JXCErrorResponse> error);
  // The "more" entry of a paged list.
  Ref<JXCNextPageObject> nextPageObject() const;
  void setNextPageObject(Ref<JXCNextPageObject> nextPage);
  // Search entries found among the children; empty when none.
  std::vector<Ref<JXCDirectoryObject>> searchObjects() const;

  // The container itself (objects and containers answer the same question).
  Ref<JXCContainer> container() { return std::static_pointer_cast<JXCContainer>(weak_from_this().lock()); }

 private:
  void storeChildren(Children children, std::map<std::string, std::int32_t, std::less<>> keys);

  std::atomic<JXCContainerType> type_{JXCContainerType::none};
  std::vector<std::string> titles_;
  Children children_;
  std::map<std::string, std::int32_t, std::less<>> indexesOfKeys_;
  Ref<JXCDirectoryObject> source_;
  Ref<JXCContainer> parent_;
  Ref<JXCRootObject> root_;
  Ref<JXCErrorResponse> error_;
  Ref<JXCNextPageObject> nextPageObject_;
  std::vector<Ref<JXCDirectoryObject>> searchObjects_;
};
