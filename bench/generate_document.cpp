// generate_document KIND BYTES: writes a benchmark document of about BYTES bytes to standard
// output. KIND is string, members, numbers or members-pretty.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "documents.h"

int main(int argc, char** argv) {
    DocumentKind kind;
    if (argc != 3 || !parse_document_kind(argv[1], kind)) {
        std::fputs("usage: generate_document string|members|numbers|members-pretty BYTES\n",
                   stderr);
        return 2;
    }
    generate_document(kind, std::strtoull(argv[2], nullptr, 10), CREDENTIALS_HELPER_TOKEN,
                      [](std::string_view piece) {
                          for (std::size_t done = 0; done < piece.size();) {
                              const ssize_t n = write(1, piece.data() + done, piece.size() - done);
                              if (n <= 0) std::exit(1);
                              done += static_cast<std::size_t>(n);
                          }
                      });
}
