// The far end of the in-memory serial port the fuzz targets talk to (MemoryPort.cpp, installed as
// the thread's port system behind platform/SerialPort.h by Load). The fuzzer's input is a script
// of replies:
//
//   reply 1 ~~ reply 2 ~~ reply 3 ...
//
// Reply n goes onto the line when the host writes for the n-th time, whatever it wrote, after
// what is still on the line. Inside a reply, "~." is a pause (the read at that point finds
// nothing and a read's 100 ms pass before the rest arrives) and "~!" makes that read fail as an
// unplugged adapter would. Every other byte is delivered as it is. When the script is used up the
// line stays silent.
//
// Time is virtual: delays and empty reads move a clock, nothing sleeps, so one execution takes
// microseconds however many seconds of time-outs it goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace memport {

constexpr std::string_view kReplyEnd = "~~";
constexpr std::string_view kPause = "~.";
constexpr std::string_view kFailure = "~!";

// Resets the far end, the clock and the counters, and loads a new script.
void Load(const uint8_t* data, std::size_t size);
inline void Load(std::string_view script) {
    Load(reinterpret_cast<const uint8_t*>(script.data()), script.size());
}

// Splits a script into its replies (markers inside them left as they are); for the targets that
// want a reply of their own before the line takes over.
std::vector<std::string_view> SplitReplies(std::string_view script);

// What the host did since the last Load.
uint64_t BytesWritten();
uint32_t Writes();
uint32_t VirtualMs();
// The last bytes the host wrote (at most 4096), for targets that check what went out.
const std::string& LastWrites();

}  // namespace memport
