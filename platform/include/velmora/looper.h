// Per-thread event loop of velmora (our stand-in). A looper belongs to the
// thread that prepared it; callbacks attached to it run only on that thread,
// from inside VLooper_pollOnce.
#ifndef VELMORA_LOOPER_H_
#define VELMORA_LOOPER_H_

#include "velmora/log.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLooper VLooper;

enum {
  // Option of VLooper_prepare: polls may return idents of sources without a callback.
  VLOOPER_PREPARE_ALLOW_NON_CALLBACKS = 1,
};

// Results of VLooper_pollOnce.
enum {
  VLOOPER_POLL_WAKE = -1,
  VLOOPER_POLL_CALLBACK = -2,
  VLOOPER_POLL_TIMEOUT = -3,
  VLOOPER_POLL_ERROR = -4,
};

enum { VLOOPER_EVENT_INPUT = 1 };

// A callback returns 1 to stay registered, 0 to be removed.
typedef int (*VLooper_callbackFunc)(int fd, int events, void* data);

// Returns the calling thread's looper, creating it on first use.
VELMORA_API VLooper* VLooper_prepare(int opts);

// The calling thread's looper, or null when it has not prepared one.
VELMORA_API VLooper* VLooper_forThread(void);

// Waits up to timeoutMillis (negative: forever) for pending work of the calling
// thread's looper and runs the callbacks that have work. Returns
// VLOOPER_POLL_CALLBACK when callbacks ran, the ident of a callback-less source
// with work (filling outData), VLOOPER_POLL_WAKE, VLOOPER_POLL_TIMEOUT, or
// VLOOPER_POLL_ERROR when the thread has no looper.
VELMORA_API int VLooper_pollOnce(int timeoutMillis, int* outFd, int* outEvents, void** outData);

// Wakes a looper from any thread; its current or next poll returns VLOOPER_POLL_WAKE.
VELMORA_API void VLooper_wake(VLooper* looper);

#ifdef __cplusplus
}
#endif

#endif  // VELMORA_LOOPER_H_
