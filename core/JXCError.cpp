/*
 * Builds the errors for failed server requests from an XML body, an HTTP reply or a bare code. An
 * XML body is first parsed into a plain platform::Error, which the JXCError constructors then
 * copy. An HTTP error puts its response and body into a payload object, and the accessors and
 * from() find them again by that object's dynamic type, not by the error's domain or code.
 */
#include "core/JXCError.h"

#include <cctype>
#include <climits>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/JXCStringAdditions.h"
#include "platform/Format.h"
#include "platform/XMLLibrary.h"

namespace {

// Leading digits with an optional sign after optional white space; anything
// else 0. Saturates instead of overflowing.
std::int64_t leadingInteger(std::string_view text) {
  // " -12abc" gives -12 and "abc" gives 0.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Negative numbers are built downwards, because INT64_MIN has no positive counterpart. Each
    // test runs before the multiplication: with value 922337203685477580, a next digit 7 gives
    // exactly INT64_MAX, while 8 exceeds the limit of 922337203685477579 and saturates.
    if (negative) {
      if (value < (INT64_MIN + digit) / 10) return INT64_MIN;
      value = value * 10 - digit;
    } else {
      if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
      value = value * 10 + digit;
    }
  }
  return value;
}

// The literal text of an un-namespaced attribute. Entity references are not
// expanded: the parser leaves them as nodes, and they are skipped here.
std::optional<std::string> attributeText(xmlNodePtr element, const char* name) {
  for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
    // An attribute with a namespace, such as x:code, does not count as code.
    if (attr->ns || !xmlStrEqual(attr->name, reinterpret_cast<const xmlChar*>(name))) continue;
    std::string text;
    for (xmlNodePtr child = attr->children; child; child = child->next)
      if (child->type == XML_TEXT_NODE && child->content)
        text += reinterpret_cast<const char*>(child->content);
    // An attribute that is present but empty gives an empty string, not nullopt, so status="" does
    // not fall back to "Unknown error".
    return text;
  }
  return std::nullopt;
}

platform::Error responseError(std::string_view data) {
  std::int64_t code = 0;
  platform::Dictionary userInfo;
  const size_t size = data.size();
  // xmlReadMemory takes its length as an int, so a larger body cannot be passed on. It ends like
  // an empty one, with code 0 and no user info.
  if (size == 0 || size > static_cast<size_t>(INT_MAX))
    return platform::Error(std::string(JXErrorDomain), code, std::move(userInfo));
  platform::initXMLLibrary();
  // No network, no entity substitution, no noise on stderr.
  xmlDocPtr doc = xmlReadMemory(data.data(), static_cast<int>(size), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc) {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // A root in a namespace is passed over too, even one that only declares a default xmlns.
    if (root && root->type == XML_ELEMENT_NODE && !root->ns &&
        xmlStrEqual(root->name, reinterpret_cast<const xmlChar*>("Response"))) {
      auto codeText = attributeText(root, "code");
      // Without a code attribute, or with one that is not a number, the code is 0. A root with
      // code="500" and no status is described as "Unknown error (500)".
      code = codeText ? leadingInteger(*codeText) : 0;
      auto status = attributeText(root, "status");
      std::string description = platform::format("%@ (%ld)", status ? *status : "Unknown error",
                                                 static_cast<long>(code));
      userInfo.emplace(std::string(platform::kLocalizedDescriptionKey),
                       platform::Value(std::move(description)));
    }
    // The texts taken from the tree are copies in std::string, so the document can go before the
    // error is built.
    xmlFreeDoc(doc);
  }
  return platform::Error(std::string(JXErrorDomain), code, std::move(userInfo));
}

}  // namespace

// ---- JXCError ----------------------------------------------------------------

JXCError::JXCError(std::string_view domain, std::int64_t code, platform::Dictionary userInfo)
    : platform::Error(std::string(domain), code, std::move(userInfo)) {}

JXCError::JXCError(const platform::Bytes& data) : JXCError(std::string_view(
    reinterpret_cast<const char*>(data.data()), data.size())) {}

// responseError returns a platform::Error, which selects the protected constructor that copies it,
// domain and user info included.
JXCError::JXCError(std::string_view data) : JXCError(responseError(data)) {}

// ---- JXCHTTPError ------------------------------------------------------------

struct JXCHTTPError::Fields : platform::ErrorPayload {
  Fields(platform::HTTPURLResponse r, std::optional<platform::Bytes> b)
      : response(std::move(r)), body(std::move(b)) {}

  std::optional<std::string> UTF8String() const {
    if (!body) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    if (!JXCStringAdditions::isValidUTF8(text)) return std::nullopt;
    return std::string(body->begin(), body->end());
  }

  std::string description(const platform::Error& error) const override {
    return platform::format("<%@ code=%ld body=%@>", "JXCHTTPError",
                            static_cast<long>(error.code()), UTF8String());
  }

  // Const because the payload is held through a shared pointer, so several errors may read the
  // same object.
  const platform::HTTPURLResponse response;
  const std::optional<platform::Bytes> body;
};

// The base class reads the status code before the body moves the response into the payload; the
// other way round it would read a moved-from response.
JXCHTTPError::JXCHTTPError(platform::HTTPURLResponse response, std::optional<platform::Bytes> body)
    : JXCError(JXCHTTPErrorDomain, response.statusCode()) {
  setPayload(std::make_shared<const Fields>(std::move(response), std::move(body)));
}

JXCHTTPError JXCHTTPError::errorWithResponse(platform::HTTPURLResponse response,
                                             std::optional<platform::Bytes> body) {
  return JXCHTTPError(std::move(response), std::move(body));
}

std::optional<JXCHTTPError> JXCHTTPError::from(const platform::Error& error) {
  // An error that merely carries the same domain and code has no Fields payload and gives nullopt.
  if (!dynamic_cast<const Fields*>(error.payload().get())) return std::nullopt;
  return JXCHTTPError(error);
}

const JXCHTTPError::Fields& JXCHTTPError::fields() const {
  // Guards against a payload replaced through the public Error interface.
  if (auto* fields = dynamic_cast<const Fields*>(payload().get())) return *fields;
  // Created once and never freed, so references handed out from it stay valid. It holds a default
  // response and no body.
  static const Fields* none = new Fields(platform::HTTPURLResponse(), std::nullopt);
  return *none;
}

// The reference points into the payload, so it must not be used after the last error holding that
// payload is gone.
const platform::HTTPURLResponse& JXCHTTPError::response() const { return fields().response; }

const std::optional<platform::Bytes>& JXCHTTPError::body() const { return fields().body; }

std::optional<std::string> JXCHTTPError::UTF8String() const { return fields().UTF8String(); }

// ---- Errors of the application's domain ----------------------------------------

platform::Error zelkErrorWithCode(std::int64_t code, platform::Dictionary userInfo) {
  return platform::Error(std::string(ZelkMobileErrorDomain), code, std::move(userInfo));
}
