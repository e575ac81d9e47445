/*
 * Scans shader source for variables declared `threadgroup` inside functions that are not kernels,
 * and reports each in the form of a compiler error. The main loop keeps a stack with one Scope for
 * each open brace. Outside function bodies, tokens feed a Declaration, whose state at the next '{'
 * decides what kind of scope is pushed. Inside a non-kernel body, the word `threadgroup` starts a
 * look-ahead on a copy of the Tokenizer, so the loop itself resumes right after that word. The
 * offsets found are turned into lines and columns in a last pass.
 */
#include "Platform/Metal/ThreadgroupVariables.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace Platform::Metal {

namespace {

constexpr const char* message = "variables in the threadgroup address space cannot be declared in a non-kernel function";
// As clang's own limit, after which it stops.
constexpr size_t maximumDiagnostics = 20;
// A source line longer than this is not quoted under its message.
constexpr size_t maximumQuotedLine = 4096;
// The look-ahead for a declaration's type gives up after this many tokens.
constexpr unsigned maximumTypeTokens = 1024;

// The text is a view into the source, so a token must not outlive it. A default token is the End
// token: its text is empty and matches no spelling the callers ask for.
struct Token {
    enum class Kind { End, Identifier, Number, Literal, Punctuation };
    Kind kind { Kind::End };
    std::string_view text;
    size_t offset { 0 };

