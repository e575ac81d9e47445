/*
 * Turns values into text and sends it to a stream's write(), which either gathers it in a string
 * builder or puts it on a C stream as UTF-8. A print opens a bracket with beginPrint(), lets one
 * printInternal overload per value write into the stream it returned, and closes with endPrint().
 * In the base class the bracket does nothing; in FilePrintStream it holds a lock, counts nesting
 * and flushes at the outermost close. Each beginPrint() therefore needs its endPrint() on the same
 * thread.
 */
#include "orrin/text/PrintStream.h"

#include "orrin/text/IntegerToString.h"
#include "orrin/text/String.h"
#include "orrin/text/StringView.h"
#include "orrin/text/UTF8.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace Orrin {

PrintStream::~PrintStream() = default;

void PrintStream::flush() { }

PrintStream& PrintStream::beginPrint()
{
    return *this;
}

void PrintStream::endPrint() { }

void PrintStream::printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
}

// Formats into a stack buffer first and goes to the heap only when the text does not fit. The text
// reaches write() in one call either way.
void PrintStream::vprintf(const char* format, va_list arguments)
{
    char small[256];
    // The first vsnprintf uses up the list it is given, so it gets a copy and the original stays
    // fresh for the second pass.
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    // A negative length reports a formatting error; nothing is printed then.
    if (length < 0)
        return;
    // The length leaves out the terminating zero, which also needs room: 255 characters fit the
    // 256 bytes, 256 take the heap path.
    if (static_cast<size_t>(length) < sizeof(small)) {
        write(std::span<const char>(small, static_cast<size_t>(length)));
        return;
    }
    // One byte more than the text, since vsnprintf ends with a zero; the write below leaves that
    // byte out.
    std::string large(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, arguments);
    write(std::span<const char>(large.data(), static_cast<size_t>(length)));
}

void printInternal(PrintStream& out, const char* text)
{
    // strlen must not see a null pointer, so null prints as a visible word.
    if (!text)
        text = "(null)";
    out.write(std::span<const char>(text, std::strlen(text)));
}

void printInternal(PrintStream& out, std::span<const char> text)
{
    out.write(text);
}

void printInternal(PrintStream& out, StringView view)
{
    if (view.is8Bit())
        out.write(view.span8());
    else
        out.write(view.span16());
}

void printInternal(PrintStream& out, const String& string)
{
    // A null string prints nothing; it still makes its one write so that every value is one write.
    printInternal(out, string.view());
}

void printInternal(PrintStream& out, char character)
{
    // The byte is taken as a Latin-1 code, so 0xE9 prints as one character and becomes two bytes
    // in a file stream.
    Latin1Character latin1 = static_cast<Latin1Character>(character);
    out.write(std::span<const Latin1Character>(&latin1, 1));
}

void printInternal(PrintStream& out, char16_t character)
{
    out.write(std::span<const char16_t>(&character, 1));
}

template<typename Integer> static void printInteger(PrintStream& out, Integer value)
{
    // The longest texts, the lowest signed and the highest unsigned 64-bit values, take 20
    // characters, so 24 are enough.
    Latin1Character buffer[24];
    if constexpr (std::is_signed_v<Integer>) {
        // The length is measured first because the writer fills a span of exactly that size: -42
        // gives 3, then the sign and two digits.
        unsigned length = lengthOfSignedIntegerAsString(static_cast<int64_t>(value));
        writeSignedIntegerToBuffer(static_cast<int64_t>(value), std::span<Latin1Character>(buffer, length));
        out.write(std::span<const Latin1Character>(buffer, length));
    } else {
        unsigned length = lengthOfIntegerAsString(static_cast<uint64_t>(value));
        writeIntegerToBuffer(static_cast<uint64_t>(value), std::span<Latin1Character>(buffer, length));
        out.write(std::span<const Latin1Character>(buffer, length));
    }
}

