// The runner of child processes on Windows: CreateProcessW with the handles the run chooses, a
// thread reading each captured output, and the same deadline as on POSIX systems.

#include "child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> last_sign_of_life{0};

// The test that has seen a child hang: it has failed, and its later runs would each only wait
// out the limit again, so they are not started.
const testing::TestInfo* test_with_a_hang = nullptr;

std::chrono::microseconds microseconds(const FILETIME& t) {
    const auto ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return std::chrono::microseconds(ticks / 10); // in units of 100 ns
}

// Under Wine, a process's time on the processor is not counted (GetProcessTimes gives a fixed
// figure), but each thread's is; and what a program asks of the system is done by Wine's server,
// a process of its own, so that a child that polls spends its time there rather than in its own.
bool under_wine() {
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

std::string file_text(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    check(file != INVALID_HANDLE_VALUE, "CreateFileW of a file of /proc");
    char text[256];
    DWORD got = 0;
    const BOOL read = ReadFile(file, text, sizeof text, &got, nullptr);
    CloseHandle(file);
    check(read != 0, "ReadFile of a file of /proc");
    return {text, got};
}

// The time Wine's server has spent on the processor. Wine opens files in its server, so /proc/self
// names the server there.
std::chrono::nanoseconds wine_server_time() {
    static const bool is_the_server = file_text(L"Z:\\proc\\self\\comm").starts_with("wineserver");
    check(is_the_server, "Z:\\proc\\self is not Wine's server");
    return std::chrono::nanoseconds(std::stoll(file_text(L"Z:\\proc\\self\\schedstat")));
}

// No handle (nullptr or INVALID_HANDLE_VALUE), or stale_handle_value: handed over as it is.
bool handed_as_it_is(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
           reinterpret_cast<std::uintptr_t>(handle) == stale_handle_value;
}

// A copy of `handle` that the child inherits, unless it is handed over as it is.
HANDLE inheritable(HANDLE handle) {
    if (handed_as_it_is(handle)) return handle;
    HANDLE copy = nullptr;
    check(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS) != 0,
          "DuplicateHandle");
    return copy;
}

// Reads `from` to its end into `into`, noting each piece as a sign of life.
void drain(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        into.append(buffer, got);
        note_sign_of_life();
    }
    CloseHandle(from);
}

} // namespace

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string(what) + ": error " + std::to_string(GetLastError()));
}

void note_sign_of_life() {
    last_sign_of_life = Clock::now().time_since_epoch().count();
}

ChildOutcome run_child(const ChildRun& run) {
    ChildOutcome outcome;
    const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
    auto close_all = [&run] {
        for (HANDLE handle : {run.output_reader, run.error_reader})
            if (handle != nullptr) CloseHandle(handle);
        for (HANDLE handle : run.child_ends)
            CloseHandle(handle);
    };
    if (test != nullptr && test == test_with_a_hang) {
        close_all();
        outcome.hung = true;
        return outcome;
    }
    // The child inherits these copies and no other handle: the test's own are not inheritable.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(run.input);
    startup.hStdOutput = inheritable(run.output);
    startup.hStdError = inheritable(run.error);
    std::wstring command_line = run.command_line;
    const auto server_time_at_start =
        under_wine() ? wine_server_time() : std::chrono::nanoseconds(0);
    PROCESS_INFORMATION process{};
    // In the test's own console, if it has one: a console of the child's own would stand in for
    // a missing handle, as Windows gives a new console's handles to a child without them.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (!handed_as_it_is(handle)) CloseHandle(handle);
    for (HANDLE handle : run.child_ends)
        CloseHandle(handle);
    if (started == 0) {
        for (HANDLE handle : {run.output_reader, run.error_reader})
            if (handle != nullptr) CloseHandle(handle);
        SetLastError(start_error);
        check(false, "CreateProcessW");
    }
    note_sign_of_life();
    std::thread readers[2];
    if (run.output_reader != nullptr)
        readers[0] = std::thread(drain, run.output_reader, std::ref(outcome.output));
    if (run.error_reader != nullptr)
        readers[1] = std::thread(drain, run.error_reader, std::ref(outcome.error));
    std::thread feeder;
    if (run.feed) feeder = std::thread([&run, &process] { run.feed(process.dwProcessId); });

    // Until the child has exited, or has shown no sign of life for the quiet limit.
    for (;;) {
        const auto last_sign = Clock::time_point(Clock::duration(last_sign_of_life));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_sign + quiet_limit - Clock::now());
        if (left.count() <= 0) {
            outcome.hung = true;
            TerminateProcess(process.hProcess, 1);
            ADD_FAILURE() << run.name << ": hung, no sign of life for " << quiet_limit.count()
                          << " s; killed";
            test_with_a_hang = test;
            WaitForSingleObject(process.hProcess, INFINITE);
            break;
        }
        const DWORD wait = static_cast<DWORD>(std::min<long long>(left.count(), 100));
        if (WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0) break;
    }
    for (std::thread& reader : readers)
        if (reader.joinable()) reader.join();
    if (feeder.joinable()) feeder.join();
    GetExitCodeProcess(process.hProcess, &outcome.status);
    FILETIME created, exited, kernel, user;
    if (under_wine()) {
        check(GetThreadTimes(process.hThread, &created, &exited, &kernel, &user) != 0,
              "GetThreadTimes");
        outcome.cpu_time = microseconds(kernel) + microseconds(user) +
                           std::chrono::duration_cast<std::chrono::microseconds>(
                               wine_server_time() - server_time_at_start);
    } else {
        check(GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user) != 0,
              "GetProcessTimes");
        outcome.cpu_time = microseconds(kernel) + microseconds(user);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}
