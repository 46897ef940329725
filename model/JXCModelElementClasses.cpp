/*
 * Tells the element factory which model class to create for each XML element. Registration first
 * installs the list answers, then adds the classes, then ties element names to a chooser function,
 * and finally sets the fallback class. Most names lead to one fixed class; the directory family is
 * decided by the attributes present, and settings by a chooser of their own. The choosers run
 * later, when elements are read, and look only at the element passed in.
 */
#include "model/JXCModelElementClasses.h"

#include <libxml/tree.h>

#include <string_view>

#include "core/JXCElementClasses.h"
#include "core/JXCXMLAdditions.h"
#include "model/JXCBaseObject.h"
#include "model/JXCBoolPrefObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCEnumPrefObject.h"
#include "model/JXCExtraObject.h"
#include "model/JXCFilterObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "model/JXCModelContainerItems.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCPlaceholderObject.h"
#include "model/JXCPluginRecordObject.h"
#include "model/JXCPrefObject.h"
#include "model/JXCProviderObject.h"
#include "model/JXCRootObject.h"
#include "model/JXCServiceObject.h"
#include "model/JXCSharingServiceObject.h"
#include "model/JXCTextPrefObject.h"
#include "model/JXCTimelineObject.h"
#include "model/JXCUserObject.h"

namespace {

// One pass over the attributes, then the tests in their order.
const JXCClass* directoryFamilyClass(const xmlNode* element) {
  // The findings are collected first and judged afterwards, so the order in which the attributes
  // stand in the XML has no influence on the class.
  bool platforms = false, paging = false, filter = false, section = false, maxLength = false;
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    // An attribute with a namespace prefix may share a local name such as "type" without meaning
    // the same, so it is passed over.
    if (a->ns) continue;
    std::string_view name = reinterpret_cast<const char*>(a->name);
    if (name == "platforms") {
      platforms = true;
    } else if (name == "paging") {
      // Here the value counts, unlike "platforms", "uuid", "serverName" and "maxLength", whose
      // mere presence is enough: a false "paging" leaves the element an ordinary directory.
      paging = JXCXMLAdditions::boolForAttribute(element, name);
    } else if (name == "type") {
      filter = JXCXMLAdditions::stringForAttribute(element, name) == "filter";
    } else if (name == "serverName" || name == "uuid") {
      section = true;
    } else if (name == "maxLength") {
      maxLength = true;
    }
  }
  // The order of these tests is the precedence when several apply: an element with both
  // "platforms" and "uuid" becomes a channel, not a library section. One with none of the marks
  // becomes a plain directory.
  if (platforms) return &JXCChannelObject::staticClass();
  if (paging) return &JXCNextPageObject::staticClass();
  if (filter) return &JXCFilterObject::staticClass();
  if (section) return &JXCLibrarySectionObject::staticClass();
  if (maxLength) return &JXCSharingServiceObject::staticClass();
  return &JXCDirectoryObject::staticClass();
}

}  // namespace

void registerModelElementClasses() {
  installModelContainerItems();
  // Both the attribute-carrying model classes and the classes derived from them are listed. The
  // entries are addresses of the staticClass functions, which are not called here. A new model
  // class needs an entry in this list as well as, where it has its own element, a name below.
  JXCElementClasses::add({
      &JXCBaseObjectModel::staticClass,
      &JXCBaseObject::staticClass,
      &JXCPlaceholderObject::staticClass,
      &JXCDirectoryObjectModel::staticClass,
      &JXCDirectoryObject::staticClass,
      &JXCRootObject::staticClass,
      &JXCNextPageObject::staticClass,
      &JXCLibrarySectionObjectModel::staticClass,
      &JXCLibrarySectionObject::staticClass,
      &JXCLocationObjectModel::staticClass,
      &JXCLocationObject::staticClass,
      &JXCChannelObjectModel::staticClass,
      &JXCChannelObject::staticClass,
      &JXCPluginRecordObjectModel::staticClass,
      &JXCPluginRecordObject::staticClass,
      &JXCProviderObjectModel::staticClass,
      &JXCProviderObject::staticClass,
      &JXCFilterObjectModel::staticClass,
      &JXCFilterObject::staticClass,
      &JXCPrefObjectModel::staticClass,
      &JXCPrefObject::staticClass,
      &JXCEnumPrefObjectModel::staticClass,
      &JXCEnumPrefObject::staticClass,
      &JXCBoolPrefObjectModel::staticClass,
      &JXCBoolPrefObject::staticClass,
      &JXCTextPrefObjectModel::staticClass,
      &JXCTextPrefObject::staticClass,
      &JXCUserObjectModel::staticClass,
      &JXCUserObject::staticClass,
      &JXCSharingServiceObject::staticClass,
      &JXCServiceObjectModel::staticClass,
      &JXCServiceObject::staticClass,
      &JXCMediaObjectModel::staticClass,
      &JXCMediaObject::staticClass,
      &JXCExtraObject::staticClass,
      &JXCMediaItemModel::staticClass,
      &JXCMediaItem::staticClass,
      &JXCMediaPartModel::staticClass,
      &JXCMediaPart::staticClass,
      &JXCMediaStreamModel::staticClass,
      &JXCMediaStream::staticClass,
      &JXCTimelineObjectModel::staticClass,
      &JXCTimelineObject::staticClass,
  });
  // These six names share one chooser, so an "Album" or "Playlist" element is judged by its
  // attributes exactly as a "Directory" is, and its name plays no part in the choice.
  for (std::string_view name : {"Directory", "Artist", "Playlist", "Album", "Genre", "Podcast"})
    JXCElementClasses::addElement(name, &directoryFamilyClass);
  for (std::string_view name : {"Video", "Track", "Photo"})
    JXCElementClasses::addElement(name, &JXCElementClasses::always<&JXCMediaObject::staticClass>);
  JXCElementClasses::addElement("PluginRecord", &JXCElementClasses::always<&JXCPluginRecordObject::staticClass>);
  // The class depends on the element's "type", so the preference class supplies the chooser;
  // JXCPrefObject::objectForXMLElement() uses the same one, which keeps both ways of creating a
  // setting in agreement.
  JXCElementClasses::addElement("Setting", &JXCPrefObject::classForXMLElement);
  JXCElementClasses::addElement("SharingService", &JXCElementClasses::always<&JXCSharingServiceObject::staticClass>);
  JXCElementClasses::addElement("Server", &JXCElementClasses::always<&JXCServiceObject::staticClass>);
  JXCElementClasses::setFallback(&JXCBaseObject::staticClass);
}
