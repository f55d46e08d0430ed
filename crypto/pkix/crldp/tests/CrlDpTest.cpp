// Distribution-point values read and written field by field.

#include "cert/tests/CertFixture.h"

#include "pkix/crldp/crl_dp.h"
#include "z_err.h"

namespace zel::test {
namespace {

class CrlDpTest : public CertTest {};

TEST_F(CrlDpTest, Placeholder) {}

}  // namespace
}  // namespace zel::test
