#include "Platform/Metal/MetalStandIn.h"

#include "Platform/Metal/ThreadgroupVariables.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace Platform::Metal {

namespace {

// The compiler's messages are kept up to this size; a flood of messages must not grow memory without bound.
constexpr size_t maximumMessageBytes = 256 * 1024;

bool isIdentifier(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i))
            return false;
    }
    return true;
}

bool isExecutableFile(const std::string& path)
{
    struct stat status;
    return !stat(path.c_str(), &status) && S_ISREG(status.st_mode) && !access(path.c_str(), X_OK);
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    void adopt(int fd)
    {
        reset();
        m_fd = fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd { -1 };
};

bool makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC))
        return false;
    readEnd.adopt(fds[0]);
    writeEnd.adopt(fds[1]);
    return true;
}

// Writing into the pipe of a compiler that has already gone raises SIGPIPE, which would end the whole test
// program. The signal is blocked on this thread while the compiler runs and a pending one is taken back.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &m_previousMask);
    }
    ~SigpipeGuard()
    {
        if (m_raised && !m_wasPending) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            struct timespec zero { 0, 0 };
            while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) { }
        }
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    void noteRaised() { m_raised = true; }
    const sigset_t& previousMask() const { return m_previousMask; }

private:
    sigset_t m_previousMask;
    bool m_wasPending { false };
    bool m_raised { false };
};

struct RunResult {
    enum class Outcome { Exited, Signalled, TimedOut, CouldNotStart, StatusLost };
    Outcome outcome { Outcome::CouldNotStart };
    int status { 0 };
    std::string output;
    bool outputTruncated { false };
    std::string startError;
};

// A started compiler: the leader of its process group, and our ends of its standard input and output.
struct Child {
    pid_t pid { -1 };
    FileDescriptor input;
    FileDescriptor output;
};

