// Reads untrusted bytes the way the system reads server bodies: a list into a
// container (also as the section list and as a root document), a "Response"
// as an error, and every element through the element factory; writes what it
// read and reads that again. Shared by the libFuzzer target and the test that
// replays the kept inputs.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "app/ZelkMobileStartup.h"
#include "core/JXCContainer.h"
#include "core/JXCObject.h"
#include "core/JXCRootContainer.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"

namespace zelk::fuzz {

inline void touchObject(const Ref<JXCObject>& object) {
  if (!object) return;
  platform::Bytes written = object->XMLData();
  (void)object->description();
  (void)object->extraData();
  if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(object)) {
    (void)item->path();
    (void)item->thumb();
    (void)item->relativeKey();
    (void)item->durationString();
    (void)item->originallyAvailableAtString();
    (void)item->pathForRelativePath(item->key());
    (void)item->URL();
    (void)item->uniqueKey();
    (void)item->viewState();
    (void)item->mediaType();
  }
}

inline void exerciseModelXML(std::string_view bytes) {
  registerSubsystems();
  auto container = makeRef<JXCContainer>();
  if (container->loadXMLData(bytes)) {
    platform::Bytes written = container->XMLData();
    auto again = makeRef<JXCContainer>();
    again->loadXMLData(written);
    for (const auto& child : container->children()) touchObject(child);
    for (const auto& search : container->searchObjects()) touchObject(std::static_pointer_cast<JXCObject>(search));
  }
  auto sections = makeRef<JXCContainer>();
  sections->setPath(std::string("/library/sections"));
  if (sections->loadXMLData(bytes)) (void)sections->XMLData();
  auto root = makeRef<JXCRootContainer>();
  if (root->loadXMLData(bytes)) (void)root->XMLData();

  auto document = JXCXMLDocument::withData(bytes);
  if (!document) return;
  // Every element of the document through the factory (bounded).
  int budget = 20000;
  xmlNode* node = document->rootElement();
  while (node && budget-- > 0) {
    if (node->type == XML_ELEMENT_NODE) touchObject(JXCObject::objectForXMLElement(node));
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node && !node->next) node = node->parent && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
    if (node) node = node->next;
  }
}

}  // namespace zelk::fuzz
