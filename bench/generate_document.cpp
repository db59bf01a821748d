// generate_document KIND BYTES: writes a benchmark document of about BYTES bytes to standard
// output. KIND is string, members, numbers or members-pretty; members 0 is the shortest request,
// the token alone.
// generate_document --request FILE: writes the JSON document FILE, whose top is an object, as
// a store request, with the token added as its last top-level member.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "documents.h"

namespace {

void write_out(std::string_view piece) {
    for (std::size_t done = 0; done < piece.size();) {
        const ssize_t n = write(1, piece.data() + done, piece.size() - done);
        if (n <= 0) std::exit(1);
        done += static_cast<std::size_t>(n);
    }
}

int write_request(const char* path) {
    std::string request;
    if (!request_from_file(path, CREDENTIALS_HELPER_TOKEN, request)) {
        std::fprintf(stderr, "generate_document: %s is not readable, or no object\n", path);
        return 1;
    }
    write_out(request);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--request") return write_request(argv[2]);
    for (const auto& [name, kind] : document_kinds) {
        if (argc == 3 && std::string_view(argv[1]) == name) {
            generate_document(kind, std::strtoull(argv[2], nullptr, 10), CREDENTIALS_HELPER_TOKEN,
                              write_out);
            return 0;
        }
    }
    std::fputs("usage: generate_document string|members|numbers|members-pretty BYTES\n"
               "       generate_document --request FILE\n",
               stderr);
    return 2;
}
