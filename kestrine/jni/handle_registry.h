// Which estimator handles are live. Java holds a handle as the address of
// its AOnlineEstimatorWrapper; every call first takes a lease on it here, so
// a handle that was never made, or was deleted, is refused like handle 0
// instead of being followed. A delete asked for while a lease is held (from
// inside a Java callback, or while a call runs on another thread) takes
// effect when the last lease ends.
//
// Invariant: every registered address is a live wrapper; an entry marked for
// deletion gives no new lease and is removed, and its wrapper destroyed,
// exactly when its lease count drops to 0.
#ifndef JNI_HANDLE_REGISTRY_H_
#define JNI_HANDLE_REGISTRY_H_

#include <jni.h>

#include <memory>

namespace stead_mark_jni {

class AOnlineEstimatorWrapper;

// Makes wrapper a live handle and returns the handle value (its address).
jlong RegisterHandle(std::unique_ptr<AOnlineEstimatorWrapper> wrapper);

class HandleLease {
 public:
  // A lease on a live handle. Any other value (0, unknown, deleted) gives no
  // lease and the "FATAL ERROR. " guard line. env is the calling thread's
  // environment: should this lease end a deleted handle, the callback
  // object's reference is released through it.
  HandleLease(jlong handle, JNIEnv* env);
  // A lease on a wrapper that is already running (its own dispatch of
  // platform events); no lease, silently, once its deletion was requested.
  HandleLease(AOnlineEstimatorWrapper* wrapper, JNIEnv* env);
  ~HandleLease();

  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;

  explicit operator bool() const { return wrapper_ != nullptr; }
  AOnlineEstimatorWrapper* operator->() const { return wrapper_; }

  // The handle is dead for every later call; the wrapper is destroyed when
  // the last lease (possibly this one) ends.
  void RequestDelete();

 private:
  bool Acquire(const void* address);

  AOnlineEstimatorWrapper* wrapper_ = nullptr;
  JNIEnv* env_;
};

}  // namespace stead_mark_jni

#endif  // JNI_HANDLE_REGISTRY_H_
