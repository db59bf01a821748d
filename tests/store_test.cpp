// store and forget through the real process.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "helper_process.h"
#include "near_misses.h"

namespace {

const std::string token = CREDENTIALS_HELPER_TOKEN;
const std::string good = "{\"token\":\"" + token + "\"}";
const std::string refused = "json unmarshal failed";
const std::string wrong_token = "incorrect token value to store";

struct StoreCase {
    std::string what;
    std::string host;
    std::string input;
    std::string error; // empty for success
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.what;
}

class Store : public testing::TestWithParam<StoreCase> {};

TEST_P(Store, DecidesTheRequest) {
    const StoreCase& c = GetParam();
    const HelperOutcome outcome = run_helper({"store", c.host}, c.input);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.error, c.error);
}

std::string escaped_first_letter(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    const auto c = static_cast<unsigned char>(text[0]);
    return std::string("\\u00") + hex[c / 16] + hex[c % 16] + text.substr(1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Store,
    testing::Values(
        StoreCase{"the token", "example.org", good, ""},
        StoreCase{"white space around and inside", "example.org",
                  "\n { \"token\" : \"" + token + "\" }\r\n\t", ""},
        StoreCase{"further members", "example.org",
                  "{\"username\":\"quomby\",\"token\":\"" + token + "\",\"n\":[1,{}]}", ""},
        StoreCase{"the token escaped", "example.org",
                  "{\"token\":\"" + escaped_first_letter(token) + "\"}", ""},
        StoreCase{"the name escaped", "example.org",
                  "{\"" + escaped_first_letter("token") + "\":\"" + token + "\"}", ""},
        StoreCase{"the token in upper case", "example.org",
                  "{\"token\":\"" + std::string(1, static_cast<char>(token[0] - 32)) +
                      token.substr(1) + "\"}",
                  wrong_token},
        StoreCase{"the name in upper case", "example.org", "{\"Token\":\"" + token + "\"}",
                  wrong_token},
        StoreCase{"the token, then another", "example.org",
                  "{\"token\":\"" + token + "\",\"token\":\"x\"}", wrong_token},
        StoreCase{"another, then the token", "example.org",
                  "{\"token\":\"x\",\"token\":\"" + token + "\"}", ""},
        StoreCase{"a number", "example.org", "{\"token\":1}", wrong_token},
        StoreCase{"null token", "example.org", "{\"token\":null}", wrong_token},
        StoreCase{"an array", "example.org", "{\"token\":[\"" + token + "\"]}", wrong_token},
        StoreCase{"an object", "example.org", "{\"token\":{}}", wrong_token},
        StoreCase{"no token", "example.org", "{}", wrong_token},
        StoreCase{"null for the primary host", "example.org", "null", wrong_token},
        StoreCase{"null for another host", "other.example.org", "null",
                  "can't store credentials for other.example.org"},
        StoreCase{"the token for the alternate host", "alternate.example.org", good,
                  "can't store credentials for alternate.example.org"},
        StoreCase{"the token for the failing host", "failing.example.org", good,
                  "can't store credentials for failing.example.org"},
        StoreCase{"the host is not quoted", "a \"b\"\n", "{}",
                  "can't store credentials for a \"b\"\n"},
        StoreCase{"the host in upper case", "EXAMPLE.ORG", good,
                  "can't store credentials for EXAMPLE.ORG"},
        StoreCase{"empty input", "example.org", "", refused},
        StoreCase{"white space alone", "example.org", " \n", refused},
        StoreCase{"an array", "example.org", "[]", refused},
        StoreCase{"a bare string", "example.org", "\"" + token + "\"", refused},
        StoreCase{"two objects", "example.org", good + good, refused},
        StoreCase{"a trailing comma", "example.org", "{\"token\":\"" + token + "\",}", refused},
        StoreCase{"a byte-order mark", "example.org", "\xef\xbb\xbf" + good, refused},
        StoreCase{"too large a number", "example.org", "{\"token\":\"" + token + "\",\"n\":1e309}",
                  refused},
        // An unacceptable text is reported before the host is looked at.
        StoreCase{"a refused text for another host", "other.example.org", "[]", refused},
        StoreCase{"a refused text for the failing host", "failing.example.org", "{", refused},
        StoreCase{"empty input for another host", "", "", refused}));

// The token is stored for the primary host alone: not for a near miss of any canned host.
std::vector<StoreCase> near_miss_hosts() {
    std::vector<StoreCase> cases;
    for (const std::string& host : canned_hosts) {
        for (const std::string& miss : near_misses(host))
            cases.push_back(
                {"the token for " + miss, miss, good, "can't store credentials for " + miss});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(NearMissHosts, Store, testing::ValuesIn(near_miss_hosts()));

// Near misses of the token, and of the member's name, whole or with the first letter escaped.
std::vector<StoreCase> near_miss_tokens() {
    std::vector<StoreCase> cases;
    for (const std::string& miss : near_misses(token)) {
        cases.push_back(
            {"the token " + miss, "example.org", "{\"token\":\"" + miss + "\"}", wrong_token});
        cases.push_back({"the token " + miss + ", escaped", "example.org",
                         "{\"token\":\"" + escaped_first_letter(miss) + "\"}", wrong_token});
    }
    for (const std::string& miss : near_misses("token")) {
        cases.push_back({"the name " + miss, "example.org", "{\"" + miss + "\":\"" + token + "\"}",
                         wrong_token});
        cases.push_back({"the name " + miss + ", escaped", "example.org",
                         "{\"" + escaped_first_letter(miss) + "\":\"" + token + "\"}",
                         wrong_token});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(NearMissTokens, Store, testing::ValuesIn(near_miss_tokens()));

// store for `host` with `fd` as its standard input, which it closes afterwards.
HelperOutcome store_from(int fd, const std::string& host) {
    EXPECT_GE(fd, 0) << std::strerror(errno);
    HelperRun run;
    run.arguments = {"store", host};
    run.input_fd = fd;
    HelperOutcome outcome = run_helper(run);
    close(fd);
    return outcome;
}

TEST(StoreInput, OpenForWritingOnly) {
    const HelperOutcome outcome = store_from(open("/dev/null", O_WRONLY), "other.example.org");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "invalid input: read /dev/stdin: bad file descriptor");
}

TEST(StoreInput, ADirectory) {
    const HelperOutcome outcome = store_from(open("/", O_RDONLY), "example.org");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "invalid input: read /dev/stdin: is a directory");
}

TEST(StoreInput, NonBlockingPipeWithLateData) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.nonblocking_input = true;
    run.feed = [](int fd, pid_t) {
        for (const std::string& piece :
             {std::string("{\"tok"), std::string("en\":\""), token, std::string("\" }")}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        }
    };
    const HelperOutcome outcome = run_helper(run);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.error, "");
}

// A writer that fills a non-blocking pipe faster than it is read, once the helper waits on it:
// the helper wakes for the data, not only for the writer's end.
TEST(StoreInput, NonBlockingPipeFilledWhileTheHelperWaits) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.nonblocking_input = true;
    run.feed = [](int fd, pid_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(
            write_all(fd, "{" + std::string(4 << 20, ' ') + "\"token\":\"" + token + "\"}"));
    };
    const HelperOutcome outcome = run_helper(run);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.error, "");
}

