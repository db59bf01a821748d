// The helper as its clients see it: arguments in; standard output, standard error and the exit
// status out.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "helper_process.h"
#include "near_misses.h"

namespace {

// Starts the helper for one request after another and compares status, output and error byte for
// byte. Requests that need no input are rows of Expected, written out or built from near_misses,
// and run through one parameterised suite with a file as standard input whose offset must not
// move. The other tests mostly hand run_helper descriptors of their own: closed ones, local
// sockets that show how many writes a message took, and a pipe whose reader is gone. Such
// descriptors stay the test's to close, since run_helper closes only the pipes it made.
const std::string token = CREDENTIALS_HELPER_TOKEN;

// One request and what must come of it. It is filled by position from braces, so the order of the
// fields matters: arguments, output, error, status. Tests that run the helper themselves leave the
// arguments empty, as the comparison does not look at them.
struct Expected {
    std::vector<std::string> arguments;
    std::string output;
    std::string error;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Expected; without it a failing case would be shown as the raw bytes of the object. The brackets
// make empty arguments and stray spaces visible: {"get ", "x"} prints as "arguments: [get ] [x]".
void PrintTo(const Expected& expected, std::ostream* os) {
    *os << "arguments:";
    for (const auto& argument : expected.arguments)
        *os << " [" << argument << "]";
}

// Takes the expectation first, unlike the function of the same name in helper_process.h. The
// checks do not stop at the first mismatch, so one failure shows the status together with both
// texts.
void expect_outcome(const Expected& expected, const HelperOutcome& outcome) {
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, expected.status);
    EXPECT_EQ(outcome.output, expected.output);
    EXPECT_EQ(outcome.error, expected.error);
}

// Standard input a regular file with data, so that reading any of it shows in its offset.
HelperOutcome run_with_unread_input(const std::vector<std::string>& arguments) {
    // The content is text that store accepts, and file_with leaves the offset at 0.
    const int fd = file_with("{\"token\":\"" + token + "\"}");
    HelperRun run;
    run.arguments = arguments;
    run.input_fd = fd;
    HelperOutcome outcome = run_helper(run);
    // The helper's standard input is a duplicate of this descriptor and shares its offset, so a
    // single byte read there would give 1 here. Seeking by 0 from the current place only reports
    // the offset.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "standard input was read";
    close(fd);
    return outcome;
}

// Holds no state; the suite is instantiated four times below with different rows.
class AnswersWithoutReadingInput : public testing::TestWithParam<Expected> {};

TEST_P(AnswersWithoutReadingInput, ExactBytesAndStatus) {
    expect_outcome(GetParam(), run_with_unread_input(GetParam().arguments));
}

const std::string not_enough = "not enough arguments\n";
// Built from token during start-up, in order of declaration, so token must stay above it.
const std::string primary_answer = "{\"token\":\"" + token + "\"}";

// The count of arguments is judged before the verb: "example.org" alone is too few, while "GET"
// with a host is an unknown verb. A verb comes back quoted and escaped, so a tab in it appears as
// \t, but a host comes back raw: "%q \n" keeps its percent sign and its newline. The messages
// about forget end without a newline of their own, the others with one.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsAndVerbs, AnswersWithoutReadingInput,
    testing::Values(
        Expected{{}, "", not_enough, 1}, Expected{{"get"}, "", not_enough, 1},
        Expected{{"store"}, "", not_enough, 1}, Expected{{"example.org"}, "", not_enough, 1},
        Expected{{"GET", "example.org"}, "", "unknown subcommand \"GET\"\n", 1},
        Expected{{"Store", "example.org"}, "", "unknown subcommand \"Store\"\n", 1},
        Expected{{"", "example.org"}, "", "unknown subcommand \"\"\n", 1},
        Expected{{"ge\tt", "x"}, "", "unknown subcommand \"ge\\tt\"\n", 1},
        Expected{{"\xff", "x"}, "", "unknown subcommand \"\\xff\"\n", 1},
        Expected{{"a\"b\\c", "x"}, "", "unknown subcommand \"a\\\"b\\\\c\"\n", 1},
        Expected{{"get ", "x"}, "", "unknown subcommand \"get \"\n", 1},
        Expected{
            {"\xc3\xa9t\xe2\x80\xa8", "x"}, "", "unknown subcommand \"\xc3\xa9t\\u2028\"\n", 1},
        Expected{{"forget", "example.org"}, "", "", 0},
        Expected{{"forget", "example.org", "extra"}, "", "", 0},
        Expected{{"forget", "failing.example.org"},
                 "",
                 "can't forget credentials for failing.example.org",
                 1},
        Expected{{"forget", "alternate.example.org"},
                 "",
                 "can't forget credentials for alternate.example.org",
                 1},
        Expected{{"forget", "Example.org"}, "", "can't forget credentials for Example.org", 1},
        Expected{{"forget", ""}, "", "can't forget credentials for ", 1},
        Expected{{"forget", "%q \n"}, "", "can't forget credentials for %q \n", 1}));

