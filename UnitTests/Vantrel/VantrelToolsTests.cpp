/*
 * Runs the programs at WICKETT_PATH, OSSARY_PATH and QUILLER_PATH as child processes and checks
 * their output, lifetime and exit status. spawn sets up a child's standard output and returns its
 * pid and pipe end; a test then drains the pipe with readAll and reaps the child with waitForExit.
 * For the last two programs the tests also search the executable for a marked table of 64-bit
 * words, find its section and symbol through the ELF headers, and compare the printed address with
 * the table's place in a child stopped at its exec.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The contract with the offline assembler, written out here rather than taken from the tools' own header so
// that a changed word there is caught.
constexpr uint64_t headerWord0 = 0x2E43FD66;
// The header words are stored as full 64-bit words, so the upper four bytes of each are zero in
// the file and take part in the search.
constexpr uint64_t headerWord1 = 0x4379BFBA;
// Both markers open each three-word record of the offsets table; the record's value is the third
// word.
constexpr uint64_t recordMarker0 = 0x5C577AC7;
constexpr uint64_t recordMarker1 = 0x0FF5E755;

// How the child's standard output is set up.
enum class Output { Pipe, Closed, DevFull, ReadOnly };

// Owns nothing by itself: the test has to reap pid through waitForExit and hand readEnd to
// readAll, which closes it.
struct Child {
    pid_t pid { -1 };
    int readEnd { -1 }; // Output::Pipe only
};

// Starts `path` with the given standard output; with `traced` the child stops at its exec so that its
// address space can be inspected before it runs.
Child spawn(const char* path, Output output, bool traced = false)
{
    // Stays at -1 for the outputs without a pipe, so the returned readEnd is -1 there too.
    int fds[2] = { -1, -1 };
    if (output == Output::Pipe) {
        EXPECT_EQ(pipe(fds), 0);
    }
    pid_t pid = fork();
    // The child leaves through _exit, so the test framework's exit handlers and buffered output
    // are not run a second time. Codes 125 to 127 mark a failed setup and stay apart from the 0
    // and 1 the tests expect.
    if (!pid) {
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr))
            _exit(126);
        switch (output) {
        case Output::Pipe:
            // Once standard output is a copy of the write end, both original descriptors go; a
            // leftover copy of the write end would postpone end of file.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            break;
        case Output::Closed:
            close(STDOUT_FILENO);
            break;
        case Output::DevFull:
        // A write to /dev/full fails for lack of space; through the read-only descriptor it fails
        // because the descriptor does not permit writing. Both arrive at the program as a failed
        // write on an open standard output.
        case Output::ReadOnly: {
            int fd = open("/dev/full", output == Output::DevFull ? O_WRONLY : O_RDONLY);
            if (fd < 0)
                _exit(125);
            dup2(fd, STDOUT_FILENO);
            close(fd);
            break;
        }
        }
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    // The parent gives up its write end, or readAll would wait for an end of file that cannot come
    // while this process holds the pipe open.
    if (output == Output::Pipe)
        close(fds[1]);
    return { pid, fds[0] };
}

// Blocks until the child ends, retrying when a signal interrupts the wait. Death by a signal is
// recorded as a failure and gives -1, which matches no expected status.
int waitForExit(pid_t pid)
{
    int status = 0;
    pid_t result;
    do
        result = waitpid(pid, &status, 0);
    while (result < 0 && errno == EINTR);
    EXPECT_EQ(result, pid);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads to end of file and closes the descriptor, so it may be called once per child. It returns
// only after the last write end is closed, in practice when the child exits.
std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t count;
    // An interrupted read gives a negative count and goes round again without appending; another
    // error ends the loop with the text read so far.
    while ((count = read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0)
            text.append(buffer, count);
    }
    close(fd);
    return text;
}

// True also when the other end has hung up, since poll reports that as an event. A false result
// therefore means that no data came and the pipe stayed open for the whole timeout.
bool readable(int fd, int timeoutMilliseconds)
{
    pollfd entry { fd, POLLIN, 0 };
    return poll(&entry, 1, timeoutMilliseconds) == 1;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wickett

TEST(VantrelWickett, SignalsWithOneByteThenLivesThirtySecondsAndSucceeds)
{
    // Taken before the fork, so the measured lifetime includes starting the program.
    auto start = Clock::now();
    Child child = spawn(WICKETT_PATH, Output::Pipe);
    ASSERT_GT(child.pid, 0);

    // Waiting with a limit first keeps a silent child from blocking the read below for good.
    ASSERT_TRUE(readable(child.readEnd, 10000)) << "no byte within 10 seconds";
    char byte = 0;
    ASSERT_EQ(read(child.readEnd, &byte, 1), 1);
    EXPECT_EQ(byte, 'r');

    // The parent goes on after one byte while the process lives; nothing else follows, not even a newline.
    int status = 0;
    // With WNOHANG a result of 0 means still running. Had the child ended, this call would reap it
    // and the later waitForExit would fail.
    EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "exited right after the byte";
    EXPECT_FALSE(readable(child.readEnd, 1000)) << "more output after the byte";
    EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "did not stay alive";

    EXPECT_EQ(waitForExit(child.pid), 0);
    double lifetime = secondsSince(start);
    EXPECT_GE(lifetime, 29.5);
    EXPECT_LT(lifetime, 60);
    // The child is gone by now, so this reaches end of file and would show a byte written just
    // before the exit.
    EXPECT_EQ(readAll(child.readEnd), "");
}

struct FailedWrite {
    const char* name;
    Output output;
};

// The test framework finds this overload by argument type and prints the case's name instead of
// the raw bytes of the structure.
void PrintTo(const FailedWrite& failedWrite, std::ostream* stream) { *stream << failedWrite.name; }

class VantrelWickettFailedWrite : public testing::TestWithParam<FailedWrite> { };

// The five-second limit lies far below the thirty seconds of a successful run, so a program that
// ignores the failed write and sleeps anyway fails here as well as on the status.
TEST_P(VantrelWickettFailedWrite, EndsAtOnceWithStatusOne)
{
    auto start = Clock::now();
    Child child = spawn(WICKETT_PATH, GetParam().output);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(waitForExit(child.pid), 1);
    EXPECT_LT(secondsSince(start), 5) << "slept after a failed write";
}

// With an empty prefix the names read like
// VantrelWickettFailedWrite.EndsAtOnceWithStatusOne/DeviceFull. Names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, VantrelWickettFailedWrite,
    testing::Values(FailedWrite { "StandardOutputClosed", Output::Closed }, FailedWrite { "DeviceFull", Output::DevFull },
        FailedWrite { "ReadOnlyDescriptor", Output::ReadOnly }),
    [](const auto& info) { return std::string(info.param.name); });

// Ossary and Quiller

std::vector<uint8_t> readFile(const char* path)
{
    // A file that cannot be opened gives an empty vector, which the callers notice as empty bytes
    // or as zero headers.
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Assembles a little-endian word from its highest byte down: 66 FD 43 2E followed by four zero
// bytes gives 0x2E43FD66. There is no bounds check, so offset + 8 must not pass the end.
uint64_t wordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[offset + i];
    return word;
}

// Tries every byte offset rather than multiples of eight, so a misaligned second copy is counted
// too.
std::vector<size_t> findHeaders(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> offsets;
    for (size_t offset = 0; offset + 16 <= bytes.size(); ++offset) {
        if (wordAt(bytes, offset) == headerWord0 && wordAt(bytes, offset + 8) == headerWord1)
            offsets.push_back(offset);
    }
    return offsets;
}

// Copies the bytes out, so the offset needs no alignment. An offset beyond the end records a
// failure and is pulled back to the last place where T fits; this needs at least sizeof(T) bytes,
// which locateInElf ensures by first checking for a whole ELF header.
template<typename T> T readStruct(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    EXPECT_LE(offset + sizeof(T), bytes.size());
    memcpy(&value, bytes.data() + std::min(offset, bytes.size() - sizeof(T)), sizeof(T));
    return value;
}

// symbol stays empty and symbolSize zero when no symbol starts at the table.
struct TableInFile {
    uint64_t sectionFlags { 0 };
    std::string sectionName;
    uint64_t virtualAddress { 0 };
    std::string symbol; // demangled
    uint64_t symbolSize { 0 };
};

// Finds the section holding the table and the symbol that names it, as a reader of the executable sees them.
std::optional<TableInFile> locateInElf(const std::vector<uint8_t>& bytes, size_t fileOffset, size_t size)
{
    if (bytes.size() < sizeof(Elf64_Ehdr) || memcmp(bytes.data(), ELFMAG, SELFMAG) || bytes[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    auto header = readStruct<Elf64_Ehdr>(bytes, 0);
    // Section headers lie e_shentsize bytes apart from e_shoff on; the one at e_shstrndx holds the
    // section names.
    auto sectionAt = [&](size_t index) { return readStruct<Elf64_Shdr>(bytes, header.e_shoff + index * header.e_shentsize); };
    auto names = sectionAt(header.e_shstrndx);

    TableInFile table;
    bool found = false;
    for (size_t i = 0; i < header.e_shnum && !found; ++i) {
        auto section = sectionAt(i);
        // A NOBITS section takes no room in the file, so its offsets could seem to cover the
        // table. Otherwise the whole range has to fit, not just its first byte.
        if (section.sh_type == SHT_NOBITS || fileOffset < section.sh_offset || fileOffset + size > section.sh_offset + section.sh_size)
            continue;
        found = true;
        table.sectionFlags = section.sh_flags;
        table.sectionName = reinterpret_cast<const char*>(bytes.data() + names.sh_offset + section.sh_name);
        // For a section at address 0x2000 and file offset 0x1000, a table at file offset 0x1040
        // has address 0x2040.
        table.virtualAddress = section.sh_addr + (fileOffset - section.sh_offset);
    }
    if (!found)
        return std::nullopt;

    for (size_t i = 0; i < header.e_shnum; ++i) {
        auto section = sectionAt(i);
        if (section.sh_type != SHT_SYMTAB)
            continue;
        // In a symbol table, sh_link is the index of the section that holds its names.
        auto strings = sectionAt(section.sh_link);
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            auto symbol = readStruct<Elf64_Sym>(bytes, section.sh_offset + offset);
            if (symbol.st_value != table.virtualAddress || ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT)
                continue;
            const char* mangled = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + symbol.st_name);
            int status = 0;
            // Gives a malloc'd text, or null for a name that is not mangled, in which case the raw
            // name is kept; freeing null does nothing.
            char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
            table.symbol = demangled ? demangled : mangled;
            free(demangled);
            table.symbolSize = symbol.st_size;
        }
    }
    return table;
}

// permissions is the text from the maps file, such as "r--p".
struct MappedAddress {
    uint64_t address { 0 };
    std::string permissions;
};

// Where the byte at `fileOffset` of the executable lies in the stopped child's address space.
std::optional<MappedAddress> mappedAddress(pid_t pid, const std::string& executable, size_t fileOffset)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offsetText, device, inode, path;
        fields >> range >> permissions >> offsetText >> device >> inode >> path;
        if (path != executable)
            continue;
        uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        uint64_t offset = std::stoull(offsetText, nullptr, 16);
        // The end is exclusive. With a range 5000-7000 and offset 1000, all hexadecimal, file
        // offset 0x1840 lies at 0x5840.
        if (fileOffset >= offset && fileOffset < offset + (end - start))
            return MappedAddress { start + (fileOffset - offset), permissions };
    }
    return std::nullopt;
}

// wordCount includes the two header words, and checkBody receives them too.
struct MarkedTable {
    const char* name;
    const char* path;
    size_t wordCount;
    const char* symbol;
    void (*checkBody)(const std::vector<uint64_t>& words);
};

// Two header words and 1403 records of three words make 4211, the count given for this table
// below. Record 0 starts at word 2 and record 1 at word 5.
void checkOffsetsTable(const std::vector<uint64_t>& words)
{
    constexpr size_t recordCount = 1403;
    ASSERT_EQ(words.size(), 2 + 3 * recordCount);
    std::vector<uint64_t> values;
    for (size_t record = 0; record < recordCount; ++record) {
        size_t base = 2 + 3 * record;
        EXPECT_EQ(words[base], recordMarker0) << "record " << record;
        EXPECT_EQ(words[base + 1], recordMarker1) << "record " << record;
        values.push_back(words[base + 2]);
    }
    EXPECT_EQ(std::vector<uint64_t>(values.begin(), values.begin() + 4), (std::vector<uint64_t> { 100, 0, 0, 12 }));
    for (uint64_t required : { 0xFFFE000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull })
        EXPECT_NE(std::find(values.begin(), values.end(), required), values.end()) << std::hex << required;
}

// After the header come the word 100 and then zeros up to the last of the 7680 words.
void checkSettingsTable(const std::vector<uint64_t>& words)
{
    ASSERT_EQ(words.size(), 7680u);
    EXPECT_EQ(words[2], 100u);
    auto nonZero = std::find_if(words.begin() + 3, words.end(), [](uint64_t word) { return word; });
    EXPECT_EQ(nonZero, words.end()) << "non-zero word at " << (nonZero - words.begin());
}

void PrintTo(const MarkedTable& table, std::ostream* stream) { *stream << table.name; }

class VantrelMarkedTable : public testing::TestWithParam<MarkedTable> { };

// A single match matters because a reader that searches for the header could not tell two apart.
// The symbol has to start at the first header word and span the table: 4211 words are 33688 bytes.
TEST_P(VantrelMarkedTable, FoundOnceInReadOnlyDataWithItsWords)
{
    auto& table = GetParam();
    auto bytes = readFile(table.path);
    ASSERT_FALSE(bytes.empty());
    auto headers = findHeaders(bytes);
    ASSERT_EQ(headers.size(), 1u) << "header words found " << headers.size() << " times";
    size_t size = table.wordCount * 8;
    ASSERT_LE(headers[0] + size, bytes.size());

    std::vector<uint64_t> words;
    for (size_t i = 0; i < table.wordCount; ++i)
        words.push_back(wordAt(bytes, headers[0] + 8 * i));
    EXPECT_EQ(words[0], headerWord0);
    EXPECT_EQ(words[1], headerWord1);
    table.checkBody(words);

    auto located = locateInElf(bytes, headers[0], size);
    ASSERT_TRUE(located) << "the table does not lie in one section";
    EXPECT_TRUE(located->sectionFlags & SHF_ALLOC) << located->sectionName;
    EXPECT_FALSE(located->sectionFlags & SHF_WRITE) << located->sectionName;
    EXPECT_FALSE(located->sectionFlags & SHF_EXECINSTR) << located->sectionName;
    EXPECT_EQ(located->symbol, table.symbol);
    EXPECT_EQ(located->symbolSize, size);
}

TEST_P(VantrelMarkedTable, PrintsTheAddressOfItsFirstHeaderWord)
{
    auto& table = GetParam();
    auto headers = findHeaders(readFile(table.path));
    ASSERT_EQ(headers.size(), 1u);
    // The maps file shows the resolved path, so a path through a symbolic link would match no line
    // there.
    char* resolved = realpath(table.path, nullptr);
    ASSERT_TRUE(resolved);
    std::string executable = resolved;
    free(resolved);

    Child child = spawn(table.path, Output::Pipe, /* traced */ true);
    ASSERT_GT(child.pid, 0);
    int status = 0;
    // A traced process gets SIGTRAP when its exec succeeds. The file is mapped by then but none of
    // the program has run; had the exec failed, the child would have exited instead.
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) << "child did not stop at its exec, status " << status;
    auto mapped = mappedAddress(child.pid, executable, headers[0]);
    // Has to come before readAll: a child that stays stopped neither prints nor closes the pipe,
    // and the read would hang.
    EXPECT_EQ(ptrace(PTRACE_DETACH, child.pid, nullptr, nullptr), 0);

    std::string output = readAll(child.readEnd);
    EXPECT_EQ(waitForExit(child.pid), 0);
    // Checked only after the child is reaped, so a failure here leaves no process behind.
    ASSERT_TRUE(mapped) << "table not mapped";
    EXPECT_EQ(mapped->permissions.substr(0, 3), "r--");

    char expected[32];
    snprintf(expected, sizeof expected, "%p\n", reinterpret_cast<void*>(mapped->address));
    EXPECT_EQ(output, expected);
}

// In contrast to the first program, a failed write must not change the exit status here.
TEST_P(VantrelMarkedTable, FailedPrintKeepsStatusZero)
{
    for (Output output : { Output::Closed, Output::DevFull }) {
        Child child = spawn(GetParam().path, output);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(waitForExit(child.pid), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(, VantrelMarkedTable,
    testing::Values(MarkedTable { "Ossary", OSSARY_PATH, 4211, "VTR::MirketOffsetsExtractor::dummy()::offsetExtractorTable", checkOffsetsTable },
        MarkedTable { "Quiller", QUILLER_PATH, 7680, "main::settingsExtractorTable", checkSettingsTable }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
