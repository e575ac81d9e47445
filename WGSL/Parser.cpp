/*
 * Builds the syntax tree of a shader module from its source text by recursive descent. The
 * constructor lexes the whole text; parseShader then settles which "<" and ">" are template
 * brackets, reads the directives, and reads declarations up to the end. A parse step starts at
 * m_current, leaves it just past what it read, and returns a node or a message; callers pass a
 * message up unchanged, so the first error ends the parse. Nodes come from the module's builder,
 * while the token cursor, depth counters, pending lists and warnings are shared by the steps.
 */
#include "WGSL/Parser.h"

#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ParserPrivate.h"
#include "WGSL/WGSLEnums.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Deque.h"
#include "orrin/HashSet.h"
#include "orrin/text/StringBuilder.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL {

// Message texts and words, kept out of the templates below (where clang 14 fails to evaluate
// the literal operator at compile time) and written once each.
namespace Text {
static constexpr Orrin::ASCIILiteral recursionTooDeep = "maximum parser recursive depth reached"_s;
static constexpr Orrin::ASCIILiteral expectedA = "Expected a "_s;
static constexpr Orrin::ASCIILiteral butGotA = ", but got a "_s;
// Wording alone: which names are accepted is decided by WGSL::parseExtension, so a new extension
// needs both the lookup and this text changed.
static constexpr Orrin::ASCIILiteral unknownExtension = "Expected 'clip_distances', 'dual_source_blending', 'f16', 'primitive_index', or 'subgroups'"_s;
// Lists fewer spellings than the lookup accepts, one of them an extension; kept as it stands.
static constexpr Orrin::ASCIILiteral unknownLanguageFeature = "Expected 'clip_distances', 'readonly_and_readwrite_storage_textures', 'packed_4x8_integer_dot_product', 'unrestricted_pointer_parameters', 'texture_formats_tier1', 'subgroup_id', 'subgroup_uniformity', or 'pointer_composite_access'"_s;
static constexpr Orrin::ASCIILiteral unknownSeverityControl = "Unknown severity control. Expected 'error', 'info', 'off' or 'warning'"_s;
static constexpr Orrin::ASCIILiteral unrecognizedDiagnosticRule = "unrecognized diagnostic rule "_s;
static constexpr Orrin::ASCIILiteral unknownGlobalDeclaration = "Trying to parse a GlobalDecl, expected 'const', 'fn', 'override', 'struct' or 'var'."_s;
static constexpr Orrin::ASCIILiteral expectedOneOf = "Expected one of ["_s;
static constexpr Orrin::ASCIILiteral bracketButGotA = "], but got a "_s;
static constexpr Orrin::ASCIILiteral varWithoutTypeOrInitializer = "var declaration requires a type or initializer"_s;
static constexpr Orrin::ASCIILiteral overrideWithoutTypeOrInitializer = "override declaration requires a type or initializer"_s;
static constexpr Orrin::ASCIILiteral accessModeOutsideStorage = "only variables in the <storage> address space may specify an access mode"_s;
static constexpr Orrin::ASCIILiteral unknownAddressSpace = "Expected one of 'function'/'private'/'storage'/'uniform'/'workgroup'"_s;
static constexpr Orrin::ASCIILiteral unknownAccessMode = "Expected one of 'read'/'write'/'read_write'"_s;
static constexpr Orrin::ASCIILiteral duplicateMember = "duplicate member '"_s;
static constexpr Orrin::ASCIILiteral inStruct = "' in struct '"_s;
static constexpr Orrin::ASCIILiteral quote = "'"_s;
// The number goes between this half and the next, taken from the constant that is tested, so the
// text follows the limit: "struct cannot have more than 1023 members".
static constexpr Orrin::ASCIILiteral structCannotHaveMoreThan = "struct cannot have more than "_s;
static constexpr Orrin::ASCIILiteral members = " members"_s;
static constexpr Orrin::ASCIILiteral structureWithoutMembers = "structures must have at least one member"_s;
static constexpr Orrin::ASCIILiteral functionCannotHaveMoreThan = "function cannot have more than "_s;
static constexpr Orrin::ASCIILiteral parameters = " parameters"_s;
// From here on some texts are syntax and not messages: parseAttribute compares the written name
// with them, so changing a letter changes which shaders parse.
static constexpr Orrin::ASCIILiteral group = "group"_s;
static constexpr Orrin::ASCIILiteral binding = "binding"_s;
static constexpr Orrin::ASCIILiteral location = "location"_s;
static constexpr Orrin::ASCIILiteral blendSrc = "blend_src"_s;
static constexpr Orrin::ASCIILiteral align = "align"_s;
static constexpr Orrin::ASCIILiteral size = "size"_s;
static constexpr Orrin::ASCIILiteral id = "id"_s;
static constexpr Orrin::ASCIILiteral workgroupSize = "workgroup_size"_s;
static constexpr Orrin::ASCIILiteral builtin = "builtin"_s;
static constexpr Orrin::ASCIILiteral unknownBuiltin = "Unknown builtin value. Expected 'clip_distances', 'vertex_index', 'instance_index', 'position', 'primitive_index', 'front_facing', 'frag_depth', 'sample_index', 'sample_mask', 'local_invocation_id', 'local_invocation_index', 'global_invocation_id', 'global_invocation_index', 'workgroup_id', 'workgroup_index' or 'num_workgroups'"_s;
static constexpr Orrin::ASCIILiteral unexpectedBuiltinParameter = "Unexpected parameter for @builtin attribute"_s;
// Compared with the second argument of @builtin(frag_depth, ...) in parseBuiltinAttribute, as
// "greater" is.
static constexpr Orrin::ASCIILiteral less = "less"_s;
static constexpr Orrin::ASCIILiteral greater = "greater"_s;
static constexpr Orrin::ASCIILiteral unknownDepthMode = "Unknown frag_depth mode. Expected 'less' or 'greater'"_s;
static constexpr Orrin::ASCIILiteral interpolate = "interpolate"_s;
static constexpr Orrin::ASCIILiteral unknownInterpolationType = "Unknown interpolation type. Expected 'flat', 'linear' or 'perspective'"_s;
// The closing quote is missing; kept as it stands, since tests compare the text.
static constexpr Orrin::ASCIILiteral unknownInterpolationSampling = "Unknown interpolation sampling. Expected 'center', 'centroid', 'sample', 'first' or 'either"_s;
static constexpr Orrin::ASCIILiteral invariant = "invariant"_s;
static constexpr Orrin::ASCIILiteral mustUse = "must_use"_s;
static constexpr Orrin::ASCIILiteral vertex = "vertex"_s;
static constexpr Orrin::ASCIILiteral fragment = "fragment"_s;
static constexpr Orrin::ASCIILiteral compute = "compute"_s;
// Names 'const', which no identifier can spell.
static constexpr Orrin::ASCIILiteral unknownAttribute = "Unknown attribute. Supported attributes are 'align', 'binding', 'builtin', 'compute', 'const', 'diagnostic', 'fragment', 'group', 'id', 'interpolate', 'invariant', 'location', 'must_use', 'size', 'vertex', 'workgroup_size'."_s;
static constexpr Orrin::ASCIILiteral typeWithoutIdentifier = "Tried parsing a type and it did not start with an identifier"_s;
// The word that parseTypeName and parsePrimaryExpression test for to hand over to parseArrayType.
// The lexer gives it as a plain identifier, which is why it is compared as text.
static constexpr Orrin::ASCIILiteral array = "array"_s;
static constexpr Orrin::ASCIILiteral compositeTypeTooDeep = "composite type may not be nested more than "_s;
static constexpr Orrin::ASCIILiteral levels = " levels"_s;
static constexpr Orrin::ASCIILiteral f16LiteralWithoutExtension = "f16 literal used without f16 extension enabled"_s;
static constexpr Orrin::ASCIILiteral expectedPrimaryExpression = "Expected one of '(', a literal, or an identifier"_s;
static constexpr Orrin::ASCIILiteral notAValidStatement = "Not a valid statement"_s;
static constexpr Orrin::ASCIILiteral expectedAssignmentOperator = "Expected one of `=`, `++`, or `--`"_s;
static constexpr Orrin::ASCIILiteral invalidLeftHandSide = "Tried to parse the left-hand side of an assignment and failed"_s;
static constexpr Orrin::ASCIILiteral invalidForLoopInitializationClause = "Invalid for-loop initialization clause"_s;
static constexpr Orrin::ASCIILiteral invalidForLoopUpdateClause = "Invalid for-loop update clause"_s;
static constexpr Orrin::ASCIILiteral switchWithoutDefault = "Switch statement must have exactly one default clause, but it has none"_s;
static constexpr Orrin::ASCIILiteral expectedSwitchClause = "Expected either a `case` or `default` switch clause"_s;
static constexpr Orrin::ASCIILiteral switchWithTwoDefaults = "Switch statement contains more than one default clause"_s;
static constexpr Orrin::ASCIILiteral tooManyCaseSelectors = "switch statement cannot have more than "_s;
static constexpr Orrin::ASCIILiteral caseSelectorValues = " case selector values"_s;
} // namespace Text

