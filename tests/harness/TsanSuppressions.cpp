// ThreadSanitizer cannot see the locks inside Qt 6.4 and glibc as Debian ships them, so it
// reports their own guarded work as races:
// - QThread's waits and its wait condition (a thread that was waited for still looks as if
//   it raced with its owner over the thread's own wait condition);
// - glibc's time-zone set-up, which local-time conversions and QSettings run on every
//   thread, under glibc's internal lock. Its own accesses reach the runtime only through the
//   allocator and string calls it makes, so a report's frame below them is the glibc
//   function itself: tzset_internal where glibc's debugging symbols are installed, and no
//   name at all, only the library "libc.so.6", where they are not (a minimal machine). The
//   library is matched for that case; Debian's libc is never built for the sanitizer, so no
//   race it reports inside glibc is ours to mend.
// A program may add reports of its own to leave out, as ZEL_TSAN_MORE_SUPPRESSIONS (lines
// like the ones below) when it compiles this file.
// Only those reports are left out; QMutex locks inline into our code and stay watched. The
// runtime looks the function up by name in the program, so it is exported, and each threaded
// test program compiles this file itself rather than linking it from the harness library.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QWaitCondition::wakeAll\n"
           "race:tzset_internal\n"
           "race:libc.so.6\n"
#ifdef ZEL_TSAN_MORE_SUPPRESSIONS
           ZEL_TSAN_MORE_SUPPRESSIONS
#endif
        ;
}
