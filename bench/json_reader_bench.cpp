// The JSON reader alone on in-memory documents, fed in the helper's chunk size.

#include <benchmark/benchmark.h>

#include "documents.h"
#include "json_reader.h"

namespace {

constexpr std::size_t document_size = 64 << 20;
constexpr std::size_t chunk_size = 256 * 1024;

void read_document(benchmark::State& state, DocumentKind kind) {
    const std::string text = document(kind, document_size, CREDENTIALS_HELPER_TOKEN);
    for (auto _ : state) {
        JsonReader reader(CREDENTIALS_HELPER_TOKEN);
        for (std::size_t at = 0; at < text.size(); at += chunk_size) {
            reader.feed(text.data() + at, std::min(chunk_size, text.size() - at));
        }
        if (!reader.accepted() || !reader.token_matches()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(reader);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(read_document, string, DocumentKind::string)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_document, members, DocumentKind::members)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_document, numbers, DocumentKind::numbers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_document, members_pretty, DocumentKind::members_pretty)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
