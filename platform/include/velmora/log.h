// Platform log library of velmora (our stand-in). Lines go to standard error
// (from priority $VELMORA_LOG_STDERR_MIN_PRIORITY up, when that is set)
// and, for tests, to an in-process hook and to the file named by the
// environment variable VELMORA_LOG_FILE (see velmora/testing/log_capture.h).
#ifndef VELMORA_LOG_H_
#define VELMORA_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

#define VELMORA_API __attribute__((visibility("default")))

// Priorities, lowest to highest.
enum {
  VELMORA_LOG_UNKNOWN = 0,
  VELMORA_LOG_DEFAULT = 1,
  VELMORA_LOG_VERBOSE = 2,
  VELMORA_LOG_DEBUG = 3,
  VELMORA_LOG_INFO = 4,
  VELMORA_LOG_WARN = 5,
  VELMORA_LOG_ERROR = 6,
  VELMORA_LOG_FATAL = 7,
};

// Writes one entry of plain text. Returns the number of bytes written.
VELMORA_API int __velmora_log_write(int prio, const char* tag, const char* text);

// printf-style form of __velmora_log_write.
VELMORA_API int __velmora_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Writes a FATAL entry formatted from fmt (or "assertion failed: <cond>" when
// fmt is null), then aborts the process.
VELMORA_API void __velmora_log_assert(const char* cond, const char* tag, const char* fmt, ...)
    __attribute__((noreturn, format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif  // VELMORA_LOG_H_
