#pragma once

// A device record that names a device by its identifier alone, as callers pass it.

#include "kelbin32/Kelbin32.h"

#include <cstring>

namespace zel::test {

inline tagDEVICEINFO deviceNamed(const char* id) {
    tagDEVICEINFO record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.deviceId, id, strnlen(id, sizeof record.deviceId - 1));
    return record;
}

}  // namespace zel::test
