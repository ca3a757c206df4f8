// The shapes of an instrument's answer, and what its command language can carry.
//
// The firmware leads an answer with a line break, gives its text and closes with line breaks and
// its prompt: "\r" value "\r>" on our instruments, "\r\n" value "\r>", "\r\n" value "\r\n>" or
// value "\r\n\r>" on others. Every reader of the command library and of the session takes these alike, through here.
#pragma once

#include <string>
#include <string_view>

namespace replytext {

// The line break the answer starts with ("\r\n", "\r" or "\n"), or 0 characters.
std::size_t LeadLength(std::string_view reply);
// The answer ends in a line break and the prompt: it arrived whole.
bool Closed(std::string_view reply);
// The answer's text, without its leading line break and its closing line break and prompt (each
// removed only where it is there).
std::string_view Body(std::string_view reply);
// A leading line break followed directly by the closing one: the instrument holds no value there.
bool IsEmptyAnswer(std::string_view reply);

// A text value as an instrument gave it: the whole body of a closed answer, or, when the prompt
// never came, the text up to the line break that ends it. False when the answer stops inside the
// value (it was cut short, and a part of a value is no value). Line breaks inside a closed
// answer's body are part of the value: the instrument holds them.
bool WholeValue(std::string_view reply, std::string* value);

// The bytes a command line can carry: printable ASCII. The command language is ASCII lines ended
// by a carriage return; the firmware drops every other byte from the line, so a value holding a
// line break, a tab, a control character or a letter outside ASCII cannot be written back as it
// is.
bool Carriable(std::string_view value);
// The first byte of value a command line cannot carry, as the operator reads it ("a line break",
// "the letter 'ä'", "a tab", "the byte 0x1B"); empty when every byte can be carried.
std::string FirstUncarriable(std::string_view value);

}  // namespace replytext
