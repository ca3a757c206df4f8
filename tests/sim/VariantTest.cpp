// The ways an instrument may differ from another built to the same protocols (sim/Variant.h),
// byte for byte: its answers' line breaks, its loader's power-up, how much of a text it keeps and
// answers handed over byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/InstrumentTypes.h"
#include "platform/SerialPort.h"
#include "sim/Instrument.h"
#include "sim/Variant.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/VirtualLine.h"

namespace {

using sim::LineBreak;
using sim::LoaderPowerUp;
using sim::TextCapacity;
using sim::Variant;

sim::InstrumentState Fresh(int type, const char* version) {
    sim::InstrumentState state;
    std::string error;
    EXPECT_EQ(sim::MakeFreshInstrument(type, version, &state, &error), 1) << error;
    return state;
}

// An instrument fed bytes as the host sends them, at a rate.
struct Fed {
    sim::Instrument instrument;
    Fed(sim::InstrumentState state, const Variant& variant) : instrument(std::move(state), false, nullptr, variant) {
        instrument.PowerUp();
    }
    std::string Send(const std::string& bytes, uint32_t rate = 9600) {
        std::string replies;
        for (char c : bytes) replies += instrument.Receive(static_cast<uint8_t>(c), rate).reply;
        return replies;
    }
};

Variant Framed(LineBreak lead, LineBreak close) {
    Variant v;
    v.framing = {lead, close};
    return v;
}

TEST(SimVariant, EveryAnswerOfTheFirmwareHasItsLineBreaks) {
    struct Case {
        LineBreak lead, close;
        std::string lead_, close_;
    };
    const Case cases[] = {{LineBreak::Cr, LineBreak::Cr, "\r", "\r"},
                          {LineBreak::CrLf, LineBreak::Cr, "\r\n", "\r"},
                          {LineBreak::Cr, LineBreak::CrLf, "\r", "\r\n"},
                          {LineBreak::CrLf, LineBreak::CrLf, "\r\n", "\r\n"},
                          {LineBreak::Cr, LineBreak::CrLfCr, "\r", "\r\n\r"},
                          {LineBreak::CrLf, LineBreak::CrLfCr, "\r\n", "\r\n\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead_.size() * 10 + c.close_.size());
        auto framed = [&](const std::string& text) { return c.lead_ + text + c.close_ + ">"; };
        Fed hq(Fresh(kTypeHendle, "1.50"), Framed(c.lead, c.close));
        EXPECT_EQ(hq.Send("get -ver\r"), framed("HQ 1.50"));
        EXPECT_EQ(hq.Send("set -i \r"), framed("OK"));
        // An empty slot: nothing between the two line breaks.
        EXPECT_EQ(hq.Send("get -i\r"), framed(""));
        EXPECT_EQ(hq.Send("get -nothing\r"), framed("ERROR"));
        EXPECT_EQ(hq.Send("get -cal 0\r"), framed("0 1.0213 -0.0031 mineral"));

        // The oldest loggers confirm a setting with the bare prompt.
        Fed orl(Fresh(kTypeOrl, "1.70"), Framed(c.lead, c.close));
        EXPECT_EQ(orl.Send("set -w 600\r"), c.close_ + ">");
        EXPECT_EQ(orl.Send("get -ver\r"), framed("ERROR"));
    }
}

// How the loader comes up when the power comes back with no program in flash, and how it takes a
// host's bytes at the firmware's rate (9600) and at its own (57600 for the reader).
TEST(SimVariant, TheLoaderComesUpWaitingOrInAConversation) {
    struct Case {
        LoaderPowerUp loader;
        std::string crAt9600, crAt57600;  // answers to a carriage return at each rate
        sim::Loader::Phase phase;         // after them
    };
    const Case cases[] = {
        {LoaderPowerUp::LearnsRate, "$", "$", sim::Loader::Phase::Waiting},
        {LoaderPowerUp::OwnRate, "", "$", sim::Loader::Phase::Waiting},
        {LoaderPowerUp::InConversation, "", "?\r", sim::Loader::Phase::Conversation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::LoaderPowerUpName(c.loader));
        sim::InstrumentState state = Fresh(kTypeHendle, "1.50");
        state.flash.EraseAll();
        Variant v;
        v.loader = c.loader;
        Fed f(std::move(state), v);
        EXPECT_EQ(f.instrument.state().mode, sim::Mode::Loader);
        EXPECT_EQ(f.Send("\r", 9600), c.crAt9600);
        EXPECT_EQ(f.Send("boot REMM\r", 9600), c.crAt9600);
        EXPECT_EQ(f.Send("\r", 57600), c.crAt57600);
        EXPECT_EQ(f.instrument.Snapshot().loaderPhase, c.phase);
        // A conversation at the loader's rate, however it came about.
        if (c.phase == sim::Loader::Phase::Waiting) EXPECT_EQ(f.Send("P", 57600), "#");
        EXPECT_EQ(f.Send(Frame('g', ""), 57600), "+21+\r");
        EXPECT_EQ(f.instrument.ListeningRate(), 57600u);
    }
}

TEST(SimVariant, ALoaderOfItsOwnRateStartedByTheFirmwareWaitsAtThatRate) {
    for (LoaderPowerUp loader : {LoaderPowerUp::LearnsRate, LoaderPowerUp::OwnRate, LoaderPowerUp::InConversation}) {
        SCOPED_TRACE(sim::LoaderPowerUpName(loader));
        Variant v;
        v.loader = loader;
        Fed f(Fresh(kTypeHendle, "1.50"), v);
        EXPECT_EQ(f.Send("boot REMM\r"), "\rOK\r>");
        EXPECT_EQ(f.instrument.Snapshot().loaderPhase, sim::Loader::Phase::Waiting);
        EXPECT_EQ(f.Send("\r", 9600), loader == LoaderPowerUp::LearnsRate ? "$" : "");
        EXPECT_EQ(f.Send("\rP", 57600), "$#");
        EXPECT_EQ(f.Send(Frame('g', ""), 57600), "+21+\r");
    }
}

// What a logger keeps of a text, and what the line editor takes at all: a host's instrument cuts
// to the host's buffer and refuses a line past 255 characters; a wide one keeps twice as much, at
// least 200 characters of free text, and takes a line of a thousand.
TEST(SimVariant, AWideInstrumentKeepsTextsPastTheHostsBuffers) {
    struct Case {
        TextCapacity capacity;
        std::string command;   // sent with a value of length characters of 'x'
        std::size_t length;
        const char* key;
        std::size_t kept;      // characters kept; 0: refused
    };
    const Case cases[] = {
        {TextCapacity::Host, "set -site ", 60, "site", 25},
        {TextCapacity::Wide, "set -site ", 60, "site", 60},
        {TextCapacity::Wide, "set -site ", 240, "site", 200},
        {TextCapacity::Host, "set -site ", 250, "site", 0},     // past the line editor
        {TextCapacity::Host, "set -host ", 70, "host", 63},
        {TextCapacity::Wide, "set -host ", 130, "host", 130},
        {TextCapacity::Wide, "set -host ", 900, "host", 200},
        {TextCapacity::Host, "set -authkey ", 40, "auth_key", 32},
        {TextCapacity::Wide, "set -authkey ", 70, "auth_key", 64},
        {TextCapacity::Host, "set -i ", 9, "name", 0},
        {TextCapacity::Wide, "set -i ", 16, "name", 16},
        {TextCapacity::Wide, "set -i ", 17, "name", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + std::to_string(c.length) + " " + sim::TextCapacityName(c.capacity));
        Variant v;
        v.capacity = c.capacity;
        sim::InstrumentState state = Fresh(kTypeOrln, "2.02");
        const nlohmann::json before = state.settings;
        Fed f(std::move(state), v);
        const std::string reply = f.Send(c.command + std::string(c.length, 'x') + "\r");
        if (c.kept == 0) {
            EXPECT_EQ(reply, "\rERROR\r>");
            EXPECT_EQ(f.instrument.state().settings, before);
        } else {
            EXPECT_EQ(reply, "\rOK\r>");
            EXPECT_EQ(f.instrument.state().settings[c.key], std::string(c.kept, 'x'));
        }
    }
}

// The families that keep their settings one command at a time keep whatever the line carries.
TEST(SimVariant, ASettingOfTheReaderHoldsWhatTheLineCarries) {
    for (TextCapacity capacity : {TextCapacity::Host, TextCapacity::Wide}) {
        SCOPED_TRACE(sim::TextCapacityName(capacity));
        Variant v;
        v.capacity = capacity;
        Fed f(Fresh(kTypeHendle, "1.50"), v);
        const std::string value = std::string(240, 'c');
        EXPECT_EQ(f.Send("set -cal 1 " + value + "\r"), "\rOK\r>");
        EXPECT_EQ(f.Send("get -cal 1\r"), "\r" + value + "\r>");
        const std::string longer = std::string(600, 'd');
        EXPECT_EQ(f.Send("set -adc15 " + longer + "\r"), capacity == TextCapacity::Wide ? "\rOK\r>" : "\rERROR\r>");
        EXPECT_EQ(f.Send("get -adc15\r"),
                  "\r" + (capacity == TextCapacity::Wide ? longer : std::string("15 1.0021 0.0003")) + "\r>");
    }
}

// The command language is ASCII lines: the line editor drops control characters and bytes from
// 0x7F on, so such a character can never be written with a command.
TEST(SimVariant, TheLineEditorDropsWhatIsNoText) {
    for (TextCapacity capacity : {TextCapacity::Host, TextCapacity::Wide}) {
        Variant v;
        v.capacity = capacity;
        Fed f(Fresh(kTypeOrln, "2.02"), v);
        EXPECT_EQ(f.Send("set -site Gew\xC3\xA4" "chshaus\tS\xC3\xBC" "d\x7F\n\r"), "\rOK\r>");
        EXPECT_EQ(f.instrument.state().settings["site"], "GewchshausSd");
    }
}

// ---- answers handed over byte by byte, on the tests' virtual line ----

struct Arrival {
    uint64_t ms;
    char byte;
};

// Sends command at 9600 and collects every byte of the answer with the time it became the host's.
std::vector<Arrival> Answer(const Variant& variant, const std::string& command, uint64_t* sentAt) {
    VirtualLine line("/virtual/variant-test");
    line.Install();
    line.Connect(Fresh(kTypeHendle, "1.50"), {}, false, variant);
    SerialPort port;
    EXPECT_EQ(DSOpen(&port, line.Path().c_str(), 9600), 1);
    uint32_t written = 0;
    *sentAt = line.NowMs();
    EXPECT_EQ(DSWrite(&port, command.data(), static_cast<uint32_t>(command.size()), &written),
              static_cast<int32_t>(command.size()));
    std::vector<Arrival> got;
    for (;;) {
        char c = 0;
        int err = 0;
        if (line.Read(&c, 1, &err) != 1) break;
        got.push_back({line.NowMs(), c});
    }
    DSClose(&port);
    line.Disconnect();
    return got;
}

TEST(SimVariant, APacedInstrumentHandsItsAnswerOverByteByByteInTime) {
    const std::string command = "get -cal 3\r";
    const std::string expected = "\r3 0.9533 0.0007 potting mix\r>";
    uint64_t sentAt = 0;

    const std::vector<Arrival> whole = Answer(Variant{}, command, &sentAt);
    ASSERT_EQ(whole.size(), expected.size());
    for (const Arrival& a : whole) EXPECT_EQ(a.ms, whole.back().ms) << "handed over whole";

    Variant paced;
    paced.pacing = {true, 7};
    const std::vector<Arrival> bytes = Answer(paced, command, &sentAt);
    ASSERT_EQ(bytes.size(), expected.size());
    std::string text;
    for (const Arrival& a : bytes) text += a.byte;
    EXPECT_EQ(text, expected);
    EXPECT_LT(bytes.front().ms, bytes.back().ms) << "byte by byte";
    // The whole answer within what its byte times and the gaps' limit allow.
    const uint64_t lineMs = (command.size() + expected.size()) * 10'000 / 9600 + 1;
    EXPECT_LE(bytes.back().ms - sentAt, lineMs + sim::kMaxReplyGapsNs / 1'000'000);
    // The same seed, the same gaps.
    uint64_t againAt = 0;
    const std::vector<Arrival> again = Answer(paced, command, &againAt);
    ASSERT_EQ(again.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(again[i].ms - againAt, bytes[i].ms - sentAt);
}

TEST(SimVariant, NoAnswersGapsAddUpPastTheirLimit) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        uint64_t index = 0;
        for (int answer = 0; answer < 20; ++answer) {
            sim::AnswerGaps gaps({true, seed}, &index);
            uint64_t total = 0;
            for (int i = 0; i < 1000; ++i) {
                const uint64_t gap = gaps.Next();
                EXPECT_LE(gap, sim::kMaxReplyGapNs);
                total += gap;
            }
            EXPECT_LE(total, sim::kMaxReplyGapsNs);
        }
        EXPECT_EQ(index, 20'000u);
    }
    uint64_t index = 0;
    sim::AnswerGaps whole({false, 3}, &index);
    EXPECT_EQ(whole.Next(), 0u);
}

TEST(SimVariant, OptionsReadBackAsTheyAreWritten) {
    Variant v;
    EXPECT_EQ(sim::VariantOptions(v), "");
    v.loader = LoaderPowerUp::OwnRate;
    v.framing = {LineBreak::CrLf, LineBreak::Cr};
    v.pacing = {true, 17};
    v.capacity = TextCapacity::Wide;
    EXPECT_EQ(sim::VariantOptions(v), "--loader own-rate --framing crlf/cr --paced 17 --capacity wide");
    sim::ReplyFraming f;
    EXPECT_TRUE(sim::ParseFraming("crlf", &f));
    EXPECT_EQ(f, (sim::ReplyFraming{LineBreak::CrLf, LineBreak::CrLf}));
    EXPECT_TRUE(sim::ParseFraming("cr/crlf", &f));
    EXPECT_EQ(f, (sim::ReplyFraming{LineBreak::Cr, LineBreak::CrLf}));
    for (const char* bad : {"", "lf", "cr/", "/cr", "crlf/lf", "cr/cr/cr"}) EXPECT_FALSE(sim::ParseFraming(bad, &f)) << bad;
    LoaderPowerUp l{};
    EXPECT_TRUE(sim::ParseLoaderPowerUp("in-conversation", &l));
    EXPECT_EQ(l, LoaderPowerUp::InConversation);
    EXPECT_FALSE(sim::ParseLoaderPowerUp("own", &l));
    TextCapacity t{};
    EXPECT_TRUE(sim::ParseTextCapacity("wide", &t));
    EXPECT_FALSE(sim::ParseTextCapacity("narrow", &t));
}

}  // namespace
