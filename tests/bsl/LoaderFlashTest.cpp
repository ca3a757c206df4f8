/*
 * Tests the flash side of the boot-loader protocol against a scripted peer: segment erases of
 * information and main memory, the upload of the compact image as address and write frames, and
 * the sending of the vector table. Each test holds a loader at 57600 baud and scripts the peer's
 * replies, '+' to accept and '-' to refuse. It then checks the frames the peer received, the
 * progress reports and the log. A ProgressLog on the HostBSL records each report and can cancel at
 * a chosen one. The erase walk is also checked against ForEachFlashErase and ForEachInfoErase,
 * which visit the same steps without sending anything.
 */
#include "bsl/LoaderFlash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bsl/BslStatus.h"
#include "core/Status.h"
#include "tests/bsl/LoaderTestSupport.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One progress report as the hook received it; operator== and PrintTo let gtest compare and print
// whole lists of reports.
struct ProgressCall {
    uint32_t total, done;
    ProgressPhase phase;
    LoaderStep step;
    bool operator==(const ProgressCall& o) const {
        return std::tie(total, done, phase, step) == std::tie(o.total, o.done, o.phase, o.step);
    }
};

void PrintTo(const ProgressCall& c, std::ostream* os) {
    *os << "(" << c.total << ", " << c.done << ", " << static_cast<int>(c.phase) << ", " << static_cast<char>(c.step) << ")";
}

// Records every progress report; stops the operation at report number stopAt (0: never).
struct ProgressLog {
    std::vector<ProgressCall> calls;
    // Counts from 1: the hook returns false on the report whose number equals stopAt.
    size_t stopAt = 0;
    void Install(HostBSL* bsl) {
        bsl->reportProgress = true;
        // The hook captures this, so the ProgressLog must outlive every operation run on the
        // HostBSL.
        bsl->progressHook = [this](uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
            calls.push_back({total, done, phase, step});
            return !(stopAt != 0 && calls.size() == stopAt);
        };
    }
};

// Turns frames into their letter plus payload, so expectations can be written as strings like
// "X02400".
std::vector<std::string> Payloads(const std::vector<ParsedFrame>& frames) {
    std::vector<std::string> out;
    for (const ParsedFrame& f : frames) out.push_back(std::string(1, f.letter) + f.payload);
    return out;
}

TEST(LoaderFlashTest, EraseWalksSegmentsAndJumpsOverTheLoaderArea) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    // The peer answers "+\r" whenever it sees a carriage return, accepting every command.
    peer.Whenever("\r", "+\r");
    ProgressLog progress;
    progress.Install(host.bsl.get());

    EXPECT_GT(BSLEraseFlash(host.bsl.get(), 0x2400, 0x14F1A, true), 0);

    std::vector<std::string> expected;
    // 0x2400 to 0xF800 is 107 segments of 512 bytes; the walk then resumes at 0x10000 and sends 40
    // more, up to 0x14E00, the segment that holds the end 0x14F1A.
    for (uint32_t a = 0x2400; a <= 0xF800; a += 512) expected.push_back(StringPrintf("X%05X", a));
    for (uint32_t a = 0x10000; a <= 0x14E00; a += 512) expected.push_back(StringPrintf("X%05X", a));
    EXPECT_EQ(Payloads(SplitFrames(peer.Received())), expected);

    // Before every tenth segment sent, counting from the first; the skipped area counts in "done".
    std::vector<ProgressCall> calls;
    // Once 110 segments have gone, done reads 113, because the three skipped segments at 0xFA00,
    // 0xFC00 and 0xFE00 are counted; the total 149 equals (0x14F1A - 0x2400) / 512 rounded down.
    for (uint32_t done : {0u, 10u, 20u, 30u, 40u, 50u, 60u, 70u, 80u, 90u, 100u, 113u, 123u, 133u, 143u})
        calls.push_back({149, done, ProgressPhase::UnderWay, LoaderStep::Erase});
    calls.push_back({149, 149, ProgressPhase::Finished, LoaderStep::Erase});
    EXPECT_EQ(progress.calls, calls);
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLEraseFlash successful: segment 2400 to 14F1A (0 s)")));
}