// Passes a failing step's message up unchanged, or binds the step's result to `name`.
#define PARSE(name, element, ...)                                      \
    auto name##Result = parse##element(__VA_ARGS__);                   \
    if (!name##Result) [[unlikely]]                                    \
        return std::move(name##Result.error());                        \
    auto&& name = name##Result.value();

// For steps that give no value. Its own scope lets it stand several times in one function; PARSE
// has no such scope because it must leave its name behind for the caller, so one scope cannot use
// PARSE twice with the same name.
#define CHECK(element)                                                 \
    do {                                                               \
        auto result = parse##element();                                \
        if (!result) [[unlikely]]                                      \
            return std::move(result.error());                          \
    } while (0)

// Tests the current token without moving past it. Use it where a later shared consume() takes the
// token, or where the token must still be read for its text. `start` is where the error's span
// begins, usually the start of the whole construct.
#define EXPECT(tokenType, start)                                       \
    do {                                                               \
        if (m_current->type != TokenType::tokenType) [[unlikely]]      \
            return expectedTokenError(TokenType::tokenType, start);    \
    } while (0)

// For fixed punctuation and keywords, whose text nobody needs afterwards. On a mismatch it returns
// before consume(), so the message names the token that was really found.
#define CONSUME_TYPE(tokenType, start) \
    do {                               \
        EXPECT(tokenType, start);      \
        consume();                     \
    } while (0)

// Every guarded step takes one level and gives it back on every way out.
class DepthGuard {
public:
    // Keeps a reference to the counter, which therefore has to outlive the guard. The old value is
    // saved before the increment, and the destructor writes that value back.
    DepthGuard(unsigned& counter)
        : m_counter(counter)
        , m_saved(counter)
    {
        ++m_counter;
    }
    ~DepthGuard() { m_counter = m_saved; }
    // Counts the guard's own level: the outermost guard sees 1. With a test of the form depth() >
    // 128, 128 nested guards pass and the 129th is refused.
    unsigned depth() const { return m_counter; }

private:
    unsigned& m_counter;
    unsigned m_saved;
};

// One budget shared by unary expressions, argument lists, statements, left-hand sides and else-if
// chains, since they all count in m_parseDepth. A block nested in an expression-heavy statement
// therefore has fewer levels left for its expressions.
static constexpr unsigned maximumParseDepth = 128;
// Counts nested template lists alone, in m_compositeTypeDepth: array<vec2<f32>> takes two levels,
// and the plain name f32 takes none.
static constexpr unsigned maximumCompositeTypeDepth = 15;
// Tested after the new member is appended, so 1023 members pass and the 1024th fails. The
// parameter limit below works the same way.
static constexpr unsigned maximumStructureMembers = 1023;
static constexpr unsigned maximumFunctionParameters = 255;
// Applies to the whole switch, summed over its clauses, and not to each clause.
static constexpr unsigned maximumCaseSelectors = 1023;

// The depth limit bounds the nesting; the stack test keeps a small thread (and the sanitizers' larger frames)
// from running out before the limit is reached.
#define RECURSION_GUARD(guardName, start)                                                   \
    DepthGuard guardName(m_parseDepth);                                                     \
    if (guardName.depth() > maximumParseDepth) [[unlikely]]                                 \
        return CompilationMessage(Text::recursionTooDeep, emptySpanAt(start));              \
    if (AST::stackIsNearlyExhausted()) [[unlikely]]                                         \
        return CompilationMessage(AST::stackExhaustedMessage(), emptySpanAt(start));

// Serves both the plain operator and its assignment form, so "+" and "+=" give the same Add. The
// caller must have established that the token is one of those listed; anything else stops the
// process. "&", "*" and "-" mean their binary sense here, as the prefix forms are mapped in
// parseUnaryExpression and parseLHSExpression.
static AST::BinaryOperation binaryOperationFor(TokenType type)
{
    switch (type) {
    case TokenType::Plus:
    case TokenType::PlusEq:
        return AST::BinaryOperation::Add;
    case TokenType::Minus:
    case TokenType::MinusEq:
        return AST::BinaryOperation::Subtract;
    case TokenType::Star:
    case TokenType::StarEq:
        return AST::BinaryOperation::Multiply;
    case TokenType::Slash:
    case TokenType::SlashEq:
        return AST::BinaryOperation::Divide;
    case TokenType::Modulo:
    case TokenType::ModuloEq:
        return AST::BinaryOperation::Modulo;
    case TokenType::And:
    case TokenType::AndEq:
        return AST::BinaryOperation::And;
    case TokenType::Or:
    case TokenType::OrEq:
        return AST::BinaryOperation::Or;
    case TokenType::Xor:
    case TokenType::XorEq:
        return AST::BinaryOperation::Xor;
    case TokenType::LtLt:
    case TokenType::LtLtEq:
        return AST::BinaryOperation::LeftShift;
    case TokenType::GtGt:
    case TokenType::GtGtEq:
        return AST::BinaryOperation::RightShift;
    case TokenType::EqEq:
        return AST::BinaryOperation::Equal;
    case TokenType::BangEq:
        return AST::BinaryOperation::NotEqual;
    case TokenType::Gt:
        return AST::BinaryOperation::GreaterThan;
    case TokenType::GtEq:
        return AST::BinaryOperation::GreaterEqual;
    case TokenType::Lt:
        return AST::BinaryOperation::LessThan;
    case TokenType::LtEq:
        return AST::BinaryOperation::LessEqual;
    case TokenType::AndAnd:
        return AST::BinaryOperation::ShortCircuitAnd;
    case TokenType::OrOr:
        return AST::BinaryOperation::ShortCircuitOr;
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Each token accepted here must also have a case in binaryOperationFor, because
// parseVariableUpdatingStatement passes it straight on; a token added here alone would hit the
// assertion there.
static bool isCompoundAssignment(TokenType type)
{
    switch (type) {
    case TokenType::PlusEq:
    case TokenType::MinusEq:
    case TokenType::StarEq:
    case TokenType::SlashEq:
    case TokenType::ModuloEq:
    case TokenType::AndEq:
    case TokenType::OrEq:
    case TokenType::XorEq:
    case TokenType::LtLtEq:
    case TokenType::GtGtEq:
        return true;
    default:
        return false;
    }
}

// Lexes the whole source before any parsing. m_current and the entries of the template stack are
// raw pointers into m_tokens, so the list must not grow or be moved from once they are set.
template<typename Lexer>
Parser<Lexer>::Parser(ShaderModule& shaderModule, Lexer& lexer)
    : m_shaderModule(shaderModule)
    , m_builder(shaderModule.astBuilder())
    , m_lexer(lexer)
    , m_tokens(lexer.lex())
{
    // The first token is addressed just below without another test, so even an empty source has to
    // yield one token.
    ORRIN_RELEASE_ASSERT(!m_tokens.isEmpty());
    // A tree has fewer nodes than its text has tokens, as a rule; a slot is a quarter of a token's size, so the
    // room asked for never outgrows the tokens' own.
    m_builder.reserveNodeCapacity(m_builder.nodeCount() + m_tokens.size());
    m_current = &m_tokens[0];
    m_currentPosition = m_current->span.start();
}

// Steps over the spare slots that the lexer leaves behind operators such as ">>" and "--". A slot
// that has been retyped is no longer a Placeholder and is read as a token of its own: the slot of
// ">>" is skipped in "a >> b" but read as a second ">" when two template lists close together.
template<typename Lexer>
void Parser<Lexer>::skipPlaceholders()
{
    unsigned size = m_tokens.size();
    while (m_current->type == TokenType::Placeholder) {
        ++m_currentTokenIndex;
        // The list has to end in something other than a placeholder; otherwise the walk would
        // leave the array.
        ORRIN_RELEASE_ASSERT(m_currentTokenIndex < size);
        // Must come before the loop looks at the token's type, since the template scan may still
        // turn this very token from a placeholder into ">", or from "<" into a template bracket.
        if (m_currentTokenIndex >= m_settledEnd) [[unlikely]]
            settleTemplatesThrough(m_currentTokenIndex);
        m_current = m_tokens.data() + m_currentTokenIndex;
    }
}

// Makes a node through the builder and hands out a reference. The parser does not own the node, so
// a step that fails later has nothing to delete.
template<typename Lexer>
template<typename T, typename... Arguments>
T& Parser<Lexer>::make(Arguments&&... arguments)
{
    return m_builder.template construct<T>(std::forward<Arguments>(arguments)...);
}

// Names the current token as the one found, so it must be called before that token is consumed.
template<typename Lexer>
CompilationMessage Parser<Lexer>::expectedTokenError(TokenType expected, SourcePosition start) const
{
    auto text = Orrin::tryMakeString(Text::expectedA, tokenTypeText(expected), Text::butGotA, tokenTypeText(m_current->type));
    ORRIN_RELEASE_ASSERT(!text.isNull());
    return CompilationMessage(std::move(text), spanFrom(start));
}

// For fixed texts. Messages that carry a name or a number build their CompilationMessage at the
// place of the error.
template<typename Lexer>
CompilationMessage Parser<Lexer>::failure(Orrin::ASCIILiteral text, SourcePosition start) const
{
    return CompilationMessage(Orrin::String(text), spanFrom(start));
}

// The first half of "--" met where an operator is read becomes "-", and so does the spare slot
// the lexer left behind it: "a--b" reads as "a - -b".
template<typename Lexer>
void Parser<Lexer>::splitMinusMinus()
{
    ORRIN_ASSERT(m_current->type == TokenType::MinusMinus);
    // The slot behind the token is read next, so the index is proved first; the second assertion
    // then makes sure that a real token is not overwritten.
    ORRIN_RELEASE_ASSERT(m_currentTokenIndex + 1 < m_tokens.size());
    auto& next = m_tokens[m_currentTokenIndex + 1];
    ORRIN_RELEASE_ASSERT(next.type == TokenType::Placeholder);
    // Retypes the tokens in place and does not move, so the caller now sees a single "-" and the
    // next token read is the second one. A decrement statement is not affected: "i--" is reached
    // through parsePostfixExpression, which does not split.
    m_current->type = TokenType::Minus;
    next.type = TokenType::Minus;
}

// One pass over every token, which the parser's steps read only behind it: a token's type is final once the
// scan is past it, unless it is a "<" still waiting for its ">".
template<typename Lexer>
void Parser<Lexer>::disambiguateTemplates()
{
    // Puts the scan back to its beginning. parseShader calls this before it looks at its first
    // token, because no token's type may be relied on until the scan has settled it.
    m_templateStack.clear();
    m_templateDepth = 0;
    m_scanned = 0;
    m_settledEnd = 0;
    settleTemplatesThrough(m_currentTokenIndex);
}

// Resumes the scan at m_scanned. A "<" right after a name or `var` waits on the stack with its
// bracket depth; a ">" at the same depth closes the innermost one, and the two become template
// brackets. In "array<vec2<f32>>" both "<" wait, ">>" closes the inner one and leaves ">" in its
// slot, and the next round closes the outer one. A "<" dropped from the stack stays less-than.
template<typename Lexer>
void Parser<Lexer>::settleTemplatesThrough(size_t index)
{
    // About 128 KiB of tokens, which the parser then reads from the cache.
    constexpr size_t batch = 4096;
    auto& stack = m_templateStack;
    unsigned depth = m_templateDepth;
    size_t count = m_tokens.size();
    // Stops one short of the end so that tokens[i + 1] exists for each token examined.
    size_t last = count ? count - 1 : 0;
    // Indexing below stays within the list because the last token (an EOF or Invalid) is never examined,
    // and every operator is followed by its spare slots.
    Token* tokens = m_tokens.data();
    // The first entry is the oldest and so the leftmost "<" still undecided. If it lies at or
    // before the wanted index, a token the parser is about to read could still change, and the
    // scan has to go on.
    auto waitsAtOrBefore = [&] {
        return !stack.isEmpty() && static_cast<size_t>(stack.first().token - tokens) <= index;
    };
    // Goes a full batch beyond what was asked, so that few reads come back here. On the first
    // call, with m_scanned and index both 0, the target is max(0, 2) + 4096 = 4098.
    size_t target = std::max(m_scanned, index + 2) + batch;
    size_t i = m_scanned;
    // Two conditions keep it going: the batch is not done, or a "<" at or before the index still
    // waits for its fate. The second can carry the scan well past the target, up to the token that
    // closes or drops that "<".
    for (; i < last && (i < target || waitsAtOrBefore()); ++i) {
        Token& token = tokens[i];
        switch (token.type) {
        case TokenType::Identifier:
        case TokenType::KeywordVar:
            // Restricting this to names and `var` keeps a "<" after a literal or a ")" a
            // comparison whatever follows, as in "(a) < b".
            if (tokens[i + 1].type == TokenType::Lt) {
                stack.append(StackEntry { &tokens[i + 1], depth });
                ++i;
            }
            break;
        case TokenType::Gt:
        case TokenType::GtEq:
        case TokenType::GtGt:
        case TokenType::GtGtEq:
            // The depth test keeps a ">" inside brackets from closing a list opened outside them.
            // In "a<(b > c)>" the "<" waits at depth 0, the first ">" is met at depth 1 and stays
            // greater-than, and the last one closes the list.
            if (!stack.isEmpty() && stack.last().depth == depth) {
                // A longer operator gives its first ">" to the template list and leaves the rest
                // in the next slot, which the loop examines in its next round. With "a<b<c>>=d"
                // the first round leaves ">=" in the slot, and the second closes the outer list
                // and leaves "=".
                if (token.type != TokenType::Gt) {
                    // Only the spare slots the lexer left after these operators are overwritten.
                    Token& slot = tokens[i + 1];
                    ORRIN_RELEASE_ASSERT(slot.type == TokenType::Placeholder);
                    switch (token.type) {
                    case TokenType::GtEq:
                        slot.type = TokenType::Equal;
                        break;
                    case TokenType::GtGt:
                        slot.type = TokenType::Gt;
                        break;
                    default:
                        slot.type = TokenType::GtEq;
                        break;
                    }
                }
                // Both ends change together, so a left bracket always has its right one. The type
                // of the closing token is overwritten here, after the inner switch, because that
                // switch still has to read it.
                stack.last().token->type = TokenType::TemplateArgsLeft;
                token.type = TokenType::TemplateArgsRight;
                stack.removeLast();
            }
            break;
        // Depth counts round and square brackets together; the scan does not check that they
        // match, and an ill-matched pair is refused later by the parse steps.
        case TokenType::ParenLeft:
        case TokenType::BracketLeft:
            ++depth;
            break;
        case TokenType::ParenRight:
        case TokenType::BracketRight:
            // A "<" opened inside these brackets can no longer be closed once they end: in "f(a <
            // b)" the entry at depth 1 is dropped and the comparison stands.
            while (!stack.isEmpty() && stack.last().depth == depth)
                stack.removeLast();
            // A stray closing bracket must not wrap the unsigned depth round from 0.
            if (depth)
                --depth;
            break;
        // These cannot stand bare in a template list, so "a < b && c > d" is read as two
        // comparisons. Entries at a smaller depth survive, as the operator may sit in brackets
        // within their list.
        case TokenType::AndAnd:
        case TokenType::OrOr:
            while (!stack.isEmpty() && stack.last().depth == depth)
                stack.removeLast();
            break;
        // No template list reaches across these, at whatever depth, so all waiting entries go.
        // Resetting the depth also keeps an unclosed bracket in one statement from upsetting the
        // pairing in the next.
        case TokenType::BraceLeft:
        case TokenType::Colon:
        case TokenType::Equal:
        case TokenType::Semicolon:
            stack.clear();
            depth = 0;
            break;
        default:
            break;
        }
    }
    // The position, depth and stack together are the whole state of the scan; the next call goes
    // on from here without looking at earlier tokens again.
    m_scanned = i;
    m_templateDepth = depth;
    if (i >= last) {
        // "<" tokens still waiting at the end stay less-than operators.
        stack.clear();
        // No index reaches this value, so the scan is not asked for again.
        m_settledEnd = std::numeric_limits<size_t>::max();
        return;
    }
    // Tokens before this position are final. If a "<" still waits, everything from it on is held
    // back even though the scan has gone further, because that token may yet become a template
    // bracket.
    m_settledEnd = stack.isEmpty() ? i : std::min(i, static_cast<size_t>(stack.first().token - tokens));
}

// Reads the two parts of a module in order: directives, then declarations. There is no recovery:
// the nodes already appended to the module stay there when a later step fails.
template<typename Lexer>
ParseResult<void> Parser<Lexer>::parseShader()
{
    auto start = m_currentPosition;
    // Has to run before the first look at m_current->type.
    disambiguateTemplates();

    // A directive goes back round with `continue`; any other token falls out of the switch and
    // ends the loop for good. Even a lone ";" does so, and an `enable` after it is then refused as
    // a declaration.
    while (true) {
        switch (m_current->type) {
        case TokenType::KeywordDiagnostic: {
            consume();
            PARSE(diagnostic, Diagnostic);
            // The directive's span runs from the module's first token, not from its keyword.
            EXPECT(Semicolon, start);
            consume();
            // Empty when the rule is unknown. parseDiagnostic has then left a warning, and the
            // directive is read to its ";" but makes no node.
            if (diagnostic) {
                auto& directive = make<AST::DiagnosticDirective>(spanFrom(start), AST::Diagnostic { *diagnostic });
                m_shaderModule.directives().append(directive);
            }
            continue;
        }
        case TokenType::KeywordEnable: {
            CHECK(EnableDirective);
            continue;
        }
        case TokenType::KeywordRequires: {
            CHECK(RequireDirective);
            continue;
        }
        default:
            break;
        }
        break;
    }

    // Stray semicolons between declarations are dropped. Success is possible at the EOF token
    // alone; an Invalid token reaches parseDeclaration, which has no case for it and fails.
    while (true) {
        if (m_current->type == TokenType::Semicolon) {
            consume();
            continue;
        }
        if (m_current->type == TokenType::EOF)
            return { };
        PARSE(declaration, Declaration);
        m_shaderModule.declarations().append(declaration);
    }
}

template<typename Lexer>
ParseResult<AST::Identifier> Parser<Lexer>::parseIdentifier()
{
    auto start = m_currentPosition;
    EXPECT(Identifier, start);
    // The parser never reads a token twice, so the name can leave the token instead of sharing it.
    Orrin::String name = std::move(m_current->ident);
    consume();
    return AST::Identifier::make(spanFrom(start), std::move(name));
}

// Directives

template<typename Lexer>
ParseResult<void> Parser<Lexer>::parseEnableDirective()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordEnable, start);
    // The extensions are stored in the module at once. parsePrimaryExpression asks for F16 when it
    // meets a half literal, which works because the directives have all been read by then.
    return parseDirectiveNames(start, [](const auto& name) { return WGSL::parseExtension(name); }, m_shaderModule.enabledExtensions(), Text::unknownExtension);
}

template<typename Lexer>
ParseResult<void> Parser<Lexer>::parseRequireDirective()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordRequires, start);
    return parseDirectiveNames(start, [](const auto& name) { return WGSL::parseLanguageFeature(name); }, m_shaderModule.requiredFeatures(), Text::unknownLanguageFeature);
}

