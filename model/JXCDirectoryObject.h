// A browsable entry of a server list that leads to another list: a folder,
// show, season, artist, album, playlist, genre, podcast, plug-in menu entry,
// search entry or preferences entry. The element factory reads "Directory",
// "Artist", "Album", "Playlist", "Genre" and "Podcast" into this class or a
// subclass, by their attributes.
#pragma once

#include "model/JXCBaseObject.h"

#define JXCDirectoryObjectModel_ATTRIBUTES(A, V)                        \
  A(bool, popup, setPopup, "popup")                                     \
  A(bool, search, setInput, "search")                                   \
  A(bool, settings, setPrefs, "settings")                               \
  A(bool, selected, setSelected, "selected")                            \
  A(bool, share, setShare, "share")                                     \
  A(MFString, prompt, setPrompt, "prompt")                              \
  A(MFString, term, setTerm, "term")                                    \
  A(std::int32_t, leafCount, setLeafCount, "leafCount")                 \
  A(std::int32_t, viewedLeafCount, setViewedLeafCount, "viewedLeafCount") \
  A(MFString, postURL, setPostURL, "postURL")                           \
  A(MFString, postHeaders, setPostHeaders, "postHeaders")               \
  A(std::int32_t, maxLength, setMaxLength, "maxLength")                 \
  A(MFString, attrDefault, setAttrDefault, "attrDefault")

class JXCDirectoryObjectModel : public JXCBaseObject {
  JXC_MODEL_CLASS(JXCDirectoryObjectModel, JXCBaseObject, JXCDirectoryObjectModel_ATTRIBUTES)
};

class JXCDirectoryObject : public JXCDirectoryObjectModel {
  JXC_CLASS(JXCDirectoryObject, JXCDirectoryObjectModel)
 public:
  JXCDirectoryObject();
  ~JXCDirectoryObject() override;

  // A new object of class T (this class or a subclass) with key and title
  // set and every other value at its default.
  template <class T = JXCDirectoryObject>
  static Ref<T> directoryWithKey(MFString key, MFString title) {
    static_assert(std::is_base_of_v<JXCDirectoryObject, T>);
    auto directory = makeRef<T>();
    directory->setKey(std::move(key));
    directory->setTitle(std::move(title));
    return directory;
  }

  // "Directory", "Artist", "Album", "Podcast", "Genre", "Playlist".
  static std::span<const std::string_view> validTags();

  // Sets the type from the element's name (or an app-store key) before the
  // base reading, which then ignores the "type" attribute.
  void parseXMLElement(xmlNode* element) override;
  // The base reading, then the titles and counts some element kinds carry
  // under other attribute names.
  void parseAttributes(MFAttributes& attributes) override;

  bool isDirectory() const override;
  // Also tells the list, which notes its preferences entries when it stores them.
  void setPrefs(bool settings) override;
  // Watched when both counts are equal (also both absent), in progress when
  // some leaves are watched, else unwatched.
  JXCViewState viewState() const override;
};
