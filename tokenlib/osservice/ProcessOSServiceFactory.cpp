#include "osservice/ProcessOSServiceFactory.h"

#include "osservice/LinuxOSServiceFactory.h"

#include <mutex>

namespace ZEL::Tavolix::OSService {

namespace {

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<OSServiceFactory>& factorySlot() {
    static std::shared_ptr<OSServiceFactory> factory;
    return factory;
}

}  // namespace

std::shared_ptr<OSServiceFactory> processOSServiceFactory() {
    std::lock_guard<std::mutex> lock(factoryMutex());
    std::shared_ptr<OSServiceFactory>& factory = factorySlot();
    if (!factory) factory = std::make_shared<Linux_OSServiceFactory>();
    return factory;
}

void setProcessOSServiceFactory(std::shared_ptr<OSServiceFactory> factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    factorySlot() = std::move(factory);
}

}  // namespace ZEL::Tavolix::OSService
