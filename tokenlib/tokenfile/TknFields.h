#pragma once

// Element texts of the header and the records: how each kind of field is written into a parse
// tree and read back from one (texts, decimal integers, 32-bit hexadecimal values, dates), and
// the window searches the readers share.

#include "tokenfile/TknDate.h"

#include <cstdint>
#include <string_view>

struct TknContext;
struct TknXmlTree;

// The longest element text of a number or a date that the readers take.
inline constexpr int kTknNumberTextLimit = 12;
inline constexpr int kTknMacTextLimit = 32;

// Leaf writers: each adds nothing for an unset value (empty text, -1, a date whose year is -1).
[[nodiscard]] int TknAddTextLeaf(TknXmlTree* tree, const char* name, const char* text);
[[nodiscard]] int TknAddIntLeaf(TknXmlTree* tree, const char* name, std::int32_t value);
// Eight lower-case hexadecimal digits of the 32-bit value.
[[nodiscard]] int TknAddHexLeaf(TknXmlTree* tree, const char* name, std::int32_t value);
// year/month/day, without a time.
[[nodiscard]] int TknAddDateLeaf(TknXmlTree* tree, const char* name, const TknDateTime& date);
// The base64 text of the tree's MAC so far under key and IV, added last. -13 when the MAC
// cannot be computed.
[[nodiscard]] int TknAddMacLeaf(TknXmlTree* tree, const char* name, const std::uint8_t key[16],
                                const std::uint8_t iv[16]);

// Field readers by dotted path. A text longer than `limit` reads as empty.
void TknReadTextField(const TknXmlTree* tree, const char* path, char* out, int limit);
// -1 when absent; else the leading decimal number as C's atoi reads it (no digits: 0; a text
// over 12 characters counts as empty: 0), kept to its low 32 bits.
std::int32_t TknReadIntField(const TknXmlTree* tree, const char* path);
// -1 when absent or when no hexadecimal number can be read (a text over 12 characters
// included); else the number as "%lx" reads it, kept to its low 32 bits.
std::int32_t TknReadHexField(const TknXmlTree* tree, const char* path);
// Year -1 when absent, over 12 characters, or when neither a date nor a time parses; all zero
// (a set date no calendar has) when it parses to a day that does not exist.
void TknReadDateField(const TknXmlTree* tree, const char* path, TknDateTime* date);

// The attribute list of a header or record: the consecutive elements one level below the root's
// child whose path begins with `prefix`, from the first such element on, at most `max` of them,
// into names (48 characters) and texts (512). Stops at the first element that does not qualify.
// 0, or -1 when an element's name or text is over its limit (the entries before it are kept).
[[nodiscard]] int TknReadAttributeList(const TknXmlTree* tree, const char* prefix, int max, char (*names)[49],
                                       char (*values)[513], std::int32_t* count);

// Serialises the tree into WorkBuffer at Position and advances Position; -4 when it does not fit.
[[nodiscard]] int TknSerializeAtPosition(TknContext* ctx, const TknXmlTree* tree);

// The first index i in [from, end) of the window where `pattern` stands with at least
// `needed` characters from i to `end`; -1 when there is none.
int TknFindInWindow(const TknContext* ctx, int from, std::string_view pattern, int needed);
