#pragma once

// An HTTP service whose every call is recorded and whose answers a test scripts, put in the
// process's factory for the life of one scope.

#include "osservice/HttpService.h"
#include "osservice/OSServiceFactory.h"
#include "osservice/ProcessOSServiceFactory.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::test {

struct ScriptedHttp : ZEL::Tavolix::OSService::HttpService {
    // What the service was asked, in order: "open", the header lines as given, "mode N",
    // "send", "receive", "close".
    std::vector<std::string> calls;
    std::vector<std::string> bodies;  // every body sent
    std::string url;                  // the address the service was made for

    // Answers; `respond` gives the reply to the last body sent.
    int openResult = 0;
    int failHeaderAt = -1;  // the index of a header line that fails, counted over the service's life
    int sendResult = 0;
    int receiveResult = 0;
    std::function<std::string(const std::string& body)> respond;

    int open() override {
        calls.push_back("open");
        return openResult;
    }
    int close() override {
        calls.push_back("close");
        return 0;
    }
    int send(std::string_view body) override {
        calls.push_back("send");
        bodies.emplace_back(body);
        return sendResult;
    }
    int receive(ZEL::SecretString& body) override {
        calls.push_back("receive");
        if (receiveResult != 0) return receiveResult;
        body.assign(respond ? respond(bodies.empty() ? std::string() : bodies.back()) : std::string());
        return 0;
    }
    int addHeader(std::string_view header) override {
        calls.emplace_back(header);
        return headersSeen++ == failHeaderAt ? 1 : 0;
    }
    void setCertificateMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }

private:
    int headersSeen = 0;
};

// Puts a factory that hands out `http` (and records the address asked for) into the process
// for this scope.
class ScriptedHttpScope {
public:
    explicit ScriptedHttpScope(std::shared_ptr<ScriptedHttp> http) {
        struct Factory : ZEL::Tavolix::OSService::OSServiceFactory {
            std::shared_ptr<ScriptedHttp> http;
            std::shared_ptr<ZEL::Tavolix::OSService::HttpService> createHttpService(const std::string& url) override {
                http->url = url;
                return http;
            }
        };
        auto factory = std::make_shared<Factory>();
        factory->http = std::move(http);
        ZEL::Tavolix::OSService::setProcessOSServiceFactory(factory);
    }
    ~ScriptedHttpScope() { ZEL::Tavolix::OSService::setProcessOSServiceFactory(nullptr); }
    ScriptedHttpScope(const ScriptedHttpScope&) = delete;
    ScriptedHttpScope& operator=(const ScriptedHttpScope&) = delete;
};

}  // namespace zel::test