// enable and requires share one list shape: names separated by commas, an optional trailing comma, then ';'.
template<typename Lexer>
template<typename ParseName, typename Names>
ParseResult<void> Parser<Lexer>::parseDirectiveNames(SourcePosition start, ParseName parseName, Names& names, Orrin::ASCIILiteral unknownName)
{
    // At least one name is needed: "enable f16,;" passes, "enable ;" does not. Names before an
    // unknown one have already been added when the error is returned.
    while (true) {
        EXPECT(Identifier, start);
        // The lookup must precede consume(), which moves m_current to the next token.
        auto name = parseName(m_current->ident);
        consume();
        if (!name)
            return failure(unknownName, start);
        names.add(*name);
        if (m_current->type == TokenType::Comma) {
            consume();
            if (m_current->type == TokenType::Semicolon) {
                consume();
                return { };
            }
            continue;
        }
        CONSUME_TYPE(Semicolon, start);
        return { };
    }
}

// Starts at the "(", as the callers have taken the keyword; the directive and the attribute share
// it. There are three outcomes: an error, a diagnostic, or success with an empty optional, which
// means that the rule is unknown and a warning was recorded. Callers must test the optional as
// well as the result.
template<typename Lexer>
ParseResult<std::optional<AST::Diagnostic>> Parser<Lexer>::parseDiagnostic()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(ParenLeft, start);

    PARSE(severityName, Identifier);
    auto severity = WGSL::parseSeverityControl(severityName.id());
    if (!severity)
        return failure(Text::unknownSeverityControl, start);

    CONSUME_TYPE(Comma, start);

    PARSE(ruleName, Identifier);
    std::optional<TriggeringRule> rule;
    if (m_current->type == TokenType::Period) {
        // A two-part rule name is never one of ours; the second part is dropped.
        consume();
        PARSE(secondName, Identifier);
        (void)secondName;
    } else
        rule = WGSL::parseTriggeringRule(ruleName.id());

    if (m_current->type == TokenType::Comma)
        consume();
    CONSUME_TYPE(ParenRight, start);

    if (rule)
        return std::optional<AST::Diagnostic>(AST::Diagnostic { *severity, *rule });
    // Reached after the closing ")" has been read, so a malformed list gives an error and no
    // warning. For "foo.bar" the message and its span cover "foo" alone.
    m_warnings.append(CompilationMessage(Orrin::makeString(Text::unrecognizedDiagnosticRule, ruleName.id()), ruleName.span()));
    return std::optional<AST::Diagnostic>();
}

// Module-scope declarations

template<typename Lexer>
ParseResult<AST::Declaration&> Parser<Lexer>::parseDeclaration()
{
    auto start = m_currentPosition;
    // The forms handled first take no attributes. After an attribute list, just `fn`, `override`
    // and `var` are accepted below, so "@id(1) const x = 1;" is refused.
    switch (m_current->type) {
    case TokenType::KeywordAlias: {
        PARSE(alias, TypeAlias);
        return alias;
    }
    case TokenType::KeywordConst: {
        PARSE(variable, VariableWithAttributes, { });
        // The ";" is read here because parseVariableWithAttributes leaves it; a for loop and a
        // statement use that step too and take the ";" themselves. Aliases and const_assert read
        // their own.
        CONSUME_TYPE(Semicolon, start);
        return variable;
    }
    case TokenType::KeywordConstAssert: {
        PARSE(assertion, ConstAssert);
        return assertion;
    }
    case TokenType::KeywordStruct: {
        PARSE(structure, Structure);
        return structure;
    }
    default:
        break;
    }

    // Gives an empty list when no "@" follows, so a plain `fn` or `var` takes the same way.
    PARSE(attributes, Attributes);
    switch (m_current->type) {
    case TokenType::KeywordFn: {
        PARSE(function, Function, std::move(attributes));
        return function;
    }
    case TokenType::KeywordOverride:
    case TokenType::KeywordVar: {
        PARSE(variable, VariableWithAttributes, std::move(attributes));
        CONSUME_TYPE(Semicolon, start);
        return variable;
    }
    default:
        return failure(Text::unknownGlobalDeclaration, start);
    }
}

template<typename Lexer>
ParseResult<AST::TypeAlias&> Parser<Lexer>::parseTypeAlias()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordAlias, start);
    PARSE(name, Identifier);
    CONSUME_TYPE(Equal, start);
    PARSE(type, TypeName);
    CONSUME_TYPE(Semicolon, start);
    return make<AST::TypeAlias>(spanFrom(start), std::move(name), type);
}

// Reads its own ";", so neither parseDeclaration nor parseStatement may ask for another. The
// statement form wraps this node in a ConstAssertStatement.
template<typename Lexer>
ParseResult<AST::ConstAssert&> Parser<Lexer>::parseConstAssert()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordConstAssert, start);
    PARSE(test, Expression);
    CONSUME_TYPE(Semicolon, start);
    return make<AST::ConstAssert>(spanFrom(start), test);
}

