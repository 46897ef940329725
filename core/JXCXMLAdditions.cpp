/*
 * Reads and builds libxml2 trees, and keeps attributes in an ordered list of names and values.
 * Attribute lookups go through findAttribute(), node values through stringValue(), and both number
 * readers end in leadingInteger(). Values are returned as copies, while name() and the element
 * searches point into the tree and are valid only as long as it is. A new element is owned by its
 * smart pointer until addChild() hands it to a parent.
 */
#include "core/JXCXMLAdditions.h"

#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Text.h"

namespace {

const char* text(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// "prefix:name" for an attribute in a namespace, else its plain name.
bool attributeNameIs(const xmlAttr* attr, std::string_view name) {
  std::string_view local = text(attr->name);
  if (attr->ns && attr->ns->prefix) {
    std::string_view prefix = text(attr->ns->prefix);
    // The length test comes first, so the index of the colon is in range: "xlink:href" needs 5 + 1
    // + 4 characters. An attribute with a prefix is not found by "href" alone.
    return name.size() == prefix.size() + 1 + local.size() && name.substr(0, prefix.size()) == prefix &&
           name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == local;
  }
  return name == local;
}

// Must build the same form that attributeNameIs() accepts, or names taken from
// attributeDictionary() would not be found by the other lookups.
std::string attributeName(const xmlAttr* attr) {
  std::string name;
  if (attr->ns && attr->ns->prefix) {
    name = text(attr->ns->prefix);
    name += ':';
  }
  name += text(attr->name);
  return name;
}

std::string attributeValue(const xmlAttr* attr) {
  const xmlNode* child = attr->children;
  if (!child) return {};
  if (!child->next && child->type == XML_TEXT_NODE) return child->content ? text(child->content) : "";
  std::string value;
  for (; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content) value += text(child->content);
    } else if (child->type == XML_ENTITY_REF_NODE) {
      // Never expanded: a server document cannot make us build large texts.
      value += '&';
      value += text(child->name);
      value += ';';
    }
  }
  return value;
}

const xmlAttr* findAttribute(const xmlNode* element, std::string_view name) {
  // Other node kinds in libxml2 can be different structs that share only the first fields, so
  // properties may be read only after this type test.
  if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
  for (const xmlAttr* attr = element->properties; attr; attr = attr->next)
    if (attributeNameIs(attr, name)) return attr;
  return nullptr;
}

using platform::text::isSpace;

}  // namespace

void JXCXMLNodeDeleter::operator()(xmlNode* node) const {
  // xmlFreeNode() frees the children too but does not unlink the node, so the smart pointer must
  // not own a node that still sits in a tree.
  if (node) xmlFreeNode(node);
}

JXCAttributeMap::JXCAttributeMap(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

// The pointer leads into entries_, so a later set() or erase() may invalidate it.
const JXCAttributeMap::Entry* JXCAttributeMap::lookup(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.first == name) return &e;
  return nullptr;
}

