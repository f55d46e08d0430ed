/*
 * Reads and edits XML by searching for substrings; no tree is built and no entities are decoded.
 * Element functions go through findContent and attribute functions through findAttributeKey, and
 * both start from findOccurrence, which counts from 1. A failed search comes back as an empty
 * result, also from the functions that return a changed document, so a caller must keep its
 * original until it has looked at the result. XmlElementSequence instead remembers its last match,
 * to step through the elements of one name.
 */
#include "ctkip/XmlText.h"

#include "ctkip/ByteText.h"

#include "ZEL/Crypto/CryptoFunctions.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

constexpr std::size_t npos = std::string::npos;

// The name is left open at its end so that a start tag with attributes matches. A longer name with
// the same beginning matches as well: a search for Key also stops at KeyID.
std::string openOf(const std::string& name) { return "<" + name; }
std::string closeOf(const std::string& name) { return "</" + name + ">"; }

// Where the occurrence-th match of "<" + name starts, or npos.
std::size_t findOccurrence(std::string_view xml, const std::string& name, int occurrence) {
    if (occurrence < 1) return npos;
    const std::string open = openOf(name);
    std::size_t at = xml.find(open);
    // Each search resumes one character after the last match, so nested elements of the same name
    // are counted too, in the order of their start tags.
    for (int n = 1; n < occurrence && at != npos; ++n) at = xml.find(open, at + 1);
    return at;
}

// The content of the occurrence-th element as [begin, end), or false.
bool findContent(std::string_view xml, const std::string& name, int occurrence, std::size_t& begin, std::size_t& end) {
    const std::size_t at = findOccurrence(xml, name, occurrence);
    if (at == npos) return false;
    const std::size_t gt = xml.find('>', at);
    if (gt == npos) return false;
    // The first closing tag after the start tag ends the content, so an inner element of the same
    // name would end it early.
    const std::size_t close = xml.find(closeOf(name), gt + 1);
    if (close == npos) return false;
    begin = gt + 1;
    end = close;
    return true;
}

// The start tag's span [at, gt) and where its attribute's key begins, or false.
bool findAttributeKey(const std::string& xml, const std::string& element, int occurrence,
                      const std::string& attribute, std::size_t& gt, std::size_t& key) {
    if (xml.empty() || element.empty() || attribute.empty()) return false;
    const std::size_t at = findOccurrence(xml, element, occurrence);
    if (at == npos) return false;
    gt = xml.find('>', at);
    if (gt == npos) return false;
    // The leading space and the equals sign keep the name from matching inside a longer one. The
    // search may run past this tag, so a key found at or after its closing bracket is rejected.
    key = xml.find(" " + attribute + "=", at);
    return key != npos && key < gt;
}

// Escapes into any text that appends (a plain or a self-wiping one).
template <typename Text>
Text escape(std::string_view text, bool attribute) {
    Text out;
    // Room for the longest result, so a self-wiping text never moves while it grows.
    out.reserve(text.size() * std::string_view("&quot;").size());
    // One pass over the source means the ampersand of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"':
            if (attribute) {
                out.append("&quot;");
                break;
            }
            // Inside element text a double quote has no special meaning, so it is copied like an
            // ordinary character.
            [[fallthrough]];
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string xmlElementText(std::string_view xml, const std::string& name, int occurrence) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!findContent(xml, name, occurrence, begin, end)) return {};
    return std::string(xml.substr(begin, end - begin));
}

// Copies straight from the view into self-wiping text; going through xmlElementText would leave a
// plain copy of the secret in memory.
ZEL::SecretString xmlElementSecret(std::string_view xml, const std::string& name, int occurrence) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!findContent(xml, name, occurrence, begin, end)) return {};
    return ZEL::SecretString(xml.substr(begin, end - begin));
}

ZEL::SecretBytes xmlElementBytes(std::string_view xml, const std::string& name, int occurrence) {
    const std::string text = xmlElementText(xml, name, occurrence);
    ZEL::SecretBytes bytes;
    // A missing element and an empty one both end here with empty bytes, without calling the
    // decoder.
    if (text.empty()) return bytes;
    // A refused text leaves in `bytes` what the decoder left there.
    static_cast<void>(ZEL::Crypto::base64DecodeString(text, bytes));
    return bytes;
}

namespace {

// The splice of xmlSetElementText into any text that appends; the room is made first, so a
// self-wiping text never moves while it is filled.
template <typename Text>
Text setElementText(std::string_view xml, const std::string& name, int occurrence, std::string_view value) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!findContent(xml, name, occurrence, begin, end)) return {};
    Text out;
    // The old content's length is taken off before the new one is added: 100 characters with a
    // content of 10 and a value of 4 need 94.
    out.reserve(xml.size() - (end - begin) + value.size());
    out.append(xml.substr(0, begin));
    out.append(value);
    out.append(xml.substr(end));
    return out;
}

}  // namespace

