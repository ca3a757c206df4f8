// The carried image's SHA-256: what the build writes into the program, and the loader host's
// refusal at start-up of a copy whose length and character sum still agree but whose digits or
// vectors were changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bsl/BslStatus.h"
#include "bsl/HostBSL.h"
#include "firmware/CarriedImage.h"
#include "firmware/Generator.h"
#include "platform/Digest.h"

namespace {

TEST(CarriedDigest, IsTheSha256OfTheImageTextAndItsVectors) {
    const fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    const std::string digested = fwgen::DigestedText(image);
    EXPECT_EQ(digested.substr(0, carried::kImageLength), std::string(carried::kImageText));
    EXPECT_EQ(digested.size(), carried::kImageLength + 6 + 64u);
    EXPECT_EQ(digested.substr(carried::kImageLength, 10), "@0FFE0" + digested.substr(carried::kImageLength + 6, 4));
    // The loader host digests the same bytes from what it installs.
    EXPECT_EQ(ImageDigestedText(carried::kImageText, carried::kVectors), digested);
    EXPECT_EQ(std::string(carried::kImageSha256), Sha256Hex(digested));
    EXPECT_EQ(std::string(carried::kImageSha256).size(), 64u);
    EXPECT_EQ(std::string(carried::kImageSha256).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(CarriedDigest, TheLoaderHostInstallsTheCarriedImageOnlyWhenItsDigestHolds) {
    HostBSL bsl(nullptr);
    EXPECT_EQ(bsl.status, 0);
    const std::string text = carried::kImageText;
    const uint32_t length = carried::kImageLength, sum = carried::kImageSum;

    // Two different digits swapped: the same length, the same sum; only the digest tells.
    std::string swapped = text;
    std::size_t at = 70000;
    while (swapped[at] == swapped[at + 1] || swapped[at] == '@' || swapped[at + 1] == '@') ++at;
    std::swap(swapped[at], swapped[at + 1]);
    uint16_t vectors[16];
    std::copy(carried::kVectors, carried::kVectors + 16, vectors);
    vectors[3] ^= 0x0100;  // a vector changed: the text's checks cannot see it

    struct Case {
        const char* what;
        const std::string* text;
        const uint16_t* vectors;
        const char* sha256;
        int32_t status;
    } cases[] = {
        {"two digits swapped", &swapped, carried::kVectors, carried::kImageSha256, status::image::kCorrupt},
        {"a vector changed", &text, vectors, carried::kImageSha256, status::image::kCorrupt},
        {"another digest", &text, carried::kVectors, "0000000000000000000000000000000000000000000000000000000000000000",
         status::image::kCorrupt},
        {"no digest at all", &text, carried::kVectors, "not a digest", status::image::kCorrupt},
        {"the image as built", &text, carried::kVectors, carried::kImageSha256, 0},
        // Without a digest, as before: length and sum alone.
        {"swapped, no digest asked", &swapped, carried::kVectors, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BSLInstallImage(&bsl, carried::kImageName, carried::kImageType, c.text->c_str(), length, sum,
                                  c.vectors, c.sha256),
                  c.status)
            << c.what;
        if (c.status == 0) {
            EXPECT_EQ(std::string(bsl.image.Text()), *c.text) << c.what;
        } else {
            // A copy that fails is never installed: nothing of it can reach an instrument.
            EXPECT_TRUE(bsl.image.Empty()) << c.what;
            EXPECT_EQ(bsl.vectors[15], 0xFFFFu) << c.what;
        }
    }
}

}  // namespace
