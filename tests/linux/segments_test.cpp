// The helper's segments, read from its own program headers. No loader runs over the Linux
// layer: what the file asks the kernel to map, with the permissions it names, is what the
// process has, and nothing is made read-only after relocation.

#include <gtest/gtest.h>

#include <elf.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Program {
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> segments;
};

Program read_program(const char* path) {
    std::ifstream file(path, std::ios::binary);
    Program program{};
    file.read(reinterpret_cast<char*>(&program.header), sizeof program.header);
    if (!file ||
        std::string(reinterpret_cast<const char*>(program.header.e_ident), SELFMAG) != ELFMAG ||
        program.header.e_ident[EI_CLASS] != ELFCLASS64 ||
        program.header.e_phentsize != sizeof(Elf64_Phdr))
        throw std::runtime_error(std::string(path) + " is not a 64-bit ELF file");
    program.segments.resize(program.header.e_phnum);
    file.seekg(static_cast<std::streamoff>(program.header.e_phoff));
    file.read(reinterpret_cast<char*>(program.segments.data()),
              static_cast<std::streamsize>(program.segments.size() * sizeof(Elf64_Phdr)));
    if (!file) throw std::runtime_error(std::string(path) + ": its program headers are cut short");
    return program;
}

// Read once, in the first test that asks, where a failure to read it fails that test.
const Program& helper() {
    static const Program program = read_program(HELPER_PATH);
    return program;
}

std::string describe(const Elf64_Phdr& segment) {
    return "type " + std::to_string(segment.p_type) + ", offset " +
           std::to_string(segment.p_offset) + ", " + std::to_string(segment.p_filesz) +
           " bytes of the file, flags " + std::string(segment.p_flags & PF_R ? "R" : "") +
           (segment.p_flags & PF_W ? "W" : "") + (segment.p_flags & PF_X ? "X" : "");
}

std::string describe(const std::vector<Elf64_Phdr>& segments) {
    std::string text;
    for (const Elf64_Phdr& segment : segments)
        text += describe(segment) + "\n";
    return text;
}

// The loadable segments that map bytes of the file.
std::vector<Elf64_Phdr> file_segments() {
    std::vector<Elf64_Phdr> found;
    for (const Elf64_Phdr& segment : helper().segments)
        if (segment.p_type == PT_LOAD && segment.p_filesz > 0) found.push_back(segment);
    return found;
}

bool holds(const Elf64_Phdr& segment, Elf64_Addr address) {
    return segment.p_vaddr <= address && address < segment.p_vaddr + segment.p_filesz;
}

TEST(HelperSegments, CodeConstantsAndHeadersShareOneReadExecuteSegment) {
    const std::vector<Elf64_Phdr> mapped = file_segments();
    if (SEPARATE_CODE) {
        // As the packager's link flags ask: the code alone executable, all else read-only.
        int executable = 0;
        for (const Elf64_Phdr& segment : mapped) {
            SCOPED_TRACE(describe(segment));
            if (segment.p_flags & PF_X) {
                ++executable;
                EXPECT_EQ(segment.p_flags, PF_R | PF_X);
                EXPECT_NE(segment.p_offset, 0U) << "the headers are executable";
                EXPECT_TRUE(holds(segment, helper().header.e_entry));
            } else {
                EXPECT_EQ(segment.p_flags, PF_R);
            }
        }
        EXPECT_EQ(executable, 1);
        return;
    }
    ASSERT_EQ(mapped.size(), 1U) << describe(mapped);
    const Elf64_Phdr& segment = mapped[0];
    EXPECT_EQ(segment.p_flags, PF_R | PF_X) << describe(segment);
    EXPECT_EQ(segment.p_offset, 0U) << "the headers are not in it: " << describe(segment);
    EXPECT_GE(segment.p_filesz,
              helper().header.e_phoff + helper().segments.size() * sizeof(Elf64_Phdr));
    EXPECT_TRUE(holds(segment, helper().header.e_entry)) << "the entry point is not in it";
}

TEST(HelperSegments, TheOnlyWritableOneIsBssWithNoFileContents) {
    int writable = 0;
    for (const Elf64_Phdr& segment : helper().segments) {
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W)) continue;
        ++writable;
        EXPECT_EQ(segment.p_filesz, 0U) << describe(segment);
    }
    EXPECT_EQ(writable, 1);
}

TEST(HelperSegments, NoneIsWritableAndExecutable) {
    for (const Elf64_Phdr& segment : helper().segments)
        EXPECT_FALSE((segment.p_flags & PF_W) && (segment.p_flags & PF_X)) << describe(segment);
}

TEST(HelperSegments, TheStackIsNotExecutable) {
    int stack_notes = 0;
    for (const Elf64_Phdr& segment : helper().segments) {
        if (segment.p_type != PT_GNU_STACK) continue;
        ++stack_notes;
        EXPECT_FALSE(segment.p_flags & PF_X) << describe(segment);
    }
    // Without the note, the kernel decides, and older kernels make the stack executable.
    EXPECT_EQ(stack_notes, 1);
}

TEST(HelperSegments, NoneIsToBeMadeReadOnlyAfterRelocation) {
    for (const Elf64_Phdr& segment : helper().segments)
        EXPECT_NE(segment.p_type, PT_GNU_RELRO) << describe(segment);
}

} // namespace
