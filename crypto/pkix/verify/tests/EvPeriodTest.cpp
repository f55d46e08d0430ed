// The validity period of the extended-validation check (notAfter minus notBefore, field by
// field from the seconds up, each field borrowing once from the next) against a second
// implementation in Python written from the rule's text alone, on generated date pairs.

#include "ProfileFixture.h"
#include "pkix/verify/ev_module.h"

#include <random>
#include <sstream>

namespace zel::test {
namespace {

// Reading of the rule: a negative day count borrows the length of the month before notBefore's
// month once (December's 31 for January, February's 28 or 29 by notBefore's year under the
// Gregorian rule); negative years are an error.
const char* kPeriod = R"PY(
import sys
def leap(y): return (y % 4 == 0 and y % 100 != 0) or y % 400 == 0
def before(month, year):
    days = [31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30]
    if month == 3: return 29 if leap(year) else 28
    return days[month - 1]
for line in sys.stdin:
    f = [int(x) for x in line.split()]
    b, a = f[:6], f[6:]
    d = [a[i] - b[i] for i in range(6)]
    for i, carry in ((5, 60), (4, 60), (3, 24)):
        if d[i] < 0: d[i] += carry; d[i - 1] -= 1
    if d[2] < 0: d[2] += before(b[1], b[0]); d[1] -= 1
    if d[1] < 0: d[1] += 12; d[0] -= 1
    print("error" if d[0] < 0 else " ".join(str(x) for x in d))
)PY";

TEST(EvPeriodTest, AgreesWithASecondImplementationOfTheRule) {
    std::mt19937 random(20061001);
    std::uniform_int_distribution<int> year(2004, 2012), month(1, 12), day(1, 28), hour(0, 23), minute(0, 59);
    std::vector<ZI_EV_CHECK> checks;
    std::ostringstream input;
    for (int i = 0; i < 400; ++i) {
        ZI_EV_CHECK check{};
        check.notBefore = {year(random), month(random), day(random), hour(random), minute(random), minute(random)};
        check.notAfter = {year(random), month(random), day(random), hour(random), minute(random), minute(random)};
        // Month ends, where the borrow matters most.
        if (i % 4 == 0) check.notBefore.day = 31;
        checks.push_back(check);
        const ZI_EV_FIELDS& b = check.notBefore;
        const ZI_EV_FIELDS& a = check.notAfter;
        input << b.year << ' ' << b.month << ' ' << b.day << ' ' << b.hour << ' ' << b.minute << ' ' << b.second << ' '
              << a.year << ' ' << a.month << ' ' << a.day << ' ' << a.hour << ' ' << a.minute << ' ' << a.second << '\n';
    }
    const ProcessResult oracle = runProcess({kSystemPython, "-c", kPeriod}, input.str());
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    int errors = 0;
    for (const ZI_EV_CHECK& check : checks) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        ZI_EV_FIELDS period{};
        const int rc = zi_ev_period(&check, &period);
        if (line == "error") {
            ++errors;
            EXPECT_EQ(rc, 10019);
            continue;
        }
        ASSERT_EQ(rc, 0) << line;
        std::ostringstream got;
        got << period.year << ' ' << period.month << ' ' << period.day << ' ' << period.hour << ' ' << period.minute
            << ' ' << period.second;
        EXPECT_EQ(got.str(), line);
    }
    // Both kinds of answer were met.
    EXPECT_GT(errors, 0);
    EXPECT_LT(errors, 400);
}

}  // namespace
}  // namespace zel::test
