// The JSON reader alone on in-memory documents, fed in the helper's chunk size: the generated
// kinds and every .json document of the benchmark documents' folder, made a store request. For
// reference, where their headers are installed, RapidJSON's SAX reader on the generated kinds
// and simdjson's DOM parser, warm, on all of them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "documents.h"
#include "json_reader.h"

#ifdef HAVE_RAPIDJSON
#include <rapidjson/reader.h>
#endif
#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

constexpr std::size_t document_size = 64 << 20;
constexpr std::size_t chunk_size = 256 * 1024;

void read_text(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        JsonReader::DeepNesting deep_nesting;
        JsonReader reader("token", CREDENTIALS_HELPER_TOKEN, deep_nesting);
        for (std::size_t at = 0; at < text.size(); at += chunk_size) {
            reader.feed(text.data() + at, std::min(chunk_size, text.size() - at));
        }
        if (!reader.accepted() || !reader.member_matches()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(reader);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void json_reader(benchmark::State& state, DocumentKind kind) {
    read_text(state, document(kind, document_size, CREDENTIALS_HELPER_TOKEN));
}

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
        rapidjson::StringStream stream(text.c_str());
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        if (reader.Parse(stream, handler).IsError()) state.SkipWithError("refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

READER_BENCHMARKS(rapidjson_sax);
#endif

#ifdef HAVE_SIMDJSON
// Warm: the parser has its buffers from the first round on, as a long-lived reader would.
void parse_with_simdjson(benchmark::State& state, const std::string& text) {
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("refused");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void simdjson_dom(benchmark::State& state, DocumentKind kind) {
    parse_with_simdjson(state, document(kind, document_size, CREDENTIALS_HELPER_TOKEN));
}

READER_BENCHMARKS(simdjson_dom);
#endif

// The folder's documents, in name order, each made a store request; a document that is not an
// object at its top is left out, saying so.
std::vector<std::pair<std::string, std::string>> benchmark_documents() {
    std::vector<std::pair<std::string, std::string>> requests;
    const std::filesystem::path folder = BENCHMARK_DOCUMENTS_DIR;
    if (folder.empty()) return requests;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream json;
        json << file.rdbuf();
        std::string request;
        if (!request_from_document(json.str(), CREDENTIALS_HELPER_TOKEN, request)) {
            std::fprintf(stderr, "%s has no object at its top: left out\n", path.c_str());
            continue;
        }
        requests.emplace_back(path.filename().string(), std::move(request));
    }
    return requests;
}

} // namespace

int main(int argc, char** argv) {
    // Registered before the command line is read, and kept alive for the whole run.
    static const auto documents = benchmark_documents();
    for (const auto& [name, text] : documents) {
        const std::string& request = text;
        benchmark::RegisterBenchmark(("json_reader/" + name).c_str(), [&request](
                                                                          benchmark::State& state) {
            read_text(state, request);
        })->Unit(benchmark::kMillisecond);
#ifdef HAVE_SIMDJSON
        benchmark::RegisterBenchmark(
            ("simdjson_dom/" + name).c_str(),
            [&request](benchmark::State& state) { parse_with_simdjson(state, request); })
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
