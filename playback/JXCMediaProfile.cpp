/*
 * Reads playback rules and codec limits from a client profile document with XPath and answers
 * whether a value keeps within a limit. Both static readers go through one search helper, which
 * returns element nodes or reports why the search failed. A profile object takes its codec,
 * container and protocol from one rule element, and its checks look limits up by name. Nodes
 * handed out belong to the document, so it must outlive their use.
 */
#include "playback/JXCMediaProfile.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "core/JXCXMLAdditions.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCMediaProfileLimitation.h"

namespace {

// Evaluates `path` on the document, with the text variable $name when
// `name` is given (so a codec name is a value, never part of the path).
// nullopt, with `error` set, when the search itself fails.
std::optional<std::vector<xmlNode*>> search(const JXCXMLDocument& document, const std::string& path,
                                            const std::string* name, std::string* error) {
  xmlXPathContextPtr context = xmlXPathNewContext(document.document());
  if (!context) {
    *error = "cannot create an XPath context";
    return std::nullopt;
  }
  // Paths are relative to the document node: "Client/..." needs a root "Client".
  context->node = reinterpret_cast<xmlNodePtr>(document.document());
  // The context takes over the new string object and frees it with itself, so it is not freed
  // here.
  if (name && xmlXPathRegisterVariable(context, BAD_CAST "name", xmlXPathNewString(BAD_CAST name->c_str())) != 0) {
    xmlXPathFreeContext(context);
    *error = "cannot register the codec name";
    return std::nullopt;
  }
  // Clears any older libxml2 error, so that the message read below can only come from this
  // evaluation.
  xmlResetLastError();
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST path.c_str(), context);
  // An expression can also yield a number, string or boolean; that counts as a failure because
  // callers need nodes.
  if (!result || result->type != XPATH_NODESET) {
    // The message is copied into `error` before anything is freed. libxml2 ends its messages with
    // a newline, which is cut off so the log line stays whole.
    const xmlError* last = xmlGetLastError();
    *error = last && last->message ? last->message : "XPath evaluation failed";
    while (!error->empty() && error->back() == '\n') error->pop_back();
    if (result) xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return std::nullopt;
  }
  std::vector<xmlNode*> nodes;
  // The set may be null when nothing matched. The caller then gets an empty vector, which is
  // different from the nullopt of a failed search.
  if (xmlNodeSetPtr set = result->nodesetval) {
    nodes.reserve(static_cast<std::size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i)
      if (set->nodeTab[i] && set->nodeTab[i]->type == XML_ELEMENT_NODE) nodes.push_back(set->nodeTab[i]);
  }
  // Frees the result and its list of pointers, but not the elements, which the document owns; the
  // collected pointers stay valid.
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return nodes;
}

}  // namespace

JXCMediaProfile::JXCMediaProfile() = default;
JXCMediaProfile::~JXCMediaProfile() = default;

// Collects the limits of one codec, keyed by limit name. No codec name, no match and a failed
// search all give an empty map; only the failed search is logged.
JXCMediaProfile::Limitations JXCMediaProfile::limitationsWithDocument(const JXCXMLDocument& document,
                                                                      std::string_view codecProfileType,
                                                                      const std::optional<std::string>& name) {
  Limitations limitations;
  if (!name) return limitations;
  // The type becomes part of the path and so must be a plain element name, while the codec name is
  // bound to $name and may hold quotes or brackets.
  std::string path = "Client/CodecProfiles/" + std::string(codecProfileType) + "[@name=$name]/Limitations/*";
  std::string error;
  std::optional<std::vector<xmlNode*>> nodes = search(document, path, &*name, &error);
  if (!nodes) {
    ZLOG_ERROR(JXCClientProfile::logLevel(), "Error parsing limitations for %@ %@: %@", codecProfileType, *name,
               error);
    return limitations;
  }
  for (xmlNode* node : *nodes) {
    std::optional<std::string> limitName = JXCXMLAdditions::stringForAttribute(node, "name");
    if (!limitName) continue;
    // Elements that share a name fill one limitation: a LowerBound of 16 and an UpperBound of 1920
    // with the same name become a single range. The reference into the map lets the new object be
    // stored in place.
    Ref<JXCMediaProfileLimitation>& limitation = limitations[*limitName];
    if (!limitation) limitation = makeRef<JXCMediaProfileLimitation>();
    // The element name selects which part is set. An unknown element sets nothing, though its
    // entry in the map remains.
    std::string_view element = JXCXMLAdditions::name(node);
    if (element == "UpperBound")
      limitation->setUpperBound(JXCXMLAdditions::integerForAttribute(node, "value"));
    else if (element == "LowerBound")
      limitation->setLowerBound(JXCXMLAdditions::integerForAttribute(node, "value"));
    else if (element == "Match")
      limitation->setMatch(JXCXMLAdditions::stringForAttribute(node, "regex"));
  }
  return limitations;
}

// Callers can tell a document without rules of this type, an empty vector, from a search that
// failed, nullopt.
std::optional<std::vector<xmlNode*>> JXCMediaProfile::ruleElements(const JXCXMLDocument& document,
                                                                   std::string_view type) {
  std::string error;
  std::optional<std::vector<xmlNode*>> nodes =
      search(document, "Client/DirectPlayProfiles/" + std::string(type), nullptr, &error);
  if (!nodes) ZLOG_ERROR(JXCClientProfile::logLevel(), "Error parsing document for %@ nodes: %@", type, error);
  return nodes;
}

Ref<JXCMediaProfile> JXCMediaProfile::withDocument(const JXCXMLDocument&, xmlNode* element) {
  auto profile = makeRef<JXCMediaProfile>();
  profile->readElement(element);
  return profile;
}

// An attribute is read as an optional string, so a missing one can be told from an empty one. The
// node itself is not kept.
void JXCMediaProfile::readElement(xmlNode* element) {
  codec_ = JXCXMLAdditions::stringForAttribute(element, "codec");
  container_ = JXCXMLAdditions::stringForAttribute(element, "container");
  protocol_ = JXCXMLAdditions::stringForAttribute(element, "protocol");
}

// Accepts every stream without looking at the limits.
bool JXCMediaProfile::streamSatisfiesLimitations(const Ref<JXCMediaStream>&) const { return true; }

// Uses find, as indexing would add an empty entry for an unknown name.
Ref<JXCMediaProfileLimitation> JXCMediaProfile::limitationNamed(std::string_view name) const {
  auto it = limitations_.find(name);
  return it == limitations_.end() ? nullptr : it->second;
}

// A limit that is not listed does not restrict: with no entry for a name, any value passes.
// Otherwise the limitation itself decides.
bool JXCMediaProfile::valueSatisfies(std::string_view name, long value) const {
  Ref<JXCMediaProfileLimitation> limitation = limitationNamed(name);
  return !limitation || limitation->isSatisfiedByValue(value);
}