Expected unknown_verb(const std::string& verb, const std::string& literal) {
    return {{verb, "example.org"}, "", "unknown subcommand \"" + literal + "\"\n", 1};
}

// An unknown verb's literal at each bound of strict UTF-8 and of the \x, \u and \U forms.
INSTANTIATE_TEST_SUITE_P(
    QuotedVerbs, AnswersWithoutReadingInput,
    testing::Values(
        // Two bytes: the lowest and highest leads, the lowest and highest code points.
        unknown_verb("\xc0\x80", "\\xc0\\x80"), unknown_verb("\xc1\xbf", "\\xc1\\xbf"),
        unknown_verb("\xc2\x80", "\\u0080"), unknown_verb("\xc2\x9f", "\\u009f"),
        unknown_verb("\xc2\xa0", "\\u00a0"), unknown_verb("\xdf\x80", "\xdf\x80"),
        unknown_verb("\xdf\xbf", "\xdf\xbf"), unknown_verb("\xc2\xc0", "\\xc2\\xc0"),
        // Three bytes: overlong forms, the surrogates, the ends of the range.
        unknown_verb("\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"),
        unknown_verb("\xe0\xa0\x80", "\xe0\xa0\x80"), unknown_verb("\xed\x9f\xbf", "\\ud7ff"),
        unknown_verb("\xed\xa0\x80", "\\xed\\xa0\\x80"), unknown_verb("\xee\x80\x80", "\\ue000"),
        unknown_verb("\xef\xbf\xbf", "\\uffff"), unknown_verb("\xe2\x80\x80", "\\u2000"),
        unknown_verb("\xe2\x82\xbf", "\xe2\x82\xbf"),
        // The third byte out of range, or missing.
        unknown_verb("\xe2\x82\xc0", "\\xe2\\x82\\xc0"),
        unknown_verb("\xe2\x82\x7f", "\\xe2\\x82\\x7f"), unknown_verb("\xe2\x82", "\\xe2\\x82"),
        unknown_verb("\xe2\x82x", "\\xe2\\x82x"),
        // Four bytes: overlong forms, the first past \uffff, the last, past U+10FFFF.
        unknown_verb("\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"),
        unknown_verb("\xf0\x90\x80\x80", "\xf0\x90\x80\x80"),
        unknown_verb("\xf0\x90\x80\x8c", "\\U0001000c"),
        unknown_verb("\xf3\xa0\x80\x81", "\\U000e0001"),
        unknown_verb("\xf4\x8f\xbf\xbf", "\\U0010ffff"),
        unknown_verb("\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"),
        unknown_verb("\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"),
        // The third or fourth byte out of range, or the last missing.
        unknown_verb("\xf0\x9f\xc0\x80", "\\xf0\\x9f\\xc0\\x80"),
        unknown_verb("\xf0\x9f\x98\xc0", "\\xf0\\x9f\\x98\\xc0"),
        unknown_verb("\xf0\x9f\x98", "\\xf0\\x9f\\x98")));

// Hosts match byte for byte: a change of case, a trailing dot, a port or a leading space makes a
// host unknown, which get answers with {} and status 0, not with an error. Arguments after the
// host are ignored, for the failing host too.
INSTANTIATE_TEST_SUITE_P(
    Get, AnswersWithoutReadingInput,
    testing::Values(
        Expected{{"get", "example.org"}, primary_answer, "", 0},
        Expected{{"get", "example.org", "more", "arguments"}, primary_answer, "", 0},
        Expected{{"get", "alternate.example.org"}, "{\"username\":\"quomby\"}", "", 0},
        Expected{{"get", "failing.example.org"}, "", "failing because you told me to fail\n", 1},
        Expected{{"get", "failing.example.org", "extra"},
                 "",
                 "failing because you told me to fail\n",
                 1},
        Expected{{"get", "other.example.org"}, "{}", "", 0}, Expected{{"get", ""}, "{}", "", 0},
        Expected{{"get", "EXAMPLE.ORG"}, "{}", "", 0},
        Expected{{"get", "example.org."}, "{}", "", 0},
        Expected{{"get", "example.orh"}, "{}", "", 0},
        Expected{{"get", "example.org:443"}, "{}", "", 0},
        Expected{{"get", " example.org"}, "{}", "", 0},
        Expected{{"get", "failing.example.orG"}, "{}", "", 0},
        Expected{{"get", "alternate.example.or"}, "{}", "", 0}));

