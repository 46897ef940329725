/*
 * Pins down format(), a printf-like function that also takes %@ for objects, values, errors and
 * dates, through a table of named cases plus two checks on long output. Arguments are C++ values
 * with known types, so many cases deliberately pair a conversion with a type that plain printf
 * could not accept. Each table row holds a deferred call and its expected text; a single loop runs
 * them all and names the row that fails.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Object.h"
#include "platform/Value.h"

using platform::format;

namespace {

// An Object whose description is easy to recognise: "a" prints as "<Named a>". It shows that %@,
// and %s as well, reach the overridden description() through a reference-counted pointer, a raw
// pointer or a plain reference.
class Named : public platform::Object {
 public:
  explicit Named(std::string n) : name_(std::move(n)) {}
  std::string description() const override { return "<Named " + name_ + ">"; }

 private:
  std::string name_;
};

// The explicit value 3 differs from the position 0, so the %d case shows that the underlying value
// is printed.
enum class Colour { red = 3 };

// The call is stored rather than its result, so formatting happens inside the test loop and not
// while the table is built.
struct FormatCase {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

// Several rows fix how the argument's own type decides the result. Under %d, 5000000000LL stays
// whole without any length modifier, while the 32-bit 4294967295u reads as -1. In the other
// direction -1 under %u gives 4294967295, -1L under %lu gives the 64-bit maximum, and a short -1
// under %x gives "ffff", not eight digits. A double under %d is cut, 3.9 to 3, and an int under
// %.1f is widened, 3 to "3.0".
std::vector<FormatCase> formatCases() {
  // The lambdas capture this reference by value, so the object outlives this function for as long
  // as the table exists. The rows using obj.get() and *obj need that, since they hold no other
  // owner.
  auto obj = makeRef<Named>("a");
  // Bad input has a defined result too: a missing argument prints nothing, surplus ones are
  // ignored, and an unknown conversion, %n included, is copied without consuming an argument, so
  // "%n%d" with 5 gives "%n5". A width of 999999999 is limited to 65536 characters. Rounding
  // follows the exact binary value: 2.25 is a true tie and goes to the even digit, "2.2", while
  // 2.56 becomes "2.6".
  return {
      {"object string literal", [] { return format("%@", "text"); }, "text"},
      {"object std::string", [] { return format("<%@>", std::string("two words")); }, "<two words>"},
      {"object ref", [obj] { return format("%@", obj); }, "<Named a>"},
      {"object raw pointer", [obj] { return format("%@", obj.get()); }, "<Named a>"},
      {"object by reference", [obj] { return format("%@", *obj); }, "<Named a>"},
      {"object null ref", [] { return format("%@", Ref<Named>()); }, "(null)"},
      {"object nullptr", [] { return format("%@", nullptr); }, "(null)"},
      {"object null char*", [] { return format("%@", static_cast<const char*>(nullptr)); }, "(null)"},
      {"object nullopt", [] { return format("%@", std::optional<std::string>()); }, "(null)"},
      {"object optional text", [] { return format("%@", std::optional<std::string>("x")); }, "x"},
      {"object int", [] { return format("%@", 7); }, "7"},
      {"object double", [] { return format("%@", 1.5); }, "1.5"},
      {"value string prints raw", [] { return format("%@", platform::Value("a b")); }, "a b"},
      {"value integer", [] { return format("%@", platform::Value(12)); }, "12"},
      {"value null", [] { return format("%@", platform::Value()); }, "(null)"},
      {"value array quotes inner text",
       [] { return format("%@", platform::Value(platform::Array{1, "x y", "plain"})); },
       "(\n    1,\n    \"x y\",\n    plain\n)"},
      {"value dictionary",
       [] { return format("%@", platform::Value(platform::Dictionary{{"k", platform::Value(true)}})); },
       "{\n    k = 1;\n}"},
      {"error", [] { return format("%@", platform::Error::withDescription("D", 3, "went wrong")); },
       "Error Domain=D Code=3 \"went wrong\""},
      {"error without description", [] { return format("%@", platform::Error("Dom", -2)); },
       "Error Domain=Dom Code=-2 \"The operation couldn\u2019t be completed. (Dom error -2.)\""},
      {"date", [] { return format("%@", platform::Date(0.25)); }, "1970-01-01T00:00:00.250Z"},
      {"padded object", [] { return format("[%6@]", "ab"); }, "[    ab]"},
      {"left padded object", [] { return format("[%-6@]", "ab"); }, "[ab    ]"},
      {"d", [] { return format("%d", 42); }, "42"},
      {"d negative", [] { return format("%d", -7); }, "-7"},
      {"i", [] { return format("%i", 9); }, "9"},
      {"ld", [] { return format("%ld", 1234567890123L); }, "1234567890123"},
      {"lld max", [] { return format("%lld", LLONG_MAX); }, "9223372036854775807"},
      {"d of long long keeps it whole", [] { return format("%d", 5000000000LL); }, "5000000000"},
      {"d of bool", [] { return format("%d", true); }, "1"},
      {"d of enum", [] { return format("%d", Colour::red); }, "3"},
      {"d of double truncates", [] { return format("%d", 3.9); }, "3"},
      {"d of unsigned int max", [] { return format("%d", 4294967295u); }, "-1"},
      {"u", [] { return format("%u", 42u); }, "42"},
      {"u of negative int", [] { return format("%u", -1); }, "4294967295"},
      {"lu max", [] { return format("%lu", ULONG_MAX); }, "18446744073709551615"},
      {"llu", [] { return format("%llu", std::uint64_t{1} << 63); }, "9223372036854775808"},
      {"lu of negative long", [] { return format("%lu", -1L); }, "18446744073709551615"},
      {"x", [] { return format("%x", 255); }, "ff"},
      {"X", [] { return format("%X", 255); }, "FF"},
      {"x of negative int", [] { return format("%x", -1); }, "ffffffff"},
      {"x of negative short", [] { return format("%x", static_cast<short>(-1)); }, "ffff"},
      {"#x", [] { return format("%#x", 26); }, "0x1a"},
      {"08x", [] { return format("%08x", 0xbeef); }, "0000beef"},
      {"o", [] { return format("%o", 8); }, "10"},
      {"f", [] { return format("%f", 1.5); }, "1.500000"},
      {".2f", [] { return format("%.2f", 3.14159); }, "3.14"},
      {".1f of float", [] { return format("%.1f", 2.25f); }, "2.2"},
      {".0f", [] { return format("%.0f", 7.6); }, "8"},
      {"f of int", [] { return format("%.1f", 3); }, "3.0"},
      {"6.2f", [] { return format("[%6.2f]", 1.0); }, "[  1.00]"},
      {"e", [] { return format("%e", 12345.0); }, "1.234500e+04"},
      {"g", [] { return format("%g", 0.5); }, "0.5"},
      {"s", [] { return format("%s", "abc"); }, "abc"},
      {"s std::string", [] { return format("%s!", std::string("abc")); }, "abc!"},
      {"s null", [] { return format("%s", static_cast<const char*>(nullptr)); }, "(null)"},
      {"s of object", [obj] { return format("%s", obj); }, "<Named a>"},
      {".2s", [] { return format("%.2s", "abcdef"); }, "ab"},
      {"5s", [] { return format("[%5s]", "ab"); }, "[   ab]"},
      {"-5s", [] { return format("[%-5s]", "ab"); }, "[ab   ]"},
      {"width shorter than text", [] { return format("[%2s]", "abcd"); }, "[abcd]"},
      {"percent", [] { return format("100%%"); }, "100%"},
      {"percent between", [] { return format("%d%%%d", 1, 2); }, "1%2"},
      {"5d", [] { return format("[%5d]", 42); }, "[   42]"},
      {"-5d", [] { return format("[%-5d]", 42); }, "[42   ]"},
      {"05d", [] { return format("[%05d]", 42); }, "[00042]"},
      {"+d", [] { return format("%+d", 5); }, "+5"},
      {"star width", [] { return format("[%*d]", 4, 7); }, "[   7]"},
      {"negative star width", [] { return format("[%*d]", -4, 7); }, "[7   ]"},
      {"star precision", [] { return format("%.*f", 1, 2.56); }, "2.6"},
      {"c", [] { return format("%c%c", 'o', 'k'); }, "ok"},
      {"zu", [] { return format("%zu", sizeof(int)); }, "4"},
      {"mixed", [obj] { return format("Loading %@ (%d of %lu) at %.1f%%", obj, 2, 5ul, 40.0); },
       "Loading <Named a> (2 of 5) at 40.0%"},
      {"missing argument prints nothing", [] { return format("a=%d b=%@.", 1); }, "a=1 b=."},
      {"surplus arguments ignored", [] { return format("only %d", 1, 2, "x"); }, "only 1"},
      {"no arguments", [] { return format("plain %% text"); }, "plain % text"},
      {"n is copied, takes nothing", [] { return format("%n%d", 5); }, "%n5"},
      {"unknown conversion copied", [] { return format("%k %d", 5); }, "%k 5"},
      {"trailing percent", [] { return format("50%"); }, "50%"},
      {"text under d prints the text", [] { return format("%d", "seven"); }, "seven"},
      {"huge width is bounded", [] { return std::to_string(format("%999999999d", 1).size()); }, "65536"},
  };
}

}  // namespace

TEST(Format, SpecifierTable) {
  for (const auto& c : formatCases()) {
    // The name is printed on failure because the line number is the same for every row.
    EXPECT_EQ(c.run(), c.expected) << c.name;
  }
}

// Guards against a fixed-size buffer: the first result is 500 + 1 + 500 = 1001 characters, once
// through %s and once through %@.
TEST(Format, LongOutputIsNotCut) {
  std::string big(500, 'z');
  EXPECT_EQ(format("%s|%@", big, big), big + "|" + big);
  // Padding counts as output too: 299 spaces and one digit.
  EXPECT_EQ(format("%300d", 1).size(), 300u);
}
