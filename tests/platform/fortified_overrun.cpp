// fortified_overrun FUNCTION LENGTH: linked over the platform layer and built with
// _FORTIFY_SOURCE, calls FUNCTION (memcpy, memmove, memset or poll) on a 16-byte stack
// array with LENGTH, a length the compiler cannot know (poll with as many entries as LENGTH
// bytes start): the function's checked variant must refuse any past 16.

// Here rather than among the compiler's options, where a packager's -Wp,-D would collide with it.
#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 2

#include <cstring>
#include <poll.h>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char source[64] = {};
    char buffer[16];
    size_t size = 0;
    for (const char* digit = argv[2]; *digit != '\0'; ++digit)
        size = size * 10 + static_cast<size_t>(*digit - '0');
    const std::string_view function = argv[1];
    if (function == "memcpy") memcpy(buffer, source, size);
    if (function == "memmove") memmove(buffer, source, size);
    if (function == "memset") memset(buffer, 0, size);
    pollfd streams[16 / sizeof(pollfd)] = {};
    const nfds_t entries = (size + sizeof(pollfd) - 1) / sizeof(pollfd);
    if (function == "poll" && poll(streams, entries, 0) < 0) return 1;
    return buffer[0];
}
