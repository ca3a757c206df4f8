// The resident loader's side of the framed conversation, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "sim/Flash.h"
#include "sim/Loader.h"
#include "tests/sim/PtyClient.h"

namespace {

using sim::FlashModel;
using sim::Loader;

struct LoaderFixture : ::testing::Test {
    FlashModel flash{sim::FlashLayout{0x1000, 3, 64}};
    Loader loader;
    Loader::Output last;

    // Feeds bytes as sent at rate; returns every reply byte.
    std::string Feed(const std::string& bytes, uint32_t rate = 57600) {
        std::string replies;
        for (char c : bytes) {
            Loader::Output out = loader.Receive(static_cast<uint8_t>(c), rate, flash);
            replies += out.reply;
            if (!out.reply.empty()) last = out;
        }
        return replies;
    }
    void Converse(uint32_t rate = 57600) {
        loader.Start();
        ASSERT_EQ(Feed("\rP", rate), "$#");
    }
};

TEST_F(LoaderFixture, WaitingItMeasuresTheRateOnEveryCarriageReturn) {
    loader.Start();
    EXPECT_EQ(Feed("P", 9600), "");          // no rate measured yet
    EXPECT_EQ(Feed("boot REMM\r", 9600), "$");  // only the carriage return is answered
    EXPECT_EQ(Feed("\r", 57600), "$");
    EXPECT_EQ(Feed("P", 9600), "");          // not the rate just measured
    EXPECT_EQ(loader.phase(), Loader::Phase::Waiting);
    EXPECT_EQ(Feed("P", 57600), "#");
    EXPECT_EQ(loader.phase(), Loader::Phase::Conversation);
    EXPECT_EQ(loader.rate(), 57600u);
    // In conversation it stays at that rate.
    EXPECT_EQ(Feed("\r", 57600), "?\r");
    EXPECT_EQ(Feed("g.0095\r", 9600), "");
    EXPECT_EQ(Feed("\r", 9600), "");
    EXPECT_EQ(Feed("g.0095\r", 57600), "+21+\r");
}

TEST_F(LoaderFixture, FramesAreCheckedAndAnswered) {
    struct Case {
        std::string frame;
        std::string reply;
    };
    const Case cases[] = {
        {"g.0095\r", "+21+\r"},
        {"@01100.0160\r", "+\r"},
        {"@01100.0161\r", "-\r"},            // checksum off by one
        {"@01100.016\r", "?\r"},             // not a frame
        {"@01100.01G0\r", "?\r"},
        {"Z.0088\r", "?\r"},                 // unknown command, checksum right
        {"\r", "?\r"},
        {"boot REMM\r", "?\r"},
        {Frame('@', "2400"), "+\r"},         // 16-bit address
        {Frame('@', "011"), "-\r"},
        {Frame('@', "0110G"), "-\r"},
        {Frame('W', "1234"), "-\r"},         // no address yet
        {Frame('X', "0FA00"), "-\r"},        // the loader's own code
        {Frame('X', "0FDFE"), "-\r"},
        {Frame('X', "0FE00"), "-\r"},        // vector segment: only the vector command erases it
        {Frame('X', "00800"), "-\r"},        // not flash
        {Frame('X', "02100"), "+\r"},
        {Frame('V', "FFFF"), "-\r"},         // 16 words or nothing
        {std::string(600, 'W') + ".0000\r", "-\r"},
    };
    for (const Case& c : cases) {
        Converse();
        EXPECT_EQ(Feed(c.frame), c.reply) << c.frame;
    }
}

TEST_F(LoaderFixture, WritesWordsHighByteFirstAndAdvancesTheAddressItself) {
    Converse();
    EXPECT_EQ(Feed(Frame('@', "02400")), "+\r");
    EXPECT_EQ(Feed(Frame('W', "1234ABCD")), "+\r");
    EXPECT_EQ(Feed(Frame('W', "5678")), "+\r");
    const uint8_t expected[] = {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56, 0xFF};
    for (uint32_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(flash.Read(0x2400 + i), expected[i]) << i;
    // A malformed or refused write changes nothing, and the address stays where it was.
    EXPECT_EQ(Feed(Frame('W', "12345")), "-\r");
    EXPECT_EQ(Feed(Frame('W', std::string(516, '0'))), "-\r");
    EXPECT_EQ(flash.Read(0x2406), 0xFF);
    EXPECT_EQ(Feed(Frame('W', "0000")), "+\r");
    EXPECT_EQ(flash.Read(0x2406), 0x00);
    EXPECT_EQ(Feed(Frame('@', "0F9FE")), "+\r");
    EXPECT_EQ(Feed(Frame('W', "00000000")), "-\r");  // would run into the loader
    EXPECT_EQ(flash.Read(0xF9FE), 0xFF);
}

TEST_F(LoaderFixture, VectorCommandCommitsAndAsksForARestart) {
    Converse();
    EXPECT_EQ(Feed(Frame('@', "0FFC0")), "+\r");
    EXPECT_EQ(Feed(Frame('W', "BEEF")), "+\r");
    EXPECT_EQ(flash.Read(0xFFC0), 0xFF);
    std::string vectors;
    for (int i = 0; i < 16; ++i) vectors += "2400";
    EXPECT_EQ(Feed(Frame('V', vectors)), "+\r");
    EXPECT_TRUE(last.restart);
    EXPECT_EQ(flash.Read(0xFFC0), 0xEF);
    EXPECT_EQ(flash.Read(0xFFFE), 0x00);
    EXPECT_EQ(flash.Read(0xFFFF), 0x24);
}

TEST_F(LoaderFixture, ReportsWhichEraseHitTheInformationMemory) {
    Converse();
    EXPECT_EQ(Feed(Frame('X', "01040")), "+\r");
    EXPECT_TRUE(last.infoErased);
    EXPECT_EQ(last.command, 'X');
    EXPECT_EQ(Feed(Frame('X', "02000")), "+\r");
    EXPECT_FALSE(last.infoErased);
}

}  // namespace
