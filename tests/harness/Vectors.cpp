/*
 * Turns vector files into records that tests query by key. loadVectors joins its relative path to
 * the folder found by vectorsRoot, parses the stream and refuses an empty result, so a test that
 * loops over the cases cannot pass without running one. Values stay text until bytes or number
 * converts them, so a malformed value throws at the lookup and not while parsing.
 */
#include "harness/Vectors.h"

#include "harness/Process.h"

#include <fstream>
#include <mutex>
#include <stdexcept>

namespace zel::test {

namespace {

// Blank input gives an empty string; '\r' counts as blank, so files with CRLF line ends parse the
// same.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

bool VectorRecord::has(const std::string& key) const {
    for (const auto& [k, v] : fields) {
        if (k == key) return true;
    }
    return false;
}

// A key repeated within one case yields its first value. The reference points into fields and
// lasts only as long as the record is left unchanged.
const std::string& VectorRecord::text(const std::string& key) const {
    for (const auto& [k, v] : fields) {
        if (k == key) return v;
    }
    throw std::out_of_range("vector case at line " + std::to_string(line) + " has no " + key);
}

Bytes VectorRecord::bytes(const std::string& key) const { return fromHex(text(key)); }

long long VectorRecord::number(const std::string& key) const { return std::stoll(text(key)); }

std::vector<VectorRecord> parseVectors(std::istream& in) {
    std::vector<VectorRecord> records;
    std::string section;
    bool open = false;  // whether the last record still takes fields
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty()) {
            open = false;
            continue;
        }
        if (line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
            open = false;
            continue;
        }
        auto eq = line.find('=');
        // Without '=' eq is npos and substr takes the whole line, so "FAIL" becomes a key with an
        // empty value.
        std::string key = trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        // "COUNT = 1" directly after "PT = 11" starts a second record with no blank line between
        // them.
        if (!open || key == "COUNT") {
            records.push_back({section, {}, lineNo});
            open = true;
        }
        records.back().fields.emplace_back(key, value);
    }
    return records;
}

const std::filesystem::path& vectorsRoot() {
    static std::filesystem::path root;
    static std::once_flag once;
    // If the lambda throws, the flag stays unset and the next call runs Python again.
    std::call_once(once, [] {
        ProcessResult r = runProcess({kSystemPython, "-c",
                                      "import cryptography_vectors, os\n"
                                      "print(os.path.dirname(cryptography_vectors.__file__))"});
        if (r.exitCode != 0) {
            throw std::runtime_error(
                "python3-cryptography-vectors is missing (run scripts/setup): " + r.err);
        }
        // print ends its output with a newline, which would otherwise become part of the path.
        root = trim(r.out);
    });
    return root;
}

std::vector<VectorRecord> loadVectors(const std::string& relativePath) {
    auto path = vectorsRoot() / relativePath;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing vector file " + path.string());
    auto records = parseVectors(in);
    if (records.empty()) throw std::runtime_error("no vectors in " + path.string());
    return records;
}

}  // namespace zel::test