// Reads a declaration from its keyword up to, but not including, the ";". The span begins at the
// keyword, after any attributes. Which keywords are allowed in a place is settled by the callers:
// `let` gets here from statements and for loops, `override` from module scope.
template<typename Lexer>
ParseResult<AST::Variable&> Parser<Lexer>::parseVariableWithAttributes(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    AST::VariableFlavor flavor;
    switch (m_current->type) {
    case TokenType::KeywordConst:
        flavor = AST::VariableFlavor::Const;
        break;
    case TokenType::KeywordLet:
        flavor = AST::VariableFlavor::Let;
        break;
    case TokenType::KeywordOverride:
        flavor = AST::VariableFlavor::Override;
        break;
    case TokenType::KeywordVar:
        flavor = AST::VariableFlavor::Var;
        break;
    default: {
        Orrin::StringBuilder builder;
        builder.append(Text::expectedOneOf);
        TemplateTypes<TokenType::KeywordConst, TokenType::KeywordOverride, TokenType::KeywordLet, TokenType::KeywordVar>::appendNameTo(builder);
        builder.append(Text::bracketButGotA);
        builder.append(tokenTypeText(m_current->type));
        return CompilationMessage(builder.toString(), spanFrom(start));
    }
    }
    consume();

    AST::VariableQualifier* qualifier = nullptr;
    // Of the four keywords, `var` alone can be followed by this token, since the template scan
    // considers a "<" only after a name or `var`. After the others the "<" stays an operator and
    // parseIdentifier refuses it.
    if (m_current->type == TokenType::TemplateArgsLeft) {
        PARSE(variableQualifier, VariableQualifier);
        qualifier = &variableQualifier;
    }

    PARSE(name, Identifier);

    AST::Expression* type = nullptr;
    if (m_current->type == TokenType::Colon) {
        consume();
        PARSE(typeName, TypeName);
        type = &typeName;
    }

    AST::Expression* initializer = nullptr;
    // These two must have a value, so a missing "=" is reported here and the test further down
    // concerns `var` and `override` alone.
    if (flavor == AST::VariableFlavor::Const || flavor == AST::VariableFlavor::Let)
        EXPECT(Equal, start);
    if (m_current->type == TokenType::Equal) {
        consume();
        PARSE(initializerExpression, Expression);
        initializer = &initializerExpression;
    }

    if (!type && !initializer) {
        if (flavor == AST::VariableFlavor::Var)
            return failure(Text::varWithoutTypeOrInitializer, start);
        return failure(Text::overrideWithoutTypeOrInitializer, start);
    }

    return make<AST::Variable>(spanFrom(start), flavor, std::move(name), qualifier, type, initializer, std::move(attributes));
}

// Reads the list after `var`, for example "<storage, read_write>". Without a written mode the
// default of the address space is stored, and hasExplicitAccessMode tells later stages which of
// the two it was.
template<typename Lexer>
ParseResult<AST::VariableQualifier&> Parser<Lexer>::parseVariableQualifier()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(TemplateArgsLeft, start);
    PARSE(addressSpace, AddressSpace);
    AccessMode accessMode = defaultAccessModeForAddressSpace(addressSpace);
    bool hasExplicitAccessMode = false;
    if (m_current->type == TokenType::Comma) {
        consume();
        // A comma with no name after it is a trailing comma, so "var<storage,>" is accepted and
        // keeps the default mode.
        if (m_current->type == TokenType::Identifier) {
            // Tested before the mode is looked up, so "var<private, foo>" reports the address
            // space and not the unknown mode.
            if (addressSpace != AddressSpace::Storage)
                return failure(Text::accessModeOutsideStorage, start);
            PARSE(mode, AccessMode);
            accessMode = mode;
            hasExplicitAccessMode = true;
            if (m_current->type == TokenType::Comma)
                consume();
        }
    }
    CONSUME_TYPE(TemplateArgsRight, start);
    return make<AST::VariableQualifier>(spanFrom(start), addressSpace, accessMode, hasExplicitAccessMode);
}

template<typename Lexer>
ParseResult<AddressSpace> Parser<Lexer>::parseAddressSpace()
{
    auto start = m_currentPosition;
    EXPECT(Identifier, start);
    // The qualification is needed: inside this member the bare name would find the member itself
    // and not the namespace's lookup. The same holds for the other WGSL:: calls that share a
    // member's name.
    auto addressSpace = WGSL::parseAddressSpace(m_current->ident);
    consume();
    // handle is the checker's own address space; it cannot be written.
    if (!addressSpace || *addressSpace == AddressSpace::Handle)
        return failure(Text::unknownAddressSpace, start);
    return *addressSpace;
}

template<typename Lexer>
ParseResult<AccessMode> Parser<Lexer>::parseAccessMode()
{
    auto start = m_currentPosition;
    EXPECT(Identifier, start);
    auto accessMode = WGSL::parseAccessMode(m_current->ident);
    consume();
    if (!accessMode)
        return failure(Text::unknownAccessMode, start);
    return *accessMode;
}

// Reads members until "}" or until one has no comma after it. Duplicates and the size limit are
// tested as each member arrives, so a bad structure fails at the first offending member.
template<typename Lexer>
ParseResult<AST::Structure&> Parser<Lexer>::parseStructure()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordStruct, start);
    PARSE(name, Identifier);
    CONSUME_TYPE(BraceLeft, start);

    // Pending lists share the storage in m_pendingListElements, so an outer list must not be
    // appended to while an inner one is open. Here the lists inside a member are finished before
    // that member is appended.
    PendingList<AST::StructureMember> members(m_pendingListElements, m_builder);
    Orrin::HashSet<Orrin::String> memberNames;
    while (m_current->type != TokenType::BraceRight) {
        PARSE(member, StructureMember);
        if (!memberNames.add(member.name().id()).inserted)
            return CompilationMessage(Orrin::makeString(Text::duplicateMember, member.name().id(), Text::inStruct, name.id(), Text::quote), spanFrom(start));
        members.append(member);
        if (members.size() > maximumStructureMembers)
            return CompilationMessage(Orrin::makeString(Text::structCannotHaveMoreThan, Orrin::String::number(maximumStructureMembers), Text::members), spanFrom(start));
        if (m_current->type != TokenType::Comma)
            break;
        consume();
    }
    // Tested before the "}" so that "struct S { }" gets its own message.
    if (members.isEmpty())
        return failure(Text::structureWithoutMembers, start);
    CONSUME_TYPE(BraceRight, start);
    return make<AST::Structure>(spanFrom(start), std::move(name), members.take(), AST::StructureRole::UserDefined, nullptr);
}

template<typename Lexer>
ParseResult<AST::StructureMember&> Parser<Lexer>::parseStructureMember()
{
    auto start = m_currentPosition;
    PARSE(attributes, Attributes);
    PARSE(name, Identifier);
    CONSUME_TYPE(Colon, start);
    PARSE(type, TypeName);
    return make<AST::StructureMember>(spanFrom(start), std::move(name), type, std::move(attributes));
}

// Takes the attributes written before `fn`; those after the arrow belong to the result and are
// kept apart. The span starts at `fn`. Without an arrow returnType stays null.
template<typename Lexer>
ParseResult<AST::Function&> Parser<Lexer>::parseFunction(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordFn, start);
    PARSE(name, Identifier);
    CONSUME_TYPE(ParenLeft, start);

    PendingList<AST::Parameter> parameters(m_pendingListElements, m_builder);
    while (m_current->type != TokenType::ParenRight) {
        PARSE(parameter, Parameter);
        parameters.append(parameter);
        if (parameters.size() > maximumFunctionParameters)
            return CompilationMessage(Orrin::makeString(Text::functionCannotHaveMoreThan, Orrin::String::number(maximumFunctionParameters), Text::parameters), spanFrom(start));
        if (m_current->type == TokenType::Comma) {
            consume();
            continue;
        }
        // Leaves the ")" in place, as does the loop's own condition for an empty list or a
        // trailing comma, so the one consume() after the loop fits each way out.
        EXPECT(ParenRight, start);
        break;
    }
    consume();

    AttributeList returnAttributes;
    AST::Expression* returnType = nullptr;
    if (m_current->type == TokenType::Arrow) {
        consume();
        PARSE(attributesOfResult, Attributes);
        returnAttributes = std::move(attributesOfResult);
        PARSE(type, TypeName);
        returnType = &type;
    }

    PARSE(body, CompoundStatement);
    return make<AST::Function>(spanFrom(start), std::move(name), parameters.take(), returnType, body, std::move(attributes), std::move(returnAttributes));
}

template<typename Lexer>
ParseResult<AST::Parameter&> Parser<Lexer>::parseParameter()
{
    auto start = m_currentPosition;
    PARSE(attributes, Attributes);
    PARSE(name, Identifier);
    CONSUME_TYPE(Colon, start);
    PARSE(type, TypeName);
    return make<AST::Parameter>(spanFrom(start), std::move(name), type, std::move(attributes), AST::ParameterRole::UserDefined);
}

// Attributes

template<typename Lexer>
ParseResult<typename Parser<Lexer>::AttributeList> Parser<Lexer>::parseAttributes()
{
    PendingList<AST::Attribute> attributes(m_pendingListElements, m_builder);
    while (m_current->type == TokenType::Attribute) {
        PARSE(attribute, Attribute);
        // Null stands for a diagnostic attribute with an unknown rule; the warning is recorded
        // already, and the attribute is dropped without failing the declaration.
        if (attribute)
            attributes.append(*attribute);
    }
    return attributes.take();
}

// How an attribute is written after its name.
enum class AttributeArity : uint8_t {
    // Nothing: no parentheses.
    None,
    // One expression in parentheses, a trailing comma allowed.
    OneExpression,
    // The arguments its builder reads itself.
    OwnArguments,
};

// One row of the table in parseAttribute. It is a template because the pointer is to a member of
// one particular Parser instance.
template<typename Lexer>
struct AttributeSyntax {
    Orrin::ASCIILiteral name;
    AttributeArity arity;
    // Reads what the arity leaves to it and makes the attribute; `value` is the expression of OneExpression
    // (null otherwise) and `start` the position of the '@'.
    ParseResult<AST::Attribute*> (Parser<Lexer>::*build)(SourcePosition start, AST::Expression* value);
};

