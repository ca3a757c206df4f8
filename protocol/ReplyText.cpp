#include "protocol/ReplyText.h"

#include "core/Text.h"

namespace replytext {

namespace {

// The length of the line break at the start of text: CR LF counts as one.
std::size_t LineBreakAt(std::string_view text) {
    if (text.substr(0, 2) == "\r\n") return 2;
    if (!text.empty() && (text[0] == '\r' || text[0] == '\n')) return 1;
    return 0;
}

// The length of the closing line breaks and prompt at the end of text, or 0. A value ends at the
// line end before the prompt, whatever line ends an instrument puts there ("\r>", "\r\n>",
// "\r\n\r>").
std::size_t CloseLength(std::string_view text) {
    if (text.size() < 2 || text.back() != '>') return 0;
    std::size_t breaks = 0;
    while (breaks + 1 < text.size()) {
        const char c = text[text.size() - 2 - breaks];
        if (c != '\r' && c != '\n') break;
        ++breaks;
    }
    return breaks > 0 ? breaks + 1 : 0;
}

// The length of a valid UTF-8 sequence starting at text, or 0.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (first >= 0xF5) length = 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // U+0080 to U+009F are control characters, not letters.
    if (first == 0xC2 && byte(1) < 0xA0) return 0;
    return length;
}

}  // namespace

std::size_t LeadLength(std::string_view reply) { return LineBreakAt(reply); }

bool Closed(std::string_view reply) { return CloseLength(reply) > 0; }

std::string_view Body(std::string_view reply) {
    const std::size_t lead = LineBreakAt(reply);
    // The bare prompt after a line break holds no text at all.
    if (lead > 0 && reply.substr(lead) == ">") return {};
    reply.remove_prefix(lead);
    reply.remove_suffix(CloseLength(reply));
    return reply;
}

bool IsEmptyAnswer(std::string_view reply) {
    // The bare CR, CR, ">" of our own instruments, whatever may follow it.
    if (reply.substr(0, 3) == "\r\r>") return true;
    const std::size_t lead = LineBreakAt(reply);
    if (lead == 0) return false;
    const std::string_view rest = reply.substr(lead);
    return !rest.empty() && CloseLength(rest) == rest.size();
}

bool WholeValue(std::string_view reply, std::string* value) {
    if (Closed(reply)) {
        value->assign(Body(reply));
        return true;
    }
    reply.remove_prefix(LineBreakAt(reply));
    const std::size_t end = reply.find_first_of("\r\n");
    if (end == std::string_view::npos) return false;
    value->assign(reply.substr(0, end));
    return true;
}

bool Carriable(std::string_view value) {
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

std::string FirstUncarriable(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto b = static_cast<unsigned char>(value[i]);
        if (b >= 0x20 && b <= 0x7E) continue;
        if (b == '\r' || b == '\n') return "a line break";
        if (b == '\t') return "a tab";
        if (b < 0x80) return StringPrintf("the control character 0x%02X", b);
        if (const std::size_t n = Utf8Length(value.substr(i)))
            return "the letter '" + std::string(value.substr(i, n)) + "'";
        return StringPrintf("the byte 0x%02X", b);
    }
    return {};
}

}  // namespace replytext
