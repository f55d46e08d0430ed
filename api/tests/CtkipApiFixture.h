#pragma once

// A fixture for CT-KIP provisioning through the public API: the software-token store and the
// tests' CT-KIP device plug-in registered on demand, the machine's trusted authority for
// provisioning, the process's transport settings (prompt, time-outs) put back after each test,
// and the sessions it opened closed.

#include "EngineTestSupport.h"
#include "plugins/CtkipDevicePlugin.h"

#include "kelbin32/Kelbin32.h"
#include "osservice/HttpTransportSettings.h"

#include <chrono>
#include <string>
#include <vector>

namespace zel::test {

class CtkipApiTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The software-token store plug-in, its device listed by the sessions opened afterwards.
    void useStore();
    // The CT-KIP device plug-in with its script emptied (a key provider offered, no tokens).
    ctkipdevice::State& useCtkipDevice();

    // The machine setting naming the authority bundle provisioning trusts.
    void trustForProvisioning(const std::string& authorityFile);
    // The process's transport settings as the tests' host gives them.
    void setTransport(const ZEL::Tavolix::OSService::HttpTransportSettings& settings);

    int open();
    int lastError(int handle);
    // The record of the device with this identifier, as the session lists it.
    tagDEVICEINFO device(int handle, const char* id);
    std::vector<tagTOKENEXTENDEDINFO> tokens(int handle);

private:
    std::vector<int> m_opened;
};

}  // namespace zel::test
