/*
 * Supports provisioning tests by writing plug-in paths and the trusted authority file into the
 * library's machine settings, then driving the public token API through sessions it tracks. The
 * tests here register plug-ins before calling open(), whose handles feed device(), tokens() and
 * lastError(). Transport settings are process-wide, so they are reset on both sides of each test.
 */
#include "CtkipApiFixture.h"

#include "DemoStore.h"

#include "osservice/ProcessOSServiceFactory.h"

#include <QSettings>
#include <QString>

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zel::test {

namespace OSService = ZEL::Tavolix::OSService;

namespace {

constexpr int kMostRecords = 8;

// The handle is never closed, so the plug-in stays loaded and the returned state outlives this
// call. Null means the load, the symbol lookup or the export itself gave nothing.
ctkipdevice::State* ctkipDeviceState() {
    // The engine loads the same file later and gets this same copy of the plug-in.
    void* handle = ::dlopen(CTKIP_DEVICE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    auto stateFn = reinterpret_cast<ctkipdevice::StateFn>(::dlsym(handle, ctkipdevice::kStateExport));
    return stateFn ? stateFn() : nullptr;
}

}  // namespace

void CtkipApiTest::SetUp() {
    EngineTest::SetUp();
    OSService::setProcessHttpSettings({});
}

void CtkipApiTest::TearDown() {
    // Sessions close while the base fixture's environment still stands; the result is dropped, so
    // a failed close does not fail the test.
    for (int handle : m_opened) static_cast<void>(CloseTokenService(handle));
    m_opened.clear();
    OSService::setProcessHttpSettings({});
    EngineTest::TearDown();
}

void CtkipApiTest::useStore() { ZEL::Tavolix::Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN)); }

ctkipdevice::State& CtkipApiTest::useCtkipDevice() {
    ctkipdevice::State* state = ctkipDeviceState();
    if (state == nullptr) throw std::runtime_error("the CT-KIP device plug-in cannot be loaded: " + std::string(::dlerror()));
    // The live key providers stay counted across tests; the rest of the script starts afresh.
    const int made = state->keyProvidersMade;
    const int live = state->keyProvidersLive;
    *state = ctkipdevice::State();
    state->keyProvidersMade = made;
    state->keyProvidersLive = live;
    QSettings store = libraryMachine();
    store.setValue(QString("Plugins/") + ctkipdevice::kPluginGuid + "/path", QStringLiteral(CTKIP_DEVICE_PLUGIN));
    // Flushes the path to permanent storage now, rather than leaving it pending in this QSettings
    // object.
    store.sync();
    return *state;
}

void CtkipApiTest::trustForProvisioning(const std::string& authorityFile) {
    QSettings store = libraryMachine();
    store.setValue("ProvisioningCAFile", QString::fromStdString(authorityFile));
    store.sync();
}

void CtkipApiTest::setTransport(const OSService::HttpTransportSettings& settings) {
    OSService::setProcessHttpSettings(settings);
}

int CtkipApiTest::open() {
    INT handle = 0;
    EXPECT_TRUE(OpenTokenService(&handle));
    // A zero handle counts as no session and is not queued for closing; the failed expectation
    // does not stop the test.
    if (handle != 0) m_opened.push_back(handle);
    return handle;
}

int CtkipApiTest::lastError(int handle) {
    tagTOKENERRORINFO info{};
    EXPECT_TRUE(GetTokenError(handle, &info));
    return info.code;
}

tagDEVICEINFO CtkipApiTest::device(int handle, const char* id) {
    tagDEVICEINFO records[kMostRecords] = {};
    INT count = 0;
    // The size passed is in bytes, not records.
    UINT size = sizeof records;
    EXPECT_TRUE(EnumTokenDevices(handle, &count, records, &size));
    // Bounded by the array as well as by the reported count.
    for (int i = 0; i < count && i < kMostRecords; ++i) {
        if (QString::fromLatin1(records[i].deviceId).compare(QLatin1String(id), Qt::CaseInsensitive) == 0)
            return records[i];
    }
    ADD_FAILURE() << "the session does not list the device " << id;
    return {};
}

std::vector<tagTOKENEXTENDEDINFO> CtkipApiTest::tokens(int handle) {
    std::vector<tagTOKENEXTENDEDINFO> records(kMostRecords);
    INT count = 0;
    UINT size = static_cast<UINT>(records.size() * sizeof(tagTOKENEXTENDEDINFO));
    EXPECT_TRUE(EnumTokenExtendedInfo(handle, &count, records.data(), &size));
    // Trims the buffer to the records reported, clamped to its capacity: a count of 1 leaves 1, 12
    // would leave 8, and a negative count leaves none.
    records.resize(static_cast<std::size_t>(std::max(0, std::min(count, kMostRecords))));
    return records;
}

}  // namespace zel::test
