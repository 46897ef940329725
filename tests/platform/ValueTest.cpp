/*
 * Checks the value, date and error types by comparing small inputs with expected results. The
 * value tests run tables whose rows carry a name, so a failing row can be told from the others in
 * the output. Dates go out through the ISO 8601 writer and back through the parser, with fixed
 * strings pinning the exact text. The error tests cover description lookup, the out-parameter
 * helper and a payload that takes over the description. The tests share no state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Value.h"

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

namespace {

// Two separately made instances with the same id count as equal here, so a table row that pairs
// them can pass only if Value asks the object's isEqual rather than comparing pointers.
class ValueThing : public platform::Object {
 public:
  explicit ValueThing(int id) : id_(id) {}
  bool isEqual(const Object* other) const override {
    // The cast gives null for a null pointer or an object of another class, and both then compare
    // as unequal.
    auto t = dynamic_cast<const ValueThing*>(other);
    return t && t->id_ == id_;
  }

 private:
  int id_;
};

struct EqualityCase {
  const char* name;
  Value a;
  Value b;
  bool equal;
};

}  // namespace

TEST(Value, Equality) {
  // Integers and reals compare by number, also inside nested arrays, so Array{1, "x", Array{2.0}}
  // equals Array{1.0, "x", Array{2}}. Booleans and strings keep their own kind: true is not 1 and
  // "3" is not 3. Null pointers, whether object or char, become the null value, which differs from
  // an empty string.
  const std::vector<EqualityCase> cases = {
      {"null null", Value(), Value(), true},
      {"null vs empty string", Value(), Value(""), false},
      {"int int", Value(3), Value(3), true},
      {"int vs equal real", Value(3), Value(3.0), true},
      {"int vs other real", Value(3), Value(3.5), false},
      {"bool vs int keeps kinds apart", Value(true), Value(1), false},
      {"bool bool", Value(false), Value(false), true},
      {"string string", Value("a"), Value(std::string("a")), true},
      {"string vs number text", Value("3"), Value(3), false},
      {"data", Value(platform::Bytes{1, 2}), Value(platform::Bytes{1, 2}), true},
      {"data differs", Value(platform::Bytes{1, 2}), Value(platform::Bytes{2, 1}), false},
      {"date", Value(Date(5)), Value(Date(5)), true},
      {"array deep", Value(Array{1, "x", Array{2.0}}), Value(Array{1.0, "x", Array{2}}), true},
      {"array order", Value(Array{1, 2}), Value(Array{2, 1}), false},
      {"dictionary deep", Value(Dictionary{{"a", Value(Array{1})}}), Value(Dictionary{{"a", Value(Array{1})}}),
       true},
      {"dictionary differs", Value(Dictionary{{"a", Value(1)}}), Value(Dictionary{{"a", Value(2)}}), false},
      {"objects by isEqual", Value(makeRef<ValueThing>(1)), Value(makeRef<ValueThing>(1)), true},
      {"objects differ", Value(makeRef<ValueThing>(1)), Value(makeRef<ValueThing>(2)), false},
      {"object inside array", Value(Array{Value(makeRef<ValueThing>(4))}), Value(Array{Value(makeRef<ValueThing>(4))}),
       true},
      {"null object is null", Value(Ref<ValueThing>()), Value(), true},
      {"null char pointer is null", Value(static_cast<const char*>(nullptr)), Value(), true},
  };
  // Both orders are compared because the two sides may hold different kinds, and equality has to
  // be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (reversed)";
  }
}

TEST(Value, LenientReaders) {
  struct Case {
    const char* name;
    Value v;
    bool asBool;
    std::int64_t asInt;
    double asDouble;
  };
  // The readers below get the fallbacks true, -1 and -1, so those results in a row can mean that
  // nothing was converted. "no" must really be read to give false, while "abc" falls back in all
  // three. Reals truncate toward zero (-2.9 gives -2), and 1e300 is clamped to the largest 64-bit
  // integer.
  const std::vector<Case> cases = {
      {"true", Value(true), true, 1, 1},
      {"int", Value(42), true, 42, 42},
      {"zero", Value(0), false, 0, 0},
      {"real truncates", Value(2.9), true, 2, 2.9},
      {"negative real", Value(-2.9), true, -2, -2.9},
      {"YES", Value("YES"), true, -1, -1},
      {"true text", Value("true"), true, -1, -1},
      {"no text", Value("no"), false, -1, -1},
      {"digits", Value(" 17"), true, 17, 17},
      {"real text", Value("2.5"), true, 2, 2.5},
      {"zero text", Value("0"), false, 0, 0},
      {"garbage text", Value("abc"), true, -1, -1},  // fallbacks
      {"null", Value(), true, -1, -1},
      {"array", Value(Array{1}), true, -1, -1},
      {"huge real saturates", Value(1e300), true, std::numeric_limits<std::int64_t>::max(), 1e300},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.toBool(true), c.asBool) << c.name;
    EXPECT_EQ(c.v.toInt(-1), c.asInt) << c.name;
    EXPECT_DOUBLE_EQ(c.v.toDouble(-1), c.asDouble) << c.name;
  }
  // NaN has no integer value, so the caller's fallback comes back instead of a clamped number.
  EXPECT_EQ(Value(std::nan("")).toInt(-5), -5);
}

TEST(Value, TextFormsAndLookup) {
  EXPECT_EQ(Value(0.1).toString(), "0.1");
  EXPECT_EQ(Value(3).toString(), "3");
  EXPECT_EQ(Value(true).toString(), "1");
  EXPECT_EQ(Value("s").toString(), "s");
  // Containers and null have no text form. The result tests as false, which is different from an
  // empty string.
  EXPECT_FALSE(Value(Array{}).toString());
  EXPECT_FALSE(Value().toString());

  Value d(Dictionary{{"a", Value(1)}});
  EXPECT_EQ(d["a"], Value(1));
  EXPECT_TRUE(d["missing"].isNull());
  // Looking up a key in something that is not a dictionary gives null, just as a missing key does.
  EXPECT_TRUE(Value(5)["a"].isNull());
  EXPECT_EQ(Value(platform::Bytes{0xde, 0xad, 0xbe, 0xef, 0x01}).description(), "<deadbeef 01>");
}

TEST(Date, ISO8601RoundTrip) {
  // The samples include a fraction close to the next second and a time before 1970, where rounding
  // direction matters.
  const std::vector<double> samples = {0, 0.5, 1234567890.125, 1700000000.999, -86400.25, 4102444800};
  for (double s : samples) {
    Date d(s);
    Date back;
    ASSERT_TRUE(Date::parseISO8601(d.iso8601(), &back)) << d.iso8601();
    // The text holds milliseconds, so the round trip may be off by up to half of one.
    EXPECT_NEAR(back.timeIntervalSince1970(), s, 0.0005) << d.iso8601();
    ASSERT_TRUE(Date::parseISO8601(d.iso8601(false), &back));
    // Without the fraction the time is rounded to milliseconds first and then floored:
    // 1700000000.999 gives 1700000000, and -86400.25 gives -86401, not -86400.
    EXPECT_EQ(back.timeIntervalSince1970(), std::floor(s + 0.0005)) << d.iso8601(false);
  }
  EXPECT_EQ(Date(1234567890.125).iso8601(), "2009-02-13T23:31:30.125Z");
  EXPECT_EQ(Date(1234567890.125).iso8601(false), "2009-02-13T23:31:30Z");
  // Rounding the fraction up carries into the seconds.
  EXPECT_EQ(Date(59.9996).iso8601(), "1970-01-01T00:01:00.000Z");
}

TEST(Date, ParseAcceptsOffsetsAndRejectsGarbage) {
  Date d;
  // The offset is subtracted to reach UTC: 01:31:30 at +02:00 is 23:31:30 on the day before. The
  // next case adds five hours instead and has no colon in its offset.
  ASSERT_TRUE(Date::parseISO8601("2009-02-14T01:31:30+02:00", &d));
  EXPECT_EQ(d.timeIntervalSince1970(), 1234567890);
  ASSERT_TRUE(Date::parseISO8601("2009-02-13T18:31:30-0500", &d));
  EXPECT_EQ(d.timeIntervalSince1970(), 1234567890);
  // Text without a zone is read as UTC.
  ASSERT_TRUE(Date::parseISO8601("2009-02-13T23:31:30", &d));
  EXPECT_EQ(d.timeIntervalSince1970(), 1234567890);
  for (const char* bad : {"", "2009-02-13", "2009-13-01T00:00:00Z", "2009-02-13T24:00:00Z",
                          "2009-02-13T23:31:30Zjunk", "2009-02-13T23:31:30+2", "yesterday"}) {
    EXPECT_FALSE(Date::parseISO8601(bad, &d)) << bad;
  }
}

TEST(Error, DescriptionsAndSetError) {
  platform::Error e = platform::Error::withDescription("Dom", 7, "Broken");
  EXPECT_EQ(e.localizedDescription(), "Broken");
  EXPECT_EQ(e.localizedFailureReason(), "");
  // The reason is looked up in userInfo when asked for, so an entry added after construction shows
  // up.
  e.userInfo()[std::string(platform::kLocalizedFailureReasonKey)] = Value("Because");
  EXPECT_EQ(e.localizedFailureReason(), "Because");
  EXPECT_TRUE(e.is("Dom", 7));
  EXPECT_FALSE(e.is("Dom", 8));
  EXPECT_TRUE(platform::Error().isEmpty());

  // The helper returns false with or without a place to store the error, which lets a failing
  // function report and return in one statement.
  EXPECT_FALSE(platform::setError(nullptr, e));
  platform::Error out;
  EXPECT_FALSE(platform::setError(&out, e));
  EXPECT_EQ(out.code(), 7);

  auto posix = platform::Error::posix(2, "/x");
  EXPECT_EQ(posix.domain(), platform::kPOSIXErrorDomain);
  EXPECT_NE(posix.localizedDescription().find("/x: "), std::string::npos);
}

TEST(Error, PayloadReplacesDescriptionAndSurvivesCopies) {
  struct Payload : platform::ErrorPayload {
    std::string description(const platform::Error& e) const override {
      return "custom " + std::to_string(e.code());
    }
  };
  platform::Error e("X", 404);
  e.setPayload(std::make_shared<Payload>());
  // The copy must keep the payload, and the payload is handed the error being described, hence the
  // 404 in the text.
  platform::Error copy = e;
  EXPECT_EQ(copy.description(), "custom 404");
}
