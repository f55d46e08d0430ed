// ThreadSanitizer cannot see the locks inside Qt 6.4 and glibc as Debian ships them, so it
// reports their own guarded work as races:
// - QThread's waits and its wait condition (a thread that was waited for still looks as if
//   it raced with its owner over the thread's own wait condition);
// - glibc's time-zone set-up, which QFileInfo's modification time (on the refresh thread)
//   and QSettings (on the provider's threads) both run, under glibc's internal lock.
// Only those reports are left out; QMutex locks inline into our code and stay watched. The
// runtime looks the function up by name, so it is exported.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QWaitCondition::wakeAll\n"
           "race:tzset_internal\n";
}
