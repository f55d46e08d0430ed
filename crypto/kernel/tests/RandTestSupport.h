#pragma once

// Helpers the random-context tests share: an owning stack of random contexts, a scripted
// generator whose output and answers a test decides, and a one-time pad loaded with bytes.

#include "harness/Bytes.h"
#include "kernel/rand/rand_ctx.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Z_MEM;

namespace zel::test {

// Contexts pushed on top of each other; the whole stack is freed with the object.
class RandStack {
public:
    explicit RandStack(Z_MEM* mem) : m_mem(mem) {}
    ~RandStack() { zi_rand_ctx_free_stack(m_top); }
    RandStack(const RandStack&) = delete;
    RandStack& operator=(const RandStack&) = delete;

    // Creates a context of the method on top of the stack (fails the test on error).
    Z_RAND_CTX* push(const Z_RAND_METHOD* method);
    // Puts a context made elsewhere on top; the stack owns it from then on.
    void adopt(Z_RAND_CTX* ctx);
    Z_RAND_CTX* top() const { return m_top; }
    Z_MEM* mem() const { return m_mem; }

private:
    Z_MEM* m_mem;
    Z_RAND_CTX* m_top = nullptr;
};

// What a scripted generator does: its block length answer, the bytes it gives for each
// request (by default a counter pattern, one distinct byte value per request), and a log of
// the requests and set_info calls it saw.
struct Script {
    std::uint32_t blockLength = 0;  // get_info 5 (0: the id is not answered)
    std::function<Bytes(std::uint32_t wanted)> produce;
    std::vector<std::uint32_t> requests;
    std::vector<std::pair<std::int32_t, std::int32_t>> setInfos;  // (id, argument)
    std::vector<Bytes> seeds;
    int calls = 0;
};

// The scripted generator's method; give it its script with set_info kScriptId.
const Z_RAND_METHOD* scriptedMethod();
inline constexpr std::int32_t kScriptId = 0x7E57;
Z_RAND_CTX* pushScripted(RandStack& stack, Script& script);

// Runs a second implementation written in Python (a module of this folder with a main() that
// reads JSON commands) over the commands; each answer line split into its fields.
std::vector<std::vector<std::string>> pythonReference(const std::string& module, const std::string& commands);

// Draws `wanted` bytes through the context; the status goes to *rc.
Bytes draw(Z_RAND_CTX* ctx, std::uint32_t wanted, ZiStatus* rc, std::uint32_t* reported = nullptr);

}  // namespace zel::test
