/*
 * Backs the random-context tests with a generator that replays a test's script, an owning stack of
 * contexts, a drawing helper and a bridge to Python reference modules. A pushed scripted context
 * holds only a pointer to the test's Script, so the callbacks log into and read from the test's
 * own object, which must outlive its use by the context. The pointer arrives through set_info with
 * kScriptId, and that call has to come before any generate, seed or other query.
 */
#include "RandTestSupport.h"

#include <gtest/gtest.h>

#include "harness/Process.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace zel::test {

namespace {

struct ScriptState {
    Script* script;
};

Script* scriptOf(Z_RAND_CTX* ctx) { return static_cast<ScriptState*>(ctx->state)->script; }

ZiStatus scriptGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    Script* s = scriptOf(ctx);
    s->requests.push_back(wanted);
    ++s->calls;
    Bytes bytes;
    if (s->produce) {
        bytes = s->produce(wanted);
    } else {
        // The counter was raised just above, so the first request is filled with 0x01 and the
        // second with 0x02; the cast wraps, giving 0x00 at call 256.
        bytes.assign(wanted, static_cast<std::uint8_t>(s->calls));
    }
    // A script may return too little or too much: with 32 wanted, 10 bytes are copied and reported
    // as 10, while 40 are cut to 32. The status is OK either way.
    std::uint32_t n = std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.begin() + n, out);
    if (outLength) *outLength = n;
    return ZI_ST_OK;
}

ZiStatus scriptSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    scriptOf(ctx)->seeds.emplace_back(bytes, bytes + length);
    return ZI_ST_OK;
}

ZiStatus scriptGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t, void* answer) {
    Script* s = scriptOf(ctx);
    if (id == 5 && s->blockLength != 0) {
        *static_cast<std::uint32_t*>(answer) = s->blockLength;
        return ZI_ST_OK;
    }
    return ZI_ST_NOT_PROVIDED;
}

ZiStatus scriptSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    // Tested first because scriptOf would follow a pointer that is not set yet.
    if (id == kScriptId) {
        static_cast<ScriptState*>(ctx->state)->script = static_cast<Script*>(value);
        return ZI_ST_OK;
    }
    scriptOf(ctx)->setInfos.emplace_back(id, argument);
    return ZI_ST_OK;
}

const Z_RAND_METHOD kScripted = {
    nullptr, nullptr, scriptGenerate, scriptSeed, nullptr, scriptGetInfo, scriptSetInfo, nullptr, sizeof(ScriptState),
};

}  // namespace

Z_RAND_CTX* RandStack::push(const Z_RAND_METHOD* method) {
    Z_RAND_CTX* made = nullptr;
    EXPECT_EQ(zi_rand_ctx_new(&made, method, m_mem), ZI_ST_OK);
    if (made != nullptr) adopt(made);
    return made;
}

void RandStack::adopt(Z_RAND_CTX* ctx) {
    static_cast<void>(zi_rand_ctx_set_next(ctx, m_top));
    m_top = ctx;
}

const Z_RAND_METHOD* scriptedMethod() { return &kScripted; }

Z_RAND_CTX* pushScripted(RandStack& stack, Script& script) {
    Z_RAND_CTX* ctx = stack.push(scriptedMethod());
    EXPECT_EQ(zi_rand_ctx_set_info(ctx, kScriptId, 0, &script), ZI_ST_OK);
    return ctx;
}

Bytes draw(Z_RAND_CTX* ctx, std::uint32_t wanted, ZiStatus* rc, std::uint32_t* reported) {
    Bytes out(wanted);
    // No request reaches this value in practice, so if the generator leaves the count unwritten,
    // the buffer keeps its full size and the caller sees 0xFFFFFFFF.
    std::uint32_t got = 0xFFFFFFFF;
    *rc = zi_rand_ctx_generate(ctx, out.data(), &got, wanted);
    if (reported) *reported = got;
    if (got <= wanted) out.resize(got);
    return out;
}

std::vector<std::vector<std::string>> pythonReference(const std::string& module, const std::string& commands) {
    const char* root = std::getenv("ZEL_SOURCE_DIR");
    EXPECT_NE(root, nullptr);
    const std::string script = "import sys\nsys.path.insert(0, '" + std::string(root ? root : ".") +
                               "/crypto/kernel/tests')\nimport " + module + "\n" + module + ".main()\n";
    std::istringstream lines(runPython(script, commands));
    std::vector<std::vector<std::string>> answers;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string f; fields >> f;) parts.push_back(f);
        // A blank output line still adds an empty entry, keeping answer indexes in step with
        // output lines.
        answers.push_back(parts);
    }
    return answers;
}

}  // namespace zel::test
