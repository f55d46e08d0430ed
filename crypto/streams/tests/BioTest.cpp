// The generic stream entry points: the application callback around each, the refusals of
// streams without a method slot or not yet initialised, references, retry flags, chain-wide
// settings and the extra-data handlers.

#include "streams/bio_ex_data.h"
#include "streams/bio_handlers.h"
#include "streams/z_bio.h"

#include "asn1/stack.h"
#include "base/err_queue.h"
#include "base/mem.h"
#include "z_global.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A source of a fixed text that counts what it is asked.
struct Counted {
    int reads = 0;
    int writes = 0;
    int destroys = 0;
};
// Shared by all streams made from the counting methods, so a count covers every stream of a test
// and not a single one.
Counted gCounted;

int countedRead(Z_BIO*, std::uint8_t* out, std::int32_t length) {
    ++gCounted.reads;
    // Gives at most four bytes a call, so a request for 8 is answered with 4 and the tests can
    // tell the method's result from the requested length.
    std::int32_t n = std::min<std::int32_t>(length, 4);
    std::memset(out, 'r', static_cast<std::size_t>(n));
    return n;
}
int countedWrite(Z_BIO*, const std::uint8_t*, std::int32_t length) {
    ++gCounted.writes;
    return length;
}
// Writes five bytes with the terminator whatever length is passed, so callers need a buffer of at
// least that size.
int countedGets(Z_BIO*, char* buffer, std::int32_t) {
    std::strcpy(buffer, "line");
    return 4;
}
// The sum shows that both numbers arrived unchanged: command 40 with number 2 gives 42.
std::int64_t countedCtrl(Z_BIO*, std::int32_t command, std::int64_t number, void*) { return command + number; }
int countedCreate(Z_BIO* stream) {
    // Without this mark reads, writes and gets are refused with reason 109, as the streams of
    // kUninitialised show.
    stream->init = 1;
    return 1;
}
int countedDestroy(Z_BIO*) {
    ++gCounted.destroys;
    return 1;
}
[[nodiscard]] int refusingCreate(Z_BIO*) { return 0; }

constexpr Z_BIO_METHOD kCounted = {7, "counted", countedWrite, countedRead, nullptr, countedGets, countedCtrl,
                                   countedCreate, countedDestroy};
// Has the same slots as kCounted but no create, so nothing sets the init mark and the refusal can
// only come from that.
constexpr Z_BIO_METHOD kUninitialised = {8, "uninitialised", countedWrite, countedRead, nullptr, countedGets,
                                         countedCtrl, nullptr, countedDestroy};
constexpr Z_BIO_METHOD kNoSlots = {9, "no slots", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Carries a destroy slot on purpose: the count would rise if a stream whose create failed were
// destroyed like a finished one.
constexpr Z_BIO_METHOD kRefusing = {10, "refusing", nullptr, nullptr, nullptr, nullptr, nullptr, refusingCreate,
                                    countedDestroy};

// A callback that records every call and answers as told.
struct CallbackLog {
    std::vector<std::int32_t> codes;
    // A positive answer lets the operation go on; 0 or less stops it and becomes its result.
    std::int64_t beforeAnswer = 1;
    std::int64_t afterAnswer = -100;  // -100: give the operation's result back
};
CallbackLog gLog;

std::int64_t logCallback(Z_BIO*, std::int32_t code, const void*, std::int32_t, std::int64_t, std::int64_t result) {
    gLog.codes.push_back(code);
    // The after call carries the operation's code with the return bit added, such as 0x82 after a
    // read with code 2. What is answered here replaces the result the caller sees.
    if (code & Z_BIO_CB_RETURN) return gLog.afterAnswer == -100 ? result : gLog.afterAnswer;
    return gLog.beforeAnswer;
}

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        // The records are globals and would otherwise carry counts, codes and answers over from
        // the test before.
        gCounted = Counted{};
        gLog = CallbackLog{};
    }
    // Also drops the process-wide handler list, so handlers registered by one test are not called
    // in the next.
    void TearDown() override { Z_GLOBAL_cleanup(); }

    // The newest error of the thread, unpacked to (library, function, reason).
    static std::vector<std::uint32_t> lastError() {
        // The code packs 8 bits of library, 12 of function and 12 of reason. Library 32, function
        // 105 and reason 110 are 0x2006906E, which unpacks to {32, 105, 110}.
        Z_ERR_STATE* state = zi_err_thread_state();
        std::uint32_t code = state->codes[state->head];
        return {code >> 24, (code >> 12) & 0xFFF, code & 0xFFF};
    }
};

