#pragma once

#include "orrin/HashFunctions.h"
#include "orrin/HashTraits.h"
#include "orrin/text/String.h"

namespace Orrin {

// The hash policy of every string-keyed table: the body's cached 24-bit hash, the same for 8-bit and 16-bit
// bodies of the same text, and character equality. A null string is never a key: hashing one stops the
// process instead of reading a body that is not there.
struct StringHash {
    static unsigned hash(const String& key) { return key.hash(); }
    static unsigned hash(const StringImpl* key)
    {
        ORRIN_RELEASE_ASSERT(key);
        return key->hash();
    }
    static bool equal(const String& a, const String& b) { return a == b; }
    static bool equal(const StringImpl* a, const StringImpl* b) { return a == b || Orrin::equal(a, b); }
    static constexpr bool safeToCompareToEmptyOrDeleted = false;
};

// Keys compared without regard to ASCII case; hashes the lower-cased text.
struct ASCIICaseInsensitiveHash {
    static unsigned hash(const String& key);
    static bool equal(const String& a, const String& b);
    static constexpr bool safeToCompareToEmptyOrDeleted = false;
};

template<> struct DefaultHash<String> : StringHash { };

} // namespace Orrin

using Orrin::ASCIICaseInsensitiveHash;
using Orrin::StringHash;
