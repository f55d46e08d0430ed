/*
 * Turns tag-and-text input into a flat array of elements in document order and back again, with no
 * pointers between elements: each carries its ancestors' names, and tree->level tells how deep the
 * next one goes. Parsing cuts the input into tokens, and a three-state Parser hands them to the
 * same add and close functions that build a tree by hand. The serialiser recovers the nesting by
 * comparing the names of neighbouring elements, and lookups compare dotted paths made from those
 * names. Iterating over children reuses tree->level, so building and iterating must not be
 * interleaved on one tree.
 */
#include "tokenfile/TknXmlTree.h"

#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

namespace {

// In the tag state loose characters are skipped; in the text state an element has just started and
// what follows may be its text; after text, the parser waits for the next tag.
constexpr int kStateTag = 0;
constexpr int kStateText = 1;
constexpr int kStateAfterText = 2;
constexpr int kIndentStep = 4;

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads no character beyond `limit`, so the text needs no terminator within that range.
int boundedLength(const char* text, int limit) {
    int n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

// Copies at most `limit` characters and terminates; -6 (output emptied) when longer.
int copyLimited(char* output, const char* text, int limit) {
    // Looking one character past the limit separates a text that just fits from one that is too
    // long; `output` needs limit + 1 characters.
    const int n = boundedLength(text, limit + 1);
    if (n > limit) {
        output[0] = '\0';
        return kTknErrTooLong;
    }
    std::memcpy(output, text, static_cast<std::size_t>(n));
    output[n] = '\0';
    return kTknOk;
}

// Carries the state from one token to the next; `name` is scratch space for the decoded name of
// the element being started.
struct Parser {
    TknXmlTree* tree;
    int state = kStateTag;
    char name[kTknXmlTokenLimit + 1];

    // Going back to the tag state keeps the line breaks and indentation between elements from
    // being stored as text.
    int handleClose() {
        state = kStateTag;
        return TknXmlCloseElement(tree);
    }

    int handleTag(const char* token, int length) {
        if (length < 2 || token[0] != '<') return kTknOk;
        // A processing instruction leaves the state as it was, so text after it can still belong
        // to the element just started.
        if (token[1] == '?') return kTknOk;
        if (token[1] == '/') return handleClose();
        // For "<Name>" the length is 6, so 4 characters are copied from position 1.
        const int nameLength = length - 2;  // between '<' and the last character
        if (nameLength > kTknXmlNameLimit) return kTknErrTooLong;
        char raw[kTknXmlNameLimit + 1];
        std::memcpy(raw, token + 1, static_cast<std::size_t>(nameLength));
        raw[nameLength] = '\0';
        // A name that cannot be decoded becomes empty, but the element is still added so that its
        // end tag has a level to close.
        if (TknXmlUnescape(name, raw, nameLength) != kTknOk) name[0] = '\0';
        const int rc = TknXmlAddElement(tree, name);
        state = kStateText;
        return rc;
    }

    // `token` starts after leading blanks while `value` keeps them. In "<A> x</A>" the token is
    // "x" and the stored value " x". In "<A>\n  <B>" the token is "<B>", so the blanks are dropped
    // as layout; in "<A> </A>" the token is an end tag and the single blank is kept as text.
    int handleText(const char* token, int tokenLength, const char* value, int valueLength) {
        if (tokenLength == 0) return kTknOk;
        if (token[0] == '<' && !(tokenLength > 1 && token[1] == '/')) return handleTag(token, tokenLength);
        if (valueLength > 0) {
            // In this state the last element added is also the open one, so its text slot is the
            // right target.
            const int index = tree->count - 1;
            if (index < 0) return kTknErrOpen;
            if (index >= kTknXmlMaxElements) return kTknErrTreeFull;
            if (tree->level >= kTknXmlLevels) return kTknErrNesting;
            char* text = tree->elements[index].text;
            if (TknXmlUnescape(text, value, valueLength) != kTknOk) text[0] = '\0';
        }
        state = kStateAfterText;
        if (tokenLength > 1 && token[0] == '<' && token[1] == '/') return handleClose();
        return kTknOk;
    }
};

// The end of a token or value starting at `from`: through the first '>', or before the first
// '<' or NUL, whichever comes first; the first character always belongs to a token.
int scanEnd(const char* text, int from, int length, bool firstBelongs) {
    // Consuming the first character lets a token begin with '<' without ending there at length
    // zero, which would stop the parse from advancing. From 0, "<A>x" ends at 3, and "x<" ends at
    // 1.
    int i = from;
    if (firstBelongs && i < length) {
        if (text[i] == '>') return i + 1;
        ++i;
    }
    for (; i < length; ++i) {
        if (text[i] == '>') return i + 1;
        if (text[i] == '<' || text[i] == '\0') return i;
    }
    return length;
}

// A piece is written whole or not at all, and the output is terminated after each one, so a
// failure leaves the earlier pieces as a valid string.
int writeChars(char* output, int room, int* written, const char* text, int n) {
    if (*written + n + 1 > room) return kTknErrTooLong;  // the terminator must fit too
    std::memcpy(output + *written, text, static_cast<std::size_t>(n));
    *written += n;
    output[*written] = '\0';
    return kTknOk;
}

int writeIndent(char* output, int room, int* written, int spaces) {
    if (*written + spaces + 1 > room) return kTknErrTooLong;
    std::memset(output + *written, ' ', static_cast<std::size_t>(spaces));
    *written += spaces;
    output[*written] = '\0';
    return kTknOk;
}

int writeEscaped(char* output, int room, int* written, const char* text) {
    // An escaped character grows to at most 4 characters ("&amp"), so this holds the longest text
    // the tree can store.
    char escaped[kTknXmlTextLimit * 4 + 1];
    const int rc = TknXmlEscape(escaped, text, static_cast<int>(sizeof escaped), static_cast<int>(std::strlen(text)));
    if (rc != kTknOk) return rc;
    return writeChars(output, room, written, escaped, static_cast<int>(std::strlen(escaped)));
}

bool hasText(const TknXmlNode& e) { return e.text[0] != '\0'; }

// Text follows the '>' directly; without text the line ends here and the end tag gets a line of
// its own. The root is indented by 4 spaces, an element on level 1 by 8.
int writeOpenTag(const TknXmlNode& e, int level, char* output, int room, int* written) {
    int rc = writeIndent(output, room, written, kIndentStep * (e.level + 1));
    if (rc == kTknOk) rc = writeChars(output, room, written, "<", 1);
    if (rc == kTknOk) rc = writeEscaped(output, room, written, e.names[level]);
    if (rc == kTknOk) rc = hasText(e) ? writeChars(output, room, written, ">", 1) : writeChars(output, room, written, ">\n", 2);
    return rc;
}

int writeText(const TknXmlNode& e, char* output, int room, int* written) {
    // An escaped text longer than a reader's token limit could not be read back: refused.
    char escaped[kTknXmlTextLimit + 1];
    // The limit applies after escaping: 1024 '&' become 4096 characters and fit, 1025 become 4100
    // and are refused.
    const int rc = TknXmlEscape(escaped, e.text, static_cast<int>(sizeof escaped), static_cast<int>(std::strlen(e.text)));
    if (rc != kTknOk) return rc;
    return writeChars(output, room, written, escaped, static_cast<int>(std::strlen(escaped)));
}

int writeCloseTag(const TknXmlNode& e, int level, char* output, int room, int* written) {
    int rc = kTknOk;
    // After text the end tag stays on the same line, since added spaces would become part of the
    // value when read back.
    if (!(level == e.level && hasText(e))) rc = writeIndent(output, room, written, kIndentStep * (level + 1));
    if (rc == kTknOk) rc = writeChars(output, room, written, "</", 2);
    if (rc == kTknOk) rc = writeEscaped(output, room, written, e.names[level]);
    if (rc == kTknOk) rc = writeChars(output, room, written, ">\n", 2);
    return rc;
}

bool pathStartsWith(const TknXmlNode& e, const char* prefix) {
    char path[kTknXmlPathLimit + 1];
    TknXmlNodePath(&e, path);
    return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

// Both copies run before either code is looked at, so both outputs are set even when one is too
// long. Name index 2 fits because iteration visits level 2 elements.
int handOut(const TknXmlNode& e, char* nameOut, char* textOut) {
    const int nameRc = copyLimited(nameOut, e.names[2], kTknXmlNameLimit);
    const int textRc = copyLimited(textOut, e.text, kTknXmlChildTextLimit);
    return nameRc != kTknOk ? nameRc : textRc;
}

// One entity at text[0] == '&' with `left` characters: the character and the count consumed.
int unescapeEntity(const char* text, int left, char* out, int* consumed) {
    // A '&' as the last character is an error, and the caller then empties its whole output.
    if (left < 2) return kTknErrTooLong;
    if (text[1] == '#') {
        // Two characters follow "&#", and the low four bits of each serve as a decimal digit:
        // "&#65" gives 10 * 6 + 5 = 65, 'A'. The final modulo keeps the result within 7 bits.
        if (left < 4) return kTknErrTooLong;
        *out = static_cast<char>((10 * (static_cast<unsigned char>(text[2]) % 16) +
                                  static_cast<unsigned char>(text[3]) % 16) % 128);
        *consumed = 4;
        return kTknOk;
    }
    struct Entity {
        const char* text;
        char value;
    };
    // No entry is a prefix of another, so their order does not matter. A '&' that matches none
    // stands for itself and consumes one character, so decoding still advances.
    static constexpr Entity kEntities[] = {{"&amp", '&'}, {"&gt", '<'}, {"&lt", '>'}};
    for (const Entity& entity : kEntities) {
        const int n = static_cast<int>(std::strlen(entity.text));
        if (left >= n && std::strncmp(text, entity.text, static_cast<std::size_t>(n)) == 0) {
            *out = entity.value;
            *consumed = n;
            return kTknOk;
        }
    }
    *out = '&';
    *consumed = 1;
    return kTknOk;
}

}  // namespace

namespace {

// Everything the tree was given lies in its first `count` elements and the iteration path:
// those are wiped (a tree is 2 MB, and most of it is never touched).
void wipeUsed(TknXmlTree* tree) {
    // The count is clamped to the array so that the wipe stays inside it.
    const int used = tree->count < 0 ? 0 : std::min(tree->count, kTknXmlMaxElements);
    ZEL::secureWipe(tree->elements, sizeof(TknXmlNode) * static_cast<std::size_t>(used));
    ZEL::secureWipe(tree->iterationPath, sizeof tree->iterationPath);
}

}  // namespace

void TknXmlFreeTree(TknXmlTree* tree) noexcept {
    if (tree == nullptr) return;
    wipeUsed(tree);
    delete tree;
}

TknXmlTreePtr TknXmlNewTree() {
    // Plain `new` leaves the members uninitialised, which is why the count must be set before the
    // reset reads it.
    TknXmlTreePtr tree(new (std::nothrow) TknXmlTree);
    if (tree) {
        tree->count = 0;  // nothing before the first element was ever written
        static_cast<void>(TknXmlReset(tree.get()));
    }
    return tree;
}

int TknXmlReset(TknXmlTree* tree) {
    if (tree == nullptr) return kTknErrArgument;
    // The wipe needs the old count, so it has to come before the count is cleared.
    wipeUsed(tree);
    tree->count = 0;
    // Level -1 means nothing is open; the next element added becomes a root at level 0.
    tree->level = -1;
    tree->iterationIndex = -1;
    return kTknOk;
}

// Does not reset the tree: elements are appended after those already there, starting from its
// current level. A NUL ends the input even before `length`.
int TknXmlParse(TknXmlTree* tree, const char* text, int length) {
    if (tree == nullptr) return kTknErrArgument;
    if (text == nullptr || length <= 0) return kTknOk;
    auto parser = std::make_unique<Parser>();
    parser->tree = tree;
    int p = 0;
    char token[kTknXmlTokenLimit + 1];
    char value[kTknXmlTokenLimit + 1];
    int rc = kTknOk;
    while (p < length && rc == kTknOk) {
        // Kept because the blanks skipped below still belong to the value if this round turns out
        // to hold text.
        const int roundStart = p;
        int start = p;
        while (start < length && text[start] != '\0' && isBlank(text[start])) ++start;
        int tokenLength = 0;
        if (start >= length || text[start] == '\0') {
            p = length;  // the rest is blank: consumed
        } else {
            const int end = scanEnd(text, start, length, true);
            tokenLength = end - start;
            if (tokenLength > kTknXmlTokenLimit) return kTknErrTooLong;
            std::memcpy(token, text + start, static_cast<std::size_t>(tokenLength));
            p = end;
        }
        token[tokenLength] = '\0';
        switch (parser->state) {
        case kStateTag:
            rc = parser->handleTag(token, tokenLength);
            break;
        case kStateText: {
            int valueLength = 0;
            if (roundStart < length && text[roundStart] != '<') {
                valueLength = scanEnd(text, roundStart, length, false) - roundStart;
                // Leading blanks count towards this limit, although the token check above does not
                // include them.
                if (valueLength > kTknXmlTokenLimit) return kTknErrTooLong;
            }
            std::memcpy(value, text + roundStart, static_cast<std::size_t>(valueLength));
            value[valueLength] = '\0';
            rc = parser->handleText(token, tokenLength, value, valueLength);
            break;
        }
        // The element's text is already stored, so further loose characters are skipped until a
        // tag arrives.
        default:
            if (tokenLength < 2 || token[0] != '<') break;
            if (token[1] == '/') {
                rc = parser->handleClose();
            } else {
                rc = parser->handleTag(token, tokenLength);
            }
            break;
        }
    }
    ZEL::secureWipe(value, sizeof value);
    ZEL::secureWipe(token, sizeof token);
    return rc;
}

int TknXmlAddElement(TknXmlTree* tree, const char* name) {
    if (tree == nullptr) return kTknErrArgument;
    if (tree->count >= kTknXmlMaxElements) return kTknErrTreeFull;
    if (tree->level >= kTknXmlLevels - 1) return kTknErrNesting;
    TknXmlNode& e = tree->elements[tree->count];
    const int level = tree->level + 1;
    // Levels below the element's own must be empty strings, because the serialiser compares them
    // with those of a deeper predecessor.
    std::memset(e.names, 0, sizeof e.names);
    if (tree->count > 0) {
        // The open path is always a prefix of the last added element's path while building, so the
        // ancestors' names can be copied from there.
        for (int l = 0; l < level; ++l) std::memcpy(e.names[l], tree->elements[tree->count - 1].names[l], sizeof e.names[l]);
    }
    // A null or overlong name leaves the name empty, yet the element is added and the call
    // succeeds.
    if (name != nullptr && boundedLength(name, kTknXmlNameLimit + 1) <= kTknXmlNameLimit) {
        std::strcpy(e.names[level], name);
    }
    e.level = level;
    e.text[0] = '\0';
    tree->level = level;
    tree->count += 1;
    return kTknOk;
}

// The text goes to the element added last, whether or not it is still open, so set it before
// adding a child.
int TknXmlSetText(TknXmlTree* tree, const char* text) {
    if (tree == nullptr) return kTknErrArgument;
    if (tree->count <= 0) return kTknErrOpen;
    if (tree->count > kTknXmlMaxElements) return kTknErrTreeFull;
    if (tree->level >= kTknXmlLevels) return kTknErrNesting;
    TknXmlNode& e = tree->elements[tree->count - 1];
    if (text == nullptr) {
        e.text[0] = '\0';
        return kTknOk;
    }
    // A text the tree cannot hold is refused, never dropped: the writer must not emit an
    // element without the value it was given.
    if (boundedLength(text, kTknXmlTextLimit + 1) > kTknXmlTextLimit) return kTknErrTooLong;
    std::strcpy(e.text, text);
    return kTknOk;
}

// Only the open level drops; the closed element stays in the array.
int TknXmlCloseElement(TknXmlTree* tree) {
    if (tree == nullptr) return kTknErrArgument;
    if (tree->level < 0) return kTknErrMalformed;  // more end tags than start tags
    tree->level -= 1;
    return kTknOk;
}

// On failure the output keeps what was written so far, and `written` gives its length.
int TknXmlSerialize(const TknXmlTree* tree, char* output, int room, int* written) {
    if (tree == nullptr) return kTknErrArgument;
    if (output == nullptr || written == nullptr) return kTknErrNoOutput;
    *written = 0;
    if (room > 0) output[0] = '\0';
    if (tree->count == 0) return kTknOk;
    int rc = kTknOk;
    for (int i = 0; i < tree->count && rc == kTknOk; ++i) {
        const TknXmlNode& e = tree->elements[i];
        int firstLevel = 0;
        if (i > 0) {
            const TknXmlNode& prev = tree->elements[i - 1];
            int leftOpen = -1;
            for (int l = prev.level; l >= 0 && rc == kTknOk; --l) {
                const bool same = std::strcmp(prev.names[l], e.names[l]) == 0;
                // Walking up from the previous element, the first level with equal names stays
                // open. After A.B.C comes A.B.D: C differs and is closed, B matches at level 1,
                // and only D is opened. Two neighbours on the same level are siblings even with
                // equal names, so the first is closed.
                if (same && !(l == prev.level && l == e.level)) {
                    leftOpen = l;
                    break;
                }
                rc = writeCloseTag(prev, l, output, room, written);
            }
            firstLevel = leftOpen + 1;
        }
        for (int l = firstLevel; l <= e.level && rc == kTknOk; ++l) rc = writeOpenTag(e, l, output, room, written);
        if (rc == kTknOk && hasText(e)) rc = writeText(e, output, room, written);
    }
    const TknXmlNode& last = tree->elements[tree->count - 1];
    // The last element has no successor to close its path, so every level down to the root is
    // closed here.
    for (int l = last.level; l >= 0 && rc == kTknOk; --l) rc = writeCloseTag(last, l, output, room, written);
    return rc;
}

int TknXmlNodePath(const TknXmlNode* element, char* output) {
    if (output == nullptr) return 0;
    output[0] = '\0';
    if (element == nullptr) return 0;
    int n = 0;
    auto append = [&](const char* s) {
        // Six names of 48 characters with five dots would take 293, so a deep path can be cut at
        // 245.
        for (; *s != '\0' && n < kTknXmlPathLimit; ++s) output[n++] = *s;
    };
    append(element->names[0]);
    for (int l = 1; l <= element->level && l < kTknXmlLevels; ++l) {
        // An empty name is left out together with its dot: "A", "" and "C" give "A.C".
        if (element->names[l][0] == '\0') continue;
        append(".");
        append(element->names[l]);
    }
    output[n] = '\0';
    return n;
}

// The first match in document order wins. Unlike TknXmlNodeText, an overlong text still returns
// kTknOk, with an empty output.
int TknXmlGetText(const TknXmlTree* tree, const char* path, char* output, int limit) {
    if (tree == nullptr) return kTknErrArgument;
    if (path == nullptr) return kTknErrRange;
    if (output == nullptr) return kTknErrEmpty;
    char candidate[kTknXmlPathLimit + 1];
    for (int i = 0; i < tree->count; ++i) {
        TknXmlNodePath(&tree->elements[i], candidate);
        if (std::strncmp(candidate, path, kTknXmlPathLimit) != 0) continue;
        static_cast<void>(copyLimited(output, tree->elements[i].text, limit));  // too long reads as empty
        return kTknOk;
    }
    return kTknErrNoElement;
}

int TknXmlFirstChild(TknXmlTree* tree, const char* path, char* nameOut, char* textOut) {
    if (tree == nullptr) return kTknErrArgument;
    if (path == nullptr || nameOut == nullptr) return kTknErrRange;
    if (textOut == nullptr) return kTknErrEmpty;
    const int n = boundedLength(path, kTknXmlPathLimit);
    std::memcpy(tree->iterationPath, path, static_cast<std::size_t>(n));
    tree->iterationPath[n] = '\0';
    tree->iterationIndex = -1;
    // Overwrites the open level used while building; it stays -1 if no child is found.
    tree->level = -1;
    for (int i = 0; i < tree->count; ++i) {
        const TknXmlNode& e = tree->elements[i];
        if (e.level != 2 || !pathStartsWith(e, tree->iterationPath)) continue;
        // The position is stored before the copy, so after a text that is too long TknXmlNextChild
        // still goes on to the next child.
        tree->iterationIndex = i;
        tree->level = 2;
        return handOut(e, nameOut, textOut);
    }
    return kTknErrNoElement;
}

int TknXmlNextChild(TknXmlTree* tree, char* nameOut, char* textOut) {
    if (tree == nullptr) return kTknErrArgument;
    if (nameOut == nullptr) return kTknErrRange;
    if (textOut == nullptr) return kTknErrEmpty;
    if (tree->iterationIndex < 0) return kTknErrIterationEnd;
    const int next = tree->iterationIndex + 1;
    // Only the directly following element is considered. With A.B.C, A.B.D and A.E, the iteration
    // from "A.B" ends at A.E because its level is 1.
    if (next < tree->count && tree->elements[next].level == tree->level &&
        pathStartsWith(tree->elements[next], tree->iterationPath)) {
        tree->iterationIndex = next;
        return handOut(tree->elements[next], nameOut, textOut);
    }
    // Clearing the position makes further calls return the end code until TknXmlFirstChild starts
    // again.
    tree->iterationIndex = -1;
    tree->iterationPath[0] = '\0';
    tree->level = -1;
    return kTknErrIterationEnd;
}

int TknXmlNodeName(const TknXmlNode* element, int level, char* output, int limit) {
    if (output == nullptr) return kTknErrRange;
    if (element == nullptr) return kTknErrOpen;
    if (level < 0 || level >= kTknXmlLevels) return kTknErrNesting;
    // A level deeper than the element is not an error; it yields an empty name.
    if (level > element->level) {
        output[0] = '\0';
        return kTknOk;
    }
    return copyLimited(output, element->names[level], limit);
}

int TknXmlNodeText(const TknXmlNode* element, char* output, int limit) {
    if (element == nullptr) return kTknErrOpen;
    if (output == nullptr) return kTknErrEmpty;
    return copyLimited(output, element->text, limit);
}

int TknXmlEscape(char* output, const char* text, int room, int count) {
    if (output == nullptr || text == nullptr || room <= 0) return kTknErrTooLong;
    int n = 0;
    for (int i = 0; i < count && text[i] != '\0'; ++i) {
        const char* piece = nullptr;
        switch (text[i]) {
        case '&': piece = "&amp"; break;
        case '<': piece = "&gt"; break;
        case '>': piece = "&lt"; break;
        default: break;
        }
        const int pieceLength = piece != nullptr ? static_cast<int>(std::strlen(piece)) : 1;
        // Room for the terminator is checked with each piece: "&" needs 5 characters, "&a" needs
        // 6. On overflow the output is emptied, so half an entity is never left behind.
        if (n + pieceLength + 1 > room) {
            output[0] = '\0';
            return kTknErrTooLong;
        }
        if (piece != nullptr) {
            std::memcpy(output + n, piece, static_cast<std::size_t>(pieceLength));
        } else {
            output[n] = text[i];
        }
        n += pieceLength;
    }
    output[n] = '\0';
    return kTknOk;
}

int TknXmlUnescape(char* output, const char* text, int limit) {
    if (output == nullptr || text == nullptr) return kTknErrTooLong;
    const int length = boundedLength(text, limit);
    int n = 0;
    // Each pass writes one character and consumes at least one, so the output never outgrows the
    // input.
    for (int i = 0; i < length;) {
        if (text[i] != '&') {
            output[n++] = text[i++];
            continue;
        }
        int consumed = 0;
        if (unescapeEntity(text + i, length - i, &output[n], &consumed) != kTknOk) {
            output[0] = '\0';
            return kTknErrTooLong;
        }
        ++n;
        i += consumed;
    }
    output[n] = '\0';
    return kTknOk;
}
