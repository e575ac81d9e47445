#include "Vantrel/ExtractorTable.h"

#include <cstdint>
#include <cstdio>

int main()
{
    // Read out of the executable by Tarnish, never at run time: printing the address keeps the whole table
    // in the program, and the non-zero header keeps it in initialised read-only data rather than zero-fill.
    VTR_EXTRACTOR_TABLE static const uint64_t settingsExtractorTable[7680] = {
        VTR::extractorHeaderWord0,
        VTR::extractorHeaderWord1,
        100,
        // Zero up to the table's fixed length of 7,680 words.
    };

    // A failed print is not an error of this tool.
    printf("%p\n", static_cast<const void*>(settingsExtractorTable));
    return 0;
}
