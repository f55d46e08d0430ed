#pragma once

// Standard tokens for the tests of provisioning and the modules above, made and checked by
// programs nobody here wrote: links and migration payloads built by Debian's python3 from the
// Key URI format and the migration message's published field layout, and codes from the
// `oathtool` command and python3-cryptography's twofactor HOTP and TOTP. A test that needs
// one fails when it is missing.

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

struct StandardTokenCase {
    bool hotp = false;
    std::string hash = "SHA1";  // SHA1, SHA256 or SHA512
    int digits = 6;
    std::uint32_t period = 30;
    std::uint64_t counter = 0;
    std::string issuer;
    std::string account;
    std::string secretHex;
};

// The otpauth:// link of the token, percent-encoded by Python's urllib.parse.quote, the secret
// in base32 by base64.b32encode without padding; of many tokens in one run.
std::string otpauthLink(const StandardTokenCase& token);
std::vector<std::string> otpauthLinks(const std::vector<StandardTokenCase>& tokens);

// An otpauth-migration://offline?data=... link holding the tokens (period 30 and 6 or 8 digits
// only, as the format allows), the payload encoded field by field in Python.
std::string migrationLink(const std::vector<StandardTokenCase>& tokens);

// The code at `time` (TOTP) or at the token's counter (HOTP), from python3-cryptography; of
// many requests in one run.
struct CodeRequest {
    StandardTokenCase token;
    std::uint64_t time = 0;
};
std::string twofactorCode(const StandardTokenCase& token, std::uint64_t time);
std::vector<std::string> twofactorCodes(const std::vector<CodeRequest>& requests);

// The same from the `oathtool` command (its HOTP knows SHA-1 only: other hashes are refused).
std::string oathtoolCode(const StandardTokenCase& token, std::uint64_t time);

// The HOTP code at the token's counter from oathtool, as a TOTP of one-second steps at the
// second numbered by the counter: RFC 6238 is RFC 4226 over the step count, so every hash works.
std::string oathtoolHotp(const StandardTokenCase& token);

// The system clock's seconds since the epoch, to bracket a TOTP request whose code is compared.
std::uint64_t secondsNow();

// The serial the stated rule gives the token's issuer and account, computed by Python's hashlib:
// "9" and SHA-256(issuer, a zero byte, account) read big-endian from its first 8 bytes, mod 10^11.
std::string standardSerialOracle(const std::string& issuer, const std::string& account);
std::vector<std::string> standardSerialOracles(const std::vector<StandardTokenCase>& tokens);

// Random tokens from Python's `secrets`: kinds, hashes, digits, periods, counters (some near
// 2^64 - 1) and secrets of 1 to 128 bytes.
std::vector<StandardTokenCase> randomStandardTokens(int count);

}  // namespace zel::test
