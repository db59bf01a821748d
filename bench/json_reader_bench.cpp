// The JSON reader alone on in-memory documents, fed in the helper's chunk size: the generated
// kinds and every .json document of the benchmark documents' folder, made a store request. For
// reference, where they are installed, RapidJSON's SAX reader and simdjson's DOM parser, warm.
// Each benchmark is named READER/DOCUMENT.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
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
// A document slightly over 64 MiB takes 256 full chunks and a shorter last one.
constexpr std::size_t chunk_size = 256 * 1024;

void json_reader(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        JsonReader::DeepNesting deep_nesting;
        JsonReader reader("token", CREDENTIALS_HELPER_TOKEN, deep_nesting);
        for (std::size_t at = 0; at < text.size(); at += chunk_size) {
            reader.feed(text.data() + at, std::min(chunk_size, text.size() - at));
        }
        if (!reader.accepted() || !reader.member_matches()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(reader);
    }
}

#ifdef HAVE_RAPIDJSON
void rapidjson_sax(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        rapidjson::StringStream stream(text.c_str());
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        if (reader.Parse(stream, handler).IsError()) state.SkipWithError("refused");
    }
}
#endif

#ifdef HAVE_SIMDJSON
// Warm: the parser keeps its buffers from the first round on, as a long-lived reader would.
void simdjson_dom(benchmark::State& state, const std::string& text) {
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("refused");
        benchmark::DoNotOptimize(root);
    }
}
#endif

using Reader = void (*)(benchmark::State&, const std::string&);

// A generated kind, made when a benchmark first asks for it and then kept for the other readers:
// a short run's filter leaves most kinds unread.
const std::string& generated(DocumentKind kind) {
    static std::map<DocumentKind, std::string> made;
    auto found = made.find(kind);
    if (found == made.end())
        found = made.emplace(kind, document(kind, document_size, CREDENTIALS_HELPER_TOKEN)).first;
    return found->second;
}

// The folder's documents, in name order, each made a store request; one that is not an object
// at its top is left out, saying so.
std::vector<std::pair<std::string, std::string>> folder_documents() {
    std::vector<std::pair<std::string, std::string>> requests;
    const std::filesystem::path folder = BENCHMARK_DOCUMENTS_DIR;
    if (folder.empty()) return requests;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::string request;
        if (request_from_file(path.c_str(), CREDENTIALS_HELPER_TOKEN, request))
            requests.emplace_back(path.filename().string(), std::move(request));
        else
            std::fprintf(stderr, "%s is not readable, or no object: left out\n", path.c_str());
    }
    return requests;
}

void add(const std::string& name, Reader reader, std::function<const std::string&()> text) {
    benchmark::RegisterBenchmark(name.c_str(), [reader, text](benchmark::State& state) {
        const std::string& document = text();
        reader(state, document);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    })->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Kept for the whole run, as the benchmarks refer to them.
    static const auto documents = folder_documents();
    const std::pair<const char*, Reader> readers[] = {
        {"json_reader", json_reader},
#ifdef HAVE_RAPIDJSON
        {"rapidjson_sax", rapidjson_sax},
#endif
#ifdef HAVE_SIMDJSON
        {"simdjson_dom", simdjson_dom},
#endif
    };
    for (const auto& [reader_name, reader] : readers) {
        const std::string prefix = std::string(reader_name) + "/";
        for (const auto& [kind_name, kind] : document_kinds)
            add(prefix + kind_name, reader,
                [kind = kind]() -> const std::string& { return generated(kind); });
        for (const auto& [document_name, text] : documents)
            add(prefix + document_name, reader,
                [&text = text]() -> const std::string& { return text; });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