// The reader's walk, as the loader receives it and as ForEachFlashErase tells it to whoever must
// know what the erase clears: the last command, 0x1FE00, erases its segment up to 0x1FFFF.
TEST(LoaderFlashTest, TheEraseSendsExactlyTheWalkOthersAreToldOf) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    peer.Whenever("\r", "+\r");

    // Start 0x1000, three segments of 64 bytes: commands at 0x1000, 0x1040 and 0x1080.
    EXPECT_GT(BSLEraseINFO(host.bsl.get(), 0x1000, 3, 64, true), 0);
    EXPECT_GT(BSLEraseFlash(host.bsl.get(), 0x2100, 0x1FF00, true), 0);

    std::vector<std::string> expected = {"X01000", "X01040", "X01080"};
    // Starting at 0x2100, the walk keeps that offset below the loader area, up to 0xF900, but
    // restarts at 0x10000 above it.
    for (uint32_t a = 0x2100; a <= 0xF900; a += 512) expected.push_back(StringPrintf("X%05X", a));
    for (uint32_t a = 0x10000; a <= 0x1FE00; a += 512) expected.push_back(StringPrintf("X%05X", a));
    EXPECT_EQ(Payloads(SplitFrames(peer.Received())), expected);

    std::vector<std::string> told;
    std::vector<std::pair<uint32_t, uint32_t>> segments;
    // Each visit records the command address and the segment it lies in; returning true lets the
    // walk go on.
    auto note = [&](const BSLEraseStep& s) {
        told.push_back(StringPrintf("X%05X", s.address));
        segments.push_back({s.segmentStart, s.segmentSize});
        return true;
    };
    ForEachInfoErase(0x1000, 3, 64, note);
    ForEachFlashErase(0x2100, 0x1FF00, note);
    EXPECT_EQ(told, expected);
    ASSERT_EQ(segments.size(), expected.size());
    EXPECT_EQ(segments.front(), (std::pair<uint32_t, uint32_t>{0x1000, 64}));
    // Index 3 is the first main-flash step: command address 0x2100, but its segment is the 512
    // bytes from 0x2000 that hold it.
    EXPECT_EQ(segments[3], (std::pair<uint32_t, uint32_t>{0x2000, 512}));
    EXPECT_EQ(segments.back(), (std::pair<uint32_t, uint32_t>{0x1FE00, 512}));

    // A refused start walks nowhere; a visitor that says stop ends the walk.
    told.clear();
    ForEachFlashErase(0xFA00, 0x1FF00, note);
    EXPECT_TRUE(told.empty());
    int visits = 0;
    // The visitor returns false on its fifth visit, and no sixth visit follows.
    ForEachFlashErase(0x2100, 0x1FF00, [&](const BSLEraseStep&) { return ++visits < 5; });
    EXPECT_EQ(visits, 5);
}

TEST(LoaderFlashTest, EraseStartingInsideTheLoaderAreaIsRefusedUnsent) {
    // Each start lies between 0xFA00 and 0xFFFF, where the walk skips; each must be refused before
    // any frame, report or log line.
    const uint32_t starts[] = {0xFA00, 0xFC00, 0xFFFF};
    for (uint32_t start : starts) {
        SCOPED_TRACE(start);
        ScriptedPeer peer;
        HeldLoader host;
        host.Hold(peer, 57600);
        ProgressLog progress;
        progress.Install(host.bsl.get());
        // The peer expects nothing to arrive, so a frame sent by mistake would make WaitDone fail.
        peer.ExpectSilence(200);
        EXPECT_EQ(BSLEraseFlash(host.bsl.get(), start, 0x14F1A, true), status::bsl::kBadRequest);
        EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
        EXPECT_TRUE(progress.calls.empty());
        EXPECT_THAT(host.Log(), Not(HasSubstr("BSLEraseFlash")));
    }
}