void printInternal(PrintStream& out, signed char value) { printInteger(out, value); }
void printInternal(PrintStream& out, unsigned char value) { printInteger(out, value); }
void printInternal(PrintStream& out, short value) { printInteger(out, value); }
void printInternal(PrintStream& out, unsigned short value) { printInteger(out, value); }
void printInternal(PrintStream& out, int value) { printInteger(out, value); }
void printInternal(PrintStream& out, unsigned value) { printInteger(out, value); }
void printInternal(PrintStream& out, long value) { printInteger(out, value); }
void printInternal(PrintStream& out, unsigned long value) { printInteger(out, value); }
void printInternal(PrintStream& out, long long value) { printInteger(out, value); }
void printInternal(PrintStream& out, unsigned long long value) { printInteger(out, value); }

// The one six-decimal format of print streams (the syntax-tree dump compares it exactly).
static void printFixedSixDecimals(PrintStream& out, double value)
{
    out.printf("%f", value);
}

void printInternal(PrintStream& out, float value)
{
    printFixedSixDecimals(out, value);
}

void printInternal(PrintStream& out, double value)
{
    printFixedSixDecimals(out, value);
}

void printInternal(PrintStream& out, bool value)
{
    printInternal(out, value ? "true" : "false");
}

void printInternal(PrintStream& out, const void* pointer)
{
    out.printf("%p", pointer);
}

void ASCIILiteral::dump(PrintStream& out) const
{
    out.write(span8());
}

void StringView::dump(PrintStream& out) const
{
    printInternal(out, *this);
}

void String::dump(PrintStream& out) const
{
    printInternal(out, view());
}

StringPrintStream::StringPrintStream() = default;
StringPrintStream::~StringPrintStream() = default;

void StringPrintStream::write(std::span<const Latin1Character> characters)
{
    m_builder.append(characters);
}

void StringPrintStream::write(std::span<const char16_t> characters)
{
    m_builder.append(characters);
}

String StringPrintStream::toString() const
{
    return m_builder.toString();
}

void StringPrintStream::reset()
{
    m_builder.clear();
}

// The lock is recursive so that a value's printer can print to the same stream. The depth is
// changed only while the lock is held.
struct FilePrintStream::State {
    std::recursive_mutex lock;
    unsigned depth { 0 };
};

FilePrintStream::FilePrintStream(std::FILE* file)
    : m_file(file)
    , m_state(new State)
{
}

// Only the state is owned; the C stream stays open and remains the caller's to close.
FilePrintStream::~FilePrintStream()
{
    delete m_state;
}

// Takes no lock itself: writes that must stay together belong inside one bracket.
void FilePrintStream::write(std::span<const Latin1Character> characters)
{
    if (characters.empty())
        return;
    bool ascii = true;
    for (Latin1Character character : characters)
        ascii &= character < 0x80;
    // ASCII bytes are the same in Latin-1 and UTF-8, so they go out without a conversion or an
    // allocation.
    if (ascii) {
        std::fwrite(characters.data(), 1, characters.size(), m_file);
        return;
    }
    std::string bytes;
    appendUTF8(bytes, characters);
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
}

// Each span is converted by itself, so both halves of a surrogate pair have to arrive in the same
// call.
void FilePrintStream::write(std::span<const char16_t> characters)
{
    if (characters.empty())
        return;
    std::string bytes;
    appendUTF8(bytes, characters);
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
}

void FilePrintStream::flush()
{
    std::fflush(m_file);
}

PrintStream& FilePrintStream::beginPrint()
{
    m_state->lock.lock();
    ++m_state->depth;
    return *this;
}

void FilePrintStream::endPrint()
{
    // Only the outermost close flushes: with a nested print the depth goes 2, 1, 0 and the flush
    // comes at 0. It runs before the unlock, so the count and the output are still guarded.
    if (!--m_state->depth)
        std::fflush(m_file);
    m_state->lock.unlock();
}

PrintStream& dataFile()
{
    // Built once under the language's guarded static initialisation, and never destroyed, so that prints
    // from destructors that run at exit still have a stream.
    static FilePrintStream* file = new FilePrintStream(stderr);
    return *file;
}

void logAlways(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The bracket joins the message and its newline, so another thread's bracketed print cannot
    // come between them.
    PrintStream& out = dataFile().beginPrint();
    out.vprintf(format, arguments);
    out.write(std::span<const char>("\n", 1));
    dataFile().endPrint();
    va_end(arguments);
}

} // namespace Orrin