// Near misses of each verb are unknown verbs; near misses of each canned host are hosts with
// nothing canned.
std::vector<Expected> near_miss_cases() {
    std::vector<Expected> cases;
    for (const std::string& verb : verbs) {
        // The miss serves as its own literal, which holds only while near_misses yields text that
        // quoting leaves unchanged. A miss that needed escaping would have to be passed with its
        // escaped form.
        for (const std::string& miss : near_misses(verb))
            cases.push_back(unknown_verb(miss, miss));
    }
    for (const std::string& host : canned_hosts) {
        // Each miss gives two rows because the verbs treat an unknown host differently: get
        // succeeds with {}, forget fails and names the host. A miss equal to another canned host
        // would break these expectations.
        for (const std::string& miss : near_misses(host)) {
            cases.push_back({{"get", miss}, "{}", "", 0});
            cases.push_back({{"forget", miss}, "", "can't forget credentials for " + miss, 1});
        }
    }
    return cases;
}

// The first name must differ from those of the other instantiations of this suite, as it becomes
// part of the test names.
INSTANTIATE_TEST_SUITE_P(NearMisses, AnswersWithoutReadingInput,
                         testing::ValuesIn(near_miss_cases()));

TEST(Get, PrimaryAnswerIsTheTokenWithNothingAfterIt) {
    const HelperOutcome outcome = run_helper({"get", "example.org"});
    // The opening {"token":" is 10 bytes and the closing quote and brace are 2, so a trailing
    // newline would make the size one too large. This has to be an ASSERT: it ends the test before
    // back() could be called on an empty string.
    ASSERT_EQ(outcome.output.size(), 10 + token.size() + 2);
    EXPECT_EQ(outcome.output.substr(0, 10), "{\"token\":\"");
    EXPECT_EQ(outcome.output.back(), '}');
}

// Each standard stream closed in turn: what the helper does must not change, and a closed
// input reads as empty rather than failing.
TEST(ClosedStreams, ClosedInputReadsAsEmpty) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    // No input pipe is made and no writer thread is started; the child closes descriptor 0 before
    // it runs the helper.
    run.input_fd = closed_stream;
    expect_outcome({{}, "", "json unmarshal failed", 1}, run_helper(run));
    run.arguments = {"store", "other.example.org"}; // the text is judged before the host
    // With the text {} this host would be refused with "can't store credentials for
    // other.example.org"; empty text fails earlier, as it is not JSON.
    expect_outcome({{}, "", "json unmarshal failed", 1}, run_helper(run));
    run.arguments = {"get", "failing.example.org"};
    expect_outcome({{}, "", "failing because you told me to fail\n", 1}, run_helper(run));
    run.arguments = {"get", "example.org"};
    expect_outcome({{}, primary_answer, "", 0}, run_helper(run));
}

TEST(ClosedStreams, ClosedOutput) {
    HelperRun run;
    run.output_fd = closed_stream;
    run.arguments = {"get", "example.org"};
    // The status stays 0 although the answer has nowhere to go.
    expect_outcome({{}, "", "", 0}, run_helper(run));
    run.arguments = {"get", "failing.example.org"};
    expect_outcome({{}, "", "failing because you told me to fail\n", 1}, run_helper(run));
}

TEST(ClosedStreams, ClosedError) {
    HelperRun run;
    run.error_fd = closed_stream;
    run.arguments = {"get", "failing.example.org"};
    // Without a message to compare, the status of 1 alone tells that the request was refused.
    expect_outcome({{}, "", "", 1}, run_helper(run));
    run.arguments = {"get", "alternate.example.org"};
    expect_outcome({{}, "{\"username\":\"quomby\"}", "", 0}, run_helper(run));
    run.arguments = {"store", "example.org"};
    // Standard input is an ordinary pipe in this test, so store gets text it can accept and must
    // end with 0.
    run.input = "{\"token\":\"" + token + "\"}";
    expect_outcome({{}, "", "", 0}, run_helper(run));
}

TEST(ClosedStreams, AllThreeClosed) {
    for (const char* host : {"example.org", "failing.example.org"}) {
        HelperRun run;
        run.arguments = {"get", host};
        run.input_fd = run.output_fd = run.error_fd = closed_stream;
        // With no pipe to reach its end, run_helper learns of the exit by polling waitpid.
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, std::string(host) == "example.org" ? 0 : 1);
    }
}