TEST(LoaderFlashTest, EraseOfAnEmptyRangeSendsNothing) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    // A range that is empty or reversed returns 0 at once, and only the log line shows the call
    // ran.
    EXPECT_EQ(BSLEraseFlash(host.bsl.get(), 0x3000, 0x3000, false), 0);
    EXPECT_EQ(BSLEraseFlash(host.bsl.get(), 0x3000, 0x2000, false), 0);
    EXPECT_EQ(peer.Received(), "");
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLEraseFlash successful: segment 3000 to 3000 (0 s)")));
}

TEST(LoaderFlashTest, CancelThroughTheProgressHookStopsTheErase) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    peer.Whenever("\r", "+\r");
    ProgressLog progress;
    progress.stopAt = 2;  // the report before the eleventh segment
    progress.Install(host.bsl.get());

    // 0x2100 to 0x1FF00 gives the total 239; the cancelled walk still ends with a Finished report
    // at 239 of 239, three reports in all.
    EXPECT_EQ(BSLEraseFlash(host.bsl.get(), 0x2100, 0x1FF00, true), status::bsl::kCancelled);
    EXPECT_EQ(SplitFrames(peer.Received()).size(), 10u);
    ASSERT_EQ(progress.calls.size(), 3u);
    EXPECT_EQ(progress.calls.back(), (ProgressCall{239, 239, ProgressPhase::Finished, LoaderStep::Erase}));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLEraseFlash failed with error -40 (0 s)")));
}

TEST(LoaderFlashTest, InformationEraseStepsThroughItsSegments) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    peer.Whenever("\r", "+\r");

    // A count of 0 returns 0 without sending anything, and the log gives the start address 1000.
    EXPECT_EQ(BSLEraseINFO(host.bsl.get(), 0x1000, 0, 64, true), 0);
    EXPECT_EQ(peer.Received(), "");
    EXPECT_THAT(host.Log(), ContainsRegex("TovoBSL: BSLEraseINFO successful: 0 segments @ 1000 \\([0-9]+ ms\\)"));

    EXPECT_GT(BSLEraseINFO(host.bsl.get(), 0x1000, 3, 64, true), 0);
    EXPECT_EQ(peer.Received(), Frame('X', "01000") + Frame('X', "01040") + Frame('X', "01080"));
    // After three segments the log shows 10C0, one past the last segment: 0x1000 + 3 x 64.
    EXPECT_THAT(host.Log(), ContainsRegex("TovoBSL: BSLEraseINFO successful: 3 segments @ 10C0 \\([0-9]+ ms\\)"));
}

TEST(LoaderFlashTest, ARefusedEraseIsTriedThenStops) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    peer.Whenever("\r", "-\r");

    // With false the addresses are four digits; the refused first command goes out three times in
    // all, and 0x1080 is never tried.
    EXPECT_EQ(BSLEraseINFO(host.bsl.get(), 0x1000, 2, 128, false), status::bsl::kRefused);
    EXPECT_EQ(peer.Received(), Frame('X', "1000") + Frame('X', "1000") + Frame('X', "1000"));
    // The regex demands at least 300 ms, so the repeats come after pauses.
    EXPECT_THAT(host.Log(), ContainsRegex("TovoBSL: BSLEraseINFO failed with error -1 \\(([3-9][0-9]{2}|[0-9]{4}) ms\\)"));
}

