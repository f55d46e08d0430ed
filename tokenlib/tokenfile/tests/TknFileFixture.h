#pragma once

// Shared fixture of the header, record, compact and wrapping tests: a context that closes
// itself, chosen entropy so that batch secrets are known, and re-sealing of hand-edited
// headers and records (their MAC computed again over the edited elements).

#include "tokenfile/TknContext.h"
#include "ZEL/Scoped.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tkn_test {

struct Context {
    ZEL::Scoped<TknContext> ctx;
    Context();
    TknContext* operator->() { return ctx.get(); }
    TknContext* get() { return ctx.get(); }
};

// While alive, TknGatherEntropy hands out these bytes over and over.
class ChosenEntropy {
public:
    explicit ChosenEntropy(std::vector<std::uint8_t> bytes);
    ~ChosenEntropy();
    ChosenEntropy(const ChosenEntropy&) = delete;
    ChosenEntropy& operator=(const ChosenEntropy&) = delete;
    // The next draws fail.
    void failNext(int draws) { m_failures = draws; }

private:
    static int draw(std::uint8_t* out, int count, void* self);
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_next = 0;
    int m_failures = 0;
};

// The batch secret every test batch gets under kChosenSecret entropy.
std::vector<std::uint8_t> chosenSecret();

// Writes an XML batch of `count` records (serials "SN" + number, seeds of 256 bytes) with
// key input "pass"; the header's Name is "Batch38".
void writeXmlBatch(const std::filesystem::path& path, int count);

// The text of the first element `<name>` ... `</name>` after `from`, with its tags.
std::string elementText(const std::string& file, const std::string& name, std::size_t from = 0);

// Replaces the HeaderMAC, or the TokenMAC of the record that starts at `recordStart`, with
// the MAC of the element lines as they now stand, for the batch secret `secret`.
std::string resealHeader(std::string file, const std::vector<std::uint8_t>& secret);
std::string resealRecord(std::string file, std::size_t recordStart, const std::vector<std::uint8_t>& secret);

}  // namespace tkn_test
