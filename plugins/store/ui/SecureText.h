#pragma once

// Overwrites a password's characters before the string lets go of them.

#include <QString>

namespace ZEL::Store {

inline void wipeText(QString& text) {
    if (!text.isEmpty()) {
        // data() detaches, so the characters written are this string's own.
        volatile char16_t* p = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i) p[i] = 0;
    }
    text.clear();
}

}  // namespace ZEL::Store
