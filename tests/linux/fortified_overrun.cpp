// fortified_overrun FUNCTION LENGTH: linked over the Linux layer and built with
// _FORTIFY_SOURCE, calls FUNCTION (memcpy, memmove, memset or poll) on a 16-byte stack
// array with LENGTH, a length the compiler cannot know (poll with as many entries as LENGTH
// bytes start): the function's checked variant must refuse any past 16, and make a call that
// fits, to the byte: exits with status 0 only if the call changed exactly the LENGTH bytes.

// Here rather than among the compiler's options, where a packager's -Wp,-D would collide with it.
#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 2

#include <cstring>
#include <poll.h>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char source[64];
    for (int i = 0; i < 64; ++i)
        source[i] = static_cast<char>('a' + i % 26);
    constexpr char untouched = '#';
    constexpr char set = '=';
    char buffer[16];
    for (char& byte : buffer)
        byte = untouched;
    size_t size = 0;
    for (const char* digit = argv[2]; *digit != '\0'; ++digit)
        size = size * 10 + static_cast<size_t>(*digit - '0');
    const std::string_view function = argv[1];
    if (function == "memcpy") memcpy(buffer, source, size);
    if (function == "memmove") memmove(buffer, source, size);
    if (function == "memset") memset(buffer, set, size);
    pollfd streams[16 / sizeof(pollfd)] = {};
    const nfds_t entries = (size + sizeof(pollfd) - 1) / sizeof(pollfd);
    if (function == "poll") return poll(streams, entries, 0) < 0 ? 1 : 0;
    for (size_t i = 0; i < sizeof buffer; ++i) {
        const char expected = i >= size ? untouched : function == "memset" ? set : source[i];
        if (buffer[i] != expected) return 3;
    }
    return 0;
}
