/*
 * Checks how a print call turns its arguments into writes and where those writes end up. A
 * recording stream logs begin, write and end events, which shows that a print is one bracket and
 * that a value's own printer nests inside it. StringPrintStream collects the writes as a string,
 * whose width, later growth and hash are tested. Printed text also feeds makeString and
 * StringBuilder, and the data log carries it to standard error.
 */
#include "TextTestSupport.h"

#include "orrin/HashSet.h"
#include "orrin/text/PrintStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Orrin;

// Records the protocol: every bracket and every write, in order.
class RecordingStream final : public PrintStream {
public:
    void write(std::span<const Latin1Character> characters) final
    {
        events.push_back("write:" + std::string(characters.begin(), characters.end()));
    }
    // Units are narrowed to char, so a unit above 0xFF would lose its high byte in the record; the
    // write16 tag still shows the width.
    void write(std::span<const char16_t> characters) final
    {
        events.push_back("write16:" + std::string(characters.begin(), characters.end()));
    }
    using PrintStream::write;
    PrintStream& beginPrint() final
    {
        events.push_back("begin");
        return *this;
    }
    void endPrint() final { events.push_back("end"); }

    std::vector<std::string> events;
};

// A value whose printer prints a tag and a number as a print of its own, nested in the caller's.
struct Tagged {
    int number;
    void dump(PrintStream& out) const { out.print("#", number); }
};

TEST(PrintStream, OnePrintIsOneBracket)
{
    RecordingStream stream;
    stream.print("Generated Metal code:", "\n");
    EXPECT_EQ(stream.events, (std::vector<std::string> { "begin", "write:Generated Metal code:", "write:\n", "end" }));
}

TEST(PrintStream, EmptyPrintStillBrackets)
{
    RecordingStream stream;
    stream.print();
    // A null String is written as an empty piece, not skipped, so this print records two empty
    // writes.
    stream.print(""_s, String());
    EXPECT_EQ(stream.events, (std::vector<std::string> { "begin", "end", "begin", "write:", "write:", "end" }));
}

TEST(PrintStream, NestedPrintLandsInPlace)
{
    RecordingStream stream;
    stream.print("a", Tagged { 7 }, "b");
    EXPECT_EQ(stream.events, (std::vector<std::string> { "begin", "write:a", "begin", "write:#", "write:7", "end", "write:b", "end" }));
}

TEST(PrintStream, PrintImplHasNoBracket)
{
    RecordingStream stream;
    stream.printImpl("x", 1u);
    EXPECT_EQ(stream.events, (std::vector<std::string> { "write:x", "write:1" }));
}

TEST(PrintStream, DispatchOfBuiltInKinds)
{
    StringPrintStream stream;
    EXPECT_TRUE(stream.toString().isEmpty());
    stream.print("a", 1, "b");
    EXPECT_EQ(stream.toString(), "a1b"_s);

    StringPrintStream kinds;
    // The type picks the form: unsigned char 4 prints as a number but ')' as a character, bool as
    // a word, and the null String adds nothing before the s.
    kinds.print("vec", static_cast<unsigned char>(4), "<", ')', ' ', -12, ' ', 4000000000u, ' ', -9000000000ll, ' ',
        18000000000000000000ul, ' ', true, ' ', "lit"_s, ' ', String(), String("s"_s), ' ', Tagged { 3 });
    EXPECT_EQ(kinds.toString(), "vec4<) -12 4000000000 -9000000000 18000000000000000000 true lit s #3"_s);
}

TEST(PrintStream, SixteenBitTextKeepsItsWidth)
{
    StringPrintStream stream;
    String wide = TestText::string16(u"\u0161x");
    stream.print("<", wide, ">");
    String text = stream.toString();
    EXPECT_FALSE(text.is8Bit());
    EXPECT_EQ(TestText::units(text), u"<\u0161x>");

    StringPrintStream latin1;
    // Where char is signed this value is negative; sign extension would give U+FFE9 instead of
    // U+00E9.
    latin1.print('\xe9');
    EXPECT_EQ(TestText::units(latin1.toString()), u"\u00e9");
}

TEST(PrintStream, StringPrintStreamKeepsCollecting)
{
    StringPrintStream stream;
    stream.print("one");
    String first = stream.toString();
    stream.print(" two");
    EXPECT_EQ(first, "one"_s);
    EXPECT_EQ(stream.toString(), "one two"_s);
    stream.printf("%d-%s", 5, "x");
    EXPECT_EQ(stream.toString(), "one two5-x"_s);
}

TEST(PrintStream, ReusedStringPrintStreamHashesItsWholeText)
{
    StringPrintStream stream;
    stream.print("abcx");
    {
        // The inner scope drops this string before the next print, so the stream can go on in a
        // body whose cached hash covers only "abcx".
        String first = stream.toString();
        (void)first.hash();
    }
    stream.print("yzw");
    String grown = stream.toString();
    EXPECT_EQ(grown.hash(), String("abcxyzw"_s).hash());
    HashSet<String> set { grown };
    EXPECT_TRUE(set.contains(String::fromLatin1("abcxyzw")));
}

TEST(PrintStream, ToStringThroughPrint)
{
    EXPECT_EQ(toStringThroughPrint(Tagged { 12 }), "#12"_s);
}

// A class that makes its own text concatenates through it; one that only dumps, through its printed text.
struct Named {
    // The two members give different texts, so the result shows which one was used.
    String toString() const { return "named"_s; }
    void dump(PrintStream& out) const { out.print("dumped"); }
};

TEST(PrintStream, SelfDescribingValuesConcatenate)
{
    EXPECT_EQ(makeString("<"_s, Tagged { 5 }, ">"_s), "<#5>"_s);
    EXPECT_EQ(makeString("<"_s, Named { }, '>'), "<named>"_s);
    StringBuilder builder;
    builder.append(Tagged { 1 }, ' ', Named { });
    EXPECT_EQ(builder.toString(), "#1 named"_s);
}

TEST(PrintStream, DataLogWritesWholePrintsToStandardError)
{
    // Capture has to start before the first log call and end after the last, since only output in
    // between is collected. dataLogLn and OrrinLogAlways add the line end themselves, while
    // dataLog takes it as an argument.
    testing::internal::CaptureStderr();
    dataLog("Generated Metal code:", "\n");
    dataLogLn(Tagged { 1 }, " ", 0.5);
    OrrinLogAlways("%s=%d", "x", 3);
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "Generated Metal code:\n#1 0.500000\nx=3\n");
}

TEST(PrintStream, DataFileIsOneStream)
{
    EXPECT_EQ(&dataFile(), &dataFile());
}

} // namespace