// The carried image goes out as its three records: one address each, then writes of 256 bytes.
TEST(LoaderFlashTest, FirmwareStreamsTheCarriedImageInWritesOf256Bytes) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    ASSERT_EQ(bsl->status, 0);
    host.Hold(peer, 57600);
    peer.Whenever("\r", "+\r");
    ProgressLog progress;
    progress.Install(bsl);

    EXPECT_GT(BSLSendFirmware(bsl, true), 0);
    const std::vector<ParsedFrame> frames = SplitFrames(peer.Received());

    struct Record {
        std::string address;
        std::vector<size_t> writes;  // digits per write
        std::string data;
    };
    std::vector<Record> records;
    for (const ParsedFrame& f : frames) {
        if (f.letter == '@') {
            records.push_back({f.payload, {}, {}});
        } else {
            ASSERT_EQ(f.letter, 'W');
            ASSERT_FALSE(records.empty());
            records.back().writes.push_back(f.payload.size());
            records.back().data += f.payload;
        }
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].address, "02400");
    // 512 digits are 256 bytes; the first record's 54,692 bytes make 213 full writes and a last
    // write of 164 bytes, 328 digits.
    std::vector<size_t> first(213, 512);
    first.push_back(328);  // 54,692 bytes: 213 x 256 + 164
    EXPECT_EQ(records[0].writes, first);
    EXPECT_EQ(records[1].address, "10000");
    EXPECT_EQ(records[1].writes.size(), 80u);  // 20,250 bytes: 79 x 256 + 26
    // The second record's last write is 26 bytes, 52 digits.
    EXPECT_EQ(records[1].writes.back(), 52u);
    EXPECT_EQ(records[2].address, "0FFC0");
    // The third record, at 0xFFC0, holds 32 bytes in one write of 64 digits; with three
    // six-character headers, 109,384 + 40,500 + 64 + 18 gives the text length 149,966.
    EXPECT_EQ(records[2].writes, std::vector<size_t>{64});
    const std::string text(bsl->image.Text());
    // Headers and write payloads joined back give the image text exactly, so no digit was dropped,
    // repeated or reordered.
    EXPECT_EQ("@" + records[0].address + records[0].data + "@" + records[1].address + records[1].data + "@" +
                  records[2].address + records[2].data,
              text);

    // Every 512 characters of text that a digit (not a header) stands on, then the end.
    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls.front(), (ProgressCall{149966, 0, ProgressPhase::UnderWay, LoaderStep::Write}));
    EXPECT_EQ(progress.calls.back(), (ProgressCall{149966, 149966, ProgressPhase::Finished, LoaderStep::Write}));
    // 149966 / 512 is 292, and two more reports make 294.
    EXPECT_EQ(progress.calls.size(), 149966u / 512 + 1 + 1);
    EXPECT_THAT(host.Log(), ContainsRegex("TovoBSL: BSLSendFirmware successful \\([0-9]+ s\\)"));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLSendAddress (0FFC0) successful")));
}

TEST(LoaderFlashTest, SixteenBitModeSendsTheLowFourDigitsOfEachAddress) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    host.Hold(peer, 57600);
    peer.Whenever("\r", "+\r");
    // Two records; 0x10000 cut to its low four digits goes out as 0000.
    std::string image = "@0FFC0" "12345678" "@10000" "9ABCDEF0";
    bsl->image = *CompactImage::FromText(image);

    EXPECT_GT(BSLSendFirmware(bsl, false), 0);
    EXPECT_EQ(peer.Received(), Frame('@', "FFC0") + Frame('W', "12345678") + Frame('@', "0000") +
                                   Frame('W', "9ABCDEF0"));
    // The log shows five digits whatever the width sent.
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLSendAddress (00000) successful")));
}

TEST(LoaderFlashTest, AFailedWriteIsRepeatedAfterAPauseAndItsAddress) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    host.Hold(peer, 57600);
    // 512 digits fill exactly one write, so the 8 digits after them make a second write.
    const std::string first(512, '1');
    const std::string second(8, '2');
    std::string image = "@02400" + first + second;
    bsl->image = *CompactImage::FromText(image);
    // A refused write brings a pause, then the address again, then the same write once more.
    peer.Expect(Frame('@', "02400"))
        .Send("+\r")
        .Expect(Frame('W', first))
        .Send("-\r")
        .ExpectSilence(160)
        .Expect(Frame('@', "02400"))
        .Send("+\r")
        .Expect(Frame('W', first))
        .Send("+\r")
        .Expect(Frame('W', second))  // the loader moved on by itself: no address before it
        .Send("+\r");

    EXPECT_GT(BSLSendFirmware(bsl, true), 0);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_EQ(SplitFrames(peer.Received()).size(), 5u);
}

