// A reference point: RapidJSON's SAX reader validating standard input through a 64 KiB
// FileReadStream, with a handler that keeps nothing. Exits 0 when the text is well formed.

#include <cstdio>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

int main() {
    static char buffer[64 * 1024];
    rapidjson::FileReadStream stream(stdin, buffer, sizeof buffer);
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    return reader.Parse(stream, handler).IsError() ? 1 : 0;
}
