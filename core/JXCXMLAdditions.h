// Helpers on libxml2 elements that the model layer and many callers use
// directly: typed attribute readers, attribute writing that never replaces an
// attribute the element already has, the attribute dictionary, and a few node
// helpers.
//
// Writing rule: libxml2 itself happily adds a second attribute of a name the
// element already has. addAttributeWithName() checks first and leaves the
// element unchanged in that case, so attributes held from a server always win
// over values a class adds later under the same name.
//
// Threads: the functions keep no state. An element may be read from several
// threads at once but changed by one thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _xmlNode xmlNode;

struct JXCXMLNodeDeleter {
  // Frees an element that was never linked into a document.
  void operator()(xmlNode* node) const;
};
// An element this code created and still owns (not yet added to a parent).
using JXCXMLNodePtr = std::unique_ptr<xmlNode, JXCXMLNodeDeleter>;

// Attribute name -> text, kept in insertion order; names are unique.
class JXCAttributeMap {
 public:
  using Entry = std::pair<std::string, std::string>;

  JXCAttributeMap() = default;
  JXCAttributeMap(std::initializer_list<Entry> entries);

  // Adds the pair, or replaces the text of an entry of that name.
  void set(std::string name, std::string text);
  std::optional<std::string> find(std::string_view name) const;
  bool contains(std::string_view name) const { return lookup(name) != nullptr; }
  bool erase(std::string_view name);
  void clear() { entries_.clear(); }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Same pairs, whatever their order.
  bool operator==(const JXCAttributeMap& other) const;

 private:
  const Entry* lookup(std::string_view name) const;
  std::vector<Entry> entries_;
};

struct JXCXMLAdditions {
  // The element's name ("" for a null node).
  static std::string_view name(const xmlNode* node);
  static bool isElement(const xmlNode* node);
  // True when the element has an attribute of that name, whatever its text.
  static bool hasAttribute(const xmlNode* element, std::string_view name);
  // The text of the attribute; nullopt when absent. Entity references stay as
  // written ("&name;"), they are never expanded.
  static std::optional<std::string> attributeText(const xmlNode* element, std::string_view name);

  // The attribute's text; nullopt when absent or empty.
  static std::optional<std::string> stringForAttribute(const xmlNode* element, std::string_view name);
  // True only when present and exactly "1".
  static bool boolForAttribute(const xmlNode* element, std::string_view name);
  // The leading decimal integer of the text; -1 when absent or empty.
  static long integerForAttribute(const xmlNode* element, std::string_view name);
  // Adds the attribute unless the element already has one of that name.
  static void addAttributeWithName(xmlNode* element, std::string_view name, std::string_view text);
  // Every attribute name with its text, in document order.
  static JXCAttributeMap attributeDictionary(const xmlNode* element);

  // The node's text content (all descendant text).
  static std::string stringValue(const xmlNode* node);
  // True when the text is "1" or, without regard to case, "true".
  static bool boolValue(const xmlNode* node);
  // The leading decimal integer of the text.
  static long integerValue(const xmlNode* node);

  // A new element without document, namespace or attributes.
  static JXCXMLNodePtr elementWithName(std::string_view name);
  // Appends `child` as the last child; the parent takes ownership.
  static void addChild(xmlNode* parent, JXCXMLNodePtr child);
  // Appends a text node.
  static void addText(xmlNode* parent, std::string_view text);
  // Child elements of that name, in document order.
  static std::vector<xmlNode*> elementsForName(const xmlNode* element, std::string_view name);
  // The same without a list, for reading thousands of elements:
  //   for (xmlNode* c = firstElementForName(e, n); c; c = nextElementForName(c, n))
  static xmlNode* firstElementForName(const xmlNode* element, std::string_view name);
  // The next sibling element of that name after `element`; null when none.
  static xmlNode* nextElementForName(const xmlNode* element, std::string_view name);

  // The XML text of one element with its children, for log lines.
  static std::string XMLString(const xmlNode* element);

  // The leading decimal integer of a text (leading white space and a sign
  // allowed), clamped to the signed 32-bit range; 0 when it has none.
  static long leadingInteger(std::string_view text);
};
