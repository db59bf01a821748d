// What the tests' side of the streams does the same on every system.

#include "standard_streams.h"

#include <algorithm>

#include "runner.h"
#include "system.h"

Pipe::~Pipe() {
    if (read_end != no_end) close_end(read_end);
    if (write_end != no_end) close_end(write_end);
}

void Pipe::close_write_end() {
    close_end(write_end);
    write_end = no_end;
}

void Pipe::close_read_end() {
    close_end(read_end);
    read_end = no_end;
}

ReadOutcome read_standard_input(const std::function<void(const std::string&)>& after_each_piece) {
    ReadOutcome outcome;
    run_watched("reading the input", [&] {
        Input input;
        for (std::string_view piece = input.next(); !piece.empty(); piece = input.next()) {
            outcome.data.append(piece);
            note_sign_of_life();
            if (after_each_piece) after_each_piece(outcome.data);
        }
        outcome.error = input.error();
    });
    return outcome;
}

ReadOutcome read_everything(End end,
                            const std::function<void(const std::string&)>& after_each_piece) {
    const AsStandard input(end, 0);
    return read_standard_input(after_each_piece);
}

void write_to(End end, std::string_view bytes) {
    const AsStandard output(end, 1);
    write_all(Stream::output, bytes);
}

std::string counter_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i / 4) >> (i % 4 * 8));
    return bytes;
}

std::size_t first_difference(const std::string& received, const std::string& sent) {
    const auto where = std::mismatch(received.begin(), received.end(), sent.begin(), sent.end());
    return static_cast<std::size_t>(where.first - received.begin());
}