// Reads one attribute from its "@". The name picks a row of the table, and the row says how much
// is read here and how much by the builder. The result can be null without being an error, for a
// diagnostic whose rule is unknown.
template<typename Lexer>
ParseResult<AST::Attribute*> Parser<Lexer>::parseAttribute()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(Attribute, start);

    // Handled before the table because `diagnostic` is a keyword token, which the test for an
    // identifier below would refuse.
    if (m_current->type == TokenType::KeywordDiagnostic) {
        consume();
        PARSE(diagnostic, Diagnostic);
        if (!diagnostic)
            return static_cast<AST::Attribute*>(nullptr);
        return static_cast<AST::Attribute*>(&make<AST::DiagnosticAttribute>(spanFrom(start), AST::Diagnostic { *diagnostic }));
    }

    EXPECT(Identifier, start);
    Orrin::String name = m_current->ident;
    consume();

    using This = Parser<Lexer>;
    // To add an attribute, add its name to Text, a row here and the name to the unknownAttribute
    // message. A row with OneExpression gets its argument parsed for it; the others are called
    // right after the name.
    static constexpr AttributeSyntax<Lexer> syntaxes[] = {
        { Text::group, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::GroupAttribute> },
        { Text::binding, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::BindingAttribute> },
        { Text::location, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::LocationAttribute> },
        { Text::blendSrc, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::BlendSrcAttribute> },
        { Text::align, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::AlignAttribute> },
        { Text::size, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::SizeAttribute> },
        { Text::id, AttributeArity::OneExpression, &This::template makeValueAttribute<AST::IdAttribute> },
        { Text::workgroupSize, AttributeArity::OwnArguments, &This::parseWorkgroupSizeAttribute },
        { Text::builtin, AttributeArity::OwnArguments, &This::parseBuiltinAttribute },
        { Text::interpolate, AttributeArity::OwnArguments, &This::parseInterpolateAttribute },
        { Text::invariant, AttributeArity::None, &This::template makeBareAttribute<AST::InvariantAttribute> },
        { Text::mustUse, AttributeArity::None, &This::template makeBareAttribute<AST::MustUseAttribute> },
        { Text::vertex, AttributeArity::None, &This::template makeStageAttribute<ShaderStage::Vertex> },
        { Text::fragment, AttributeArity::None, &This::template makeStageAttribute<ShaderStage::Fragment> },
        { Text::compute, AttributeArity::None, &This::template makeStageAttribute<ShaderStage::Compute> },
    };

    for (auto& syntax : syntaxes) {
        if (name != syntax.name)
            continue;
        // Builders of both other kinds get null. Those with OwnArguments find m_current at the "("
        // and must read through the ")"; those with None read nothing, so a "(" after "@vertex" is
        // left for the next step to refuse.
        if (syntax.arity != AttributeArity::OneExpression)
            return (this->*syntax.build)(start, nullptr);
        CONSUME_TYPE(ParenLeft, start);
        PARSE(value, Expression);
        if (m_current->type == TokenType::Comma)
            consume();
        CONSUME_TYPE(ParenRight, start);
        return (this->*syntax.build)(start, &value);
    }
    return failure(Text::unknownAttribute, start);
}

// Dereferences `value`, so it may stand only in rows with OneExpression.
template<typename Lexer>
template<typename AttributeType>
ParseResult<AST::Attribute*> Parser<Lexer>::makeValueAttribute(SourcePosition start, AST::Expression* value)
{
    return static_cast<AST::Attribute*>(&make<AttributeType>(spanFrom(start), *value));
}

template<typename Lexer>
template<typename AttributeType>
ParseResult<AST::Attribute*> Parser<Lexer>::makeBareAttribute(SourcePosition start, AST::Expression*)
{
    return static_cast<AST::Attribute*>(&make<AttributeType>(spanFrom(start)));
}

// The stage is a template argument, so each stage has a function pointer of the table's common
// type and the rows need no extra field.
template<typename Lexer>
template<ShaderStage stage>
ParseResult<AST::Attribute*> Parser<Lexer>::makeStageAttribute(SourcePosition start, AST::Expression*)
{
    return static_cast<AST::Attribute*>(&make<AST::StageAttribute>(spanFrom(start), stage));
}

template<typename Lexer>
ParseResult<AST::Attribute*> Parser<Lexer>::parseWorkgroupSizeAttribute(SourcePosition start, AST::Expression*)
{
    CONSUME_TYPE(ParenLeft, start);
    PARSE(x, Expression);
    AST::Expression* y = nullptr;
    AST::Expression* z = nullptr;
    if (m_current->type == TokenType::Comma) {
        consume();
        // Null marks a dimension that was not written. The nesting allows a trailing comma after
        // each value: "(8,)" leaves y and z null, "(8, 4,)" leaves z null, and a fourth value
        // fails at the ")" test.
        if (m_current->type != TokenType::ParenRight) {
            PARSE(yExpression, Expression);
            y = &yExpression;
            if (m_current->type == TokenType::Comma) {
                consume();
                if (m_current->type != TokenType::ParenRight) {
                    PARSE(zExpression, Expression);
                    z = &zExpression;
                    if (m_current->type == TokenType::Comma)
                        consume();
                }
            }
        }
    }
    CONSUME_TYPE(ParenRight, start);
    return static_cast<AST::Attribute*>(&make<AST::WorkgroupSizeAttribute>(spanFrom(start), x, y, z));
}

// Reads the name and, for frag_depth, an optional depth mode. It also tells the module which of
// four builtins the shader mentions, so parsing has this effect beyond the tree.
template<typename Lexer>
ParseResult<AST::Attribute*> Parser<Lexer>::parseBuiltinAttribute(SourcePosition start, AST::Expression*)
{
    CONSUME_TYPE(ParenLeft, start);
    PARSE(builtinName, Identifier);
    auto builtin = WGSL::parseBuiltin(builtinName.id());
    // threads_per_threadgroup is made by the entry-point rewriting, never written.
    if (!builtin || *builtin == Builtin::ThreadsPerThreadgroup)
        return failure(Text::unknownBuiltin, start);
    // Set before anything else is read: a bad depth mode still leaves the flag set.
    switch (*builtin) {
    case Builtin::FragDepth:
        m_shaderModule.setUsesFragDepth();
        break;
    case Builtin::FrontFacing:
        m_shaderModule.setUsesFrontFacing();
        break;
    case Builtin::SampleIndex:
        m_shaderModule.setUsesSampleIndex();
        break;
    case Builtin::SampleMask:
        m_shaderModule.setUsesSampleMask();
        break;
    default:
        break;
    }
    auto depthMode = AST::DepthMode::Any;
    if (m_current->type == TokenType::Comma) {
        consume();
        if (m_current->type != TokenType::ParenRight) {
            // A name after the comma is meant for frag_depth alone: "@builtin(position,)" passes
            // as a trailing comma, while "@builtin(position, less)" fails.
            if (*builtin != Builtin::FragDepth)
                return failure(Text::unexpectedBuiltinParameter, start);
            PARSE(modeName, Identifier);
            if (modeName.id() == Text::less)
                depthMode = AST::DepthMode::Less;
            else if (modeName.id() == Text::greater)
                depthMode = AST::DepthMode::Greater;
            else
                return failure(Text::unknownDepthMode, start);
            if (m_current->type == TokenType::Comma)
                consume();
        }
    }
    CONSUME_TYPE(ParenRight, start);
    return static_cast<AST::Attribute*>(&make<AST::BuiltinAttribute>(spanFrom(start), *builtin, depthMode));
}

template<typename Lexer>
ParseResult<AST::Attribute*> Parser<Lexer>::parseInterpolateAttribute(SourcePosition start, AST::Expression*)
{
    CONSUME_TYPE(ParenLeft, start);
    PARSE(typeName, Identifier);
    auto type = WGSL::parseInterpolationType(typeName.id());
    if (!type)
        return failure(Text::unknownInterpolationType, start);
    std::optional<InterpolationSampling> sampling;
    if (m_current->type == TokenType::Comma) {
        consume();
        if (m_current->type == TokenType::Identifier) {
            PARSE(samplingName, Identifier);
            sampling = WGSL::parseInterpolationSampling(samplingName.id());
            if (!sampling)
                return failure(Text::unknownInterpolationSampling, start);
            if (m_current->type == TokenType::Comma)
                consume();
        }
    }
    // Fills in the sampling when none was written: "flat" gives First, the other types give
    // Center. A written sampling is stored as it stands, whatever the type.
    if (!sampling)
        sampling = *type == InterpolationType::Flat ? InterpolationSampling::First : InterpolationSampling::Center;
    CONSUME_TYPE(ParenRight, start);
    return static_cast<AST::Attribute*>(&make<AST::InterpolateAttribute>(spanFrom(start), *type, *sampling));
}

// Types

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseTypeName()
{
    auto start = m_currentPosition;
    if (m_current->type != TokenType::Identifier)
        return CompilationMessage(Text::typeWithoutIdentifier, emptySpanAt(start));
    PARSE(name, Identifier);
    // "array" goes its own way because its second argument is an expression, as in array<f32, 4>,
    // while other names take a list of types.
    if (name.id() == Text::array)
        return parseArrayType();
    return parseTypeNameAfterIdentifier(std::move(name), start);
}

// Called with the word "array" already consumed, from a type and from a call. A bare "array" gives
// a node with neither element nor count, as in "array(1, 2)"; "array<f32>" and "array<f32,>" give
// an element and a null count.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseArrayType()
{
    // The span starts after the word "array"; nothing later reads it for more than a position.
    auto start = m_currentPosition;
    if (m_current->type != TokenType::TemplateArgsLeft)
        return make<AST::ArrayTypeExpression>(emptySpanAt(start), nullptr, nullptr);

    // Shares its counter with parseTypeNameAfterIdentifier, so mixed nesting such as
    // array<vec2<f32>> is counted as a whole. The level is held while the count is read too.
    DepthGuard guard(m_compositeTypeDepth);
    if (guard.depth() > maximumCompositeTypeDepth)
        return CompilationMessage(Orrin::makeString(Text::compositeTypeTooDeep, Orrin::String::number(maximumCompositeTypeDepth), Text::levels), spanFrom(start));

    consume();
    PARSE(elementType, TypeName);
    AST::Expression* elementCount = nullptr;
    if (m_current->type == TokenType::Comma) {
        consume();
        if (m_current->type != TokenType::TemplateArgsRight) {
            // A full expression can be read here because the closing ">" is already a
            // TemplateArgsRight, which no expression step takes for an operator; the count ends
            // there by itself.
            PARSE(count, Expression);
            elementCount = &count;
            if (m_current->type == TokenType::Comma)
                consume();
        }
    }
    CONSUME_TYPE(TemplateArgsRight, start);
    return make<AST::ArrayTypeExpression>(spanFrom(start), &elementType, elementCount);
}

// Finishes a name that the caller has already read, hence the `start` handed in. Without a
// template list it gives a plain identifier; with one it gives an elaborated type. Calls use it
// for their target as well, so "f(x)" and "vec2<f32>(x)" take the same path.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseTypeNameAfterIdentifier(AST::Identifier&& name, SourcePosition start)
{
    if (m_current->type != TokenType::TemplateArgsLeft)
        return make<AST::IdentifierExpression>(spanFrom(start), std::move(name));

    DepthGuard guard(m_compositeTypeDepth);
    if (guard.depth() > maximumCompositeTypeDepth)
        return CompilationMessage(Orrin::makeString(Text::compositeTypeTooDeep, Orrin::String::number(maximumCompositeTypeDepth), Text::levels), spanFrom(start));

    consume();
    PendingList<AST::Expression> arguments(m_pendingListElements, m_builder);
    // At least one argument is needed, as "vec2<>" fails in parseTypeName. Each must be a type
    // name, so a number is refused here, unlike the count of an array.
    while (true) {
        PARSE(argument, TypeName);
        arguments.append(argument);
        if (m_current->type != TokenType::Comma)
            break;
        consume();
        if (m_current->type == TokenType::TemplateArgsRight)
            break;
    }
    CONSUME_TYPE(TemplateArgsRight, start);
    return make<AST::ElaboratedTypeExpression>(spanFrom(start), std::move(name), arguments.take());
}

