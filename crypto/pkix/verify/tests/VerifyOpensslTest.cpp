#include "VerifyFixture.h"
