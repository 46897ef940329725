/*
 * Checks reading and writing of XML property lists. One parameterised test writes sample values,
 * reads them back and writes them again, comparing with sameValue, which is stricter than the
 * values' own equality. A second table feeds malformed or forbidden documents to the parser and
 * expects the same error code for each of them. The remaining tests pin the exact output, the
 * tolerance for other writers' style, the values that cannot be written, and the file functions.
 * Failures come back as an empty result, with details in an optional Error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "platform/FileManager.h"
#include "platform/Object.h"
#include "platform/Plist.h"
#include "tests/support/TestSupport.h"

using platform::Array;
using platform::Bytes;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::Plist;
using platform::Value;

namespace {

// Value::operator== lets integers equal reals; a round trip must keep the
// kinds apart, so compare kinds too (and NaN with itself).
::testing::AssertionResult sameValue(const Value& a, const Value& b, const std::string& path = "root") {
  // Settled first, because the code below reads b as the same container type as a without testing
  // it again.
  if (a.kind() != b.kind())
    return ::testing::AssertionFailure() << path << ": kind " << static_cast<int>(a.kind()) << " vs "
                                         << static_cast<int>(b.kind());
  // NaN never equals itself, so it has to be accepted here, before the comparison at the end.
  if (a.isReal() && std::isnan(a.toDouble()) && std::isnan(b.toDouble())) return ::testing::AssertionSuccess();
  // -0.0 == 0.0 is true, so a lost minus sign would pass unnoticed without this test.
  if (a.isReal() && std::signbit(a.toDouble()) != std::signbit(b.toDouble()))
    return ::testing::AssertionFailure() << path << ": sign of " << a.description();
  if (auto arr = a.array()) {
    if (arr->size() != b.array()->size()) return ::testing::AssertionFailure() << path << ": array size";
    // The path grows with the recursion, so a failure names the exact place, such as
    // root.array[2].
    for (size_t i = 0; i < arr->size(); ++i)
      if (auto r = sameValue((*arr)[i], (*b.array())[i], path + "[" + std::to_string(i) + "]"); !r) return r;
    return ::testing::AssertionSuccess();
  }
  // With equal sizes and each key of a found in b, the key sets are the same, so b needs no pass
  // of its own.
  if (auto dict = a.dictionary()) {
    if (dict->size() != b.dictionary()->size()) return ::testing::AssertionFailure() << path << ": dict size";
    for (const auto& [k, v] : *dict) {
      auto it = b.dictionary()->find(k);
      if (it == b.dictionary()->end()) return ::testing::AssertionFailure() << path << ": missing key " << k;
      if (auto r = sameValue(v, it->second, path + "." + k); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (!(a == b))
    return ::testing::AssertionFailure() << path << ": " << a.description() << " vs " << b.description();
  return ::testing::AssertionSuccess();
}

// 256 bytes are 85 groups of three and one left over, so the Base64 form covers each byte value
// and ends in padding.
Bytes allBytes() {
  Bytes b;
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
struct RoundTripCase {
  const char* name;
  Value value;
};

std::vector<RoundTripCase> roundTripCases() {
  // Keys get awkward content as well: an empty one, and one with characters that XML has to
  // escape.
  Dictionary nested{{"inner", Value(Dictionary{{"deep", Value(Array{Value(1), Value(Dictionary{})})}})},
                    {"", Value("empty key")},
                    {"a<b>&\"c\"", Value("special key")}};
  // The array holds 1 and 1.0 side by side, which catches a writer that turns a whole-number real
  // into an integer.
  Dictionary everything{{"string", Value("text")},
                        {"integer", Value(42)},
                        {"real", Value(2.5)},
                        {"true", Value(true)},
                        {"false", Value(false)},
                        {"date", Value(Date(1700000000))},
                        {"data", Value(Bytes{1, 2, 3})},
                        {"array", Value(Array{Value("a"), Value(1), Value(1.0)})},
                        {"dict", Value(nested)}};
  // Many cases sit at the edge of a kind: both ends of the 64-bit integers, the largest and
  // smallest positive doubles, and data of 0, 1, 2 and 256 bytes for the Base64 padding.
  // lineEndings needs care from the writer, because an XML reader turns a bare carriage return
  // into a line feed. The numeric dates are whole seconds, since a fraction would not survive
  // writing. The unicode literal is split before "e", which would otherwise be read as part of the
  // hex escape.
  return {
      {"string", Value("hello")},
      {"emptyString", Value("")},
      {"blankString", Value("  \n\t ")},
      {"markupString", Value("<plist> & </dict> \"quoted\" 'single' ]]>")},
      {"lineEndings", Value("a\r\nb\rc\n")},
      {"unicode", Value("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8E\xAC")},
      {"integerZero", Value(0)},
      {"integerNegative", Value(-17)},
      {"integerMax", Value(std::numeric_limits<std::int64_t>::max())},
      {"integerMin", Value(std::numeric_limits<std::int64_t>::min())},
      {"realFraction", Value(0.1)},
      {"realWhole", Value(3.0)},
      {"realNegativeZero", Value(-0.0)},
      {"realHuge", Value(1.7976931348623157e308)},
      {"realTiny", Value(4.9e-324)},
      {"realInfinity", Value(std::numeric_limits<double>::infinity())},
      {"realNegativeInfinity", Value(-std::numeric_limits<double>::infinity())},
      {"realNaN", Value(std::nan(""))},
      {"true", Value(true)},
      {"false", Value(false)},
      {"date", Value(Date(1781503200))},
      {"dateEpoch", Value(Date(0))},
      {"dateBefore1970", Value(Date(-86400.0 * 365 * 100))},
      {"dateDistantPast", Value(Date::distantPast())},
      {"dateDistantFuture", Value(Date::distantFuture())},
      {"dataEmpty", Value(Bytes{})},
      {"dataOneByte", Value(Bytes{0xFF})},
      {"dataTwoBytes", Value(Bytes{0, 1})},
      {"dataAllBytes", Value(allBytes())},
      {"emptyArray", Value(Array{})},
      {"emptyDict", Value(Dictionary{})},
      {"mixedArray", Value(Array{Value(1), Value(1.0), Value("1"), Value(true), Value(Array{})})},
      {"everyKind", Value(everything)},
  };
}

class PlistRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writing and reading are asserted one after the other, so a failure shows which half went wrong.
// The second writing catches differences that sameValue does not look at, such as a changed
// layout.
TEST_P(PlistRoundTrip, KeepsValueAndKind) {
  const Value& value = GetParam().value;
  Error error;
  auto text = Plist::serialize(value, &error);
  ASSERT_TRUE(text) << error.description();
  auto back = Plist::parse(*text, &error);
  ASSERT_TRUE(back) << error.description() << "\n" << *text;
  EXPECT_TRUE(sameValue(value, *back)) << *text;
  // Writing again gives the same document.
  EXPECT_EQ(Plist::serialize(*back), text);
}

// The generator replaces the numeric suffix with the case's name, so a failing case can be found
// and run by name.
INSTANTIATE_TEST_SUITE_P(AllKinds, PlistRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plist, WritesTheStandardDocument) {
  // Two entries are enough to fix the header, the order of the keys and the indentation: dict
  // stands at the left margin, its entries one tab in.
  auto text = Plist::serialize(Value(Dictionary{{"k", Value("v")}, {"n", Value(7)}}));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>k</key>\n"
            "\t<string>v</string>\n"
            "\t<key>n</key>\n"
            "\t<integer>7</integer>\n"
            "</dict>\n"
            "</plist>\n");
}

TEST(Plist, DatesAreWholeSecondsInUTC) {
  // The 0.75 is dropped, not rounded, which would give 06:00:01. From the start of 2026
  // (1767225600), 165 days and 6 hours lead to 1781503200, which is 06:00 on 15 June.
  auto text = Plist::serialize(Value(Date(1781503200.75)));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("<date>2026-06-15T06:00:00Z</date>"), std::string::npos) << *text;
  auto back = Plist::parse(*text);
  ASSERT_TRUE(back && back->date());
  EXPECT_EQ(back->date()->timeIntervalSince1970(), 1781503200.0);
}

TEST(Plist, ReadsDocumentsOfOtherWriters) {
  // Line-broken, indented Base64; comments; CDATA; hex and signed numbers;
  // an encoding declaration; a duplicate key (the last wins); a trailing zero.
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<!-- written by hand -->\n"
      "<dict>\n"
      "\t<key>data</key>\n"
      "\t<data>\n"
      "\tAAEC\n"
      "\tAwQF\r\n"
      "\tBg==\n"
      "\t</data>\n"
      "\t<key>unpadded</key><data>AAE</data>\n"
      "\t<key>cdata</key><string><![CDATA[<not markup> & ]]>tail</string>\n"
      "\t<key>entities</key><string>&lt;&amp;&#x263A;&#65;</string>\n"
      "\t<key>hex</key><integer> 0x1F </integer>\n"
      "\t<key>plus</key><integer>+5</integer>\n"
      "\t<key>inf</key><real>+infinity</real>\n"
      "\t<key>exp</key><real>-1.5E3</real>\n"
      "\t<key>fraction</key><date>2026-06-15T06:00:00.250Z</date>\n"
      "\t<key>dup</key><integer>1</integer>\n"
      "\t<key>dup</key><integer>2</integer>\n"
      "\t<key>t</key><true/>\n"
      "\t<key>f</key><false></false>\n"
      "</dict>\n"
      "</plist>\n";
  // Appended separately, because a zero inside the literal would end the string when it is built
  // from a C string.
  std::string withZero = doc + '\0';
  Error error;
  auto v = Plist::parse(withZero, &error);
  ASSERT_TRUE(v) << error.description();
  // Without line breaks and tabs the text is AAECAwQFBg==: twelve characters, two of them padding,
  // for seven bytes.
  EXPECT_TRUE(sameValue((*v)["data"], Value(Bytes{0, 1, 2, 3, 4, 5, 6})));
  // AAE without its "=" carries 18 bits: two bytes and two spare bits.
  EXPECT_TRUE(sameValue((*v)["unpadded"], Value(Bytes{0, 1})));
  // Markup inside CDATA stays literal, and the text after it joins the same string.
  EXPECT_TRUE(sameValue((*v)["cdata"], Value("<not markup> & tail")));
  // U+263A is E2 98 BA in UTF-8, and decimal 65 is A. The literal is split so that the A is not
  // taken as another hex digit.
  EXPECT_TRUE(sameValue((*v)["entities"], Value("<&\xE2\x98\xBA" "A")));
  EXPECT_TRUE(sameValue((*v)["hex"], Value(31)));
  EXPECT_TRUE(sameValue((*v)["plus"], Value(5)));
  EXPECT_TRUE(sameValue((*v)["inf"], Value(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(sameValue((*v)["exp"], Value(-1500.0)));
  // Reading keeps the quarter second, although writing drops fractions.
  EXPECT_TRUE(sameValue((*v)["fraction"], Value(Date(1781503200.25))));
  EXPECT_TRUE(sameValue((*v)["dup"], Value(2)));
  EXPECT_TRUE(sameValue((*v)["t"], Value(true)));
  EXPECT_TRUE(sameValue((*v)["f"], Value(false)));
}

struct BadDocument {
  const char* name;
  std::string text;
};

// Puts the given number of arrays inside one another, the innermost empty. It serves both sides of
// the reader's limit: 150 levels have to be read, 300 refused.
std::string nested(int depth) {
  std::string s = "<plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) s += "<array>";
  for (int i = 0; i < depth; ++i) s += "</array>";
  return s + "</plist>";
}

// Wraps a body in a valid envelope, so that a case fails because of its body alone.
std::string plist(const std::string& body) { return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>"; }

std::vector<BadDocument> badDocuments() {
  // Lets an undeclared entity be tested with the standard document type in place; the other entity
  // cases bring their own declarations.
  const std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
  // Integer overflow and underflow lie one step outside 64 bits, at 2 to the 63rd and one below
  // its negative. 2021 is not a leap year, so it has no 29 February. A lone Base64 character
  // carries 6 bits, too few for a byte. In entityExpansion each level is ten times the one before,
  // from 10 characters for a to 10,000 for d, so the four uses would grow to 40,000. The zeros are
  // built from a count, because a literal would end at the first one.
  return {
      {"empty", ""},
      {"onlyZeros", std::string(4, '\0')},
      {"notXml", "this is not xml"},
      {"json", "{\"a\": 1}"},
      {"binaryPlist", std::string("bplist00\xD1\x01\x02", 11)},
      {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b"},
      {"mismatchedTags", plist("<dict></array>")},
      {"wrongRoot", "<?xml version=\"1.0\"?><dict><key>a</key><string>b</string></dict>"},
      {"html", "<html><body>plist</body></html>"},
      {"emptyPlist", "<plist version=\"1.0\"></plist>"},
      {"selfClosedPlist", "<plist version=\"1.0\"/>"},
      {"twoValues", plist("<string>a</string><string>b</string>")},
      {"textBesideValue", plist("stray<string>a</string>")},
      {"keyWithoutValue", plist("<dict><key>a</key></dict>")},
      {"valueWithoutKey", plist("<dict><string>a</string></dict>")},
      {"textInDict", plist("<dict>oops<key>a</key><string>b</string></dict>")},
      {"textInArray", plist("<array>oops</array>")},
      {"unknownElement", plist("<number>1</number>")},
      {"elementInString", plist("<string>a<b/>c</string>")},
      {"elementInKey", plist("<dict><key><string>a</string></key><true/></dict>")},
      {"contentInTrue", plist("<true>yes</true>")},
      {"integerWithLetters", plist("<integer>12a</integer>")},
      {"integerEmpty", plist("<integer></integer>")},
      {"integerReal", plist("<integer>1.5</integer>")},
      {"integerOverflow", plist("<integer>9223372036854775808</integer>")},
      {"integerUnderflow", plist("<integer>-9223372036854775809</integer>")},
      {"integerDoubleSign", plist("<integer>--1</integer>")},
      {"realWords", plist("<real>one</real>")},
      {"realEmpty", plist("<real/>")},
      {"realTrailing", plist("<real>1.5x</real>")},
      {"realOutOfRange", plist("<real>1e999</real>")},
      {"dateBadMonth", plist("<date>2020-13-01T00:00:00Z</date>")},
      {"dateBadDay", plist("<date>2021-02-29T00:00:00Z</date>")},
      {"dateNoZone", plist("<date>2020-01-01T00:00:00</date>")},
      {"dateOffset", plist("<date>2020-01-01T00:00:00+02:00</date>")},
      {"dateText", plist("<date>yesterday</date>")},
      {"dateTrailing", plist("<date>2020-01-01T00:00:00Zjunk</date>")},
      {"base64BadChar", plist("<data>AA*B</data>")},
      {"base64AfterPadding", plist("<data>AA==AA</data>")},
      {"base64LoneSextet", plist("<data>A</data>")},
      {"tooDeep", nested(300)},
      {"externalEntity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
                         "<plist version=\"1.0\"><string>&xxe;</string></plist>"},
      {"networkEntity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY xxe SYSTEM \"http://127.0.0.1:9/x\">]>"
                        "<plist version=\"1.0\"><string>&xxe;</string></plist>"},
      {"parameterEntity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>"
                          "<plist version=\"1.0\"><string>x</string></plist>"},
      {"entityExpansion",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
       "<plist version=\"1.0\"><string>&d;&d;&d;&d;</string></plist>"},
      {"undeclaredEntity", doctype + "<plist version=\"1.0\"><string>&nope;</string></plist>"},
  };
}

class PlistCorrupt : public ::testing::TestWithParam<BadDocument> {};

TEST_P(PlistCorrupt, IsAnErrorNotAnEmptyValue) {
  Error error;
  auto v = Plist::parse(GetParam().text, &error);
  // The message is built only when the expectation fails, that is when v holds a value, so an
  // empty result is not dereferenced.
  EXPECT_FALSE(v) << v->description();
  // Broken syntax, wrong content and forbidden entities share one code, so a caller has a single
  // case to handle.
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError)) << error.description();
  EXPECT_FALSE(error.localizedFailureReason().empty());
  // Nothing of a referenced file leaks into the error.
  EXPECT_EQ(error.description().find("root:"), std::string::npos);
  // Without an error pointer it still fails cleanly.
  EXPECT_FALSE(Plist::parse(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(BadInputs, PlistCorrupt, ::testing::ValuesIn(badDocuments()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plist, NestingJustWithinTheLimitReads) {
  // Together with the refusal at 300, this places the reader's limit somewhere from 150 to 299
  // levels.
  EXPECT_TRUE(Plist::parse(nested(150)));
}

// An object type with no property-list counterpart, for values the writer has to refuse.
class Thing : public platform::Object {};

TEST(Plist, RefusesValuesWithoutPropertyListForm) {
  struct Case {
    const char* name;
    Value value;
  };
  Value deep = Value(Array{});
  // Each turn wraps the value once more: 250 turns around the first empty array make 251 levels.
  for (int i = 0; i < 250; ++i) deep = Value(Array{deep});
  // The bad part may sit in a key or inside an otherwise valid container, so the writer has to
  // check the whole tree. In UTF-8, C3 must be followed by a byte from 80 to BF, which 28 is not;
  // C0 AF is an overlong spelling of "/"; FF does not occur at all. The explicit length of 3 keeps
  // the embedded zero in the string. 1e13 seconds is some 317,000 years, far past a four-digit
  // year.
  const std::vector<Case> cases = {
      {"object", Value(makeRef<Thing>())},
      {"null", Value()},
      {"nullInArray", Value(Array{Value(1), Value()})},
      {"objectInDict", Value(Dictionary{{"o", Value(makeRef<Thing>())}})},
      {"controlCharacter", Value(std::string("a\x01" "b"))},
      {"nulCharacter", Value(std::string("a\0b", 3))},
      {"invalidUTF8", Value(std::string("\xC3\x28"))},
      {"overlongUTF8", Value(std::string("\xC0\xAF"))},
      {"invalidUTF8Key", Value(Dictionary{{std::string("\xFF"), Value(1)}})},
      {"dateOutOfRange", Value(Date(1e13))},
      {"tooDeep", deep},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a code left by an earlier one cannot satisfy the check.
    Error error;
    EXPECT_FALSE(Plist::serialize(c.value, &error)) << c.name;
    EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kPropertyListWriteInvalidError))
        << c.name << ": " << error.description();
  }
}

TEST(Plist, FileRoundTripIsPrivateAndAtomic) {
  std::string dir = zelk::test::makeTempDir("plist");
  std::string path = dir + "/state.plist";
  Value v(Dictionary{{"a", Value(Array{Value(1), Value(2.5)})}});
  Error error;
  ASSERT_TRUE(Plist::writeFile(v, path, &error)) << error.description();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits; 0600 means reading and writing for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = Plist::readFile(path, &error);
  ASSERT_TRUE(back) << error.description();
  EXPECT_TRUE(sameValue(v, *back));
  // A temporary file left over from the atomic write would show up here as a second name.
  EXPECT_EQ(platform::FileManager::contentsOfDirectory(dir), std::vector<std::string>{"state.plist"});

  // A value that cannot be written leaves the old file as it was.
  EXPECT_FALSE(Plist::writeFile(Value(makeRef<Thing>()), path, &error));
  // Read from disk again, so the comparison is with what the file holds after the failed write.
  back = Plist::readFile(path);
  ASSERT_TRUE(back);
  EXPECT_TRUE(sameValue(v, *back));
}

TEST(Plist, ReadFileErrors) {
  std::string dir = zelk::test::makeTempDir("plist-errors");
  Error error;
  // A missing file has a code of its own, so a caller can tell it from damaged content.
  EXPECT_FALSE(Plist::readFile(dir + "/missing.plist", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError)) << error.description();

  // The element is opened but not closed, so the file can be read but not parsed.
  ASSERT_TRUE(platform::FileManager::writeAtomically(dir + "/bad.plist", "<plist>"));
  EXPECT_FALSE(Plist::readFile(dir + "/bad.plist", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError));
  // Plist::parse is given text without a path, so readFile has to supply the file's name for the
  // error.
  EXPECT_EQ(error.userInfo()["NSFilePath"].toString(), dir + "/bad.plist");
}

}  // namespace