TEST_F(Streams, CallbacksSurroundEveryOperation) {
    Z_BIO* stream = Z_BIO_new(&kCounted, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(Z_BIO_set_chain_callback(stream, 0, reinterpret_cast<void*>(logCallback), nullptr), 1);
    std::uint8_t buffer[8];
    char line[8];
    EXPECT_EQ(Z_BIO_read(stream, buffer, 8), 4);
    EXPECT_EQ(Z_BIO_write(stream, buffer, 3), 3);
    EXPECT_EQ(Z_BIO_gets(stream, line, 8), 4);
    EXPECT_EQ(Z_BIO_ctrl(stream, 40, 2, nullptr), 42);
    EXPECT_EQ(stream->bytesRead, 4);
    EXPECT_EQ(stream->bytesWritten, 3);
    EXPECT_EQ(Z_BIO_free(stream), 1);
    // Each operation leaves its code and then the code plus 0x80: read 2, write 3, gets 5, ctrl 6.
    // Release leaves only its before code 1, and installing the callback leaves no entry.
    EXPECT_EQ(gLog.codes, (std::vector<std::int32_t>{2, 0x82, 3, 0x83, 5, 0x85, 6, 0x86, 1}));
}

TEST_F(Streams, TheAfterCallbackDecidesTheResult) {
    Z_BIO* stream = Z_BIO_new(&kCounted, nullptr);
    stream->callback = logCallback;
    gLog.afterAnswer = 77;
    std::uint8_t buffer[8];
    // The method gave 4 bytes, yet the caller gets 77, because the after answer wins.
    EXPECT_EQ(Z_BIO_read(stream, buffer, 8), 77);
    EXPECT_EQ(stream->bytesRead, 4) << "the totals count what the method gave";
    stream->callback = nullptr;
    Z_BIO_free(stream);
}

// A before-callback answering 0 or less stops the operation with that answer.
TEST_F(Streams, ABeforeCallbackCanStopAnOperation) {
    Z_BIO* stream = Z_BIO_new(&kCounted, nullptr);
    stream->callback = logCallback;
    gLog.beforeAnswer = 0;
    std::uint8_t buffer[8];
    EXPECT_EQ(Z_BIO_read(stream, buffer, 8), 0);
    EXPECT_EQ(stream->bytesRead, 0);
    // The counter proves that the method was not reached, which the result alone could not show.
    EXPECT_EQ(gCounted.reads, 0);
    gLog.beforeAnswer = -5;
    EXPECT_EQ(Z_BIO_write(stream, buffer, 8), -5);
    EXPECT_EQ(gCounted.writes, 0);
    EXPECT_EQ(Z_BIO_free(stream), -5) << "a refused free keeps the stream";
    EXPECT_EQ(gCounted.destroys, 0);
    // The callback still answers -5 and would refuse this release too, so it has to come off
    // first.
    stream->callback = nullptr;
    EXPECT_EQ(Z_BIO_free(stream), 1);
    EXPECT_EQ(gCounted.destroys, 1);
}

TEST_F(Streams, RefusalsAndTheirErrors) {
    std::uint8_t buffer[8];
    char line[8];
    // A null stream is answered differently by each entry point: read gives -2 and queues an
    // error, while write, ctrl and free give 0.
    EXPECT_EQ(Z_BIO_read(nullptr, buffer, 8), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 105, 110}));
    EXPECT_EQ(Z_BIO_write(nullptr, buffer, 8), 0);
    EXPECT_EQ(Z_BIO_ctrl(nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(Z_BIO_free(nullptr), 0);

    Z_BIO* empty = Z_BIO_new(&kNoSlots, nullptr);
    ASSERT_NE(empty, nullptr);
    // In the errors below the function number names the entry point (101 ctrl, 102 gets, 105 read,
    // 106 write) and the reason tells a missing stream or slot (110) from a stream not yet
    // initialised (109).
    EXPECT_EQ(Z_BIO_write(empty, buffer, 8), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 106, 110}));
    EXPECT_EQ(Z_BIO_gets(empty, line, 8), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 102, 110}));
    EXPECT_EQ(Z_BIO_ctrl(empty, 1, 0, nullptr), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 101, 110}));
    Z_BIO_free(empty);

    Z_BIO* waiting = Z_BIO_new(&kUninitialised, nullptr);
    EXPECT_EQ(Z_BIO_read(waiting, buffer, 8), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 105, 109}));
    EXPECT_EQ(Z_BIO_write(waiting, buffer, 8), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 106, 109}));
    EXPECT_EQ(Z_BIO_gets(waiting, line, 8), -2);
    EXPECT_EQ(lastError(), (std::vector<std::uint32_t>{32, 102, 109}));
    EXPECT_EQ(Z_BIO_ctrl(waiting, 1, 1, nullptr), 2) << "commands need no initialisation";
    EXPECT_EQ(gCounted.reads + gCounted.writes, 0);
    Z_BIO_free(waiting);

    EXPECT_EQ(Z_BIO_new(&kRefusing, nullptr), nullptr);
    // The one destroy belongs to the uninitialised stream released above; the refused one adds
    // none.
    EXPECT_EQ(gCounted.destroys, 1) << "only the stream that was made is destroyed";
}

