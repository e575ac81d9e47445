/*
 * Turns a piece of text into a parsed WGSL module for tests: a std::string becomes an 8-bit or
 * 16-bit source string, and parseText fills a new module from it and returns the module together
 * with the parse result.
 */
#pragma once

#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/Parser.h"
#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <memory>
#include <optional>
#include <string>

namespace ParserTestSupport {

// The same text as 16-bit characters, so that both parser instances can be compared.
inline Orrin::String widen(const std::string& text)
{
    Orrin::Vector<char16_t> units;
    // Unsigned, so that byte 0xE9 becomes 0x00E9 and not 0xFFE9 where plain char is signed.
    for (unsigned char character : text)
        units.append(character);
    return Orrin::String(std::span<const char16_t>(units.data(), units.size()));
}

inline Orrin::String narrow(const std::string& text)
{
    return Orrin::String(std::span<const char>(text.data(), text.size()));
}

struct Parsed {
    std::unique_ptr<WGSL::ShaderModule> shaderModule;
    // Empty when the parse succeeded; the module is handed back in both cases.
    std::optional<WGSL::FailedCheck> result;
};

inline Parsed parseText(const Orrin::String& source)
{
    Parsed parsed;
    parsed.shaderModule = std::make_unique<WGSL::ShaderModule>(source, WGSL::Configuration { });
    parsed.result = WGSL::parse(*parsed.shaderModule);
    return parsed;
}

inline std::string repeat(const std::string& piece, unsigned count)
{
    std::string result;
    for (unsigned i = 0; i < count; ++i)
        result += piece;
    return result;
}

} // namespace ParserTestSupport
