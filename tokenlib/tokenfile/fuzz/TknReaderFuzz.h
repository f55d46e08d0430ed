#pragma once

// The shared body of the reader fuzz targets: the input is put into a context's read window
// as a file read would leave it, one reader runs over it, and what it leaves must stay inside
// the window and inside its fields.

#include "harness/FuzzSeeds.h"

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tkn_fuzz {

inline zel::fuzz::Seed text(const std::string& s) { return zel::fuzz::Seed(s.begin(), s.end()); }

template <std::size_t N>
void checkTerminated(const char (&field)[N], const char* what) {
    if (strnlen(field, N) == N) zel::fuzz::fail(what);
}

inline void checkContext(const TknContext& ctx) {
    if (ctx.Position < 0 || ctx.Position > ctx.WindowEnd || ctx.WindowEnd > ctx.BufferSize) {
        zel::fuzz::fail("read position outside the window");
    }
    if (ctx.BatchAttributeCount < 0 || ctx.BatchAttributeCount > kTknMaxBatchAttributes) zel::fuzz::fail("batch attributes");
    if (ctx.Record.AttributeCount < 0 || ctx.Record.AttributeCount > kTknMaxTokenAttributes) zel::fuzz::fail("token attributes");
    checkTerminated(ctx.Name, "Name");
    checkTerminated(ctx.Comment, "Comment");
    checkTerminated(ctx.HeaderMAC, "HeaderMAC");
    checkTerminated(ctx.Record.SN, "SN");
    checkTerminated(ctx.Record.Seed, "Seed");
    checkTerminated(ctx.Record.TokenMAC, "TokenMAC");
    checkTerminated(ctx.BatchSignature, "BatchSignature");
    checkTerminated(ctx.BatchCertificate, "BatchCertificate");
    for (int i = 0; i < ctx.Record.AttributeCount; ++i) {
        checkTerminated(ctx.Record.AttributeNames[i], "attribute name");
        checkTerminated(ctx.Record.AttributeValues[i], "attribute value");
    }
}

// Runs `reader` over the input in a fresh context's window (at most one buffer of it), as
// often as it succeeds and moves on, at most `rounds` times.
template <typename Reader>
int runReader(const std::uint8_t* data, std::size_t size, Reader reader, int rounds = 1) {
    static TknContext ctx;
    if (TknContextInit(&ctx) != kTknOk) return 0;
    const int n = static_cast<int>(size < static_cast<std::size_t>(ctx.BufferSize) ? size : ctx.BufferSize);
    std::memcpy(ctx.WorkBuffer, data, static_cast<std::size_t>(n));
    ctx.WindowEnd = n;
    ctx.Position = 0;
    for (int i = 0; i < rounds; ++i) {
        const int before = ctx.Position;
        const int rc = reader(&ctx);
        checkContext(ctx);
        if (rc != kTknOk || ctx.Position == before) break;
    }
    static_cast<void>(TknClose(&ctx));
    return 0;
}

}  // namespace tkn_fuzz
