#include "harness/Pkits.h"

#include "harness/Vectors.h"

#include <set>

namespace zel::test {

std::filesystem::path pkitsRoot() { return vectorsRoot() / "x509" / "PKITS_data"; }

std::filesystem::path pkitsCrlFileFor(const std::string& certFile) {
    std::string base = certFile.substr(0, certFile.size() - 4);
    if (base.size() > 4 && base.substr(base.size() - 4) == "Cert") base = base.substr(0, base.size() - 4);
    if (base.size() > 11 && base.substr(base.size() - 11) == "Certificate") base = base.substr(0, base.size() - 11);
    std::set<std::string> lists;
    for (const auto& file : std::filesystem::directory_iterator(pkitsRoot() / "crls")) {
        const std::string name = file.path().filename().string();
        if (name == base + "CRL.crl" ||
            (name.rfind(base, 0) == 0 && name.find("CRL.crl") != std::string::npos &&
             name.find("CA", base.size()) == std::string::npos && name.size() - base.size() <= 11)) {
            lists.insert(name);
        }
    }
    if (lists.empty()) return {};
    return pkitsRoot() / "crls" / *lists.begin();
}

}  // namespace zel::test
