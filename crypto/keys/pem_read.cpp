// Reading PEM blocks: lines through the stream's line read into a fixed line buffer, the
// BEGIN line and its label, the header lines, the base64 body decoded in place, and the END
// line that must repeat the label; then the check of the encryption headers.

#include "keys/pem_internal.h"

#include "base/mem.h"
#include "streams/z_bio.h"
#include "codec/base64.h"
#include "z_err.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::int32_t kLineBuffer = 256;
constexpr std::int32_t kLineRead = 254;
constexpr std::size_t kBodyLine = 64;
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----\n";

// A text that grows from the memory object, freed with it unless handed out.
class Text {
public:
    explicit Text(Z_MEM* mem) : m_mem(mem) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() {
        if (m_data != nullptr) zi_mem_free_wipe(m_mem, m_data, m_capacity);
    }
    [[nodiscard]] int append(const char* data, std::size_t length) {
        if (length > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
        if (m_length + length + 1 > m_capacity) {
            std::size_t capacity = m_capacity == 0 ? 256 : m_capacity;
            while (capacity < m_length + length + 1) capacity *= 2;
            if (capacity > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
            void* room = nullptr;
            if (zi_mem_alloc(m_mem, static_cast<std::uint32_t>(capacity), &room) != 0) return Z_ERR_ALLOC_FAILURE;
            if (m_data != nullptr) {
                std::memcpy(room, m_data, m_length);
                zi_mem_free_wipe(m_mem, m_data, m_capacity);
            }
            m_data = static_cast<char*>(room);
            m_capacity = capacity;
        }
        std::memcpy(m_data + m_length, data, length);
        m_length += length;
        m_data[m_length] = '\0';
        return 0;
    }
    char* take() {
        if (m_data == nullptr && append("", 0) != 0) return nullptr;
        char* out = m_data;
        m_data = nullptr;
        return out;
    }
    char* data() { return m_data; }
    void clear() {
        if (m_data != nullptr) zi_mem_free_wipe(m_mem, m_data, m_capacity);
        m_data = nullptr;
        m_length = m_capacity = 0;
    }
    std::size_t length() const { return m_length; }
    std::size_t capacity() const { return m_capacity; }

private:
    Z_MEM* m_mem;
    char* m_data = nullptr;
    std::size_t m_length = 0;
    std::size_t m_capacity = 0;
};

// Reads one line: trailing bytes of value 32 or less (and bytes of 128 and more, read as
// signed) are cut, then one line feed is put back. False at the end of the stream.
bool readLine(Z_BIO* stream, char (&line)[kLineBuffer], std::size_t* length) {
    const int got = Z_BIO_gets(stream, line, kLineRead);
    if (got <= 0) return false;
    std::size_t n = std::strlen(line);
    while (n > 0 && static_cast<signed char>(line[n - 1]) <= 32) --n;
    line[n++] = '\n';
    line[n] = '\0';
    *length = n;
    return true;
}

bool startsWith(const char* line, std::size_t length, std::string_view prefix) {
    return length >= prefix.size() && std::memcmp(line, prefix.data(), prefix.size()) == 0;
}

bool endsWithDashes(const char* line, std::size_t length) {
    return length >= kDashes.size() && std::memcmp(line + length - kDashes.size(), kDashes.data(), kDashes.size()) == 0;
}

}  // namespace

int zi_pem_read_next_block(Z_MEM* mem, Z_BIO* stream, char** labelOut, char** headersOut, std::uint8_t** bodyOut,
                           std::int32_t* bodyLength) {
    Text label(mem), headers(mem), body(mem);
    const ZEL::UniquePtr<ZI_B64_CTX> owner(zi_b64_ctx_new(mem));
    ZI_B64_CTX* decoder = owner.get();
    if (decoder == nullptr) return Z_ERR_ALLOC_FAILURE;

    char line[kLineBuffer];
    std::size_t length = 0;
    // 1. The BEGIN line.
    for (;;) {
        if (!readLine(stream, line, &length)) return Z_ERR_BAD_DATA;
        if (startsWith(line, length, kBegin) && length >= kBegin.size() + kDashes.size() && endsWithDashes(line, length)) {
            break;
        }
    }
    int rc = label.append(line + kBegin.size(), length - kBegin.size() - kDashes.size());
    if (rc != 0) return rc;
    // 2. Header lines up to a blank line, or a body without headers up to the END line.
    bool haveHeaders = true;
    bool atEnd = false;
    for (;;) {
        if (!readLine(stream, line, &length)) {
            atEnd = true;
            break;
        }
        if (length == 1) break;
        if (startsWith(line, length, kEnd)) {
            haveHeaders = false;
            break;
        }
        if ((rc = headers.append(line, length)) != 0) return rc;
    }
    if (!haveHeaders) {
        // The lines gathered are the body; their lengths are not checked.
        if ((rc = body.append(headers.data() != nullptr ? headers.data() : "", headers.length())) != 0) return rc;
        headers.clear();
    } else if (!atEnd) {
        // 3. Body lines: full lines of 64 characters go on, the first shorter one is the last.
        for (;;) {
            if (!readLine(stream, line, &length)) break;
            if (length > kBodyLine + 1 || startsWith(line, length, kEnd)) break;
            if ((rc = body.append(line, length)) != 0) return rc;
            if (length != kBodyLine + 1) {
                if (!readLine(stream, line, &length)) length = 0;
                break;
            }
        }
    }
    // 5. The END line repeats the label.
    if (atEnd || !startsWith(line, length, kEnd) || length != kEnd.size() + label.length() + kDashes.size() ||
        std::memcmp(line + kEnd.size(), label.data() != nullptr ? label.data() : "", label.length()) != 0 ||
        !endsWithDashes(line, length)) {
        return Z_ERR_BAD_DATA;
    }
    // 6. The body decoded in place.
    if (body.length() == 0) return Z_ERR_BAD_DATA;
    auto* bytes = reinterpret_cast<std::uint8_t*>(body.data());
    std::int32_t got = 0, last = 0;
    zi_b64_decode_init(decoder);
    if (zi_b64_decode_update(decoder, bytes, &got, bytes, static_cast<std::int32_t>(body.length())) < 0 ||
        zi_b64_decode_final(decoder, bytes + got, &last) < 0 || got + last <= 0) {
        return Z_ERR_BAD_DATA;
    }
    // 7. The three parts to the caller.
    const std::size_t bodyCapacity = body.capacity();
    *labelOut = label.take();
    *headersOut = headers.take();
    char* decoded = body.take();
    if (*labelOut == nullptr || *headersOut == nullptr || decoded == nullptr) {
        if (*labelOut != nullptr) zi_mem_free(mem, *labelOut);
        if (*headersOut != nullptr) zi_mem_free(mem, *headersOut);
        if (decoded != nullptr) zi_mem_free_wipe(mem, decoded, bodyCapacity);
        *labelOut = *headersOut = nullptr;
        return Z_ERR_ALLOC_FAILURE;
    }
    *bodyOut = reinterpret_cast<std::uint8_t*>(decoded);
    *bodyLength = got + last;
    return 0;
}

int zi_pem_check_proc_type(const char* headers, const char** dekInfo) {
    constexpr std::string_view kProcType = "Proc-Type: ";
    constexpr std::string_view kVersion = "4,";
    constexpr std::string_view kEncrypted = "ENCRYPTED";
    constexpr std::string_view kDek = "DEK-Info: ";
    const std::string_view text(headers);
    if (text.substr(0, kProcType.size()) != kProcType) return Z_ERR_BAD_DATA;
    std::string_view rest = text.substr(kProcType.size());
    // Only version 4 is read; any other Proc-Type is refused rather than passed on undecrypted.
    if (rest.substr(0, kVersion.size()) != kVersion) return Z_ERR_BAD_DATA;
    rest = rest.substr(kVersion.size());
    if (rest.substr(0, kEncrypted.size()) != kEncrypted) return Z_ERR_BAD_DATA;
    const std::size_t lineEnd = rest.find('\n');
    if (lineEnd == std::string_view::npos) return Z_ERR_BAD_DATA;
    rest = rest.substr(lineEnd + 1);
    if (rest.substr(0, kDek.size()) != kDek) return Z_ERR_BAD_DATA;
    *dekInfo = rest.data() + kDek.size();
    return 0;
}