    bool is(std::string_view spelling) const { return kind != Kind::Literal && text == spelling; }
};

bool isIdentifierStart(char c)
{
    // Bytes from 0x80 up are parts of UTF-8 characters and count as letters. The cast matters
    // where char is signed: there such bytes are negative and the comparison would fail.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentifierPart(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// C++ tokens of the raw text; comments and preprocessor directives are skipped, literals are single tokens.
// Copying it gives a look-ahead that leaves the original where it was.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view source) : m_source(source) { }

    Token next()
    {
        skipSpaceCommentsAndDirectives();
        Token token;
        token.offset = m_position;
        if (m_position >= m_source.size())
            return token;
        // Once a token has been read, a '#' further along the same line is punctuation and not the
        // start of a directive.
        m_atLineStart = false;
        size_t start = m_position;
        char c = m_source[start];
        if (isIdentifierStart(c)) {
            while (m_position < m_source.size() && isIdentifierPart(m_source[m_position]))
                ++m_position;
            std::string_view word = m_source.substr(start, m_position - start);
            // A prefix joined to a quote is one literal with it, as in u8"x" or LR"(x)". After any
            // other word the identifier ends here and the quote starts the next token.
            if (m_position < m_source.size() && (m_source[m_position] == '"' || m_source[m_position] == '\'')) {
                bool raw = m_source[m_position] == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR");
                if (raw || word == "u8" || word == "u" || word == "U" || word == "L") {
                    raw ? skipRawString() : skipQuoted(m_source[m_position]);
                    return make(Token::Kind::Literal, start);
                }
            }
            return make(Token::Kind::Identifier, start);
        }
        if (isDigit(c) || (c == '.' && start + 1 < m_source.size() && isDigit(m_source[start + 1]))) {
            ++m_position;
            while (m_position < m_source.size()) {
                char d = m_source[m_position];
                // A sign belongs to the number only right after an exponent letter: 1e-5 is one
                // token, 1-5 is three. The character before is always there, since the first one
                // was consumed above the loop.
                if ((d == '+' || d == '-') && strchr("eEpP", m_source[m_position - 1]))
                    ++m_position;
                else if (isIdentifierPart(d) || d == '.' || (d == '\'' && m_position + 1 < m_source.size() && isIdentifierPart(m_source[m_position + 1])))
                    ++m_position;
                else
                    break;
            }
            return make(Token::Kind::Number, start);
        }
        if (c == '"' || c == '\'') {
            skipQuoted(c);
            return make(Token::Kind::Literal, start);
        }
        std::string_view rest = m_source.substr(start);
        // Only "::" and "->" are joined. `>>` must stay two tokens so that it can close two
        // template argument lists, and `[[` two so that the bracket count reaches 2.
        m_position += rest.substr(0, 2) == "::" || rest.substr(0, 2) == "->" ? 2 : 1;
        return make(Token::Kind::Punctuation, start);
    }

private:
    // The token runs from start to the current position, so call this after advancing past its
    // last character.
    Token make(Token::Kind kind, size_t start) const
    {
        return { kind, m_source.substr(start, m_position - start), start };
    }

    void skipSpaceCommentsAndDirectives()
    {
        while (m_position < m_source.size()) {
            char c = m_source[m_position];
            if (c == '\n') {
                m_atLineStart = true;
                ++m_position;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
                ++m_position;
            else if (c == '\\' && m_position + 1 < m_source.size() && m_source[m_position + 1] == '\n')
                m_position += 2;
            else if (m_source.substr(m_position, 2) == "//")
                skipLine();
            else if (m_source.substr(m_position, 2) == "/*") {
                // A comment that is never closed takes the rest of the text.
                size_t end = m_source.find("*/", m_position + 2);
                m_position = end == std::string_view::npos ? m_source.size() : end + 2;
            } else if (c == '#' && m_atLineStart)
                skipLine();
            else
                return;
        }
    }

    // To the end of the line, which a backslash before the line break continues.
    void skipLine()
    {
        // Stops on the line break without consuming it, so that the caller's loop sees it and
        // recognises a directive on the next line. Continued lines are skipped too, which keeps
        // the braces of a multi-line macro out of the scope stack.
        while (m_position < m_source.size() && m_source[m_position] != '\n') {
            if (m_source[m_position] == '\\' && m_position + 1 < m_source.size() && m_source[m_position + 1] == '\n')
                ++m_position;
            ++m_position;
        }
    }

    // Expects the position on the opening quote. An unclosed literal ends at the first line break
    // not escaped by a backslash, so a stray apostrophe does not swallow the whole text.
    void skipQuoted(char quote)
    {
        ++m_position;
        while (m_position < m_source.size() && m_source[m_position] != quote && m_source[m_position] != '\n') {
            if (m_source[m_position] == '\\')
                ++m_position;
            ++m_position;
        }
        // A backslash as the very last character moves the position one past the end. The minimum
        // brings it back, since substr throws on a start beyond the size.
        m_position = std::min(m_position + 1, m_source.size());
    }

    void skipRawString()
    {
        size_t open = m_source.find('(', m_position);
        if (open == std::string_view::npos) {
            m_position = m_source.size();
            return;
        }
        // The closing mark repeats the delimiter between the quote and the parenthesis: R"ab(x)ab"
        // gives `)ab"`. Backslashes and plain quotes inside mean nothing here.
        std::string terminator = ")" + std::string(m_source.substr(m_position + 1, open - m_position - 1)) + "\"";
        size_t end = m_source.find(terminator, open);
        m_position = end == std::string_view::npos ? m_source.size() : end + terminator.size();
    }

    std::string_view m_source;
    size_t m_position { 0 };
    // True at first, because the text may begin with a directive.
    bool m_atLineStart { true };
};

bool isOneOf(const Token& token, std::initializer_list<std::string_view> words)
{
    return token.kind == Token::Kind::Identifier && std::find(words.begin(), words.end(), token.text) != words.end();
}

bool isCVQualifier(const Token& token)
{
    return isOneOf(token, { "const", "volatile" });
}

bool isBuiltinTypeWord(const Token& token)
{
    return isOneOf(token, { "void", "bool", "char", "short", "int", "long", "signed", "unsigned", "float", "half", "double" });
}

// Words after a parameter list that still let a function body follow.
bool isTrailingQualifier(const Token& token)
{
    return token.is("&") || isOneOf(token, { "const", "volatile", "noexcept", "override", "final", "mutable", "device", "constant", "thread", "threadgroup", "threadgroup_imageblock", "ray_data", "object_data" });
}

// Words that end a type without naming a variable, or that hide what follows.
bool isNotAName(const Token& token)
{
    return isOneOf(token, { "operator", "__attribute__", "alignas", "const", "volatile", "static", "constexpr" }) || isBuiltinTypeWord(token);
}

// Skips the arguments after a template name's '<'; false when they do not close before the statement ends.
// It also stops at the next `threadgroup`, whose own look-ahead reads on from there: so a text of many stray
// '<' is read a bounded number of times, not once per `threadgroup` before it.
bool skipTemplateArguments(Tokenizer& tokenizer)
{
    // The caller has already read the first '<', hence 1. For `vec<vec<int, 2>, 3>` the count goes
    // 1, 2, 1, 0, and the tokenizer is left just after the last '>'. Inside parentheses the signs
    // are comparisons, so `(a > b)` as an argument closes nothing.
    unsigned angles = 1;
    unsigned parentheses = 0;
    for (unsigned count = 0; count < maximumTypeTokens; ++count) {
        Token token = tokenizer.next();
        if (token.kind == Token::Kind::End || token.is(";") || token.is("{") || token.is("}") || token.is("threadgroup"))
            return false;
        if (token.is("("))
            ++parentheses;
        else if (token.is(")") && parentheses)
            --parentheses;
        else if (!parentheses && token.is("<"))
            ++angles;
        else if (!parentheses && token.is(">") && !--angles)
            return true;
    }
    return false;
}

// After the word `threadgroup`: the offset of the name it declares when a type and a name follow (a variable
// of that space), nothing for a pointer, a reference, a cast, an attribute or a member function's qualifier.
std::optional<size_t> declaredName(Tokenizer tokenizer)
{
    // The tokenizer is a copy, so reading ahead costs the main loop nothing. `threadgroup float x`
    // gives the offset of x; `threadgroup float* p` gives nothing, because '*' follows the type.
    Token token = tokenizer.next();
    auto skipCVQualifiers = [&] {
        while (isCVQualifier(token))
            token = tokenizer.next();
    };
    skipCVQualifiers();
    if (isOneOf(token, { "typename", "struct", "class", "union", "enum" }))
        token = tokenizer.next();
    if (isBuiltinTypeWord(token)) {
        // Built-in types may take several words with qualifiers between them, as in `unsigned
        // const int n`.
        while (isBuiltinTypeWord(token) || isCVQualifier(token))
            token = tokenizer.next();
    } else {
        if (token.is("::"))
            token = tokenizer.next();
        // Each round takes one name with its optional template arguments and goes on only after
        // "::". In `metal::array<float, 4> a` the first round takes metal, the second array<float,
        // 4>, and the loop ends with the token on a.
        while (true) {
            if (token.kind != Token::Kind::Identifier || isNotAName(token))
                return std::nullopt;
            token = tokenizer.next();
            if (token.is("<")) {
                if (!skipTemplateArguments(tokenizer))
                    return std::nullopt;
                token = tokenizer.next();
            }
            if (!token.is("::"))
                break;
            token = tokenizer.next();
        }
    }
    skipCVQualifiers();
    // Only the first name is returned, so `threadgroup int a, b;` is reported once, at a.
    if (token.kind == Token::Kind::Identifier && !isNotAName(token))
        return token.offset;
    return std::nullopt;
}

struct Scope {
    bool inFunction;
    bool kernel;
    // The parentheses open in the enclosing declaration when this brace opened.
    unsigned enclosingParentheses;
};

// What the tokens of a declaration outside any function body have shown so far, enough to tell whether a '{'
// opens a function body and whether that function is a kernel.
struct Declaration {
    unsigned parentheses { 0 };
    unsigned brackets { 0 };
    bool closedParameterList { false };
    bool trailingReturnType { false };
    bool kernel { false };

    void take(const Token& token)
    {
        // Closing marks are counted only while one is open; a stray ')' would otherwise wrap the
        // unsigned count to a huge value and no later '{' could open a function body.
        if (token.is("("))
            ++parentheses;
        else if (token.is(")") && parentheses)
            --parentheses;
        else if (token.is("["))
            ++brackets;
        else if (token.is("]") && brackets)
            --brackets;
        else if (token.is("->") && !parentheses)
            trailingReturnType = true;
        // Words inside parentheses are ignored, so a parameter called kernel does not mark its
        // function. As object and mesh are ordinary names elsewhere, they count only within `[[`.
        if (!parentheses && (isOneOf(token, { "kernel", "__kernel" }) || (brackets >= 2 && isOneOf(token, { "object", "mesh" }))))
            kernel = true;
        // A trailing qualifier leaves the flag as it was and any other token sets it anew: in
        // `void f() const {` it is still true at the brace, in `struct S {` it is false.
        if (!isTrailingQualifier(token))
            closedParameterList = token.is(")");
    }
    // A '{' within open parentheses belongs to an argument, such as the default in `void f(S s =
    // {})`, and opens no body.
    bool opensFunctionBody() const { return !parentheses && (closedParameterList || trailingReturnType); }
};

std::string quote(std::string_view source, size_t lineStart, size_t offset)
{
    size_t lineEnd = source.find('\n', lineStart);
    if (lineEnd == std::string_view::npos)
        lineEnd = source.size();
    std::string_view line = source.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() > maximumQuotedLine)
        return { };
    std::string caret;
    // Tabs are copied into the caret line so that the caret stands under the name whatever the tab
    // width.
    for (size_t i = lineStart; i < offset; ++i)
        caret += source[i] == '\t' ? '\t' : ' ';
    return std::string(line) + "\n" + caret + "^\n";
}

} // namespace

