/*
 * Packs bytes into base64 text and back, three bytes to a 24-bit value and that value to four
 * 6-bit characters. Encoder and decoder keep no state and stop at the caller's capacity, so cut
 * output shows only in the returned count.
 */
#include "tokenfile/TknBase64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupChars = 4;
constexpr int kGroupBytes = 3;

// '=' also lands on the final 0, so padding adds no bits and the decoder can build its value
// before it looks for padding.
std::uint32_t sextet(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

}  // namespace

int TknBase64Encode(char* out, int capacity, const std::uint8_t* bytes, int count) {
    if (out == nullptr || bytes == nullptr || count <= 0) return 0;
    int written = 0;
    for (int pos = 0; pos < count && capacity - written >= kGroupChars; pos += kGroupBytes) {
        // The single byte 0x4D gives the sextets 19 and 16, then two padding characters: "TQ==".
        const int have = count - pos < kGroupBytes ? count - pos : kGroupBytes;
        std::uint32_t v = static_cast<std::uint32_t>(bytes[pos]) << 16;
        if (have > 1) v |= static_cast<std::uint32_t>(bytes[pos + 1]) << 8;
        if (have > 2) v |= bytes[pos + 2];
        out[written] = kAlphabet[(v >> 18) & 63];
        out[written + 1] = kAlphabet[(v >> 12) & 63];
        out[written + 2] = have > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[written + 3] = have > 2 ? kAlphabet[v & 63] : '=';
        written += kGroupChars;
    }
    return written;
}

int TknBase64Decode(std::uint8_t* out, int capacity, const char* text, int length) {
    if (out == nullptr || text == nullptr || capacity <= 0) return 0;
    int written = 0;
    for (int pos = 0; length - pos >= kGroupChars; pos += kGroupChars) {
        const char* g = text + pos;
        const std::uint32_t v = (sextet(g[0]) << 18) | (sextet(g[1]) << 12) | (sextet(g[2]) << 6) | sextet(g[3]);
        std::uint8_t group[kGroupBytes] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                           static_cast<std::uint8_t>(v)};
        // Padding sets how many of the three bytes count: "TQ==" yields 1, a group with '=' only
        // at its end yields 2.
        const int n = g[2] == '=' ? 1 : (g[3] == '=' ? 2 : 3);
        for (int i = 0; i < n; ++i) {
            if (written == capacity) return written;
            out[written++] = group[i];
        }
    }
    return written;
}