// Expressions

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseExpression()
{
    // The first operand is read before the kind of expression is known, then handed to a step
    // whose name ends in PostUnary. This avoids backing up, which the moved-out identifier names
    // would not survive.
    PARSE(unary, UnaryExpression);
    switch (m_current->type) {
    // Bitwise operators take unary operands and do not mix with others. "a & b | c" stops at the
    // "|", which the caller then refuses for want of its own closing token; parentheses are
    // needed.
    case TokenType::And:
    case TokenType::Or:
    case TokenType::Xor:
        return parseBitwiseExpressionPostUnary(unary);
    default:
        break;
    }
    PARSE(relational, RelationalExpressionPostUnary, unary);
    // The two chains do not mix either: "a && b || c" ends before "||" and is refused by the
    // caller.
    if (m_current->type == TokenType::AndAnd)
        return parseShortCircuitExpression(relational, TokenType::AndAnd, AST::BinaryOperation::ShortCircuitAnd);
    if (m_current->type == TokenType::OrOr)
        return parseShortCircuitExpression(relational, TokenType::OrOr, AST::BinaryOperation::ShortCircuitOr);
    return relational;
}

// Folds to the left: "a && b && c" becomes "(a && b) && c". The left operand was read by the
// caller, so `start`, and with it the spans of these nodes, begins at the first operator.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseShortCircuitExpression(AST::Expression& lhs, TokenType tokenType, AST::BinaryOperation operation)
{
    auto start = m_currentPosition;
    AST::Expression* left = &lhs;
    while (m_current->type == tokenType) {
        consume();
        PARSE(right, RelationalExpression);
        left = &make<AST::BinaryExpression>(spanFrom(start), *left, right, operation);
    }
    return *left;
}

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseBitwiseExpressionPostUnary(AST::Expression& lhs)
{
    // The first operator fixes the one that the whole chain may use.
    auto tokenType = m_current->type;
    auto operation = binaryOperationFor(tokenType);
    auto start = m_currentPosition;
    AST::Expression* left = &lhs;
    while (m_current->type == tokenType) {
        consume();
        PARSE(right, UnaryExpression);
        left = &make<AST::BinaryExpression>(spanFrom(start), *left, right, operation);
    }
    return *left;
}

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseRelationalExpression()
{
    PARSE(unary, UnaryExpression);
    return parseRelationalExpressionPostUnary(unary);
}

// Reads one comparison at most. There is no loop, so in "a == b == c" the second operator is left
// over and the caller refuses it.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseRelationalExpressionPostUnary(AST::Expression& lhs)
{
    auto start = m_currentPosition;
    PARSE(left, ShiftExpressionPostUnary, lhs);
    switch (m_current->type) {
    case TokenType::BangEq:
    case TokenType::EqEq:
    case TokenType::Gt:
    case TokenType::GtEq:
    case TokenType::Lt:
    case TokenType::LtEq: {
        auto operation = binaryOperationFor(m_current->type);
        consume();
        PARSE(right, ShiftExpression);
        return make<AST::BinaryExpression>(spanFrom(start), left, right, operation);
    }
    default:
        return left;
    }
}

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseShiftExpression()
{
    PARSE(unary, UnaryExpression);
    return parseShiftExpressionPostUnary(unary);
}

// Chooses between arithmetic and a shift by the first operator after the operand. A shift takes
// unary operands and does not chain, so "a << b + c" leaves the "+" to be refused. With no such
// operator the operand comes back as it is, without a new node.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseShiftExpressionPostUnary(AST::Expression& lhs)
{
    // Must precede the switch, which has no case for "--": once split, "a--b" goes to the additive
    // step as "a" minus something.
    if (m_current->type == TokenType::MinusMinus)
        splitMinusMinus();
    switch (m_current->type) {
    case TokenType::Plus:
    case TokenType::Minus:
    case TokenType::Star:
    case TokenType::Slash:
    case TokenType::Modulo:
        return parseAdditiveExpressionPostUnary(lhs);
    case TokenType::LtLt:
    case TokenType::GtGt: {
        auto start = m_currentPosition;
        auto operation = binaryOperationFor(m_current->type);
        consume();
        PARSE(right, UnaryExpression);
        return make<AST::BinaryExpression>(spanFrom(start), lhs, right, operation);
    }
    default:
        return lhs;
    }
}

// Folds to the left over products. For "a + b * c - d", `first` is a, the first round reads b * c
// and makes a + (b * c), and the second subtracts d from that.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseAdditiveExpressionPostUnary(AST::Expression& lhs)
{
    auto start = m_currentPosition;
    PARSE(first, MultiplicativeExpressionPostUnary, lhs);
    AST::Expression* left = &first;
    while (true) {
        // Tested again on each round, because a "--" can also follow a later operand, as in "a +
        // b--c".
        if (m_current->type == TokenType::MinusMinus)
            splitMinusMinus();
        if (m_current->type != TokenType::Plus && m_current->type != TokenType::Minus)
            break;
        auto operation = binaryOperationFor(m_current->type);
        consume();
        PARSE(unary, UnaryExpression);
        PARSE(right, MultiplicativeExpressionPostUnary, unary);
        left = &make<AST::BinaryExpression>(spanFrom(start), *left, right, operation);
    }
    return *left;
}

// Folds to the left, so "a / b * c" is "(a / b) * c". A "*" met here is a product since an operand
// stands before it; one in front of an operand is a dereference and goes to parseUnaryExpression.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseMultiplicativeExpressionPostUnary(AST::Expression& lhs)
{
    auto start = m_currentPosition;
    AST::Expression* left = &lhs;
    while (m_current->type == TokenType::Star || m_current->type == TokenType::Slash || m_current->type == TokenType::Modulo) {
        auto operation = binaryOperationFor(m_current->type);
        consume();
        PARSE(right, UnaryExpression);
        left = &make<AST::BinaryExpression>(spanFrom(start), *left, right, operation);
    }
    return *left;
}

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseUnaryExpression()
{
    auto start = m_currentPosition;
    // Operands, parentheses and index expressions all come through here, so "((x))" and "-(-x)"
    // each take a level per nesting. Without this bound the recursion would be as deep as the
    // source asks for.
    RECURSION_GUARD(guard, start);

    // "--x" is read as "-(-x)": the split leaves "-" here, and the recursive call below finds the
    // second one.
    if (m_current->type == TokenType::MinusMinus)
        splitMinusMinus();

    AST::UnaryOperation operation;
    switch (m_current->type) {
    case TokenType::And:
        operation = AST::UnaryOperation::AddressOf;
        break;
    case TokenType::Tilde:
        operation = AST::UnaryOperation::Complement;
        break;
    case TokenType::Star:
        operation = AST::UnaryOperation::Dereference;
        break;
    case TokenType::Minus:
        operation = AST::UnaryOperation::Negate;
        break;
    case TokenType::Bang:
        operation = AST::UnaryOperation::Not;
        break;
    default:
        return parseSingularExpression();
    }
    consume();
    PARSE(operand, UnaryExpression);
    return make<AST::UnaryExpression>(spanFrom(start), operand, operation);
}

// Postfix parts are read before any prefix operator is applied, so "-a.b" negates the field.
// `start` goes along so that the spans of the postfix nodes begin at the primary expression.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseSingularExpression()
{
    auto start = m_currentPosition;
    PARSE(primary, PrimaryExpression);
    return parsePostfixExpression(primary, start);
}

// Wraps `base` once for each ".name" or "[index]", from left to right: "a.b[i]" is an index into
// the field. Both expressions and left-hand sides use it. `start` begins the spans of the nodes,
// while `position`, at the first postfix part, begins that of a missing "]".
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parsePostfixExpression(AST::Expression& base, SourcePosition start)
{
    auto position = m_currentPosition;
    AST::Expression* expression = &base;
    while (true) {
        switch (m_current->type) {
        case TokenType::Period: {
            consume();
            PARSE(fieldName, Identifier);
            expression = &make<AST::FieldAccessExpression>(spanFrom(start), *expression, std::move(fieldName));
            continue;
        }
        case TokenType::BracketLeft: {
            consume();
            PARSE(index, Expression);
            CONSUME_TYPE(BracketRight, position);
            expression = &make<AST::IndexAccessExpression>(spanFrom(start), *expression, index);
            continue;
        }
        default:
            return *expression;
        }
    }
}

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parsePrimaryExpression()
{
    auto start = m_currentPosition;
    switch (m_current->type) {
    case TokenType::AbstractFloatLiteral: {
        // The value is taken before consume(), which moves m_current away from the literal; the
        // cases below keep this order too.
        double value = m_current->floatValue;
        consume();
        return make<AST::AbstractFloatLiteral>(spanFrom(start), value);
    }
    case TokenType::IntegerLiteral: {
        int64_t value = m_current->integerValue;
        consume();
        return make<AST::AbstractIntegerLiteral>(spanFrom(start), value);
    }
    case TokenType::IntegerLiteralSigned: {
        // The casts keep the low 32 bits and test no range, so the token's value has to fit its
        // type already.
        auto value = static_cast<int32_t>(static_cast<uint32_t>(m_current->integerValue));
        consume();
        return make<AST::Signed32Literal>(spanFrom(start), value);
    }
    case TokenType::IntegerLiteralUnsigned: {
        auto value = static_cast<uint32_t>(m_current->integerValue);
        consume();
        return make<AST::Unsigned32Literal>(spanFrom(start), value);
    }
    case TokenType::FloatLiteral: {
        auto value = static_cast<float>(m_current->floatValue);
        consume();
        return make<AST::Float32Literal>(spanFrom(start), value);
    }
    case TokenType::HalfLiteral: {
        // Depends on parseShader having read the `enable` directives before any declaration.
        if (!m_shaderModule.enabledExtensions().contains(Extension::F16))
            return CompilationMessage(Text::f16LiteralWithoutExtension, emptySpanAt(start));
        half value(m_current->floatValue);
        consume();
        return make<AST::Float16Literal>(spanFrom(start), value);
    }
    case TokenType::KeywordTrue:
        consume();
        return make<AST::BoolLiteral>(spanFrom(start), true);
    case TokenType::KeywordFalse:
        consume();
        return make<AST::BoolLiteral>(spanFrom(start), false);
    case TokenType::ParenLeft: {
        consume();
        PARSE(expression, Expression);
        CONSUME_TYPE(ParenRight, start);
        // Parentheses leave no node; the inner expression keeps its own span.
        return expression;
    }
    case TokenType::Identifier: {
        PARSE(name, Identifier);
        // "array" may name a value; it is the type generator only when a template list or a "(" follows.
        bool followedByCall = m_current->type == TokenType::ParenLeft || m_current->type == TokenType::TemplateArgsLeft;
        // Without either token "array" falls through to a plain identifier. A "<" that the scan
        // left as less-than does not count, so "array < 3" compares a value.
        if (followedByCall && name.id() == Text::array) {
            PARSE(arrayType, ArrayType);
            PARSE(arguments, ArgumentExpressionList);
            return make<AST::CallExpression>(spanFrom(start), arrayType, std::move(arguments));
        }
        if (followedByCall) {
            PARSE(target, TypeNameAfterIdentifier, std::move(name), start);
            PARSE(arguments, ArgumentExpressionList);
            return make<AST::CallExpression>(spanFrom(start), target, std::move(arguments));
        }
        return make<AST::IdentifierExpression>(spanFrom(start), std::move(name));
    }
    default:
        return CompilationMessage(Text::expectedPrimaryExpression, emptySpanAt(start));
    }
}

