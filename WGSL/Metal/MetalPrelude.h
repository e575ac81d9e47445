/*
 * Declares the functions that supply the prelude as separate pieces of Metal source. Each takes no
 * argument and returns a literal, so the caller gets fixed text and has nothing to free. Metal
 * follows C++ in wanting a name declared before its use, so a text that names a helper from
 * another text has to be written after it. A new group therefore belongs at the position here that
 * matches its place in the written prelude.
 */
#pragma once

#include "orrin/text/ASCIILiteral.h"

namespace WGSL::Metal {

// The fixed texts of the helper prelude, one per group, in the order the prelude writes them.

Orrin::ASCIILiteral preludePackingTraits();
Orrin::ASCIILiteral preludePackedVec3();
Orrin::ASCIILiteral hdrToSDRMetalSource();
Orrin::ASCIILiteral preludeExternalTexture();
Orrin::ASCIILiteral preludePackVector();
Orrin::ASCIILiteral preludePackMatrix();
Orrin::ASCIILiteral preludeUnpackVector();
Orrin::ASCIILiteral preludeUnpackPackedVec3();
Orrin::ASCIILiteral preludePackArrayTrait();
Orrin::ASCIILiteral preludePackArrayOfVec3();
Orrin::ASCIILiteral preludePackArray();
Orrin::ASCIILiteral preludeUnpackArrayTrait();
Orrin::ASCIILiteral preludeUnpackArrayOfVec3();
Orrin::ASCIILiteral preludeUnpackArray();
Orrin::ASCIILiteral preludeWorkgroupUniformLoad();
Orrin::ASCIILiteral preludeAtomicWorkgroupUniformLoad();
Orrin::ASCIILiteral preludeDivision();
Orrin::ASCIILiteral preludeModulo();
Orrin::ASCIILiteral preludeFrexp();
Orrin::ASCIILiteral preludeModf();
Orrin::ASCIILiteral preludeAtomicCompareExchange();
Orrin::ASCIILiteral preludeDot();
Orrin::ASCIILiteral preludeDot4I8Packed();
Orrin::ASCIILiteral preludeDot4U8Packed();
Orrin::ASCIILiteral preludeFirstLeadingBit();
Orrin::ASCIILiteral preludeFirstTrailingBit();
Orrin::ASCIILiteral preludeSign();
Orrin::ASCIILiteral preludeExtractBits();
Orrin::ASCIILiteral preludeMin();
Orrin::ASCIILiteral preludeFtoi();
Orrin::ASCIILiteral preludeInsertBits();
Orrin::ASCIILiteral preludeZeroInitializeWorkgroupMemory();

} // namespace WGSL::Metal