// Each answer and each message leaves in one write: through a local socket that keeps the bounds
// of every write, sequenced-packet or datagram, the client receives exactly one message, holding
// all of it.
TEST(OneWrite, EachAnswerAndMessage) {
    // Each row names the one stream that carries its message. The input matters only to the store
    // rows: [] is not accepted as credentials, while {} is, and then the host is refused.
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        bool on_output; // else on standard error
        std::string expected;
    } cases[] = {
        {{"get", "example.org"}, "", true, primary_answer},
        {{"get", "alternate.example.org"}, "", true, "{\"username\":\"quomby\"}"},
        {{"get", "other.example.org"}, "", true, "{}"},
        {{"get", "failing.example.org"}, "", false, "failing because you told me to fail\n"},
        {{"get"}, "", false, not_enough},
        {{"GET", "x"}, "", false, "unknown subcommand \"GET\"\n"},
        {{"store", "example.org"}, "[]", false, "json unmarshal failed"},
        {{"store", "other.example.org"},
         "{}",
         false,
         "can't store credentials for other.example.org"},
        {{"forget", "x"}, "", false, "can't forget credentials for x"},
    };
    const struct {
        int type;
        const char* name;
    } socket_types[] = {{SOCK_SEQPACKET, "sequenced-packet"}, {SOCK_DGRAM, "datagram"}};
    // Counts the socket types this system offers, so that a run that checked nothing is not
    // reported as passed.
    int types_tried = 0;
    for (const auto& socket_type : socket_types) {
        // A trial pair settles whether the type is supported before any case runs. After that, a
        // failing socketpair in the loop below is an error and not a reason to move on.
        int probe[2];
        if (socketpair(AF_UNIX, socket_type.type, 0, probe) != 0) {
            // macOS, for one, has no local sequenced-packet sockets.
            ASSERT_TRUE(errno == EPROTONOSUPPORT || errno == ESOCKTNOSUPPORT ||
                        errno == EPROTOTYPE || errno == EOPNOTSUPP)
                << socket_type.name << ": " << std::strerror(errno);
            continue;
        }
        close(probe[0]);
        close(probe[1]);
        ++types_tried;
        for (const auto& c : cases) {
            int ends[2];
            ASSERT_EQ(socketpair(AF_UNIX, socket_type.type, 0, ends), 0) << std::strerror(errno);
            // The helper gets its own duplicate of the sending end as a standard stream, without
            // this flag. Neither of the original descriptors should pass into it.
            close_on_exec(ends[0]);
            close_on_exec(ends[1]);
            // Only the stream under test is replaced by the socket; the other remains a pipe that
            // run_helper captures, so a message sent to the wrong stream shows up in the outcome.
            HelperRun run;
            run.arguments = c.arguments;
            run.input = c.input;
            (c.on_output ? run.output_fd : run.error_fd) = ends[1];
            const HelperOutcome outcome = run_helper(run);
            // With the helper's copy gone as well, this closes the last sending end, so a
            // sequenced-packet socket can report end of stream once its messages are read.
            close(ends[1]);
            // The helper has exited: everything it wrote is there. A datagram socket has no end
            // of stream, so the reads stop where nothing is left.
            std::vector<std::string> messages;
            char buffer[65536];
            for (;;) {
                // One recv takes at most one message on both socket types, which is what makes
                // writes countable. MSG_DONTWAIT keeps the loop from blocking once the queue is
                // empty.
                const ssize_t got = recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT);
                if (got < 0) {
                    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
                    break;
                }
                // A length of 0 is the end of stream for sequenced packets. For datagrams it is an
                // empty message, which is kept and makes the comparison below fail.
                if (got == 0 && socket_type.type == SOCK_SEQPACKET) break;
                messages.emplace_back(buffer, static_cast<std::size_t>(got));
            }
            close(ends[0]);
            // Had the helper written a message in two parts, say the text and then its newline,
            // there would be two elements here and the comparison would fail, even though the
            // joined bytes are right.
            EXPECT_EQ(messages, std::vector<std::string>{c.expected})
                << socket_type.name << ", " << c.arguments[0];
            EXPECT_EQ(outcome.output + outcome.error, "") << "the other stream stays empty";
        }
    }
    if (types_tried == 0) {
        GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
    }
}

// A client that has stopped reading sees the status the request decides, not SIGPIPE.
TEST(VanishedReader, OutputAndErrorPipesWithoutReader) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Closed before the helper starts, so its first write already finds no reader and the result
    // does not depend on timing.
    close(ends[0]);
    HelperRun run;
    run.output_fd = ends[1];
    run.arguments = {"get", "example.org"};
    // The helper starts with the default action for SIGPIPE, which would kill it at that write.
    // The check that signal is 0 therefore shows that the helper deals with this itself, and
    // status 0 that the lost answer is not counted as a failure.
    expect_outcome({{}, "", "", 0}, run_helper(run));

    // Output is captured again from here on, so the empty text expected below proves that the
    // message was not sent there instead.
    run.output_fd.reset();
    run.error_fd = ends[1];
    run.arguments = {"get", "failing.example.org"};
    expect_outcome({{}, "", "", 1}, run_helper(run));
    // A second way to fail, with a message about the verb rather than the host, must also keep its
    // status of 1.
    run.arguments = {"GET", "x"};
    expect_outcome({{}, "", "", 1}, run_helper(run));
    close(ends[1]);
}

} // namespace
