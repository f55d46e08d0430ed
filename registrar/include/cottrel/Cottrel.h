/* cottrel, the plug-in registrar: adds token-provider plug-ins and time providers to the
   registry the token library reads at start-up, or takes them out. An installer calls it;
   nothing in the system does. Each function loads the plug-in file to learn its identifier,
   and answers 1 for success, 0 for failure. Paths are UTF-8; a relative path is stored as the
   absolute path of the file it names. */
#ifndef COTTREL_H
#define COTTREL_H

#ifdef __cplusplus
extern "C" {
#endif

#define COTTREL_API __attribute__((visibility("default")))

/* A result the caller must read: C++ and C23 compilers refuse to let it drop silently, and a
   cast to void says it is dropped on purpose. Older C compilers see no mark. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L)
#define COTTREL_MUST_CHECK [[nodiscard]]
#else
#define COTTREL_MUST_CHECK
#endif

/* A token-provider plug-in. A flag of 0 answers 0 at once; any other flag proceeds. */
COTTREL_MUST_CHECK COTTREL_API unsigned char Import(const char* path, unsigned char flag);
COTTREL_MUST_CHECK COTTREL_API unsigned char Remove(const char* path, unsigned char flag);

/* A time provider. */
COTTREL_MUST_CHECK COTTREL_API unsigned char RegisterTimePlugin(const char* path);
COTTREL_MUST_CHECK COTTREL_API unsigned char UnregisterTimePlugin(const char* path);

#ifdef __cplusplus
}
#endif

#endif
