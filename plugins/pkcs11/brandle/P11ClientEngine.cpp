#include "brandle/P11ClientEngine.h"

#include "brandle/OtpSignature.h"
#include "brandle/PluginState.h"

#include <ZEL/Scoped.h>

#include <QDir>
#include <QFileInfo>

namespace ZEL::Brandle {
namespace {

// Closes a session on every way out.
auto closeOnExit(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session) {
    return ZEL::ScopeExit([functions, session] { static_cast<void>(functions->C_CloseSession(session)); });
}

// Monitors that did not end within the join: barred, never deleted (the thread may still
// run their code), and kept reachable for the life of the process.
void abandonMonitor(std::unique_ptr<SlotEventMonitor> monitor) {
    static auto* abandoned = new std::vector<SlotEventMonitor*>;
    static QMutex lock;
    QMutexLocker held(&lock);
    abandoned->push_back(monitor.release());
}

// The first function the engine cannot do without that the module's list leaves out, or null.
// Writing labels and waiting for slot events are features the engine can go without.
const char* missingRequiredFunction(const CK_FUNCTION_LIST& f) {
    const struct {
        bool present;
        const char* name;
    } required[] = {
        {f.C_Initialize != nullptr, "C_Initialize"},
        {f.C_Finalize != nullptr, "C_Finalize"},
        {f.C_GetSlotList != nullptr, "C_GetSlotList"},
        {f.C_GetSlotInfo != nullptr, "C_GetSlotInfo"},
        {f.C_OpenSession != nullptr, "C_OpenSession"},
        {f.C_CloseSession != nullptr, "C_CloseSession"},
        {f.C_FindObjectsInit != nullptr, "C_FindObjectsInit"},
        {f.C_FindObjects != nullptr, "C_FindObjects"},
        {f.C_FindObjectsFinal != nullptr, "C_FindObjectsFinal"},
        {f.C_GetAttributeValue != nullptr, "C_GetAttributeValue"},
        {f.C_SignInit != nullptr, "C_SignInit"},
        {f.C_Sign != nullptr, "C_Sign"},
    };
    for (const auto& function : required) {
        if (!function.present) return function.name;
    }
    return nullptr;
}

}  // namespace

P11ClientEngine::P11ClientEngine(ZEL::IZelCallback* callback) : m_callback(callback) {}

P11ClientEngine::~P11ClientEngine() {
    if (m_initialised) {
        // Ends the monitor's blocked wait with CKR_CRYPTOKI_NOT_INITIALIZED.
        static_cast<void>(m_functions->C_Finalize(nullptr));
        m_initialised = false;
    }
    if (m_monitor) {
        // No thread is terminated: one that does not end in time is barred from notifying
        // and left to itself.
        if (m_monitor->waitForEnd(kMonitorJoinTime)) {
            m_monitor->wait();  // the thread's own ending, its work done
            m_monitor.reset();
        } else {
            m_monitor->barNotices();
            abandonMonitor(std::move(m_monitor));
        }
    }
    // The module stays loaded: the platform's libraries are never unloaded.
}

bool P11ClientEngine::initialize(const QString& path) {
    if (ready()) return true;
    if (m_library == nullptr) {
        // The platform's loader checks the module as it opens it, with every folder on its
        // real path.
        QString error;
        if (!QDir::isAbsolutePath(path)) return false;
        m_library = ZEL::Platform::libraryLoader()->load(path, &error);
        if (m_library == nullptr) {
            pluginLog(QStringLiteral("The PKCS #11 module cannot be loaded: %1").arg(error));
            return false;
        }
    }
    m_getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(m_library->resolve("C_GetFunctionList"));
    if (m_getFunctionList == nullptr) return false;
    CK_FUNCTION_LIST* functions = nullptr;
    if (m_getFunctionList(&functions) != CKR_OK || functions == nullptr) return false;
    if (const char* missing = missingRequiredFunction(*functions); missing != nullptr) {
        pluginLog(QStringLiteral("The PKCS #11 module lacks %1 and is not used").arg(QLatin1String(missing)));
        return false;
    }
    m_functions = functions;

    // The monitor calls the module from its own thread, so the module must lock; one that
    // cannot is used from the host's thread alone, without a monitor.
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    bool withMonitor = true;
    CK_RV rv = m_functions->C_Initialize(&args);
    if (rv == CKR_CANT_LOCK) {
        withMonitor = false;
        rv = m_functions->C_Initialize(nullptr);
    }
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return false;

    // Without a slot-event wait the plug-in works as well; it only learns of devices coming
    // and going when the engine looks again.
    if (m_functions->C_WaitForSlotEvent == nullptr) withMonitor = false;
    if (withMonitor) {
        m_monitor = std::make_unique<SlotEventMonitor>(m_functions, m_callback);
        m_monitor->setTokens(tokens());
        m_monitor->start(QThread::InheritPriority);
    }
    m_initialised = true;
    return true;
}

void P11ClientEngine::refresh() {
    if (!ready()) return;
    while (!m_tokens.empty()) m_tokens.pop_back();  // last first

    CK_ULONG count = 0;
    if (m_functions->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK || count == 0) return;
    if (count > kMaxSlotList) {
        pluginLog(QStringLiteral("The PKCS #11 module claims %1 slots; none was scanned").arg(count));
        return;
    }
    std::vector<CK_SLOT_ID> slotIds(static_cast<std::size_t>(count));
    if (m_functions->C_GetSlotList(CK_FALSE, slotIds.data(), &count) != CKR_OK) return;
    // A list that shrank between the two calls is read as far as it goes; one that grew was
    // refused by the module with CKR_BUFFER_TOO_SMALL.
    if (count < slotIds.size()) slotIds.resize(count);
    if (slotIds.size() > kMaxSlots) {
        pluginLog(QStringLiteral("The PKCS #11 module lists %1 slots; the first %2 were scanned, %3 were not")
                      .arg(slotIds.size())
                      .arg(kMaxSlots)
                      .arg(slotIds.size() - kMaxSlots));
        slotIds.resize(kMaxSlots);
    }

    for (CK_SLOT_ID slot : slotIds) {
        CK_SLOT_INFO info{};
        if (m_functions->C_GetSlotInfo(slot, &info) != CKR_OK || (info.flags & CKF_TOKEN_PRESENT) == 0) continue;
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        const CK_OBJECT_HANDLE object = findFirstOtpKey(m_functions, slot, &session);
        if (object == CK_INVALID_HANDLE) continue;
        const auto closeSession = closeOnExit(m_functions, session);
        auto record = std::make_unique<P11TokenData>(slot, object);
        if (record->readAttributes(session, m_functions)) m_tokens.push_back(std::move(record));
    }
    if (m_monitor) m_monitor->setTokens(tokens());
}

std::vector<const P11TokenData*> P11ClientEngine::tokens() const {
    std::vector<const P11TokenData*> list;
    list.reserve(m_tokens.size());
    for (const auto& token : m_tokens) list.push_back(token.get());
    return list;
}

bool P11ClientEngine::computeCode(const P11TokenData& token, ZEL::SecretString* out) {
    out->clear();
    if (!ready()) return false;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (m_functions->C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) return false;
    const auto closeSession = closeOnExit(m_functions, session);

    // One OTP parameter: leave the PIN out of the value.
    CK_FLAGS otpFlags = CKF_EXCLUDE_PIN;
    CK_OTP_PARAM param{CK_OTP_FLAGS, &otpFlags, sizeof otpFlags};
    CK_OTP_PARAMS params{&param, 1};
    CK_MECHANISM mechanism{kOtpSignMechanism, &params, sizeof params};
    if (m_functions->C_SignInit(session, &mechanism, token.object) != CKR_OK) return false;

    CK_ULONG length = 0;
    if (m_functions->C_Sign(session, nullptr, 0, nullptr, &length) != CKR_OK) return false;
    if (length == 0 || length > kMaxOtpSignatureBytes) return false;
    ZEL::SecretBytes signature(length, 0);
    CK_ULONG written = length;
    if (m_functions->C_Sign(session, nullptr, 0, signature.data(), &written) != CKR_OK) return false;
    if (written > length) return false;
    return readOtpSignatureValue(signature.data(), written, token.length, out);
}

bool P11ClientEngine::setLabel(const P11TokenData& token, const unsigned char* text, std::size_t length) {
    if (!ready() || m_functions->C_SetAttributeValue == nullptr) return false;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (m_functions->C_OpenSession(token.slot, kSessionFlags, nullptr, nullptr, &session) != CKR_OK) return false;
    const auto closeSession = closeOnExit(m_functions, session);
    CK_ATTRIBUTE label{CKA_LABEL, const_cast<unsigned char*>(text), length};
    return m_functions->C_SetAttributeValue(session, token.object, &label, 1) == CKR_OK;
}

}  // namespace ZEL::Brandle