TEST_F(Streams, TheLastReferenceFrees) {
    Z_BIO* stream = Z_BIO_new(&kCounted, nullptr);
    // Takes a second reference by hand, so the first free only gives one up and answers 1 without
    // calling destroy.
    ++stream->references;
    EXPECT_EQ(Z_BIO_free(stream), 1);
    EXPECT_EQ(gCounted.destroys, 0);
    EXPECT_EQ(Z_BIO_free(stream), 1);
    EXPECT_EQ(gCounted.destroys, 1);
}

TEST_F(Streams, RetryFlags) {
    Z_BIO* below = Z_BIO_new(&kCounted, nullptr);
    Z_BIO* above = Z_BIO_new(&kCounted, nullptr);
    above->next = below;
    struct Row {
        void (*set)(Z_BIO*);
        std::int32_t flags;
    };
    // Each value joins the retry bit 0x08 with the bit of its cause: 0x01 read, 0x02 write, 0x04
    // special, 0x40 size.
    for (const Row& row : {Row{Z_BIO_set_retry_read, 0x09}, Row{zi_bio_set_retry_write, 0x0a},
                           Row{zi_bio_set_retry_special, 0x0c}, Row{zi_bio_set_retry_size, 0x48}}) {
        // Both streams start each row without retry bits, so what is checked cannot be left from
        // the row before.
        Z_BIO_clear_retry_flags(below);
        Z_BIO_clear_retry_flags(above);
        row.set(below);
        // An arbitrary value that differs in each row, 27 for 0x09 for example, so the copy is
        // shown to take the reason along with the flags.
        below->retryReason = row.flags * 3;
        EXPECT_EQ(Z_BIO_get_retry_flags(below), row.flags);
        EXPECT_EQ(Z_BIO_should_retry(below), 0x08);
        Z_BIO_copy_next_retry(above);
        EXPECT_EQ(Z_BIO_get_retry_flags(above), row.flags);
        EXPECT_EQ(above->retryReason, row.flags * 3);
    }
    // These two bits lie outside the retry mask and have to survive the clearing.
    Z_BIO_set_flags(below, 0x10 | 0x100);
    Z_BIO_clear_retry_flags(below);
    EXPECT_EQ(below->flags, 0x110) << "only the retry mask is cleared";
    EXPECT_EQ(Z_BIO_should_retry(nullptr), -1);
    EXPECT_EQ(Z_BIO_get_retry_flags(nullptr), 0);
    Z_BIO_free(above);
    Z_BIO_free(below);
}

// A stream that flushes after every write sends command 11 after the write.
TEST_F(Streams, FlushAfterEveryWrite) {
    Z_BIO* stream = Z_BIO_new(&kCounted, nullptr);
    Z_BIO_set_flags(stream, Z_BIO_FLAG_FLUSH_EACH_WRITE);
    stream->callback = logCallback;
    std::uint8_t byte = 1;
    EXPECT_EQ(Z_BIO_write(stream, &byte, 1), 1);
    // The flush runs inside the write: its ctrl pair 6 and 0x86 stands between the write's 3 and
    // 0x83. The write still answers its own 1, not the flush's result.
    EXPECT_EQ(gLog.codes, (std::vector<std::int32_t>{3, 6, 0x86, 0x83}));
    stream->callback = nullptr;
    Z_BIO_free(stream);
}

std::vector<std::pair<std::int32_t, void*>> gChainCommands;
std::int64_t recordingCtrl(Z_BIO*, std::int32_t command, std::int64_t, void* argument) {
    gChainCommands.emplace_back(command, argument);
    return 1;
}
constexpr Z_BIO_METHOD kRecording = {11, "recording", nullptr, nullptr, nullptr, nullptr, recordingCtrl,
                                     countedCreate, nullptr};

