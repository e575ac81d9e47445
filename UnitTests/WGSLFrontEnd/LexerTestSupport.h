#pragma once

#include "WGSL/Lexer.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace WGSLFrontEndTests {

// Runs one text through the 8-bit lexer (bytes read as Latin-1) or the 16-bit lexer (each byte
// widened, or the UTF-16 units as given).
inline std::vector<WGSL::Token> lex8(std::string_view text)
{
    WGSL::Lexer<Orrin::Latin1Character> lexer(std::span(reinterpret_cast<const Orrin::Latin1Character*>(text.data()), text.size()));
    auto tokens = lexer.lex();
    return std::vector<WGSL::Token>(tokens.begin(), tokens.end());
}

inline std::u16string widen(std::string_view text)
{
    std::u16string result;
    for (char c : text)
        result.push_back(static_cast<unsigned char>(c));
    return result;
}

inline std::vector<WGSL::Token> lex16(std::u16string_view text)
{
    WGSL::Lexer<char16_t> lexer(std::span(text.data(), text.size()));
    auto tokens = lexer.lex();
    return std::vector<WGSL::Token>(tokens.begin(), tokens.end());
}

inline std::string identifierText(const WGSL::Token& token)
{
    std::string result;
    const auto& ident = token.ident;
    for (unsigned i = 0; i < ident.length(); ++i)
        result.push_back(static_cast<char>(ident[i]));
    return result;
}

} // namespace WGSLFrontEndTests
