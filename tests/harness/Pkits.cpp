/*
 * Finds the revocation lists that belong to a certificate by reading the PKITS LDIF directory
 * instead of guessing from file names. readDirectory turns the text into entries of certificate
 * and list names, and pkitsPublishedCrlFiles joins those entries on the certificate and on the
 * distinguished names. pkitsCrlFileFor then picks one list from that result, using the CA's name
 * only as a preference.
 */
#include "harness/Pkits.h"

#include "harness/Vectors.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zel::test {

std::filesystem::path pkitsRoot() { return vectorsRoot() / "x509" / "PKITS_data"; }

namespace {

// One entry of pkits.ldif: its name and the certificate and list files it holds.
struct DirectoryEntry {
    std::string dn;
    std::vector<std::string> certificates;
    std::vector<std::string> lists;
};

// The file named by an attribute line "attribute;binary:< file:///tmp/<folder>/<file>", or empty.
std::string fileOf(const std::string& line, const std::string& attribute, const std::string& folder) {
    // With attribute "cACertificate" and folder "certs", a line ending in
    // "/tmp/certs/GoodCACert.crt" gives "GoodCACert.crt". The match must start at the line's first
    // character.
    const std::string prefix = attribute + ";binary:< file:///tmp/" + folder + "/";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

std::vector<DirectoryEntry> readDirectory() {
    const std::filesystem::path path = pkitsRoot() / "pkits.ldif";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing PKITS directory " + path.string());
    std::vector<DirectoryEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("dn: ", 0) == 0) {
            entries.push_back({line.substr(4), {}, {}});
            continue;
        }
        // Attribute lines before the first "dn: " have no entry to join, and back() on an empty
        // vector would be undefined.
        if (entries.empty()) continue;
        for (const char* attribute : {"cACertificate", "userCertificate"}) {
            const std::string file = fileOf(line, attribute, "certs");
            if (!file.empty()) entries.back().certificates.push_back(file);
        }
        for (const char* attribute : {"certificateRevocationList", "authorityRevocationList"}) {
            const std::string file = fileOf(line, attribute, "crls");
            if (!file.empty()) entries.back().lists.push_back(file);
        }
    }
    return entries;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::filesystem::path> pkitsPublishedCrlFiles(const std::string& certFile) {
    // Parsed on the first call and kept for the program's life. If reading throws, the static
    // stays unset and the next call tries again.
    static const std::vector<DirectoryEntry> directory = readDirectory();
    std::vector<std::string> names;
    // Keeps the first place of each name, so a list found under two attributes or two entries is
    // returned once and the directory's order survives.
    const auto add = [&names](const std::vector<std::string>& lists) {
        for (const std::string& list : lists) {
            if (std::find(names.begin(), names.end(), list) == names.end()) names.push_back(list);
        }
    };
    for (const DirectoryEntry& holder : directory) {
        // The search goes on after a match, because more than one entry may hold the same
        // certificate.
        if (std::find(holder.certificates.begin(), holder.certificates.end(), certFile) == holder.certificates.end())
            continue;
        add(holder.lists);
        // Distribution points are entries without certificates named below the CA's entry.
        for (const DirectoryEntry& point : directory) {
            // The leading comma makes the match begin at a component boundary, so a name that
            // merely ends in the same letters is not taken. Entries at any depth below the holder
            // match.
            if (point.certificates.empty() && endsWith(point.dn, "," + holder.dn)) add(point.lists);
        }
    }
    std::vector<std::filesystem::path> paths;
    for (const std::string& name : names) paths.push_back(pkitsRoot() / "crls" / name);
    return paths;
}

std::filesystem::path pkitsCrlFileFor(const std::string& certFile) {
    const std::vector<std::filesystem::path> published = pkitsPublishedCrlFiles(certFile);
    // The CA's name: the file's name without "Cert.crt" (or "Certificate.crt").
    std::string ca = certFile.substr(0, certFile.size() - 4);
    // "GoodCACert.crt" has already lost its four-character extension, and "GoodCACert" becomes
    // "GoodCA" here. The size check keeps a name that is nothing but the suffix from becoming
    // empty, since an empty prefix would match every list below.
    for (const char* suffix : {"Cert", "Certificate"}) {
        if (endsWith(ca, suffix) && ca.size() > std::strlen(suffix)) ca.resize(ca.size() - std::strlen(suffix));
    }
    std::vector<std::filesystem::path> named;
    for (const std::filesystem::path& list : published) {
        if (list.filename().string().rfind(ca, 0) == 0) named.push_back(list);
    }
    // All paths share one folder, so the smallest path is the first file name in order.
    if (!named.empty()) return *std::min_element(named.begin(), named.end());
    return published.empty() ? std::filesystem::path() : published.front();
}

}  // namespace zel::test
