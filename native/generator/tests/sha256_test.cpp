#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha256.hpp"

namespace gen {
namespace {

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  std::string out;
  char byte[3];
  for (std::uint8_t b : digest) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    out += byte;
  }
  return out;
}

struct Case {
  std::string message;
  std::string_view digest;
};

// The FIPS 180 examples: the empty message, "abc", the 448-bit message (its length no
// longer fits its block, so the padding takes a second), the 896-bit one, and one million
// "a" (a whole number of blocks, so the padding is a block of its own).
TEST(Sha256, MatchesTheFips180Vectors) {
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.message.data());
    EXPECT_EQ(hex(sha256({bytes, c.message.size()})), c.digest) << c.message.size() << " bytes";
  }
}

}  // namespace
}  // namespace gen
