/*
 * A test-side serial host for the simulated instrument: PtyClient opens the pty raw, and Exchange
 * flushes stale input, sends, then polls byte by byte until a terminator or timeout. Frame builds
 * checksummed loader commands, and OpenLoaderConversation enters the loader through the firmware's
 * boot command, then switches rate and expects '$' then '#'. LoaderDriver sends each command
 * through one Exchange and checks for "+\r". Update runs in a fixed order: erase information
 * memory, erase main flash, program the compact text, and commit the vectors last.
 */
#include "tests/sim/PtyClient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "core/Text.h"

namespace {

speed_t SpeedOf(uint32_t rate) {
    switch (rate) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        // Rates not in the list quietly fall back to 9600.
        default: return B9600;
    }
}

}  // namespace

PtyClient::PtyClient(const std::string& path, uint32_t rate) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ >= 0) SetRate(rate);
}

PtyClient::~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
}

void PtyClient::SetRate(uint32_t rate) {
    termios tio{};
    tcgetattr(fd_, &tio);
    // Raw mode with VMIN and VTIME at 0 makes read return at once; all waiting happens in poll.
    // CLOCAL ignores the modem lines a pty lacks.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, SpeedOf(rate));
    tcsetattr(fd_, TCSANOW, &tio);
}

// TCIFLUSH drops input received but not read, so a late byte from an earlier exchange cannot end
// the next ReadUntil.
void PtyClient::Discard() { tcflush(fd_, TCIFLUSH); }

void PtyClient::Send(std::string_view bytes) {
    std::size_t done = 0;
    // Loops over partial writes and stops on an error or a zero-byte write, leaving the rest
    // unsent.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// Unlike ReadUntil, keeps collecting until the full time has passed, whatever arrives.
std::string PtyClient::ReadFor(int ms) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or interruption just loops, and the next pass recomputes the time left.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string PtyClient::ReadUntil(char last, int timeoutMs) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.find(last) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        // One byte per read, so nothing after the terminator is taken from the pty for the next
        // exchange.
        if (::read(fd_, &c, 1) == 1) out.push_back(c);
    }
    return out;
}

std::string PtyClient::Exchange(std::string_view bytes, char last, int timeoutMs) {
    Discard();
    Send(bytes);
    return ReadUntil(last, timeoutMs);
}

std::string Frame(char letter, const std::string& payload) {
    unsigned sum = '.' + static_cast<unsigned char>(letter);
    for (char c : payload) sum += static_cast<unsigned char>(c);
    // The checksum is the sum of the letter, the payload bytes and '.', modulo 65535, in four hex
    // digits. For 'g' with no payload: 0x67 + 0x2E = 0x95, giving "g.0095\r".
    return std::string(1, letter) + payload + StringPrintf(".%04X\r", sum % 65535);
}

bool OpenLoaderConversation(PtyClient& client, uint32_t loaderRate) {
    client.SetRate(9600);
    if (client.Exchange("boot REMM\r", '>') != "\rOK\r>") return false;
    client.SetRate(loaderRate);
    if (client.Exchange("\r", '$', 500) != "$") return false;
    return client.Exchange("P", '#', 500) == "#";
}

std::string LoaderDriver::Command(char letter, const std::string& payload, char last) {
    return client.Exchange(Frame(letter, payload), last);
}

// Erases first, first+step, and so on for count segments. Update passes 0x1000, 3, 64, which gives
// 0x1000, 0x1040 and 0x1080.
bool LoaderDriver::EraseInfo(uint32_t first, uint32_t count, uint32_t step) {
    for (uint32_t i = 0; i < count; ++i)
        if (Command('X', StringPrintf("%05X", first + i * step)) != "+\r") return false;
    return true;
}

bool LoaderDriver::EraseFlash(uint32_t start, uint32_t end) {
    for (uint32_t a = start; a < end;) {
        // a & ~0x1FF is the start of the 512-byte segment holding a, compared with the one segment
        // to leave out.
        if (static_cast<int>(a & ~0x1FFu) != skipEraseSegment &&
            Command('X', StringPrintf("%05X", a)) != "+\r")
            return false;
        a += 512;
        // The loader and vector segments refuse erases, so the walk jumps from anywhere in
        // 0xFA00..0xFFFF straight to 0x10000.
        if (a >= 0xFA00 && a <= 0xFFFF) a = 0x10000;
    }
    return true;
}

bool LoaderDriver::SendCompact(const std::string& text) {
    std::string pending;
    auto flush = [&] {
        bool ok = pending.empty() || Command('W', pending) == "+\r";
        pending.clear();
        return ok;
    };
    // "@" plus five address characters sets the address. Any other characters collect into one W
    // payload, which is sent before each "@", at 512 characters, and at the end. An empty payload
    // is never sent.
    for (std::size_t p = 0; p < text.size();) {
        if (text[p] == '@') {
            if (!flush()) return false;
            if (Command('@', text.substr(p + 1, 5)) != "+\r") return false;
            p += 6;
            continue;
        }
        pending.push_back(text[p++]);
        if (pending.size() == 512 && !flush()) return false;
    }
    return flush();
}

bool LoaderDriver::SendVectors(const fwgen::MemoryImage& image) {
    std::string payload;
    for (uint16_t v : image.vectors) payload += StringPrintf("%04X", v);
    // Reads only up to the first '+' and accepts any reply that starts with it. The loader test's
    // reply to V is "+\r".
    return Command('V', payload, '+').rfind('+', 0) == 0;
}

bool LoaderDriver::Update(const fwgen::MemoryImage& image) {
    // && stops at the first failed step, so the vectors are committed only after every erase and
    // write was acknowledged.
    return EraseInfo(0x1000, 3, 64) && EraseFlash(0x2100, 0x1FF00) &&
           SendCompact(fwgen::ToCompactText(image)) && SendVectors(image);
}
