#pragma once

// Helpers the DSA and DH tests share: the CAVP DSA files read by part and modulus section,
// digest methods by their CAVP names, and hexadecimal numbers compared as numbers.

#include "PkTestSupport.h"

#include <map>
#include <string>
#include <vector>

struct Z_DIGEST_METHOD;

namespace zel::test {

// One case of a DSA vector file: its top-level keys (indented intermediate values left out).
struct DsaCase {
    std::string part;     // "A.1.1.2", "A.2.3", ... ("" in the FIPS 186-2 files)
    std::string section;  // the last "[...]" line, e.g. "mod = L=1024, N=160, SHA-1"
    std::map<std::string, std::string> fields;
    const std::string& at(const std::string& key) const;
    bool has(const std::string& key) const { return fields.count(key) != 0; }
};
std::vector<DsaCase> loadDsaCases(const std::string& relativePath);

// "SHA-1" .. "SHA-512" (also found inside a section text); null when none is named.
const Z_DIGEST_METHOD* digestNamed(const std::string& text);
// L and N of a "[mod = L=..., N=..., ...]" section (0 when absent).
int sectionValue(const std::string& section, const std::string& key);

// Lower-case hexadecimal without leading zeros ("0" for zero).
std::string canonicalHex(const std::string& hex);

}  // namespace zel::test
