/*
 * Checks the header's byte layout in both directions. Expected bytes are written out in full, so a
 * change of offset or byte order fails even if encoder and decoder change together. The refusal
 * tests start from a valid header and spoil one thing at a time.
 */
#include "fax_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace quilo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns the fixed array into a vector so that it can be compared with the byte lists below.
Bytes encoded(const FaxHeader& header) {
  const auto bytes = encode_fax_header(header);
  return Bytes(bytes.begin(), bytes.end());
}

TEST(FaxHeader, SetUpHeaderEncodesSignatureConstantsAndZeros) {
  FaxHeader header;
  // These values are set before the set-up call on purpose: the zeros expected below show that the
  // call clears them.
  header.page_width = 2048;
  header.page_count = 7;
  header.flags = 3;
  fax_header_set_up(header);
  EXPECT_EQ(encoded(header), (Bytes{'Z', 'y', 'X', 'E', 'L', 0, 90, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FaxHeader, WordsAreWrittenLeastSignificantByteFirst) {
  FaxHeader header;
  fax_header_set_up(header);
  header.page_width = 2432;   // 0x0980
  header.page_count = 0x0102;
  header.flags = kFaxFlagFine | kFaxFlagTwoDimensional;
  EXPECT_EQ(encoded(header),
            (Bytes{'Z', 'y', 'X', 'E', 'L', 0, 0x5A, 0, 2, 0, 0x80, 0x09, 0x02, 0x01, 0x03, 0x00}));
}

TEST(FaxHeader, DecodeReadsBackWhatWasEncodedAndIgnoresTheBody) {
  FaxHeader header;
  fax_header_set_up(header);
  header.page_width = 1728;
  header.page_count = 65535;
  header.flags = kFaxFlagTwoDimensional;
  Bytes file = encoded(header);
  // Four body bytes follow the header, making 20 in all; decoding must accept the longer input and
  // leave them alone.
  file.insert(file.end(), {0x00, 0x08, 0x80, 0xFF});

  const FaxHeaderDecode decoded = decode_fax_header(file);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(encoded(decoded.header), Bytes(file.begin(), file.begin() + kFaxHeaderSize));
  EXPECT_EQ(decoded.header.page_width, 1728);
  EXPECT_EQ(decoded.header.page_count, 65535);
  EXPECT_EQ(decoded.header.flags, kFaxFlagTwoDimensional);
}

// Tries lengths 0 to 15, including an empty span. The error must speak of the length even where
// the signature is cut too, which fixes the order of the checks.
TEST(FaxHeader, DecodeRefusesEveryTruncation) {
  FaxHeader header;
  fax_header_set_up(header);
  const Bytes full = encoded(header);
  for (std::size_t n = 0; n < kFaxHeaderSize; ++n) {
    const FaxHeaderDecode decoded = decode_fax_header(std::span(full.data(), n));
    EXPECT_FALSE(decoded.ok) << n << " bytes";
    EXPECT_NE(decoded.error.find("short"), std::string::npos) << decoded.error;
  }
}

TEST(FaxHeader, DecodeRefusesForeignSignatureOrConstants) {
  FaxHeader header;
  fax_header_set_up(header);
  const Bytes good = encoded(header);
  // Every byte of the signature and of the two constants matters.
  for (std::size_t at = 0; at < 10; ++at) {
    Bytes damaged = good;
    // Flipping the lowest bit always changes the byte, for example 90 to 91 or the signature's
    // closing zero to 1.
    damaged[at] ^= 0x01;
    const FaxHeaderDecode decoded = decode_fax_header(damaged);
    EXPECT_FALSE(decoded.ok) << "byte " << at;
    EXPECT_NE(decoded.error.find("not a fax file"), std::string::npos) << decoded.error;
  }
  // A little-endian TIFF header of full length gets past the length check and must fail on the
  // signature.
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(decode_fax_header(tiff).ok);
}

}  // namespace
}  // namespace quilo