// A long request is read to its end before it is refused: the client never sees a broken pipe,
// and a file handed as input is left at its end.
TEST(StoreInput, LongInputIsReadToTheEndBeforeARefusal) {
    const std::string padding(8 << 20, ' ');
    const struct {
        std::string host;
        std::string input;
        std::string error;
    } cases[] = {
        {"example.org", "[" + padding + "]", refused},
        {"other.example.org", "{" + padding + "\"token\":\"" + token + "\"}",
         "can't store credentials for other.example.org"},
    };
    for (const auto& c : cases) {
        const int fd = file_with(c.input);
        HelperRun run;
        run.arguments = {"store", c.host};
        run.input_fd = fd;
        EXPECT_EQ(run_helper(run).error, c.error);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(c.input.size())) << c.host;
        close(fd);

        bool whole_input_written = false;
        run.input_fd.reset();
        run.feed = [&](int pipe, pid_t) { whole_input_written = write_all(pipe, c.input); };
        EXPECT_EQ(run_helper(run).error, c.error);
        EXPECT_TRUE(whole_input_written) << c.host;
    }
}

// A connection that breaks after part of the request has arrived is a read failure, not a short
// document.
TEST(StoreInput, ConnectionResetAfterPartOfTheInput) {
    const std::pair<int, int> connection = loopback_connection();
    const int client = connection.first;
    const int server = connection.second;

    std::thread peer([client] {
        const std::string part = "{\"token\":\"" + token.substr(0, 3);
        EXPECT_TRUE(write_all(client, part));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const linger reset{1, 0}; // closing with a zero linger time sends a reset
        EXPECT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        close(client);
    });
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = server;
    const HelperOutcome outcome = run_helper(run);
    peer.join();
    close(server);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "invalid input: read /dev/stdin: connection reset by peer");
}

