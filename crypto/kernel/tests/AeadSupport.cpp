/*
 * Runs whole messages through a cipher context for the combined-mode tests and collects output and
 * tag. Cut points decide how the input is divided, and the state can move to a new context between
 * pieces; results should not depend on either. A separate helper turns a Python script's output
 * into lines for comparison.
 */
#include "AeadSupport.h"

#include "z_data.h"
#include "harness/Process.h"
#include "kernel/modes/combined_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace zel::test {

std::vector<std::size_t> randomCuts(std::mt19937_64& rng, std::size_t length, std::size_t maxPieces) {
    std::vector<std::size_t> cuts{0, length};
    // At most maxPieces - 1 inner cuts are added, giving at most maxPieces pieces; maxPieces must
    // not be 0. Repeated cuts are allowed and produce empty pieces.
    for (std::size_t n = rng() % maxPieces; n > 0; --n) cuts.push_back(length == 0 ? 0 : rng() % (length + 1));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// The value travels in the item's length member, and whatever the call writes back there is
// dropped.
ZiStatus ctrl(Z_CIPHER_CTX* ctx, std::int32_t id, std::int32_t value, void* pointer) {
    Z_DATA item{static_cast<std::uint32_t>(value), static_cast<std::uint8_t*>(pointer)};
    return zi_cipher_ctx_ctrl(ctx, id, &item, nullptr);
}

namespace {

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

}  // namespace

GcmResult gcmRun(const Z_CIPHER_METHOD* method, const Bytes& key, const Bytes& iv, const Bytes& aad,
                 const Bytes& data, bool encrypt, std::mt19937_64* rng, bool moveState) {
    GcmResult result;
    auto ctx = std::make_unique<CipherCtx>(method);
    ctx->start(key, encrypt, iv);
    std::vector<std::size_t> aadCuts = rng ? randomCuts(*rng, aad.size()) : std::vector<std::size_t>{0, aad.size()};
    for (std::size_t i = 1; i < aadCuts.size(); ++i) ctx->update(slice(aad, aadCuts[i - 1], aadCuts[i]));
    EXPECT_EQ(ctrl(ctx->get(), ZI_CIPHER_CTRL_END_AAD, 0, nullptr), ZI_ST_OK);
    std::vector<std::size_t> cuts = rng ? randomCuts(*rng, data.size()) : std::vector<std::size_t>{0, data.size()};
    // Picks a piece from 1 to the last; cuts.size() is never reached by the loop and so means no
    // move. Without rng there is no move either.
    std::size_t moveAt = moveState && rng ? 1 + (*rng)() % (cuts.size() - 1) : cuts.size();
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        if (i == moveAt) {
            Bytes state = ctx->exportState();
            // The new context is not started with key or IV, so everything it needs must come from
            // the imported state.
            ctx = std::make_unique<CipherCtx>(method);
            ctx->importState(state);
        }
        Bytes piece = ctx->update(slice(data, cuts[i - 1], cuts[i]));
        result.output.insert(result.output.end(), piece.begin(), piece.end());
    }
    result.tag.assign(16, 0);
    // Built here rather than through ctrl because the returned length is checked below.
    Z_DATA item{16, result.tag.data()};
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx->get(), ZI_CIPHER_CTRL_TAG, &item, nullptr), ZI_ST_OK);
    EXPECT_EQ(item.length, 16u);
    return result;
}

std::vector<std::string> pythonLines(const std::string& script, const std::string& input) {
    std::istringstream out(runPython(script, input));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

}  // namespace zel::test