TEST(LoaderFlashTest, AWriteThatNeverSucceedsStopsTheUpload) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    // The third argument to Hold gives this upload only two attempts, as the received frames show.
    host.Hold(peer, 57600, 2);
    std::string image = "@02400" "1234" "@03000" "5678";
    bsl->image = *CompactImage::FromText(image);
    peer.Whenever(Frame('@', "02400"), "+\r");
    peer.Whenever(Frame('W', "1234"), "-\r");

    EXPECT_EQ(BSLSendFirmware(bsl, true), status::bsl::kRefused);
    // The second record at 0x3000 never goes out once its first write has failed twice.
    EXPECT_EQ(peer.Received(), Frame('@', "02400") + Frame('W', "1234") + Frame('@', "02400") + Frame('W', "1234"));
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLSendFirmware failed with error -1 (0 s)")));
}

TEST(LoaderFlashTest, WithoutAnImageNothingIsSent) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    host.Hold(peer, 57600);
    // An empty CompactImage is reported as a missing argument before any frame goes out.
    bsl->image = CompactImage();
    EXPECT_EQ(BSLSendFirmware(bsl, true), status::kMissingArgument);
    EXPECT_EQ(peer.Received(), "");
}

// The image is checked once, when it is made: no text that would send a made-up address or
// anything but hex digits to the flash becomes an image at all.
TEST(CompactImageTest, OnlyRecordsOfHexDigitsMakeAnImage) {
    // FromText must refuse each of these, so no CompactImage is made from them.
    const char* const refused[] = {
        "",
        "02400ABCD",      // no header
        "@0240",          // header cut short
        "@0G400ABCD",     // header with a letter that is no digit
        "@02400AB CD",    // a blank among the data
        "@02400ABCD@1",   // the last header cut short
        "@02400ABxD",
    };
    for (const char* text : refused) EXPECT_FALSE(CompactImage::FromText(text)) << text;

    // Headers may use lower-case digits, a record may be empty, and a record may hold an odd
    // number of digits, as "ABCD1" does.
    const std::optional<CompactImage> image = CompactImage::FromText("@02400ABCD1@0ffc0@1000012345678");
    ASSERT_TRUE(image);
    std::vector<std::pair<uint32_t, std::string>> records;
    image->ForEachRecord([&](const ImageRecord& r) {
        records.emplace_back(r.address, std::string(r.digits));
        return true;
    });
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0x02400, "ABCD1"}, {0x0FFC0, ""}, {0x10000, "12345678"}};
    EXPECT_EQ(records, expected);
}

TEST(LoaderFlashTest, CancelBeforeTheFirstWriteSendsNothing) {
    ScriptedPeer peer;
    HeldLoader host;
    host.Hold(peer, 57600);
    ProgressLog progress;
    // The first report, at done 0, comes before any write, and here it cancels.
    progress.stopAt = 1;
    progress.Install(host.bsl.get());
    EXPECT_EQ(BSLSendFirmware(host.bsl.get(), true), status::bsl::kCancelled);
    EXPECT_EQ(peer.Received(), "");
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLSendFirmware failed with error -40 (0 s)")));
}

TEST(LoaderFlashTest, VectorsGoOutAsSixteenFourDigitWordsAwaitingPlus) {
    ScriptedPeer peer;
    HeldLoader host;
    HostBSL* bsl = host.bsl.get();
    host.Hold(peer, 57600);
    std::string words;
    // The words differ from one another (0x2400, 0x2411, 0x2422 ...), so a reordered word would
    // show.
    for (int i = 0; i < kVectorCount; ++i) {
        bsl->vectors[i] = 0x2400u + static_cast<uint32_t>(i) * 0x11;
        words += StringPrintf("%04X", bsl->vectors[i]);
    }
    // The peer accepts with a bare '+' and no carriage return.
    peer.Expect(Frame('V', words)).Send("+");

    EXPECT_EQ(BSLSendVectors(bsl), 1);
    EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic();
    EXPECT_THAT(host.Log(), HasSubstr(BslLine("BSLSendVectors successful")));

    // With no tries left, the call returns 0 and sends nothing, so the peer still holds only the
    // one V frame.
    bsl->tries = 0;
    EXPECT_EQ(BSLSendVectors(bsl), 0);
    EXPECT_EQ(peer.Received(), Frame('V', words));
}

}  // namespace
