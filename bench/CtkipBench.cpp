// CT-KIP: OMAC1 over AES-128 against OpenSSL's CMAC on the same key and message (16 bytes
// and 1 KiB; one whole tag per iteration, the cipher keyed once), and the ServerHello
// reader over hostile replies of the transport's sizes (1, 4 and 16 MiB): one made of
// KeyType elements, and one of KeyType opens closed once at the end. Reading time must grow
// linearly with the reply (compare the per-byte rates of the three sizes). At 16 MiB the
// allocator hands each large copy fresh pages from the system, whose page faults can
// dominate on a virtual machine; MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_ set high
// show the reader's own rate.

#include "ctkip/AES.h"
#include "ctkip/CtkipPDUServer1.h"
#include "ctkip/OMAC.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<std::uint8_t> kKey(16, 0x2B);

void omacOurs(benchmark::State& state) {
    AES aes;
    aes.setKey(kKey.data(), 16, 1);
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    unsigned char tag[16];
    for (auto _ : state) {
        OMAC omac;
        omac.init(&aes);
        omac.update(message.data(), static_cast<unsigned int>(message.size()));
        omac.final(tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void omacOpenssl(benchmark::State& state) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>("AES-128-CBC"), 0),
        OSSL_PARAM_END};
    if (ctx == nullptr || EVP_MAC_init(ctx, kKey.data(), kKey.size(), params) != 1) {
        state.SkipWithError("cannot set up OpenSSL's CMAC");
    }
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    unsigned char tag[16];
    std::size_t length = 0;
    for (auto _ : state) {
        EVP_MAC_init(ctx, nullptr, 0, nullptr);  // same key: restart the message
        EVP_MAC_update(ctx, message.data(), message.size());
        EVP_MAC_final(ctx, tag, &length, sizeof tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

std::string repeatedTo(const std::string& head, const std::string& unit, const std::string& tail, std::size_t size) {
    std::string reply = head;
    reply.reserve(size + unit.size() + tail.size());
    while (reply.size() + unit.size() + tail.size() <= size) reply += unit;
    return reply + tail;
}

void readHello(benchmark::State& state, const std::string& reply) {
    std::size_t entries = 0;
    for (auto _ : state) {
        const ZEL::Tavolix::CTKIP::CtkipPDUServer1 hello(reply);
        entries = hello.keyTypes().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["key_types"] = static_cast<double>(entries);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}

void helloOfKeyTypes(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    readHello(state, repeatedTo("<ServerHello SessionID=\"1\" Status=\"Continue\" Version=\"1.0\">",
                                "<KeyType>urn:tavolix:otps-wst:2005-09#Tavolix-AES</KeyType>", "</ServerHello>",
                                size));
}

void helloOfUnclosedKeyTypes(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    readHello(state, repeatedTo("<ServerHello SessionID=\"1\">", "<KeyType>a", "</KeyType></ServerHello>", size));
}

BENCHMARK(omacOurs)->Name("ctkip_omac_aes128/ours")->Arg(16)->Arg(1024);
BENCHMARK(omacOpenssl)->Name("ctkip_omac_aes128/openssl")->Arg(16)->Arg(1024);
BENCHMARK(helloOfKeyTypes)->Name("ctkip_server_hello_key_types_mib")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(helloOfUnclosedKeyTypes)
    ->Name("ctkip_server_hello_unclosed_key_types_mib")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

}  // namespace
