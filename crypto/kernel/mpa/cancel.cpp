// The cancellation poll of long computations.

#include "kernel/mpa/cancel.h"

int zi_cancel_cb_poll(const Z_CANCEL_CB* record) {
    if (record == nullptr || record->function == nullptr) return 0;
    return record->function(record->argument) != 0 ? 1 : 0;
}