TEST_F(Streams, ChainWideSettingsReachEveryStreamBelow) {
    Z_BIO* top = Z_BIO_new(&kRecording, nullptr);
    Z_BIO* middle = Z_BIO_new(&kRecording, nullptr);
    Z_BIO* bottom = Z_BIO_new(&kRecording, nullptr);
    top->next = middle;
    middle->next = bottom;
    int a = 0, b = 0;
    gChainCommands.clear();
    // Kind 1 goes down the chain as command 14 and kind 2 as command 149, each with the first
    // pointer as its argument. Kind 0 sets the callback fields of every stream, and kind 3 is
    // refused.
    ASSERT_EQ(Z_BIO_set_chain_callback(top, 1, &a, &b), 1);
    EXPECT_EQ(gChainCommands.size(), 3u);
    for (const auto& [command, argument] : gChainCommands) {
        EXPECT_EQ(command, 14);
        EXPECT_EQ(argument, &a);
    }
    gChainCommands.clear();
    ASSERT_EQ(Z_BIO_set_chain_callback(middle, 2, &a, &b), 1);
    ASSERT_EQ(gChainCommands.size(), 2u) << "from the stream given down";
    EXPECT_EQ(gChainCommands[0].first, 149);
    EXPECT_EQ(Z_BIO_set_chain_callback(top, 3, &a, &b), 0);
    EXPECT_EQ(Z_BIO_set_chain_callback(nullptr, 0, &a, &b), 0);
    // The callback travels as a plain pointer because the same parameter holds a data argument for
    // the other kinds.
    ASSERT_EQ(Z_BIO_set_chain_callback(top, 0, reinterpret_cast<void*>(logCallback), &b), 1);
    // The list holds its own copies of the three pointers, so releasing the upper stream does not
    // lose the way to the next.
    for (Z_BIO* s : {top, middle, bottom}) {
        EXPECT_EQ(s->callback, logCallback);
        EXPECT_EQ(s->callbackArgument, &b);
        s->callback = nullptr;
        Z_BIO_free(s);
    }
}

// Extra-data handlers registered in the process-wide list see every stream made and freed.
struct HandlerLog {
    std::vector<std::string> events;
};
HandlerLog gHandlers;

void onNew(Z_BIO* stream, void* value, ZI_BIO_EX_DATA*, std::int32_t index, std::int64_t argument, void*) {
    gHandlers.events.push_back("new " + std::to_string(index) + " " + std::to_string(argument) +
                               (value == nullptr ? " empty" : " set"));
    // Stores the stream as its own value, which lets onFree recognise the slot: "own" when the
    // value came back, "other" when it did not.
    static_cast<void>(zi_bio_ex_data_set(stream, index, stream));
}
void onFree(Z_BIO* stream, void* value, ZI_BIO_EX_DATA*, std::int32_t index, std::int64_t, void*) {
    gHandlers.events.push_back("free " + std::to_string(index) + (value == stream ? " own" : " other"));
}

TEST_F(Streams, ExtraDataHandlersRunAtCreationAndRelease) {
    Z_STACK* list = zi_bio_method_list_get();
    ASSERT_NE(list, nullptr);
    // Taken from the list's memory because the registry's clean-up frees the records; a record on
    // the stack would not do here.
    auto* first = static_cast<ZI_BIO_EX_HANDLER*>(zi_mem_alloc_ptr(list->mem, sizeof(ZI_BIO_EX_HANDLER)));
    auto* second = static_cast<ZI_BIO_EX_HANDLER*>(zi_mem_alloc_ptr(list->mem, sizeof(ZI_BIO_EX_HANDLER)));
    *first = {5, nullptr, onNew, onFree};
    *second = {6, nullptr, nullptr, onFree};
    zi_stack_push(list, first);
    zi_stack_push(list, second);
    gHandlers = HandlerLog{};

    Z_BIO* stream = Z_BIO_new(&kCounted, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(zi_bio_ex_data_get(stream->extraData, 0), stream);
    Z_BIO_free(stream);
    // Slot 1 has no creation callback, so nothing was stored there and its release sees "other".
    // The 5 is the first registration's argument.
    EXPECT_EQ(gHandlers.events, (std::vector<std::string>{"new 0 5 empty", "free 0 own", "free 1 other"}));

    // A stream whose create fails runs the release callbacks too.
    gHandlers = HandlerLog{};
    // The refused stream gives the same events as a finished one, so whatever a handler attached
    // at creation gets its release call.
    EXPECT_EQ(Z_BIO_new(&kRefusing, nullptr), nullptr);
    EXPECT_EQ(gHandlers.events, (std::vector<std::string>{"new 0 5 empty", "free 0 own", "free 1 other"}));
}

}  // namespace
