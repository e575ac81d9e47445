#pragma once

#include "orrin/text/ASCIILiteral.h"
#include "orrin/text/Latin1Character.h"
#include "orrin/text/StringBuilder.h"

#include <cstdarg>
#include <cstdio>
#include <span>

namespace Orrin {

class String;
class StringView;

// A sink of text. print(values...) is one print: the stream's beginPrint() gives the stream to write into,
// each value is printed there by the printInternal overload (or dump(PrintStream&) operation) of its type,
// and endPrint() closes the bracket. Brackets nest: a value's printer may itself call print on the stream.
class PrintStream {
public:
    PrintStream() = default;
    PrintStream(const PrintStream&) = delete;
    PrintStream& operator=(const PrintStream&) = delete;
    virtual ~PrintStream();

    // The primitives every stream writes with: Latin-1 text and UTF-16 text.
    virtual void write(std::span<const Latin1Character>) = 0;
    virtual void write(std::span<const char16_t>) = 0;
    virtual void flush();
    virtual PrintStream& beginPrint();
    virtual void endPrint();

    void write(std::span<const char> characters)
    {
        write(std::span<const Latin1Character>(reinterpret_cast<const Latin1Character*>(characters.data()), characters.size()));
    }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list) __attribute__((format(printf, 2, 0)));

    template<typename... Values> void print(const Values&... values);
    template<typename... Values> void println(const Values&... values);
    // Prints straight into this stream, with no bracket of its own.
    template<typename... Values> void printImpl(const Values&... values);
};

// The printers of the built-in kinds; each writes its value's text with one write.
void printInternal(PrintStream&, const char*);
void printInternal(PrintStream&, const String&);
void printInternal(PrintStream&, StringView);
void printInternal(PrintStream&, char);
void printInternal(PrintStream&, char16_t);
// Numbers, never characters: "vec" 4 "<" prints vec4<.
void printInternal(PrintStream&, signed char);
void printInternal(PrintStream&, unsigned char);
void printInternal(PrintStream&, short);
void printInternal(PrintStream&, unsigned short);
void printInternal(PrintStream&, int);
void printInternal(PrintStream&, unsigned);
void printInternal(PrintStream&, long);
void printInternal(PrintStream&, unsigned long);
void printInternal(PrintStream&, long long);
void printInternal(PrintStream&, unsigned long long);
// Fixed notation with six digits after the point: 0.5 prints "0.500000".
void printInternal(PrintStream&, float);
void printInternal(PrintStream&, double);
void printInternal(PrintStream&, bool);
void printInternal(PrintStream&, const void*);
void printInternal(PrintStream&, std::span<const char>);

// Values of classes that print themselves.
template<typename T>
    requires requires(const T& value, PrintStream& out) { value.dump(out); }
inline void printInternal(PrintStream& out, const T& value)
{
    value.dump(out);
}

template<typename... Values> inline void PrintStream::printImpl(const Values&... values)
{
    // Unqualified, so that the printers of compiler types are found in their own namespaces.
    (printInternal(*this, values), ...);
}

template<typename... Values> inline void PrintStream::print(const Values&... values)
{
    PrintStream& out = beginPrint();
    (printInternal(out, values), ...);
    endPrint();
}

template<typename... Values> inline void PrintStream::println(const Values&... values)
{
    print(values..., "\n");
}

// Collects everything printed into it; toString() gives the text so far.
class StringPrintStream final : public PrintStream {
public:
    StringPrintStream();
    ~StringPrintStream() final;

    void write(std::span<const Latin1Character>) final;
    void write(std::span<const char16_t>) final;
    using PrintStream::write;

    String toString() const;
    StringView view() const { return m_builder.view(); }
    void reset();

private:
    mutable StringBuilder m_builder;
};

// Writes to a C stream, as UTF-8. Prints from several threads are kept whole: a bracket holds the stream's
// lock, which the same thread may take again for nested prints.
class FilePrintStream final : public PrintStream {
public:
    explicit FilePrintStream(std::FILE*);
    ~FilePrintStream() final;

    void write(std::span<const Latin1Character>) final;
    void write(std::span<const char16_t>) final;
    using PrintStream::write;
    void flush() final;
    PrintStream& beginPrint() final;
    void endPrint() final;

private:
    std::FILE* m_file;
    struct State;
    State* m_state;
};

// The process-wide data log: standard error.
PrintStream& dataFile();

template<typename... Values> inline void dataLog(const Values&... values)
{
    dataFile().print(values...);
}

template<typename... Values> inline void dataLogLn(const Values&... values)
{
    dataFile().print(values..., "\n");
}

// Text of a value through its printer (for classes that only dump).
template<typename T> String toStringThroughPrint(const T& value)
{
    StringPrintStream stream;
    stream.print(value);
    return stream.toString();
}

// Values that only print themselves (constant values, messages) concatenate through their printed text,
// made once when the adapter is built.
template<typename T>
    requires(requires(const T& value, PrintStream& out) { value.dump(out); } && !HasToString<T>)
class StringTypeAdapter<T> : public OwningStringTypeAdapter {
public:
    StringTypeAdapter(const T& value)
        : OwningStringTypeAdapter(toStringThroughPrint(value))
    {
    }
};

// The always-on log: printf formatting, one line on standard error.
void logAlways(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Orrin

#define OrrinLogAlways(...) ::Orrin::logAlways(__VA_ARGS__)

using Orrin::dataLog;
using Orrin::dataLogLn;