template<typename Lexer>
ParseResult<typename Parser<Lexer>::ExpressionList> Parser<Lexer>::parseArgumentExpressionList()
{
    auto start = m_currentPosition;
    // A nested call takes two levels, one here and one for its argument in parseUnaryExpression,
    // so calls use up the budget twice as fast as parentheses do.
    RECURSION_GUARD(guard, start);

    CONSUME_TYPE(ParenLeft, start);
    PendingList<AST::Expression> arguments(m_pendingListElements, m_builder);
    if (m_current->type != TokenType::ParenRight) {
        while (true) {
            PARSE(argument, Expression);
            arguments.append(argument);
            if (m_current->type == TokenType::Comma) {
                consume();
                if (m_current->type == TokenType::ParenRight)
                    break;
                continue;
            }
            if (m_current->type == TokenType::ParenRight)
                break;
            // After an argument just "," or ")" may follow; the message asks for the comma. An
            // empty list and a trailing comma are accepted.
            return expectedTokenError(TokenType::Comma, start);
        }
    }
    consume();
    return arguments.take();
}

// Statements

template<typename Lexer>
ParseResult<AST::CompoundStatement&> Parser<Lexer>::parseCompoundStatement()
{
    PARSE(attributes, Attributes);
    return parseCompoundStatement(std::move(attributes));
}

// For callers that have read the attributes already, as parseStatement must before it can tell a
// block from a loop. The overload above reads them itself and serves function, loop and branch
// bodies.
template<typename Lexer>
ParseResult<AST::CompoundStatement&> Parser<Lexer>::parseCompoundStatement(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    CONSUME_TYPE(BraceLeft, start);
    PendingList<AST::Statement> statements(m_pendingListElements, m_builder);
    // Needs no test for the end of the source: an EOF goes to parseStatement, which has no case
    // for it and fails, so each round moves on or returns. Empty statements leave no node.
    while (true) {
        if (m_current->type == TokenType::Semicolon) {
            consume();
            continue;
        }
        if (m_current->type == TokenType::BraceRight) {
            consume();
            break;
        }
        PARSE(statement, Statement);
        statements.append(statement);
    }
    return make<AST::CompoundStatement>(spanFrom(start), std::move(attributes), statements.take());
}

template<typename Lexer>
ParseResult<AST::Statement&> Parser<Lexer>::parseStatement()
{
    auto start = m_currentPosition;
    RECURSION_GUARD(guard, start);

    // The statements in this switch take no attributes. One that begins with "@" misses it, and
    // after the attributes just a block or a for, if, while, loop or switch is accepted.
    switch (m_current->type) {
    case TokenType::Identifier: {
        PARSE(statement, CallOrVariableUpdatingStatement);
        CONSUME_TYPE(Semicolon, start);
        return statement;
    }
    case TokenType::KeywordBreak:
        consume();
        CONSUME_TYPE(Semicolon, start);
        return make<AST::BreakStatement>(spanFrom(start));
    case TokenType::KeywordContinue:
        consume();
        CONSUME_TYPE(Semicolon, start);
        return make<AST::ContinueStatement>(spanFrom(start));
    case TokenType::KeywordDiscard:
        consume();
        CONSUME_TYPE(Semicolon, start);
        return make<AST::DiscardStatement>(spanFrom(start));
    case TokenType::KeywordConst:
    case TokenType::KeywordLet:
    case TokenType::KeywordVar: {
        PARSE(variable, VariableWithAttributes, { });
        CONSUME_TYPE(Semicolon, start);
        return make<AST::VariableStatement>(spanFrom(start), variable);
    }
    case TokenType::KeywordConstAssert: {
        PARSE(assertion, ConstAssert);
        return make<AST::ConstAssertStatement>(spanFrom(start), assertion);
    }
    case TokenType::KeywordReturn: {
        PARSE(statement, ReturnStatement);
        CONSUME_TYPE(Semicolon, start);
        return statement;
    }
    // These begin an assignment through a pointer or parentheses, such as "*p = 1;" or "(*p).x =
    // 1;". A call cannot start this way.
    case TokenType::And:
    case TokenType::ParenLeft:
    case TokenType::Star: {
        PARSE(lhs, LHSExpression);
        PARSE(statement, VariableUpdatingStatement, lhs);
        CONSUME_TYPE(Semicolon, start);
        return statement;
    }
    case TokenType::Underbar: {
        PARSE(statement, PhonyAssignmentStatement);
        CONSUME_TYPE(Semicolon, start);
        return statement;
    }
    default:
        break;
    }

    PARSE(attributes, Attributes);
    switch (m_current->type) {
    case TokenType::KeywordFor: {
        PARSE(statement, ForStatement, std::move(attributes));
        return statement;
    }
    case TokenType::KeywordIf: {
        // Gets the position before the attributes, so the span of an `if` covers them; the other
        // compound forms take their start at the keyword.
        PARSE(statement, IfStatementWithAttributes, std::move(attributes), start);
        return statement;
    }
    case TokenType::KeywordWhile: {
        PARSE(statement, WhileStatement, std::move(attributes));
        return statement;
    }
    case TokenType::KeywordLoop: {
        PARSE(statement, LoopStatement, std::move(attributes));
        return statement;
    }
    case TokenType::KeywordSwitch: {
        PARSE(statement, SwitchStatement, std::move(attributes));
        return statement;
    }
    case TokenType::BraceLeft: {
        PARSE(statement, CompoundStatement, std::move(attributes));
        return statement;
    }
    default:
        return failure(Text::notAValidStatement, start);
    }
}

template<typename Lexer>
ParseResult<AST::ReturnStatement&> Parser<Lexer>::parseReturnStatement()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordReturn, start);
    // Looks at the ";" but leaves it, as parseStatement reads it for both forms.
    if (m_current->type == TokenType::Semicolon)
        return make<AST::ReturnStatement>(spanFrom(start), nullptr);
    PARSE(expression, Expression);
    return make<AST::ReturnStatement>(spanFrom(start), &expression);
}

// A call and an assignment both begin with a name, so the name is read first and the next token
// decides. After a call the statement is complete: in "f().x = 1" the "." is refused where the
// caller wants its ";". The ";" itself is left unread, since a for header uses this step as well.
template<typename Lexer>
ParseResult<AST::Statement&> Parser<Lexer>::parseCallOrVariableUpdatingStatement()
{
    auto start = m_currentPosition;
    PARSE(name, Identifier);
    if (m_current->type == TokenType::ParenLeft || m_current->type == TokenType::TemplateArgsLeft) {
        PARSE(target, TypeNameAfterIdentifier, std::move(name), start);
        PARSE(arguments, ArgumentExpressionList);
        auto& call = make<AST::CallExpression>(spanFrom(start), target, std::move(arguments));
        return make<AST::CallStatement>(spanFrom(start), call);
    }
    auto& identifier = make<AST::IdentifierExpression>(spanFrom(start), std::move(name));
    PARSE(lhs, PostfixExpression, identifier, start);
    return parseVariableUpdatingStatement(lhs);
}

template<typename Lexer>
ParseResult<AST::Statement&> Parser<Lexer>::parseVariableUpdatingStatement(AST::Expression& lhs)
{
    // The span starts at the operator; the checker reports assignment errors there.
    auto start = m_currentPosition;
    // Copied because consume() replaces m_current before the operation is worked out or the node
    // is made.
    auto tokenType = m_current->type;
    if (tokenType == TokenType::Equal) {
        consume();
        PARSE(rhs, Expression);
        return make<AST::AssignmentStatement>(spanFrom(start), lhs, rhs);
    }
    if (isCompoundAssignment(tokenType)) {
        auto operation = binaryOperationFor(tokenType);
        consume();
        PARSE(rhs, Expression);
        return make<AST::CompoundAssignmentStatement>(spanFrom(start), lhs, rhs, operation);
    }
    if (tokenType == TokenType::PlusPlus) {
        consume();
        return make<AST::DecrementIncrementStatement>(spanFrom(start), lhs, AST::DecrementIncrementStatement::Operation::Increment);
    }
    // The "--" is still whole here, since neither way of reading a left-hand side splits it.
    if (tokenType == TokenType::MinusMinus) {
        consume();
        return make<AST::DecrementIncrementStatement>(spanFrom(start), lhs, AST::DecrementIncrementStatement::Operation::Decrement);
    }
    return CompilationMessage(Text::expectedAssignmentOperator, emptySpanAt(start));
}

template<typename Lexer>
ParseResult<AST::Statement&> Parser<Lexer>::parseVariableUpdatingStatement()
{
    PARSE(lhs, LHSExpression);
    return parseVariableUpdatingStatement(lhs);
}

template<typename Lexer>
ParseResult<AST::PhonyAssignmentStatement&> Parser<Lexer>::parsePhonyAssignmentStatement()
{
    auto start = m_currentPosition;
    CONSUME_TYPE(Underbar, start);
    CONSUME_TYPE(Equal, start);
    PARSE(rhs, Expression);
    return make<AST::PhonyAssignmentStatement>(spanFrom(start), rhs);
}

// A narrow form of expression: prefix "&" and "*", a name or parentheses, then postfix parts.
// Postfix binds closer, so "*p.x" dereferences the field and "(*p).x" takes the field of what p
// points to. It recurses without parseUnaryExpression and so needs its own guard.
template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseLHSExpression()
{
    auto start = m_currentPosition;
    RECURSION_GUARD(guard, start);

    if (m_current->type == TokenType::And || m_current->type == TokenType::Star) {
        auto operation = m_current->type == TokenType::And ? AST::UnaryOperation::AddressOf : AST::UnaryOperation::Dereference;
        consume();
        PARSE(operand, LHSExpression);
        return make<AST::UnaryExpression>(spanFrom(start), operand, operation);
    }
    PARSE(core, CoreLHSExpression);
    return parsePostfixExpression(core, start);
}

template<typename Lexer>
ParseResult<AST::Expression&> Parser<Lexer>::parseCoreLHSExpression()
{
    auto start = m_currentPosition;
    if (m_current->type == TokenType::Identifier) {
        PARSE(name, Identifier);
        return make<AST::IdentifierExpression>(spanFrom(start), std::move(name));
    }
    if (m_current->type == TokenType::ParenLeft) {
        consume();
        // The inside is a left-hand side again and not a full expression, so "(a + b) = 1" fails
        // at the "+".
        PARSE(expression, LHSExpression);
        CONSUME_TYPE(ParenRight, start);
        return expression;
    }
    return CompilationMessage(Text::invalidLeftHandSide, emptySpanAt(start));
}

