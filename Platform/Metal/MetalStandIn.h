#pragma once

// Linux has no Metal device: this stand-in answers the few Metal calls the compiler tests make
// (the system default device, compile options with preprocessor macros, a library from source text or an
// error) by running clang's C++ for OpenCL front end over the text, with our own <metal_stdlib> and
// <metal_types>. It checks C++-level well-formedness, and one rule of Metal's that clang cannot see on our
// address spaces (threadgroup variables only in kernels); never Metal's back-end rules.
// One false rejection is known: clang's OpenCL mode gives a local variable the __private address space and a
// temporary none, so `c ? temporary : local` of one class type (a vector, a matrix, a structure) is refused.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Metal {

class CompileOptions {
public:
    // Each entry becomes one -Dname=value of the compilation; names must be identifiers.
    void setPreprocessorMacros(std::map<std::string, std::string> macros) { m_preprocessorMacros = std::move(macros); }
    const std::map<std::string, std::string>& preprocessorMacros() const { return m_preprocessorMacros; }

private:
    std::map<std::string, std::string> m_preprocessorMacros;
};

// What a successful compilation gives: the text that was compiled, with its macros.
class Library {
public:
    Library(std::string source, std::map<std::string, std::string> macros)
        : m_source(std::move(source)), m_preprocessorMacros(std::move(macros)) { }
    const std::string& source() const { return m_source; }
    const std::map<std::string, std::string>& preprocessorMacros() const { return m_preprocessorMacros; }

private:
    std::string m_source;
    std::map<std::string, std::string> m_preprocessorMacros;
};

class Error {
public:
    explicit Error(std::string description) : m_description(std::move(description)) { }
    // The compiler's messages (file "<stdin>", line and column of each), or why no compiler could run.
    const std::string& localizedDescription() const { return m_description; }

private:
    std::string m_description;
};

class Device {
public:
    struct Configuration {
        // Empty: the first of "clang" and "clang-14" found on PATH.
        std::string compiler;
        // Searched for <metal_stdlib> and <metal_types>; empty: the stand-in's own headers.
        std::vector<std::string> headerDirectories;
        std::chrono::milliseconds timeLimit { 60000 };
        // The headers are parsed once per device into a precompiled header, which more than halves the time
        // of each compilation; without one (or when it cannot be built or read) they are parsed every time.
        bool precompileHeaders { true };
    };

    explicit Device(Configuration);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return m_name; }
    const Configuration& configuration() const { return m_configuration; }

    // As newLibraryWithSource:options:error:. A library comes back only when the compiler ran and accepted the
    // text (warnings do not count); otherwise *error (when error is not null) receives the reason and the
    // result is null. A missing compiler or one that overran the time limit is an error, never a library.
    std::shared_ptr<Library> newLibraryWithSource(std::string_view source, const CompileOptions&, std::shared_ptr<Error>* error) const;

    // The argument vector the compiler is started with for these options (the text goes to standard input).
    std::vector<std::string> compilerArguments(const std::string& compilerPath, const CompileOptions&) const;

    // The precompiled header in use, or the empty string.
    std::string precompiledHeaderPath() const;

private:
    std::vector<std::string> dialectArguments(const std::string& compilerPath) const;
    void buildPrecompiledHeader(const std::string& compilerPath) const;

    Configuration m_configuration;
    std::string m_name;
    mutable std::once_flag m_precompiledHeaderOnce;
    mutable std::string m_precompiledHeaderDirectory;
    mutable std::string m_precompiledHeader;
};

// As MTLCreateSystemDefaultDevice: a device with the default configuration, shared by every caller.
std::shared_ptr<Device> MTLCreateSystemDefaultDevice();

// The directories of the stand-in's own headers.
std::vector<std::string> standInHeaderDirectories();

// The first of "clang" and "clang-14" that PATH names as an executable file, or the empty string.
std::string findCompilerOnPath();

} // namespace Platform::Metal