// Containers and some runners start processes with a small stack; its size must not decide the
// outcome, even when a long host already fills most of it.
TEST(StoreInput, SmallStack) {
    constexpr rlim_t stack_limit = 128 * 1024;
    // From the stack's top down: the arguments' strings, their pointers and the auxiliary vector
    // (under 4 KiB besides the host); the kernel's random offset of the stack's start (up to 8 KiB
    // on Linux); where the helper links dynamically, the dynamic loader's and the system
    // libraries' start-up (given 48 KiB); and the helper's own frames, a few KiB, given 8. The
    // host takes the rest: 108 KiB for a static helper, 60 KiB for a dynamic one.
    constexpr std::size_t dynamic_start_up = HELPER_IS_STATIC ? 0 : 48 * 1024;
    const std::string long_host(stack_limit - 4 * 1024 - 8 * 1024 - dynamic_start_up - 8 * 1024,
                                'h');
    const struct {
        std::string host;
        std::string error;
    } cases[] = {{"example.org", ""}, {long_host, "can't store credentials for " + long_host}};
    for (const auto& c : cases) {
        HelperRun run;
        run.arguments = {"store", c.host};
        run.input = good;
        run.stack_limit = stack_limit;
        run.empty_environment = true;
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0) << c.host.size() << "-byte host";
        EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1) << c.host.size() << "-byte host";
        // Compared whole, but not printed whole.
        EXPECT_TRUE(outcome.error == c.error) << outcome.error.substr(0, 80);
    }
}

#if defined(O_DIRECT) || defined(F_NOCACHE)
// Opens `path` for reading past the system's cache: O_DIRECT where it exists, F_NOCACHE on macOS.
int open_uncached(const std::string& path) {
#ifdef O_DIRECT
    return open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
#else
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fcntl(fd, F_NOCACHE, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#endif
}

// A file holding `content` in `folder`, where one can be made, for as long as this lives.
struct ScratchFile {
    std::string path;
    ScratchFile(const std::string& folder, const std::string& content) {
        std::string pattern = folder + "/credentials-helper-direct-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        const bool written = write_all(fd, content);
        close(fd);
        if (written) {
            path = pattern;
        } else {
            unlink(pattern.c_str());
        }
    }
    ~ScratchFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

enum class Uncached { refused, unaligned_reads_too, aligned_reads_only };

// How reading `path`, which holds `content`, past the cache goes in its file system.
Uncached uncached_reads(const std::string& path, const std::string& content) {
    const int fd = open_uncached(path);
    if (fd < 0) return Uncached::refused;
    // Into memory aligned as the helper's read buffer is, then into memory a byte off.
    constexpr std::size_t size = 16 * 1024;
    alignas(size) static char buffer[2 * size];
    const bool aligned = pread(fd, buffer, size, 0) == static_cast<ssize_t>(content.size()) &&
                         std::string(buffer, content.size()) == content;
    const bool unaligned = pread(fd, buffer + 1, size, 0) >= 0;
    close(fd);
    if (!aligned) return Uncached::refused;
    return unaligned ? Uncached::unaligned_reads_too : Uncached::aligned_reads_only;
}
#endif

// Direct I/O reads only into suitably aligned memory; the outcome must not depend on where the
// read buffer happens to lie. The test runs where the file system refuses reads into unaligned
// memory, so that a misplaced buffer shows, else wherever uncached reads work at all.
TEST(StoreInput, FileOpenedForDirectInput) {
#if !defined(O_DIRECT) && !defined(F_NOCACHE)
    GTEST_SKIP() << "this system has neither O_DIRECT nor F_NOCACHE";
#else
    std::vector<std::string> folders = {SCRATCH_DIR, "/var/tmp"};
    if (const char* home = std::getenv("HOME")) folders.emplace_back(home);
    folders.emplace_back("/tmp");
    folders.emplace_back(".");
    std::unique_ptr<ScratchFile> chosen;
    Uncached chosen_reads = Uncached::refused;
    std::string tried;
    for (const std::string& folder : folders) {
        auto file = std::make_unique<ScratchFile>(folder, good);
        const Uncached reads =
            file->path.empty() ? Uncached::refused : uncached_reads(file->path, good);
        tried += " " + folder;
        if (reads > chosen_reads) {
            chosen = std::move(file);
            chosen_reads = reads;
        }
        if (reads == Uncached::aligned_reads_only) break;
    }
    if (!chosen) GTEST_SKIP() << "no file system here reads past its cache:" << tried;
    const bool aligned_only = chosen_reads == Uncached::aligned_reads_only;
    RecordProperty("uncached_file", chosen->path);
    RecordProperty("unaligned_reads_refused", aligned_only ? "yes" : "no");
    std::cout << "reading " << chosen->path << " past the cache; reads into unaligned memory "
              << (aligned_only ? "fail" : "work") << " there\n";
    for (int i = 0; i < 50; ++i) {
        const HelperOutcome outcome = store_from(open_uncached(chosen->path), "example.org");
        EXPECT_EQ(outcome.status, 0) << "run " << i;
        EXPECT_EQ(outcome.error, "") << "run " << i;
    }
#endif
}

} // namespace
