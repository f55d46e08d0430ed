// The trailer: TKNTrailer with the batch signature and the signer's certificate. The
// certificate text may hold 10000 characters, more than one parse-tree text, so the trailer
// is written and read here in the parse tree's layout and with its entities, element by
// element, instead of through a tree.

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kTrailerName = "TKNTrailer";
constexpr std::string_view kSignatureName = "BatchSignature";
constexpr std::string_view kCertificateName = "BatchCertificate";

struct Output {
    char* buffer;
    int room;
    int length = 0;
    bool ok = true;
    void put(std::string_view s) {
        if (!ok || length + static_cast<int>(s.size()) > room) {
            ok = false;
            return;
        }
        std::memcpy(buffer + length, s.data(), s.size());
        length += static_cast<int>(s.size());
    }
};

void putElement(Output& out, std::string_view name, const char* text, int limit) {
    if (text[0] == '\0') return;
    const int room = 4 * limit + 1;
    std::unique_ptr<char[]> escaped(new (std::nothrow) char[static_cast<std::size_t>(room)]);
    if (!escaped || TknXmlEscape(escaped.get(), text, room, limit) != kTknOk) {
        out.ok = false;
        return;
    }
    out.put("        <");
    out.put(name);
    out.put(">");
    out.put(escaped.get());
    out.put("</");
    out.put(name);
    out.put(">\n");
}

// Position of `pattern` in buffer[from, end), or -1.
int find(const std::uint8_t* buffer, int from, int end, std::string_view pattern) {
    const int n = static_cast<int>(pattern.size());
    for (int i = from; i + n <= end; ++i) {
        if (std::memcmp(buffer + i, pattern.data(), pattern.size()) == 0) return i;
    }
    return -1;
}

// The text of <name>...</name> within [from, end) into `out` (limit + 1 characters): 0 and an
// empty text when the element is absent, -12 when it is not closed or its text is too long.
int readElement(const std::uint8_t* buffer, int from, int end, std::string_view name, char* out, int limit) {
    out[0] = '\0';
    std::string open = "<" + std::string(name) + ">";
    std::string close = "</" + std::string(name) + ">";
    const int start = find(buffer, from, end, open);
    if (start < 0) return kTknOk;
    const int textStart = start + static_cast<int>(open.size());
    const int stop = find(buffer, textStart, end, close);
    if (stop < 0) return kTknErrIterationEnd;
    const int rawLength = stop - textStart;
    if (rawLength > 4 * limit) return kTknErrIterationEnd;
    for (int i = textStart; i < stop; ++i) {
        if (buffer[i] == '<' || buffer[i] == '\0') return kTknErrIterationEnd;
    }
    std::unique_ptr<char[]> raw(new (std::nothrow) char[static_cast<std::size_t>(rawLength) + 1]);
    std::unique_ptr<char[]> plain(new (std::nothrow) char[static_cast<std::size_t>(rawLength) + 1]);
    if (!raw || !plain) return kTknErrMemory;
    std::memcpy(raw.get(), buffer + textStart, static_cast<std::size_t>(rawLength));
    raw[static_cast<std::size_t>(rawLength)] = '\0';
    if (TknXmlUnescape(plain.get(), raw.get(), rawLength) != kTknOk) return kTknErrIterationEnd;
    if (std::strlen(plain.get()) > static_cast<std::size_t>(limit)) return kTknErrIterationEnd;
    std::strcpy(out, plain.get());
    return kTknOk;
}

}  // namespace

int TknWriteTrailer(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    if (ctx->WorkBuffer == nullptr || ctx->Position < 0 || ctx->Position > ctx->BufferSize) return kTknErrWrite;
    Output out{reinterpret_cast<char*>(ctx->WorkBuffer) + ctx->Position, ctx->BufferSize - ctx->Position};
    out.put("    <");
    out.put(kTrailerName);
    out.put(">\n");
    putElement(out, kSignatureName, ctx->BatchSignature, kTknSignatureLimit);
    putElement(out, kCertificateName, ctx->BatchCertificate, kTknCertificateLimit);
    out.put("    </");
    out.put(kTrailerName);
    out.put(">\n");
    if (!out.ok) return kTknErrWrite;
    ctx->Position += out.length;
    return kTknOk;
}

int TknParseTrailer(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    const std::uint8_t* buffer = ctx->WorkBuffer;
    const int end = ctx->WindowEnd;
    const int start = find(buffer, ctx->Position, end, "<TKNTrailer");
    if (start < 0) return kTknErrMalformed;
    const int stop = find(buffer, start, end, "</TKNTrailer");
    if (stop < 0) return kTknErrMalformed;
    int rc = readElement(buffer, start, stop, kSignatureName, ctx->BatchSignature, kTknSignatureLimit);
    if (rc == kTknOk) rc = readElement(buffer, start, stop, kCertificateName, ctx->BatchCertificate, kTknCertificateLimit);
    return rc;
}