// Starts the compiler in its own process group, with its input and its output (both streams) on pipes whose
// ends on our side do not block. On failure `startError` says why.
bool spawn(const std::vector<std::string>& arguments, const SigpipeGuard& sigpipeGuard, Child& child, std::string& startError)
{
    FileDescriptor inputRead, outputWrite;
    if (!makePipe(inputRead, child.input) || !makePipe(child.output, outputWrite)) {
        startError = std::string("could not create a pipe: ") + strerror(errno);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    sigset_t childMask = sigpipeGuard.previousMask();
    sigdelset(&childMask, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &childMask);
    // Its own process group, so that a compiler that overruns the time limit is stopped with its children.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int spawnError = posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    inputRead.reset();
    outputWrite.reset();
    if (spawnError) {
        startError = std::string("could not start ") + arguments[0] + ": " + strerror(spawnError);
        return false;
    }

    fcntl(child.input.get(), F_SETFL, fcntl(child.input.get(), F_GETFL) | O_NONBLOCK);
    fcntl(child.output.get(), F_SETFL, fcntl(child.output.get(), F_GETFL) | O_NONBLOCK);
    return true;
}

// Feeds `input` to the compiler and keeps its output (up to maximumMessageBytes) until it closes its output
// or the deadline passes. Closes our end of its input either way; returns whether the deadline passed.
bool pump(Child& child, std::string_view input, std::chrono::steady_clock::time_point deadline, SigpipeGuard& sigpipeGuard, RunResult& result)
{
    size_t written = 0;
    if (input.empty())
        child.input.reset();
    bool timedOut = false;
    char buffer[16384];
    while (child.output.get() >= 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        struct pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = { child.output.get(), POLLIN, 0 };
        if (child.input.get() >= 0)
            fds[count++] = { child.input.get(), POLLOUT, 0 };
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int ready = poll(fds, count, static_cast<int>(std::min<long long>(wait, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (count > 1 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(child.input.get(), input.data() + written, std::min<size_t>(input.size() - written, 65536));
            if (n > 0)
                written += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (errno == EPIPE)
                    sigpipeGuard.noteRaised();
                // The compiler stopped reading; what it says about it comes through its output.
                written = input.size();
            }
            if (written == input.size())
                child.input.reset();
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            ssize_t n = read(child.output.get(), buffer, sizeof buffer);
            if (n > 0) {
                size_t room = maximumMessageBytes - std::min(maximumMessageBytes, result.output.size());
                result.output.append(buffer, std::min<size_t>(room, static_cast<size_t>(n)));
                if (static_cast<size_t>(n) > room)
                    result.outputTruncated = true;
            } else if (!n || (errno != EAGAIN && errno != EINTR))
                child.output.reset();
        }
    }
    child.input.reset();
    return timedOut;
}

// Takes the compiler's exit status, waiting for it until the deadline; a compiler past the deadline is killed
// with its process group and reaped.
void reap(pid_t pid, std::chrono::steady_clock::time_point deadline, bool timedOut, RunResult& result)
{
    int status = 0;
    while (!timedOut) {
        pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            break;
        if (waited < 0 && errno != EINTR) {
            // Without the exit status nothing says the text was accepted.
            result.outcome = RunResult::Outcome::StatusLost;
            result.startError = strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        struct timespec pause { 0, 2 * 1000 * 1000 };
        nanosleep(&pause, nullptr);
    }
    if (timedOut) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        result.outcome = RunResult::Outcome::TimedOut;
        return;
    }
    if (WIFSIGNALED(status)) {
        result.outcome = RunResult::Outcome::Signalled;
        result.status = WTERMSIG(status);
    } else {
        result.outcome = RunResult::Outcome::Exited;
        result.status = WEXITSTATUS(status);
    }
}

// Runs the compiler on `input`: start it, feed it and read it until the time limit, take its status.
RunResult runWithInput(const std::vector<std::string>& arguments, std::string_view input, std::chrono::milliseconds timeLimit)
{
    RunResult result;
    SigpipeGuard sigpipeGuard;
    Child child;
    if (!spawn(arguments, sigpipeGuard, child, result.startError))
        return result;
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    bool timedOut = pump(child, input, deadline, sigpipeGuard, result);
    reap(child.pid, deadline, timedOut, result);
    return result;
}

} // namespace

std::string findCompilerOnPath()
{
    const char* path = getenv("PATH");
    std::string directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (const char* name : { "clang", "clang-14" }) {
        size_t start = 0;
        while (start <= directories.size()) {
            size_t end = directories.find(':', start);
            if (end == std::string::npos)
                end = directories.size();
            std::string directory = directories.substr(start, end - start);
            if (directory.empty())
                directory = ".";
            std::string candidate = directory + "/" + name;
            if (isExecutableFile(candidate))
                return candidate;
            start = end + 1;
        }
    }
    return { };
}

std::vector<std::string> standInHeaderDirectories()
{
    return { METAL_STANDIN_HEADER_DIRECTORY, METAL_STANDIN_GENERATED_HEADER_DIRECTORY };
}

Device::Device(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_name("Kestrin Metal compiler stand-in")
{
    if (m_configuration.headerDirectories.empty())
        m_configuration.headerDirectories = standInHeaderDirectories();
}

Device::~Device()
{
    if (!m_precompiledHeader.empty())
        unlink(m_precompiledHeader.c_str());
    if (!m_precompiledHeaderDirectory.empty())
        rmdir(m_precompiledHeaderDirectory.c_str());
}

std::vector<std::string> Device::dialectArguments(const std::string& compilerPath) const
{
    std::vector<std::string> arguments {
        compilerPath,
        "-x", "clcpp", "-cl-std=clc++1.0", "-fdeclspec", "-Wno-unknown-attributes",
        // Metal has no double: a floating literal without suffix is a float there.
        "-cl-single-precision-constant",
        // Only our headers: nothing of the host's C or OpenCL headers (whose types and functions would clash
        // with Metal's) may stand in for Metal's.
        "-nostdinc", "-cl-no-stdinc",
        "-fno-color-diagnostics",
    };
    for (auto& directory : m_configuration.headerDirectories)
        arguments.push_back("-I" + directory);
    return arguments;
}

std::vector<std::string> Device::compilerArguments(const std::string& compilerPath, const CompileOptions& options) const
{
    auto arguments = dialectArguments(compilerPath);
    arguments.insert(arguments.begin() + 4, "-fsyntax-only");
    if (!m_precompiledHeader.empty()) {
        arguments.push_back("-include-pch");
        arguments.push_back(m_precompiledHeader);
    }
    for (auto& [name, value] : options.preprocessorMacros())
        arguments.push_back("-D" + name + "=" + value);
    arguments.push_back("-");
    return arguments;
}

std::string Device::precompiledHeaderPath() const
{
    return m_precompiledHeader;
}

void Device::buildPrecompiledHeader(const std::string& compilerPath) const
{
    std::string header;
    for (auto& directory : m_configuration.headerDirectories) {
        struct stat status;
        if (!stat((directory + "/metal_stdlib").c_str(), &status)) {
            header = directory + "/metal_stdlib";
            break;
        }
    }
    const char* temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/kestrin-metal-XXXXXX";
    if (header.empty() || !mkdtemp(pattern.data()))
        return;
    m_precompiledHeaderDirectory = pattern;
    std::string output = pattern + "/metal_stdlib.pch";
    auto arguments = dialectArguments(compilerPath);
    for (const char* argument : { "-c", "-Xclang", "-emit-pch", header.c_str(), "-o", output.c_str() })
        arguments.push_back(argument);
    auto result = runWithInput(arguments, { }, m_configuration.timeLimit);
    if (result.outcome == RunResult::Outcome::Exited && !result.status)
        m_precompiledHeader = output;
    else
        unlink(output.c_str());
}

std::shared_ptr<Library> Device::newLibraryWithSource(std::string_view source, const CompileOptions& options, std::shared_ptr<Error>* error) const
{
    auto fail = [&](std::string description) -> std::shared_ptr<Library> {
        if (error)
            *error = std::make_shared<Error>(std::move(description));
        return nullptr;
    };
    if (error)
        *error = nullptr;

    for (auto& [name, value] : options.preprocessorMacros()) {
        if (!isIdentifier(name))
            return fail("Invalid preprocessor macro name \"" + name + "\"");
        if (value.find('\n') != std::string::npos || value.find('\r') != std::string::npos)
            return fail("Invalid value of preprocessor macro \"" + name + "\": it holds a line break");
    }

    // A rule of Metal's that clang cannot check on the stand-in's address spaces; it needs no compiler.
    std::string refusal = diagnoseThreadgroupVariablesOutsideKernels(source);
    if (!refusal.empty())
        return fail(std::move(refusal));

    std::string compiler = m_configuration.compiler.empty() ? findCompilerOnPath() : m_configuration.compiler;
    if (compiler.empty())
        return fail("No Metal compiler: neither clang nor clang-14 was found on PATH");

    if (m_configuration.precompileHeaders)
        std::call_once(m_precompiledHeaderOnce, [&] { buildPrecompiledHeader(compiler); });
    auto result = runWithInput(compilerArguments(compiler, options), source, m_configuration.timeLimit);
    // A precompiled header that went missing or out of date since it was built must not fail the text.
    if (!m_precompiledHeader.empty() && result.outcome == RunResult::Outcome::Exited && result.status
        && (result.output.find("PCH file") != std::string::npos || result.output.find("precompiled header") != std::string::npos)) {
        auto arguments = compilerArguments(compiler, options);
        auto pch = std::find(arguments.begin(), arguments.end(), "-include-pch");
        arguments.erase(pch, pch + 2);
        result = runWithInput(arguments, source, m_configuration.timeLimit);
    }
    switch (result.outcome) {
    case RunResult::Outcome::CouldNotStart:
        return fail("No Metal compiler: " + result.startError);
    case RunResult::Outcome::StatusLost:
        return fail("The Metal compiler's exit status was lost: " + result.startError);
    case RunResult::Outcome::TimedOut:
        return fail("Metal compilation timed out after " + std::to_string(m_configuration.timeLimit.count()) + " ms");
    case RunResult::Outcome::Signalled:
        return fail("The Metal compiler was stopped by signal " + std::to_string(result.status) + "\n" + result.output);
    case RunResult::Outcome::Exited:
        break;
    }
    if (result.status) {
        std::string description = result.output;
        if (description.empty())
            description = "The Metal compiler failed with exit status " + std::to_string(result.status) + " and no message";
        if (result.outputTruncated)
            description += "\n(further messages dropped)\n";
        return fail(std::move(description));
    }
    return std::make_shared<Library>(std::string(source), options.preprocessorMacros());
}

std::shared_ptr<Device> MTLCreateSystemDefaultDevice()
{
    // Destroyed at exit, which removes its precompiled header.
    static std::shared_ptr<Device> device = std::make_shared<Device>(Device::Configuration { });
    return device;
}

} // namespace Platform::Metal