std::string diagnoseThreadgroupVariablesOutsideKernels(std::string_view source)
{
    std::vector<size_t> names;
    std::vector<Scope> scopes;
    Declaration declaration;
    Tokenizer tokenizer(source);
    std::string_view previous;
    // The previous token's text is updated in the loop header so that every `continue` below also
    // passes through it. It stays valid after the token is replaced, because it views the source.
    for (Token token = tokenizer.next(); token.kind != Token::Kind::End && names.size() < maximumDiagnostics; previous = token.text, token = tokenizer.next()) {
        bool inFunction = !scopes.empty() && scopes.back().inFunction;
        if (token.is("{")) {
            // Blocks, lambdas and local types inside a body inherit its kernel flag.
            if (inFunction)
                scopes.push_back({ true, scopes.back().kernel, 0 });
            else
                scopes.push_back({ declaration.opensFunctionBody(), declaration.kernel, declaration.parentheses });
            declaration = { };
            continue;
        }
        if (token.is("}")) {
            unsigned parentheses = 0;
            if (!scopes.empty()) {
                // Puts back the parentheses that were open before the brace. After the `{}` in
                // `void f(S s = {}) {` the count is 1 again, so the next ')' closes the parameter
                // list and the second '{' is seen as a body. With no scope open, a stray '}' just
                // clears the declaration.
                parentheses = scopes.back().enclosingParentheses;
                scopes.pop_back();
            }
            declaration = { };
            declaration.parentheses = parentheses;
            continue;
        }
        if (!inFunction) {
            if (token.is(";"))
                declaration = { };
            else
                declaration.take(token);
            continue;
        }
        // After ".", "->" or "::" the word is a member's name and not an address space.
        if (scopes.back().kernel || !token.is("threadgroup") || previous == "." || previous == "->" || previous == "::")
            continue;
        if (auto name = declaredName(tokenizer))
            names.push_back(*name);
    }
    if (names.empty())
        return { };

    std::string diagnostics;
    unsigned line = 1;
    size_t lineStart = 0;
    size_t counted = 0;
    for (size_t offset : names) {
        // The counters carry over from one name to the next, so the text is walked once for all
        // messages. This relies on the names being in source order.
        for (; counted < offset; ++counted) {
            if (source[counted] == '\n') {
                ++line;
                lineStart = counted + 1;
            }
        }
        // Columns count bytes from 1: offset 14 on a line starting at 10 is column 5.
        diagnostics += "<stdin>:" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1) + ": error: " + message + "\n";
        diagnostics += quote(source, lineStart, offset);
    }
    diagnostics += std::to_string(names.size()) + (names.size() == 1 ? " error" : " errors") + " generated.\n";
    return diagnostics;
}

} // namespace Platform::Metal
