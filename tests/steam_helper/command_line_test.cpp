/*
 * Feeds literal strings to the command-line parsers and checks both what they accept, with the
 * resulting value, and what they refuse. The parsers for one address and for a number of seconds
 * are tested alone, then the parser of a whole argument list, whose options carry the same kinds
 * of value. A refused address or number shows as a result without a value, while a refused
 * argument list also carries an error text that is compared.
 */
#include "steam-helper/command_line.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

using steam_helper::parse_address;
using steam_helper::parse_command_line;
using steam_helper::parse_seconds;

struct AddressCase {
  const char* text;
  bool accepted;
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
};

TEST(ServerAddress, IsReadOnlyInItsStrictForm) {
  const AddressCase cases[] = {
      {"1.2.3.4:27015", true, 0x01020304, 27015},
      {"1.2.3.4:027015", true, 0x01020304, 27015},
      {"10.0.0.1:0000000000000080", true, 0x0A000001, 80},
      {"0.0.0.0:0", true, 0, 0},
      {"255.255.255.255:65535", true, 0xFFFFFFFF, 65535},
      {"01.2.3.4:27015", false},
      {"1.2.3.00:27015", false},
      {"0001.2.3.4:27015", false},
      {"1.2.3.256:27015", false},
      {"1.2.3.4", false},
      {"1.2.3.4:", false},
      {"1.2.3:27015", false},
      {"1.2.3.4.5:27015", false},
      {"1..3.4:27015", false},
      {"localhost:27015", false},
      {"1.2.3.4:65536", false},
      {"1.2.3.4:99999999999999999999", false},
      {"1.2.3.4:+27015", false},
      {"1.2.3.4:-1", false},
      {" 1.2.3.4:27015", false},
      {"1.2.3.4:27015 ", false},
      {"[1.2.3.4]:27015", false},
      {"", false},
  };
  for (const AddressCase& c : cases) {
    const auto address = parse_address(c.text);
    ASSERT_EQ(address.has_value(), c.accepted) << c.text;
    // Refused rows leave ip and port at 0, and this skips them because there is no address to
    // compare.
    if (!address) continue;
    EXPECT_EQ(address->ip, c.ip) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
  EXPECT_EQ(parse_address("1.2.3.4:027015")->text(), "1.2.3.4:27015");
  EXPECT_EQ(parse_address("255.0.10.200:7")->text(), "255.0.10.200:7");
}

TEST(HoldSeconds, AreAnUnsigned64BitDecimal) {
  EXPECT_EQ(parse_seconds("0"), 0u);
  EXPECT_EQ(parse_seconds("+5"), 5u);
  EXPECT_EQ(parse_seconds("007"), 7u);
  // The largest 64-bit value still fits; one more, in the list below, must be refused instead of
  // wrapping to 0.
  EXPECT_EQ(parse_seconds("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const char* bad : {"", "+", "-", "-5", "++5", " 5", "5s", "1e3", "18446744073709551616"}) {
    EXPECT_FALSE(parse_seconds(bad).has_value()) << bad;
  }
}

TEST(CommandLine, TakesTheLaterOfRepeatedOptions) {
  const std::vector<std::string> args = {"--dll", "a.so", "1.2.3.4:27015", "--hold", "1",
                                         "--dll", "b.so", "--hold",        "+2"};
  const auto options = parse_command_line(args);
  ASSERT_TRUE(options.ok()) << options.error().chain();
  EXPECT_EQ(options->server.text(), "1.2.3.4:27015");
  EXPECT_EQ(options->library_path, "b.so");
  EXPECT_EQ(options->hold_seconds, 2u);

  const std::vector<std::string> plain = {"5.6.7.8:1"};
  const auto defaults = parse_command_line(plain);
  ASSERT_TRUE(defaults.ok());
  EXPECT_FALSE(defaults->library_path.has_value());
  EXPECT_EQ(defaults->hold_seconds, 0u);
}

TEST(CommandLine, ConsumesAnOptionsValueWhateverItIs) {
  // The path after --dll is taken as given, even when it looks like an option.
  const std::vector<std::string> args = {"--dll", "--hold", "1.2.3.4:1"};
  const auto options = parse_command_line(args);
  ASSERT_TRUE(options.ok()) << options.error().chain();
  EXPECT_EQ(options->library_path, "--hold");
  // Option names are compared exactly, so another spelling is an address that does not parse.
  const std::vector<std::string> upper = {"1.2.3.4:1", "--DLL", "x"};
  // The address is already taken, so the message names "--DLL", the first argument too many, and
  // not "x" after it.
  EXPECT_EQ(parse_command_line(upper).error().chain(), "лишний аргумент: --DLL");
}

}  // namespace
