// Each standard stream missing in turn, and all three, in every way this system can start the
// helper without one: what the helper does must not change, and a missing input reads as empty
// rather than failing.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "canned_texts.h"
#include "helper.h"

namespace {

struct Missing {
    const char* what;
    bool input;
    bool output;
    bool error;
    std::vector<std::string> arguments;
    std::string input_bytes; // on standard input where it is there
    int status;
    std::string output_bytes;
    std::string error_bytes;
};

void PrintTo(const Missing& c, std::ostream* os) {
    *os << c.what;
}

class ClosedStreams : public testing::TestWithParam<Missing> {};

TEST_P(ClosedStreams, ChangeNothingElse) {
    const Missing& c = GetParam();
    for (const MissingStream& missing : missing_streams) {
        SCOPED_TRACE(missing.name);
        HelperRun run;
        run.arguments = c.arguments;
        run.input = c.input_bytes;
        if (c.input) run.input_fd = missing.fd;
        if (c.output) run.output_fd = missing.fd;
        if (c.error) run.error_fd = missing.fd;
        expect_outcome(run_helper(run), c.status, c.output_bytes, c.error_bytes);
    }
}

const std::string failing = "failing because you told me to fail\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedStreams,
    testing::Values(
        Missing{"input, store",
                true,
                false,
                false,
                {"store", "example.org"},
                "",
                1,
                "",
                unmarshal_failed},
        // The text is judged before the host.
        Missing{"input, store for another host",
                true,
                false,
                false,
                {"store", "other.example.org"},
                "",
                1,
                "",
                unmarshal_failed},
        Missing{"input, get for the failing host",
                true,
                false,
                false,
                {"get", "failing.example.org"},
                "",
                1,
                "",
                failing},
        Missing{
            "input, get", true, false, false, {"get", "example.org"}, "", 0, primary_answer, ""},
        Missing{"output, get", false, true, false, {"get", "example.org"}, "", 0, "", ""},
        Missing{"output, get for the failing host",
                false,
                true,
                false,
                {"get", "failing.example.org"},
                "",
                1,
                "",
                failing},
        Missing{"error, get for the failing host",
                false,
                false,
                true,
                {"get", "failing.example.org"},
                "",
                1,
                "",
                ""},
        Missing{"error, get for the alternate host",
                false,
                false,
                true,
                {"get", "alternate.example.org"},
                "",
                0,
                "{\"username\":\"quomby\"}",
                ""},
        Missing{
            "error, get", false, false, true, {"get", "example.org"}, "", 0, primary_answer, ""},
        Missing{"error, store",
                false,
                false,
                true,
                {"store", "example.org"},
                primary_answer,
                0,
                "",
                ""},
        Missing{"all three, get", true, true, true, {"get", "example.org"}, "", 0, "", ""},
        Missing{"all three, get for the failing host",
                true,
                true,
                true,
                {"get", "failing.example.org"},
                "",
                1,
                "",
                ""}));

} // namespace
