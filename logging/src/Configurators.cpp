/*
 * Sets up logging for the process, either with log4cxx's basic defaults or from a properties file
 * given by path. Logger::initialize goes through the two configurators, and these act on log4cxx's
 * one shared repository, so the effect is not tied to a single Logger object. The repository's
 * configured flag can also be raised and read on its own, which lets several components agree on
 * which of them does the set-up.
 */
#include <ZelLogger/Configurators.h>
#include <ZelLogger/Logger.h>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/file.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/spi/loggerrepository.h>

namespace ZelLogger {

void BasicConfigurator::configure() { log4cxx::BasicConfigurator::configure(); }
void BasicConfigurator::resetConfiguration() { log4cxx::BasicConfigurator::resetConfiguration(); }

void PropertyConfigurator::configure(const std::string& path) {
    log4cxx::PropertyConfigurator::configure(log4cxx::File(path));
}
void PropertyConfigurator::configure(const std::wstring& path) {
    log4cxx::PropertyConfigurator::configure(log4cxx::File(path));
}
void PropertyConfigurator::configure(const char* path) {
    log4cxx::PropertyConfigurator::configure(log4cxx::File(path));
}
void PropertyConfigurator::configure(const wchar_t* path) {
    log4cxx::PropertyConfigurator::configure(log4cxx::File(path));
}

// Raises the flag and does nothing else: no appender is attached and no level is set, so the
// caller still has to configure.
void LogManager::initializeLoggerRepository() {
    log4cxx::LogManager::getLoggerRepository()->setConfigured(true);
}
bool LogManager::isLoggerRepositoryInitialized() {
    return log4cxx::LogManager::getLoggerRepository()->isConfigured();
}

void Logger::initialize() { BasicConfigurator::configure(); }
void Logger::initialize(const std::string& path) { PropertyConfigurator::configure(path); }
void Logger::initialize(const std::wstring& path) { PropertyConfigurator::configure(path); }
void Logger::initialize(const char* path) { PropertyConfigurator::configure(path); }
void Logger::initialize(const wchar_t* path) { PropertyConfigurator::configure(path); }

}  // namespace ZelLogger