// A name that is already there keeps its place in the order and only gets the new value.
void JXCAttributeMap::set(std::string name, std::string value) {
  for (auto& e : entries_) {
    if (e.first == name) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> JXCAttributeMap::find(std::string_view name) const {
  const Entry* e = lookup(name);
  if (!e) return std::nullopt;
  return e->second;
}

bool JXCAttributeMap::erase(std::string_view name) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == name; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Order does not count. With equal sizes and names kept unique by set(), checking one direction is
// enough.
bool JXCAttributeMap::operator==(const JXCAttributeMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& e : entries_) {
    const Entry* o = other.lookup(e.first);
    if (!o || o->second != e.second) return false;
  }
  return true;
}

// Callers here test the node type first, since libxml2 names text nodes "text", which an element
// may be called as well.
std::string_view JXCXMLAdditions::name(const xmlNode* node) {
  if (!node || !node->name) return {};
  return text(node->name);
}

bool JXCXMLAdditions::isElement(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

bool JXCXMLAdditions::hasAttribute(const xmlNode* element, std::string_view name) {
  return findAttribute(element, name) != nullptr;
}

std::optional<std::string> JXCXMLAdditions::attributeText(const xmlNode* element, std::string_view name) {
  const xmlAttr* attr = findAttribute(element, name);
  if (!attr) return std::nullopt;
  return attributeValue(attr);
}

std::optional<std::string> JXCXMLAdditions::stringForAttribute(const xmlNode* element, std::string_view name) {
  auto value = attributeText(element, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool JXCXMLAdditions::boolForAttribute(const xmlNode* element, std::string_view name) {
  auto value = attributeText(element, name);
  // Stricter than boolValue(): "true" does not count here.
  return value && *value == "1";
}

long JXCXMLAdditions::integerForAttribute(const xmlNode* element, std::string_view name) {
  auto value = attributeText(element, name);
  // Missing or empty gives -1, but a text without leading digits gives 0. A stored "-1" cannot be
  // told from a missing attribute.
  if (!value || value->empty()) return -1;
  return leadingInteger(*value);
}

void JXCXMLAdditions::addAttributeWithName(xmlNode* element, std::string_view name, std::string_view value) {
  // An existing attribute keeps its value. xmlNewProp() does not look for duplicates itself, so
  // this test keeps the names unique.
  if (!element || element->type != XML_ELEMENT_NODE || findAttribute(element, name)) return;
  std::string n(name);
  std::string v(value);
  xmlNewProp(element, BAD_CAST n.c_str(), BAD_CAST v.c_str());
}

JXCAttributeMap JXCXMLAdditions::attributeDictionary(const xmlNode* element) {
  JXCAttributeMap map;
  if (!element || element->type != XML_ELEMENT_NODE) return map;
  for (const xmlAttr* attr = element->properties; attr; attr = attr->next)
    map.set(attributeName(attr), attributeValue(attr));
  return map;
}

std::string JXCXMLAdditions::stringValue(const xmlNode* node) {
  // Our own walk rather than xmlNodeGetContent, which expands entity
  // references (a few bytes of DTD could ask for gigabytes of text).
  std::string value;
  if (!node) return value;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    if (node->content) value = text(node->content);
    return value;
  }
  // Walks in document order without recursion, so deep nesting costs no stack. An element holding
  // "x", a child element with "y" and then "z" gives "xyz"; comments add nothing.
  const xmlNode* cur = node->children;
  while (cur) {
    if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
      if (cur->content) value += text(cur->content);
    } else if (cur->type == XML_ENTITY_REF_NODE) {
      value += '&';
      value += text(cur->name);
      value += ';';
    } else if (cur->type == XML_ELEMENT_NODE && cur->children) {
      // Only elements are entered. An entity reference can have children too, and following them
      // would lead into the entity's declaration.
      cur = cur->children;
      continue;
    }
    while (cur && !cur->next && cur != node) cur = cur->parent;
    // Back at the starting node the subtree is done; taking its next would read on into its
    // siblings.
    if (!cur || cur == node) break;
    cur = cur->next;
  }
  return value;
}

bool JXCXMLAdditions::boolValue(const xmlNode* node) {
  std::string value = stringValue(node);
  if (value == "1") return true;
  if (value.size() != 4) return false;
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "true";
}

long JXCXMLAdditions::integerValue(const xmlNode* node) { return leadingInteger(stringValue(node)); }

JXCXMLNodePtr JXCXMLAdditions::elementWithName(std::string_view name) {
  std::string n(name);
  return JXCXMLNodePtr(xmlNewNode(nullptr, BAD_CAST n.c_str()));
}

void JXCXMLAdditions::addChild(xmlNode* parent, JXCXMLNodePtr child) {
  if (!parent || !child) return;
  // From here the parent owns the node, or it is freed below if libxml2 refuses it. On the early
  // return above, the smart pointer still frees it.
  xmlNode* node = child.release();
  if (!xmlAddChild(parent, node)) xmlFreeNode(node);
}

void JXCXMLAdditions::addText(xmlNode* parent, std::string_view value) {
  if (!parent) return;
  // libxml2 takes the length as an int, so a longer text is cut at INT_MAX bytes. The text is
  // stored raw and escaped when XMLString() writes it.
  xmlNode* node = xmlNewTextLen(BAD_CAST value.data(), static_cast<int>(std::min<size_t>(value.size(), INT_MAX)));
  // Adjacent text nodes are merged by libxml2, which then frees `node`.
  if (node && !xmlAddChild(parent, node)) xmlFreeNode(node);
}

std::vector<xmlNode*> JXCXMLAdditions::elementsForName(const xmlNode* element, std::string_view name) {
  std::vector<xmlNode*> found;
  if (!element) return found;
  // Counted first: one block, however many there are.
  std::size_t count = 0;
  for (xmlNode* child = element->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && JXCXMLAdditions::name(child) == name) ++count;
  if (count == 0) return found;
  found.reserve(count);
  // Must use the same test as the counting loop. Only direct children are searched.
  for (xmlNode* child = element->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && JXCXMLAdditions::name(child) == name) found.push_back(child);
  return found;
}

namespace {
// Tests the given node itself first, so callers pass the first child to start a search and the
// next sibling to go on past a hit.
xmlNode* elementFrom(xmlNode* node, std::string_view name) {
  for (; node; node = node->next)
    if (node->type == XML_ELEMENT_NODE && JXCXMLAdditions::name(node) == name) return node;
  return nullptr;
}
}  // namespace

xmlNode* JXCXMLAdditions::firstElementForName(const xmlNode* element, std::string_view name) {
  return element ? elementFrom(element->children, name) : nullptr;
}

xmlNode* JXCXMLAdditions::nextElementForName(const xmlNode* element, std::string_view name) {
  return element ? elementFrom(element->next, name) : nullptr;
}

std::string JXCXMLAdditions::XMLString(const xmlNode* element) {
  if (!element) return {};
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return {};
  // Level 0 and format 0 add no indentation, so the text content stays as it is.
  xmlNodeDump(buffer, element->doc, const_cast<xmlNode*>(element), 0, 0);
  std::string out(text(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

// Reads "12px" as 12, " -7" as -7 and a text without leading digits as 0.
long JXCXMLAdditions::leadingInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  bool clamped = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (!clamped) {
      value = value * 10 + (s[i] - '0');
      // The limit is 2147483648, one above INT32_MAX, because INT32_MIN has that magnitude. Past
      // it the adding stops, so long input cannot overflow the value, and the sign alone decides
      // the result.
      if (value > static_cast<long long>(INT32_MAX) + 1) clamped = true;
    }
  }
  if (negative) value = -value;
  if (clamped) return negative ? INT32_MIN : INT32_MAX;
  // A positive 2147483648 passes the test above and is cut to 2147483647 here.
  return static_cast<long>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}