std::string xmlSetElementText(std::string_view xml, const std::string& name, int occurrence, std::string_view value) {
    return setElementText<std::string>(xml, name, occurrence, value);
}

ZEL::SecretString xmlSetElementSecret(std::string_view xml, const std::string& name, int occurrence,
                                      std::string_view value) {
    return setElementText<ZEL::SecretString>(xml, name, occurrence, value);
}

std::string xmlSetElementBytes(const std::string& xml, const std::string& name, int occurrence,
                               const ZEL::SecretBytes& bytes) {
    std::string text;
    // A failed encoding returns the same empty text as a missing element.
    if (!ctkipBase64Encode(bytes, text)) return {};
    return xmlSetElementText(xml, name, occurrence, text);
}

std::string xmlAttribute(const std::string& xml, const std::string& element, int occurrence,
                         const std::string& attribute) {
    std::size_t gt = 0;
    std::size_t key = 0;
    if (!findAttributeKey(xml, element, occurrence, attribute, gt, key)) return {};
    // The key's own length, then the one character (normally the opening quote) skipped.
    const std::size_t valueStart = key + attribute.size() + 3;
    // The key position is that of the space before the name. For Status at key 20 the name fills
    // 21 to 26, the equals sign is 27, the quote 28, and the value starts at 20 + 6 + 3 = 29.
    if (valueStart >= gt) return {};
    const std::size_t quote = xml.find('"', valueStart);
    // The closing quote must lie inside the same start tag; otherwise the quote found belongs to
    // later text.
    if (quote == npos || quote >= gt) return {};
    return xml.substr(valueStart, quote - valueStart);
}

std::string xmlSetAttribute(const std::string& xml, const std::string& element, int occurrence,
                            const std::string& attribute, const std::string& value) {
    std::size_t gt = 0;
    std::size_t key = 0;
    if (!findAttributeKey(xml, element, occurrence, attribute, gt, key)) return {};
    const std::size_t keyEnd = key + attribute.size() + 2;
    const std::size_t quote = xml.find('"', key);
    if (quote == npos || quote >= gt || keyEnd >= gt) return {};
    std::string out;
    out.reserve(xml.size() + value.size());
    out.append(xml, 0, keyEnd + 1).append(value).append(xml, quote + 1, npos);
    return out;
}

int xmlLeadingInteger(const std::string& text) {
    constexpr long long kLimit = 2147483648LL;  // 2^31: one past the largest value
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // Only one sign is taken, so a second one counts as a non-digit and the result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // Stopping here also keeps the running value far from overflowing, however many digits
        // follow. A number out of range gives 0, not the nearest limit.
        if (value > kLimit) return 0;
    }
    if (!digits) return 0;
    if (negative) return static_cast<int>(-value);
    // The limit itself fits only as a negative number: -2147483648 is returned as it is, while
    // 2147483648 gives 0. Text after the digits is ignored, so "60s" gives 60.
    return value == kLimit ? 0 : static_cast<int>(value);
}

std::string xmlEscapeText(const std::string& text) { return escape<std::string>(text, false); }
ZEL::SecretString xmlEscapeSecret(std::string_view text) { return escape<ZEL::SecretString>(text, false); }
std::string xmlEscapeAttribute(const std::string& text) { return escape<std::string>(text, true); }

// Two npos positions mean that no element has been found yet, which makes the first search start
// at 0.
XmlElementSequence::XmlElementSequence(const std::string& xml, const std::string& name)
    : m_xml(xml), m_open(openOf(name)), m_close(closeOf(name)), m_match(npos), m_closeAt(npos) {}

bool XmlElementSequence::next(std::string& content) {
    if (m_done) return false;
    // The search resumes just after the last match's start and not after its closing tag, so that
    // an opening tag inside the previous content is noticed by the overlap test below.
    const std::size_t match = m_xml.find(m_open, m_match == npos ? 0 : m_match + 1);
    // The last element held this open: its content ran over the following elements.
    const bool overlaps = m_closeAt != npos && match != npos && match < m_closeAt;
    const std::size_t tagEnd = (match == npos || overlaps) ? npos : m_xml.find('>', match);
    const std::size_t closeAt = tagEnd == npos ? npos : m_xml.find(m_close, tagEnd + 1);
    // No further start tag, an overlap and an unclosed element all end the sequence for good;
    // `content` then keeps what the last successful call put there.
    if (closeAt == npos) {
        m_done = true;
        return false;
    }
    m_match = match;
    m_closeAt = closeAt;
    content.assign(m_xml, tagEnd + 1, closeAt - tagEnd - 1);
    return true;
}

}  // namespace ZEL::Tavolix::CTKIP
