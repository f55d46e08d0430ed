#pragma once

// The fixed parse tree of the token batch files: a flat array of elements in document order,
// each carrying its names from the root and its text. It parses the subset of XML the files
// use (start and end tags, text, processing instructions, the format's own entities), builds
// elements for the writers, serialises them in the files' layout and finds them by dotted
// path. It does not check that end tags match their start tags.

#include "ZEL/Scoped.h"

#include <cstdint>

inline constexpr int kTknXmlMaxElements = 500;
inline constexpr int kTknXmlLevels = 6;        // levels 0 to 5
inline constexpr int kTknXmlNameLimit = 48;
inline constexpr int kTknXmlTextLimit = 4096;
inline constexpr int kTknXmlTokenLimit = 4096;
inline constexpr int kTknXmlPathLimit = 245;
inline constexpr int kTknXmlChildTextLimit = 512;

struct TknXmlNode {
    std::int32_t level;                                   // 0 for the root element
    char names[kTknXmlLevels][kTknXmlNameLimit + 1];      // names along the path; [level] its own
    char text[kTknXmlTextLimit + 1];                      // entities decoded; empty without text
};

struct TknXmlTree {
    TknXmlNode elements[kTknXmlMaxElements];
    std::int32_t count;
    std::int32_t level;                            // open level while building; child level while iterating
    char iterationPath[kTknXmlPathLimit + 1];
    std::int32_t iterationIndex;                   // -1 when no iteration runs
};

// A tree may hold secret texts: its elements in use are zero-filled at reset and release.
void TknXmlFreeTree(TknXmlTree* tree) noexcept;
ZEL_DELETER(TknXmlTree, TknXmlFreeTree);
using TknXmlTreePtr = ZEL::UniquePtr<TknXmlTree>;
// A new tree, reset; null when memory runs out. Trees come from here (reset relies on its count).
TknXmlTreePtr TknXmlNewTree();

[[nodiscard]] int TknXmlReset(TknXmlTree* tree);
// Builds the tree from `length` characters of `text`: 0, or the first failing step's code
// (-6 a token, value or name too long; -9 tree full; -10 too deep or an end tag with nothing open).
[[nodiscard]] int TknXmlParse(TknXmlTree* tree, const char* text, int length);

[[nodiscard]] int TknXmlAddElement(TknXmlTree* tree, const char* name);
// -6 for a text over 4096 characters (it is not stored).
[[nodiscard]] int TknXmlSetText(TknXmlTree* tree, const char* text);
[[nodiscard]] int TknXmlCloseElement(TknXmlTree* tree);

// Writes the tree as text with a terminator; `written` counts the characters. -11 null output,
// -6 when the text and its terminator do not fit `room`, or an element's escaped text is
// longer than 4096 characters.
[[nodiscard]] int TknXmlSerialize(const TknXmlTree* tree, char* output, int room, int* written);

// Outputs hold limit + 1 characters (the terminator).
[[nodiscard]] int TknXmlGetText(const TknXmlTree* tree, const char* path, char* output, int limit);
// Name outputs hold 49 characters, text outputs 513.
[[nodiscard]] int TknXmlFirstChild(TknXmlTree* tree, const char* path, char* nameOut, char* textOut);
[[nodiscard]] int TknXmlNextChild(TknXmlTree* tree, char* nameOut, char* textOut);

// The element's dotted path (output of 246 characters); the number of characters.
int TknXmlNodePath(const TknXmlNode* element, char* output);
[[nodiscard]] int TknXmlNodeName(const TknXmlNode* element, int level, char* output, int limit);
[[nodiscard]] int TknXmlNodeText(const TknXmlNode* element, char* output, int limit);

// The first `count` characters of `text` with "&amp", "&gt" and "&lt" written for '&', '<'
// and '>' (the format's own pairing, without ';'); `room` includes the terminator.
[[nodiscard]] int TknXmlEscape(char* output, const char* text, int room, int count);
// Entities decoded from at most `limit` characters of `text` (output of limit + 1).
[[nodiscard]] int TknXmlUnescape(char* output, const char* text, int limit);
