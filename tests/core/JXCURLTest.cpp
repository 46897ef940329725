/*
 * Checks how a URL's query is taken apart into parameters and how a dictionary is written out as a
 * query string or as header lines. JXCURL answers lookups from a stored dictionary, which
 * setParameters replaces and scanParameters builds again from the text. The tests therefore also
 * cover copies, rescans and several threads making the first lookup at once.
 */
#include "core/JXCURL.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/JXCDictionaryAdditions.h"

namespace {
using Params = JXCURL::Parameters;
}

TEST(URLParameters, Scanning) {
  struct Case {
    std::string url;
    Params expected;
  };
  // Pairs are split at "&" and "=" before anything is decoded. A key without "=" is dropped, but
  // "e=" is kept with an empty value. The query starts at the first "?", so "a=1?b=2" splits into
  // "a", "1?b" and "2", and the third part is ignored.
  const std::vector<Case> cases = {
      {"http://h:32400/p?a=1&b=x%20y&c", {{"a", "1"}, {"b", "x y"}}},
      {"http://h/library/sections", {}},
      {"http://h/p?", {}},
      {"http://h/p?a=1&a=2", {{"a", "2"}}},              // a later key wins
      {"http://h/p?a=1=2=3", {{"a", "1"}}},              // a third part is dropped
      {"http://h/p?q=a+b", {{"q", "a+b"}}},              // "+" is not a space
      {"http://h/p?&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"http://h/p?a=1?b=2", {{"a", "1?b"}}},
      {"http://h/p??a=1", {{"a", "1"}}},
      {"http://h/p?k%20ey=v%C3%A9", {{"k ey", "v\xC3\xA9"}}},
      {"http://h/p?e=&f=1", {{"e", ""}, {"f", "1"}}},
      {"http://h/p?a=1&a=%ZZ", {}},                      // an undecodable value removes its key
      {"http://h/p?a=%FF&b=2", {{"b", "2"}}},            // escapes that are not UTF-8
      {"http://h/p?a=%4&b=2", {{"b", "2"}}},             // a cut-off escape
      {"http://h/p?%ZZ=1&b=2", {{"b", "2"}}},            // an undecodable key skips the pair
  };
  for (const auto& c : cases) {
    JXCURL url(c.url);
    EXPECT_EQ(url.parameters(), c.expected) << c.url;
  }
}

TEST(URLParameters, LookupCachingAndFileURLs) {
  JXCURL url("http://h/p?a=1&b=x%20y");
  EXPECT_EQ(url.parameterForKey("b"), "x y");
  EXPECT_EQ(url["a"], "1");
  EXPECT_EQ(url["missing"], std::nullopt);

  // A replaced dictionary is what the URL answers from then on.
  url.setParameters({{"z", "9"}});
  // The text still says a=1, but lookups no longer consult it.
  EXPECT_EQ(url["a"], std::nullopt);
  EXPECT_EQ(url["z"], "9");
  JXCURL copy(url);
  EXPECT_EQ(copy["z"], "9");
  // Scanning again reads the text.
  EXPECT_EQ(url.scanParameters(), (Params{{"a", "1"}, {"b", "x y"}}));
  // The rescan has also replaced the stored dictionary, so the value set by hand is gone.
  EXPECT_EQ(url["z"], std::nullopt);

  JXCURL file("file:///tmp/x?a=1");
  EXPECT_TRUE(file.isFileURL());
  // A file URL yields no parameters even though its text has a query.
  EXPECT_TRUE(file.parameters().empty());
  EXPECT_EQ(file["a"], std::nullopt);
  EXPECT_FALSE(JXCURL("http://h/?a=1").isFileURL());
}

TEST(URLParameters, ConcurrentFirstUse) {
  JXCURL url("http://h/p?a=1&b=2");
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> seen(8);
  // Nothing is looked up before the threads start, so they compete for the first use. Each writes
  // only its own element of a vector sized beforehand, so the results need no lock.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = url["b"]; });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, "2");
}

TEST(DictionaryAdditions, QueryString) {
  // An empty dictionary gives no string at all, while a key with an empty value still gives "x=".
  EXPECT_EQ(JXCDictionaryAdditions::queryStringValue({}), std::nullopt);
  platform::Dictionary d{{"key one", "a b&c"}, {"n", 42}, {"r", 1.5}, {"t", true}};
  // std::map order: keys sorted.
  EXPECT_EQ(JXCDictionaryAdditions::queryStringValue(d), "key one=a%20b%26c&n=42&r=1.5&t=1");
  EXPECT_EQ(JXCDictionaryAdditions::queryStringValue({{"x", ""}}), "x=");
}

TEST(DictionaryAdditions, HTTPHeaders) {
  EXPECT_EQ(JXCDictionaryAdditions::HTTPHeadersValue({}), "");
  platform::Dictionary d{{"HOST", "127.0.0.1:32414"}, {"MX", 3}, {"ST", "urn:a b"}};
  // Nothing is escaped here, and every line ends in CRLF, the last one included. No blank line
  // follows to close the header block.
  EXPECT_EQ(JXCDictionaryAdditions::HTTPHeadersValue(d),
            "HOST: 127.0.0.1:32414\r\nMX: 3\r\nST: urn:a b\r\n");
}
