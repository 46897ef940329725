/*
 * Checks the errors built from server replies and from plain codes. JXCError parses an XML body
 * for a code and a status, JXCHTTPError keeps the HTTP response together with the raw body, and
 * zelkErrorWithCode carries a code with optional user info. Tables of bodies cover malformed and
 * incomplete input. The HTTP error is also stored in a plain platform::Error and recovered from
 * it, since callers may hold only the base type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/JXCError.h"
#include "platform/Format.h"

namespace {

platform::Bytes bytes(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

// Looks into the user info directly, so the stored entry is tested apart from
// localizedDescription(). A missing key and a value that is not a string both give an empty
// result.
std::string description(const platform::Error& error) {
  auto it = error.userInfo().find(platform::kLocalizedDescriptionKey);
  const std::string* text = it == error.userInfo().end() ? nullptr : it->second.string();
  return text ? *text : std::string();
}

struct BodyCase {
  const char* name;
  std::string body;
  std::int64_t code;
  std::string description;  // empty: no user info at all
};

TEST(JXCErrorTest, ReadsTheResponseBody) {
  // The description is the status followed by the code in parentheses, as in "Unauthorized (401)".
  // A missing status becomes "Unknown error", and a code without leading digits counts as 0, while
  // "+12abc" still gives 12. A body that cannot be parsed or has another root gives code 0 and no
  // user info. The two entity rows differ: an internal entity is left out of the text, so "a&x;b"
  // becomes "ab", but an external one voids the whole body.
  const std::vector<BodyCase> cases = {
      {"unauthorized", R"(<Response code="401" status="Unauthorized"/>)", 401, "Unauthorized (401)"},
      {"with declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response code=\"-3\" status=\"Bad\"/>",
       -3, "Bad (-3)"},
      {"leading digits only", R"(<Response code="+12abc" status="Odd"/>)", 12, "Odd (12)"},
      {"code not a number", R"(<Response code="abc" status="Odd"/>)", 0, "Odd (0)"},
      {"no code", R"(<Response status="Gone"/>)", 0, "Gone (0)"},
      {"no status", R"(<Response code="500"/>)", 500, "Unknown error (500)"},
      {"escaped status", R"(<Response code="400" status="Bad &amp; wrong"/>)", 400, "Bad & wrong (400)"},
      {"other root", R"(<MediaContainer size="0"/>)", 0, ""},
      {"not XML", "Not Found", 0, ""},
      {"empty body", "", 0, ""},
      {"cut short", R"(<Response code="401" status=)", 0, ""},
      {"internal entity is not expanded",
       R"(<!DOCTYPE Response [<!ENTITY x "Secret">]><Response code="7" status="a&x;b"/>)", 7, "ab (7)"},
      {"external entity in an attribute is refused",
       R"(<!DOCTYPE Response [<!ENTITY x SYSTEM "file:///etc/hostname">]><Response code="8" status="&x;"/>)",
       0, ""},
  };
  for (const auto& c : cases) {
    JXCError error(bytes(c.body));
    EXPECT_EQ(error.domain(), JXErrorDomain) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name;
    // Code 0 alone is ambiguous: "Odd (0)" was read from a Response, whereas "Not Found" was not
    // XML. Only the empty user info tells the second case apart.
    if (c.description.empty()) {
      EXPECT_TRUE(error.userInfo().empty()) << c.name;
    } else {
      EXPECT_EQ(description(error), c.description) << c.name;
      EXPECT_EQ(error.localizedDescription(), c.description) << c.name;
    }
  }
}

TEST(JXCHTTPErrorTest, KeepsResponseAndBody) {
  platform::HTTPURLResponse response("http://127.0.0.1:32400/missing", 404, {});
  auto error = JXCHTTPError::errorWithResponse(response, bytes("Not Found"));
  EXPECT_EQ(error.domain(), JXCHTTPErrorDomain);
  EXPECT_EQ(error.code(), 404);
  // The body text is not copied into the user info; it is reached through body() and UTF8String().
  EXPECT_TRUE(error.userInfo().empty());
  EXPECT_EQ(error.response().url(), "http://127.0.0.1:32400/missing");
  EXPECT_EQ(error.body(), bytes("Not Found"));
  EXPECT_EQ(error.UTF8String(), "Not Found");
  EXPECT_EQ(error.description(), "<JXCHTTPError code=404 body=Not Found>");
  // Formatting with %@ must give the same text as description().
  EXPECT_EQ(platform::format("%@", error), "<JXCHTTPError code=404 body=Not Found>");
}

TEST(JXCHTTPErrorTest, UTF8StringOfBodies) {
  struct Case {
    const char* name;
    std::optional<platform::Bytes> body;
    std::optional<std::string> text;
  };
  // No body and an empty body stay distinct: the first gives no string, the second an empty one.
  // Invalid UTF-8 is refused as a whole, not repaired or shortened, so the readable 'a' in the
  // "stray bytes" row is not returned either.
  const std::vector<Case> cases = {
      {"no body", std::nullopt, std::nullopt},
      {"empty body", platform::Bytes{}, std::string()},
      {"multi-byte text", bytes("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x8E\xAC"),
       std::string("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x8E\xAC")},
      {"stray bytes", platform::Bytes{0xFF, 0xFE, 'a'}, std::nullopt},
      {"cut-off sequence", platform::Bytes{'a', 0xE2, 0x82}, std::nullopt},
      {"overlong form", platform::Bytes{0xC0, 0xAF}, std::nullopt},
      {"surrogate", platform::Bytes{0xED, 0xA0, 0x80}, std::nullopt},
      {"beyond Unicode", platform::Bytes{0xF4, 0x90, 0x80, 0x80}, std::nullopt},
  };
  for (const auto& c : cases) {
    JXCHTTPError error(platform::HTTPURLResponse("http://127.0.0.1/", 500, {}), c.body);
    EXPECT_EQ(error.UTF8String(), c.text) << c.name;
  }
  // A missing body still has a printable form, so description() can be used without checking for
  // one.
  JXCHTTPError noBody(platform::HTTPURLResponse("http://127.0.0.1/", 500, {}), std::nullopt);
  EXPECT_EQ(noBody.description(), "<JXCHTTPError code=500 body=(null)>");
}

TEST(JXCHTTPErrorTest, SurvivesACopyIntoAPlainError) {
  platform::Error plain;
  // The target is a platform::Error held by value, so the response and body have to survive the
  // conversion to the base type.
  platform::setError(&plain, JXCHTTPError(platform::HTTPURLResponse("http://127.0.0.1/x", 403, {}),
                                          bytes("Forbidden")));
  EXPECT_EQ(plain.description(), "<JXCHTTPError code=403 body=Forbidden>");
  auto again = JXCHTTPError::from(plain);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->response().statusCode(), 403);
  EXPECT_EQ(again->UTF8String(), "Forbidden");

  // A matching status code is not enough: this error was made from a domain string and 403 alone
  // and has no response to recover. A JXCError is turned down as well.
  EXPECT_FALSE(JXCHTTPError::from(platform::Error("JXCHTTPError", 403)).has_value());
  EXPECT_FALSE(JXCHTTPError::from(JXCError(bytes(R"(<Response code="1" status="x"/>)"))).has_value());
}

TEST(ZelkErrorTest, CarriesCodeAndUserInfo) {
  platform::Dictionary info;
  // The text is found again by localizedDescription() because it is stored under
  // kLocalizedDescriptionKey.
  info.emplace(std::string(platform::kLocalizedDescriptionKey), platform::Value("No connection"));
  auto error = zelkErrorWithCode(-7, info);
  EXPECT_EQ(error.domain(), ZelkMobileErrorDomain);
  EXPECT_EQ(error.code(), -7);
  EXPECT_EQ(error.localizedDescription(), "No connection");
  EXPECT_TRUE(zelkErrorWithCode(3).userInfo().empty());
}

}  // namespace
