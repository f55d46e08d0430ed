// Qt 6.4 as Debian ships it is not built for ThreadSanitizer: the waits inside QThread
// (QThread::wait, the thread's own wait condition) are invisible to it, so a worker thread
// that was waited for still looks as if it raced with its owner over the thread's own wait
// condition. Only those reports are left out; QMutex locks inline into our code and stay
// watched. The runtime looks the function up by name, so it is exported.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QWaitCondition::wakeAll\n";
}
