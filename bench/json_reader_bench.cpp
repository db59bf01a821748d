// The JSON reader alone on in-memory documents, fed in the helper's chunk size, and, where its
// headers are installed, RapidJSON's SAX reader on the same documents for reference.

#include <benchmark/benchmark.h>

#include "documents.h"
#include "json_reader.h"

#ifdef HAVE_RAPIDJSON
#include <rapidjson/reader.h>
#endif

namespace {

constexpr std::size_t document_size = 64 << 20;
// A document slightly over 64 MiB takes 256 full chunks and a shorter last one.
constexpr std::size_t chunk_size = 256 * 1024;

void json_reader(benchmark::State& state, DocumentKind kind) {
    // Built before the loop, so generating the text is not timed.
    const std::string text = document(kind, document_size, CREDENTIALS_HELPER_TOKEN);
    for (auto _ : state) {
        // Reader and nesting store are made afresh in each iteration, since a reader carries its
        // state from one feed to the next. The store comes first so that it outlives the reader
        // using it.
        JsonReader::DeepNesting deep_nesting;
        JsonReader reader(CREDENTIALS_HELPER_TOKEN, deep_nesting);
        for (std::size_t at = 0; at < text.size(); at += chunk_size) {
            reader.feed(text.data() + at, std::min(chunk_size, text.size() - at));
        }
        // A refused document or a missed token is reported as an error, so a fast but wrong read
        // cannot pass as a result.
        if (!reader.accepted() || !reader.token_matches()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(reader);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The second argument of BENCHMARK_CAPTURE is only turned into text for the benchmark's name, so
// `members - pretty` is never evaluated as a subtraction.
#define READER_BENCHMARKS(reader)                                                                  \
    BENCHMARK_CAPTURE(reader, string, DocumentKind::string)->Unit(benchmark::kMillisecond);        \
    BENCHMARK_CAPTURE(reader, members, DocumentKind::members)->Unit(benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE(reader, numbers, DocumentKind::numbers)->Unit(benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE(reader, members - pretty, DocumentKind::members_pretty)                      \
        ->Unit(benchmark::kMillisecond)

READER_BENCHMARKS(json_reader);

#ifdef HAVE_RAPIDJSON
void rapidjson_sax(benchmark::State& state, DocumentKind kind) {
    const std::string text = document(kind, document_size, CREDENTIALS_HELPER_TOKEN);
    for (auto _ : state) {
        // StringStream stops at the terminating null, which c_str() provides; the text is read in
        // one go, not in chunks.
        rapidjson::StringStream stream(text.c_str());
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        // Checks only that the text is well formed: the handler ignores the values, so no token is
        // compared here.
        if (reader.Parse(stream, handler).IsError()) state.SkipWithError("refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

READER_BENCHMARKS(rapidjson_sax);
#endif

} // namespace

BENCHMARK_MAIN();
