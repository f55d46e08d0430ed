// One whole CT-KIP provisioning over HTTPS, as the software key provider runs it: the four
// passes against the independently written CT-KIP server (tests/oracle/ctkip_server.py on
// the loopback interface) with a 2048-bit server key, each pass a fresh TLS connection
// checked against the server's test authority. The time is wall-clock (the server works in its
// own process) and includes the server's own share: its RSA decryption, key derivation and
// Python's HTTP handling. OpenSSL has no CT-KIP client to run beside it, so this benchmark has
// no pair; its figure is reported on its own, beside the same provisioning over plain HTTP on
// the loopback address, which shows what the TLS connections cost.

#include "OracleCtkipServer.h"

#include "osservice/HttpService.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "provisioning/Ctkip4PassProvisioningService.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <memory>

namespace {

namespace CTKIP = ZEL::Tavolix::CTKIP;
namespace OSService = ZEL::Tavolix::OSService;

constexpr const char* kServerKeyBits = "2048";

using Transport = zel::test::OracleCtkipServer::Transport;

void ctkipProvisioning(benchmark::State& state, Transport transport) {
    // The server script is found from the source folder, as the tests find it.
    ::setenv("ZEL_SOURCE_DIR", ZEL_BENCH_SOURCE_DIR, 0);
    zel::test::OracleCtkipServer server({"--rsa-bits", kServerKeyBits}, transport);
    OSService::HttpTransportSettings settings;
    settings.caFile = server.authorityFile();
    OSService::setProcessHttpSettings(settings);

    const ZEL::Tavolix::ProvisioningRequest request(server.url(), "activation-7", "5.0.3.712", "Zel", "",
                                                    "Zel Tavolix", "", nullptr, OSService::kCertificateModeAsk);
    for (auto _ : state) {
        const std::shared_ptr<ZEL::Tavolix::ProvisioningService> service =
            CTKIP::createProvisioningService(CTKIP::kCtkipFourPass, request);
        std::shared_ptr<ZEL::Tavolix::ZelTokenImportData> token;
        if (!service || service->startService(token) != 0 || !token) {
            state.SkipWithError("the provisioning failed");
            break;
        }
        benchmark::DoNotOptimize(token);
    }
    OSService::setProcessHttpSettings({});
    state.SetLabel(std::string(kServerKeyBits) + "-bit server key");
}

BENCHMARK_CAPTURE(ctkipProvisioning, https, Transport::Https)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ctkipProvisioning, http_loopback, Transport::Http)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
