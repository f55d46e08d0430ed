#pragma once

// What the two model objects share: the refresh of the handle's token list, and the
// enumerations' two-call size protocol.

#include "ApiErrors.h"

#include "kelbin32/Kelbin32.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

namespace ZEL::Tavolix::Translation {

// Re-reads the shared handle's token list; every failure is ignored.
void refreshTokenList() noexcept;

// A refresh notice that reaches the GUI thread while it waits for the library's lock is put
// off until the wait has ended, once however many arrive: a refresh reads the library again,
// and each such read would wait in turn and serve the next notice, for as long as another
// handle keeps writing. True when `refresh` was put off (`pending` marks one already due);
// false when it is to run now.
bool putOffDuringLockWait(QObject* owner, bool& pending, std::function<void()> refresh);

// Asks `enumerate(count, records, size)` once for the count (its answer ignored), then again
// with room for that many records; throws the API's error when the second call fails.
template <typename Record, typename Enumerate>
std::vector<Record> enumerateRecords(std::int32_t handle, Enumerate&& enumerate) {
    INT count = 0;
    UINT size = 0;
    static_cast<void>(enumerate(&count, static_cast<Record*>(nullptr), &size));
    std::vector<Record> records(count > 0 ? static_cast<std::size_t>(count) : 0u);
    size = static_cast<UINT>(records.size() * sizeof(Record));
    if (enumerate(&count, records.empty() ? nullptr : records.data(), &size) != 1) throwApiError(handle);
    // A list that grew between the two calls was refused above (the size was too small).
    if (count >= 0 && static_cast<std::size_t>(count) < records.size()) records.resize(static_cast<std::size_t>(count));
    return records;
}

}  // namespace ZEL::Tavolix::Translation