// `start` comes from the caller, since an `else if` reports from the beginning of the whole chain.
// Both branches must be blocks; falseBody is null without an `else`, and is another IfStatement
// for `else if`.
template<typename Lexer>
ParseResult<AST::IfStatement&> Parser<Lexer>::parseIfStatementWithAttributes(AttributeList&& attributes, SourcePosition start)
{
    CONSUME_TYPE(KeywordIf, start);
    PARSE(test, Expression);
    PARSE(trueBody, CompoundStatement);

    AST::Statement* falseBody = nullptr;
    if (m_current->type == TokenType::KeywordElse) {
        consume();
        if (m_current->type == TokenType::KeywordIf) {
            // An `else if` calls this function directly and not through parseStatement, so it has
            // to take its own level; otherwise a long chain would recurse without a bound.
            DepthGuard guard(m_parseDepth);
            if (guard.depth() > maximumParseDepth)
                return failure(Text::recursionTooDeep, start);
            if (AST::stackIsNearlyExhausted()) [[unlikely]]
                return failure(AST::stackExhaustedMessage(), start);
            // Every if of an else-if chain starts where the whole statement started.
            PARSE(elseIf, IfStatementWithAttributes, { }, start);
            falseBody = &elseIf;
        } else {
            PARSE(elseBody, CompoundStatement);
            falseBody = &elseBody;
        }
    }
    return make<AST::IfStatement>(spanFrom(start), test, trueBody, falseBody, std::move(attributes));
}

// Each of the three header parts may be empty and then stays null, so "for (;;) { }" is accepted.
// The steps used for the first and last part leave the token after them unread, which lets one use
// end in ";" and the other in ")".
template<typename Lexer>
ParseResult<AST::ForStatement&> Parser<Lexer>::parseForStatement(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordFor, start);
    CONSUME_TYPE(ParenLeft, start);

    AST::Statement* initializer = nullptr;
    switch (m_current->type) {
    case TokenType::Identifier: {
        PARSE(statement, CallOrVariableUpdatingStatement);
        initializer = &statement;
        break;
    }
    case TokenType::KeywordConst:
    case TokenType::KeywordLet:
    case TokenType::KeywordVar: {
        PARSE(variable, VariableWithAttributes, { });
        initializer = &make<AST::VariableStatement>(spanFrom(start), variable);
        break;
    }
    case TokenType::And:
    case TokenType::ParenLeft:
    case TokenType::Star: {
        PARSE(lhs, LHSExpression);
        PARSE(statement, VariableUpdatingStatement, lhs);
        initializer = &statement;
        break;
    }
    case TokenType::Underbar: {
        PARSE(statement, PhonyAssignmentStatement);
        initializer = &statement;
        break;
    }
    case TokenType::Semicolon:
        break;
    default:
        return failure(Text::invalidForLoopInitializationClause, start);
    }
    CONSUME_TYPE(Semicolon, start);

    AST::Expression* test = nullptr;
    if (m_current->type != TokenType::Semicolon) {
        PARSE(testExpression, Expression);
        test = &testExpression;
        // Leaves the ";" unread, so that the consume() below serves a header with a test and one
        // without.
        EXPECT(Semicolon, start);
    }
    consume();

    AST::Statement* update = nullptr;
    // Takes no declaration, unlike the first part: a `var` here gets the update clause's message.
    switch (m_current->type) {
    case TokenType::Identifier: {
        PARSE(statement, CallOrVariableUpdatingStatement);
        update = &statement;
        break;
    }
    case TokenType::And:
    case TokenType::ParenLeft:
    case TokenType::Star: {
        PARSE(statement, VariableUpdatingStatement);
        update = &statement;
        break;
    }
    case TokenType::Underbar: {
        PARSE(statement, PhonyAssignmentStatement);
        update = &statement;
        break;
    }
    case TokenType::ParenRight:
        break;
    default:
        return failure(Text::invalidForLoopUpdateClause, start);
    }
    CONSUME_TYPE(ParenRight, start);

    PARSE(body, CompoundStatement);
    return make<AST::ForStatement>(spanFrom(start), std::move(attributes), initializer, test, update, body);
}

template<typename Lexer>
ParseResult<AST::WhileStatement&> Parser<Lexer>::parseWhileStatement(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordWhile, start);
    PARSE(test, Expression);
    PARSE(body, CompoundStatement);
    return make<AST::WhileStatement>(spanFrom(start), std::move(attributes), test, body);
}

// Handles three attribute lists: before `loop`, before the body's brace, and before the brace of
// the continuing block. The body's statements are read here and not by parseCompoundStatement,
// because `continuing` is allowed only at the end of this block.
template<typename Lexer>
ParseResult<AST::LoopStatement&> Parser<Lexer>::parseLoopStatement(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordLoop, start);
    PARSE(bodyAttributes, Attributes);
    CONSUME_TYPE(BraceLeft, start);

    PendingList<AST::Statement> body(m_pendingListElements, m_builder);
    std::optional<AST::Continuing> continuing;
    while (m_current->type != TokenType::BraceRight) {
        if (m_current->type == TokenType::Semicolon) {
            consume();
            continue;
        }
        if (m_current->type != TokenType::KeywordContinuing) {
            PARSE(statement, Statement);
            body.append(statement);
            continue;
        }

        consume();
        PARSE(continuingAttributes, Attributes);
        CONSUME_TYPE(BraceLeft, start);
        // Nested in the body's list: the body takes no statement once its continuing block has begun.
        PendingList<AST::Statement> continuingBody(m_pendingListElements, m_builder);
        AST::Expression* breakIf = nullptr;
        while (m_current->type != TokenType::BraceRight) {
            // `break` is taken here because parseStatement knows just the "break;" form, while
            // "break if condition;" may end this block.
            if (m_current->type == TokenType::KeywordBreak) {
                consume();
                if (m_current->type == TokenType::Semicolon) {
                    consume();
                    // Spans from the loop keyword, as the checker's messages expect.
                    continuingBody.append(make<AST::BreakStatement>(spanFrom(start)));
                    continue;
                }
                if (m_current->type == TokenType::KeywordIf) {
                    consume();
                    PARSE(condition, Expression);
                    CONSUME_TYPE(Semicolon, start);
                    breakIf = &condition;
                    // A break-if ends the continuing block.
                    EXPECT(BraceRight, start);
                    // Leaves the "}" unread, as the loop's condition does, so the consume() after
                    // the loop closes the block in both cases.
                    break;
                }
                return expectedTokenError(TokenType::Semicolon, start);
            }
            if (m_current->type == TokenType::Semicolon) {
                consume();
                continue;
            }
            PARSE(statement, Statement);
            continuingBody.append(statement);
        }
        consume();
        continuing.emplace(continuingBody.take(), std::move(continuingAttributes), breakIf);
        // The continuing block is always the last thing in a loop body.
        EXPECT(BraceRight, start);
        break;
    }
    consume();
    return make<AST::LoopStatement>(spanFrom(start), std::move(attributes), std::move(bodyAttributes), body.take(), std::move(continuing));
}

// Reads clauses until "}", with one default clause required. The default clause is kept apart from
// the others, so its place among them is not recorded.
template<typename Lexer>
ParseResult<AST::SwitchStatement&> Parser<Lexer>::parseSwitchStatement(AttributeList&& attributes)
{
    auto start = m_currentPosition;
    CONSUME_TYPE(KeywordSwitch, start);
    PARSE(value, Expression);
    PARSE(bodyAttributes, Attributes);
    CONSUME_TYPE(BraceLeft, start);

    Orrin::Vector<AST::SwitchClause> clauses;
    std::optional<AST::SwitchClause> defaultClause;
    unsigned selectorCount = 0;
    while (true) {
        // Made anew for each clause. It stays open while the clause's body uses lists of its own,
        // which is allowed because no selector is added after the body has begun.
        PendingList<AST::Expression> selectors(m_pendingListElements, m_builder);
        bool isDefault = false;
        switch (m_current->type) {
        case TokenType::BraceRight:
            consume();
            if (!defaultClause)
                return failure(Text::switchWithoutDefault, start);
            return make<AST::SwitchStatement>(spanFrom(start), std::move(attributes), value, std::move(bodyAttributes), std::move(clauses), std::move(*defaultClause));
        case TokenType::KeywordDefault:
            consume();
            isDefault = true;
            break;
        case TokenType::KeywordCase:
            consume();
            while (true) {
                if (m_current->type == TokenType::KeywordDefault) {
                    consume();
                    // `default` may stand among the selectors: "case 1, default" makes this the
                    // default clause and keeps 1 in its list. The word itself is not counted as a
                    // selector.
                    isDefault = true;
                } else {
                    PARSE(selector, Expression);
                    selectors.append(selector);
                    ++selectorCount;
                }
                if (m_current->type != TokenType::Comma)
                    break;
                consume();
                // A ":" or "{" after the comma means that it was a trailing one, as in "case 1,
                // 2,: { }".
                if (m_current->type == TokenType::Colon || m_current->type == TokenType::BraceLeft)
                    break;
            }
            break;
        default:
            return failure(Text::expectedSwitchClause, start);
        }

        if (isDefault && defaultClause)
            return failure(Text::switchWithTwoDefaults, start);

        // The colon is optional for both kinds of clause.
        if (m_current->type == TokenType::Colon)
            consume();
        PARSE(body, CompoundStatement);
        if (isDefault)
            defaultClause.emplace(AST::SwitchClause { selectors.take(), body });
        else
            clauses.append(AST::SwitchClause { selectors.take(), body });

        // Tested once a clause is complete, with the total so far: 1023 selectors over the whole
        // switch pass, 1024 do not.
        if (selectorCount > maximumCaseSelectors)
            return CompilationMessage(Orrin::makeString(Text::tooManyCaseSelectors, Orrin::String::number(maximumCaseSelectors), Text::caseSelectorValues), spanFrom(start));
    }
}

// The member bodies live in this source file, so the two lexers in use must be instantiated here;
// another character type would need its own line.
template class Parser<Lexer<Orrin::Latin1Character>>;
template class Parser<Lexer<char16_t>>;

// Runs lexer and parser over one module. CharacterType must match how the source string is stored,
// which the overload without a template argument sees to. The tree goes into the module; the
// return value carries messages alone.
template<typename CharacterType>
std::optional<FailedCheck> parse(ShaderModule& shaderModule)
{
    std::span<const CharacterType> characters;
    if constexpr (std::is_same_v<CharacterType, Orrin::Latin1Character>)
        characters = shaderModule.source().span8();
    else
        characters = shaderModule.source().span16();

    Lexer<CharacterType> lexer(characters);
    Parser<Lexer<CharacterType>> parser(shaderModule, lexer);
    auto result = parser.parseShader();
    // Taken whether or not the parse succeeded, so warnings found before an error are reported
    // with it.
    auto warnings = parser.takeWarnings();
    Orrin::Vector<CompilationMessage> errors;
    if (!result)
        errors.append(std::move(result.error()));
    // Nothing is returned when there is nothing to report. A result may hold warnings with an
    // empty error list, so callers have to look at the errors to tell whether the parse failed.
    if (errors.isEmpty() && warnings.isEmpty())
        return std::nullopt;
    return FailedCheck(std::move(errors), std::move(warnings));
}

template std::optional<FailedCheck> parse<Orrin::Latin1Character>(ShaderModule&);
template std::optional<FailedCheck> parse<char16_t>(ShaderModule&);

// Chooses the instantiation by the width of the stored source, so the text is read in place
// without conversion.
std::optional<FailedCheck> parse(ShaderModule& shaderModule)
{
    if (shaderModule.source().is8Bit())
        return parse<Orrin::Latin1Character>(shaderModule);
    return parse<char16_t>(shaderModule);
}

} // namespace WGSL
