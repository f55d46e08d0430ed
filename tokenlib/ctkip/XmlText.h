#pragma once

// XML documents held as plain texts, read and changed by text search and splicing, without
// parsing: the CT-KIP messages, the SOAP envelope and the provisioned token's attributes use
// nothing else. Names are matched as literal bytes: "<" + name opens an element (so "<Mac"
// also opens a MacAlgorithm), "</" + name + ">" closes it; occurrences count from 1, and
// each further match is searched from one byte after the previous one. Nothing is decoded:
// contents and attribute values are returned with their entities, markup and blanks.
// Readers give an empty result and writers an empty document when an element, its '>' or
// its close (or an attribute) is missing.

#include "ZEL/SecretMemory.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ZEL::Tavolix::CTKIP {

// The raw content of the occurrence-th element `name`: from after the first '>' that
// follows the match to the first close found there.
std::string xmlElementText(std::string_view xml, const std::string& name, int occurrence);
// The same in self-wiping text, for a content that is a secret (an authentication text).
ZEL::SecretString xmlElementSecret(std::string_view xml, const std::string& name, int occurrence);

// That content base64-decoded; an empty content gives no bytes, and a content the decoder
// refuses gives what the decoder left.
ZEL::SecretBytes xmlElementBytes(std::string_view xml, const std::string& name, int occurrence);

// A copy of `xml` whose occurrence-th element `name` holds `value` (inserted as given) in
// place of its old content, nested markup included.
std::string xmlSetElementText(std::string_view xml, const std::string& name, int occurrence, std::string_view value);
// The same in self-wiping text, for a document that carries a secret.
ZEL::SecretString xmlSetElementSecret(std::string_view xml, const std::string& name, int occurrence,
                                      std::string_view value);

// xmlSetElementText with the base64 text of `bytes`; an empty text when encoding fails.
std::string xmlSetElementBytes(const std::string& xml, const std::string& name, int occurrence,
                               const ZEL::SecretBytes& bytes);

// The value of the first ` attribute=` in the start tag of the occurrence-th element: from
// the character after the key's next one (the opening quote) to the next double quote.
// Blanks around '=' and single-quoted values are not read.
std::string xmlAttribute(const std::string& xml, const std::string& element, int occurrence,
                         const std::string& attribute);

// A copy of `xml` with `value` inserted right after the opening quote of that attribute,
// ahead of its old value (the templates' values are empty, so this sets them).
std::string xmlSetAttribute(const std::string& xml, const std::string& element, int occurrence,
                            const std::string& attribute, const std::string& value);

// A text read as a leading decimal integer, as strtol reads it: leading blanks, an optional
// sign, the digits up to the first other character. No digits, or a value outside the
// signed 32-bit range, read 0.
int xmlLeadingInteger(const std::string& text);

// The escaped forms of a text this client writes of its own: '&', '<' and '>' as entities,
// and in an attribute value also '"'.
std::string xmlEscapeText(const std::string& text);
ZEL::SecretString xmlEscapeSecret(std::string_view text);
std::string xmlEscapeAttribute(const std::string& text);

// Reads the contents of successive elements of one name as xmlElementText does for the
// occurrences 1, 2, 3 ..., but keeps its place, so a whole list of a reply is read in time
// linear in the reply's length. An element whose content holds the next occurrence's open
// (elements of the name nested or overlapping, a self-closing one) is the last one read:
// its followers would each copy the rest of the reply again, which a hostile reply of
// unclosed opens turns into quadratic time and memory.
class XmlElementSequence {
public:
    XmlElementSequence(const std::string& xml, const std::string& name);

    // The next occurrence's content; false when there is no further occurrence, or it lacks
    // its '>' or its close.
    bool next(std::string& content);

private:
    const std::string& m_xml;
    std::string m_open;
    std::string m_close;
    std::size_t m_match;    // the last match, npos before the first
    std::size_t m_closeAt;  // the close found for it: every later search starts beyond it
    bool m_done = false;
};

}  // namespace ZEL::Tavolix::CTKIP
