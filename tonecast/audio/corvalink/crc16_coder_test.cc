/*
 * Pins the CRC to known values, to its byte order and to its size checks. CoderFor() builds a
 * coder for each message length, since a coder accepts one length only. The tests append a CRC,
 * then alter the token and look at what CheckCrc() makes of it.
 */
#include "audio/corvalink/crc16_coder.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

Crc16Coder CoderFor(size_t message_bytes) {
  Crc16CoderParams params;
  params.num_message_bytes = static_cast<int>(message_bytes);
  return Crc16Coder(params);
}

TEST(Crc16CoderTest, KnownChecksumsAreAppendedHighByteFirst) {
  struct Case {
    std::vector<uint8_t> message;
    uint16_t crc;
  };
  // The all-zero message has CRC 0 because the register starts at 0 and nothing ever sets a bit;
  // its two CRC bytes are equal, so it still passes after the swap below.
  const Case cases[] = {
      {Bytes("123456789"), 0x2189},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0000},
      {{0x01}, 0x1189},
  };
  for (const Case& c : cases) {
    const Crc16Coder coder = CoderFor(c.message.size());
    EXPECT_EQ(coder.BytesInToken(), static_cast<int>(c.message.size()) + 2);
    EXPECT_EQ(coder.ComputeCrc(c.message), c.crc);
    std::vector<uint8_t> token = c.message;
    coder.AppendCrc(&token);
    ASSERT_EQ(token.size(), c.message.size() + 2);
    EXPECT_EQ(token[token.size() - 2], c.crc >> 8);
    EXPECT_EQ(token.back(), c.crc & 0xff);
    EXPECT_TRUE(coder.CheckCrc(token));
    // Low byte first passes only when both bytes are equal.
    std::swap(token[token.size() - 2], token.back());
    EXPECT_EQ(coder.CheckCrc(token), (c.crc >> 8) == (c.crc & 0xff));
  }
}

TEST(Crc16CoderTest, DetectsCorruptedMessagesAndReadsOnlyTheMessage) {
  const Crc16Coder coder = CoderFor(9);
  std::vector<uint8_t> token = Bytes("123456789");
  coder.AppendCrc(&token);
  // The loop runs over all 11 bytes, so a flipped bit in the stored CRC must be noticed just like
  // one in the message. A CRC detects any single-bit error.
  for (size_t i = 0; i < token.size(); ++i) {
    std::vector<uint8_t> corrupted = token;
    corrupted[i] ^= 0x10;
    EXPECT_FALSE(coder.CheckCrc(corrupted)) << i;
  }
  // The token is 11 bytes long here, yet the result equals that of the 9-byte message.
  EXPECT_EQ(coder.ComputeCrc(token), 0x2189);  // Trailing bytes are ignored.
}

TEST(Crc16CoderDeathTest, SizesAreChecked) {
  EXPECT_DEATH(CoderFor(0), "Check failed: params_.num_message_bytes > 0 \\(0 vs. 0\\)");
  // Four message bytes make a 6-byte token, so 3 is too short for ComputeCrc() and 5 is the wrong
  // length for CheckCrc().
  const Crc16Coder coder = CoderFor(4);
  std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_DEATH(coder.AppendCrc(&three),
               "Check failed: static_cast<int>\\(message->size\\(\\)\\) == params_.num_message_bytes \\(3 vs. 4\\)");
  EXPECT_DEATH(coder.AppendCrc(nullptr), "Check failed: message ");
  EXPECT_DEATH(coder.CheckCrc({1, 2, 3, 4, 5}),
               "Check failed: static_cast<int>\\(token.size\\(\\)\\) == BytesInToken\\(\\) \\(5 vs. 6\\)");
  EXPECT_DEATH(coder.ComputeCrc(three),
               "Check failed: static_cast<int>\\(bytes.size\\(\\)\\) >= params_.num_message_bytes \\(3 vs. 4\\)");
}

}  // namespace
}  // namespace audio_corvalink
