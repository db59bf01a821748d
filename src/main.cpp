// credentials-helper VERB HOST: answers one get, store or forget request from canned
// credentials, so that a client's handling of each kind of answer can be tested.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "json_reader.h"
#include "quote.h"
#include "system.h"

namespace {

constexpr std::string_view primary_host = "example.org";
constexpr std::string_view failing_host = "failing.example.org";
constexpr std::string_view alternate_host = "alternate.example.org";
// Set by the build, which checks its form.
constexpr std::string_view primary_token = CREDENTIALS_HELPER_TOKEN;
constexpr std::string_view primary_answer = "{\"token\":\"" CREDENTIALS_HELPER_TOKEN "\"}";
constexpr std::string_view alternate_answer = "{\"username\":\"quomby\"}";
constexpr std::string_view no_answer = "{}";

// Writes `format` to standard error, its one "%s" or "%q" replaced by `argument`, and ends the
// process with status 1. Nothing is added: no program name, no line feed.
[[noreturn]] void die(std::string_view format, std::string_view argument = {}) {
    // malloc rather than new: C++ allocation would bring in the exception runtime, whose start-up
    // allocation every run would pay for. Out of memory, the status must still say failure.
    auto* const message =
        static_cast<char*>(std::malloc(format.size() + quoted_size_limit(argument.size())));
    if (message == nullptr) std::_Exit(1);
    char* out = message;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() &&
            (format[i + 1] == 's' || format[i + 1] == 'q')) {
            if (format[++i] == 'q') {
                out = write_quoted(argument, out);
            } else {
                out = std::copy(argument.begin(), argument.end(), out);
            }
        } else {
            *out++ = format[i];
        }
    }
    write_all(Stream::error, {message, static_cast<std::size_t>(out - message)});
    std::_Exit(1);
}

void get(std::string_view host) {
    if (host == primary_host) {
        write_all(Stream::output, primary_answer);
    } else if (host == failing_host) {
        die("failing because you told me to fail\n");
    } else if (host == alternate_host) {
        write_all(Stream::output, alternate_answer);
    } else {
        write_all(Stream::output, no_answer);
    }
}

// Not inlined, so that its buffer does not deepen store's frame, and every store's stack, for a
// rare failure. The path is /dev/stdin on every system, so that a client meets one form of the
// message everywhere.
[[noreturn, gnu::noinline]] void die_of_read_failure(int error) {
    char description[256] = "read /dev/stdin: ";
    const std::size_t prefix = std::strlen(description);
    const std::size_t length =
        read_failure_text(error, description + prefix, sizeof description - prefix);
    die("invalid input: %s", {description, prefix + length});
}

void store(std::string_view host) {
    // All of the input is read, even once it is known to be refused, so that a client writing a
    // long request never meets a closed pipe.
    // Set at compile time, so that no compiler guards its first use, which would need the C++
    // runtime (a thread-safe guard) where the helper links none.
    constinit static JsonReader::DeepNesting deep_nesting{};
    JsonReader reader("token", primary_token, deep_nesting);
    Input input;
    for (std::string_view piece = input.next(); !piece.empty(); piece = input.next())
        reader.feed(piece.data(), piece.size());
    if (input.error() != 0) die_of_read_failure(input.error());
    if (!reader.accepted()) die("json unmarshal failed");
    if (host != primary_host) die("can't store credentials for %s", host);
    if (!reader.member_matches()) die("incorrect token value to store");
}

void forget(std::string_view host) {
    if (host != primary_host) die("can't forget credentials for %s", host);
}

} // namespace

int main(int argc, char** argv) {
    open_standard_streams();
    if (argc < 3) die("not enough arguments\n");
    const std::string_view verb = argv[1];
    const std::string_view host = argv[2];
    if (verb == "get") {
        get(host);
    } else if (verb == "store") {
        store(host);
    } else if (verb == "forget") {
        forget(host);
    } else {
        die("unknown subcommand %q\n", verb);
    }
}
