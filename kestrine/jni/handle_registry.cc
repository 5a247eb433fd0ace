#include "jni/handle_registry.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "jni/online_estimator_wrapper.h"
#include "motion/common/logging.h"

namespace stead_mark_jni {
namespace {

struct Entry {
  int leases = 0;
  bool deleting = false;
};

std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// Never destroyed: a lease may still end while the process exits.
std::unordered_map<const void*, Entry>& Entries() {
  static auto* entries = new std::unordered_map<const void*, Entry>();
  return *entries;
}

// The address a handle names; null when it names none on this target (a
// 32-bit address cannot hold the upper half of a jlong).
const void* AddressOf(jlong handle) {
  const intptr_t address = static_cast<intptr_t>(handle);
  if (handle == 0 || static_cast<jlong>(address) != handle) return nullptr;
  return reinterpret_cast<const void*>(address);
}

}  // namespace

jlong RegisterHandle(std::unique_ptr<AOnlineEstimatorWrapper> wrapper) {
  AOnlineEstimatorWrapper* address = wrapper.release();
  {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    Entries().emplace(address, Entry{});
  }
  return static_cast<jlong>(reinterpret_cast<intptr_t>(address));
}

HandleLease::HandleLease(jlong handle, JNIEnv* env) : env_(env) {
  const void* address = AddressOf(handle);
  if (address == nullptr || !Acquire(address)) SM_LOG_FATAL_ERROR_GUARD();
}

HandleLease::HandleLease(AOnlineEstimatorWrapper* wrapper, JNIEnv* env) : env_(env) {
  Acquire(wrapper);
}

bool HandleLease::Acquire(const void* address) {
  std::lock_guard<std::mutex> hold(RegistryMutex());
  auto found = Entries().find(address);
  if (found == Entries().end() || found->second.deleting) return false;
  ++found->second.leases;
  // The registry only holds addresses of wrappers it was given.
  wrapper_ = static_cast<AOnlineEstimatorWrapper*>(const_cast<void*>(address));
  return true;
}

void HandleLease::RequestDelete() {
  if (wrapper_ == nullptr) return;
  wrapper_->BeginClosing();
  std::lock_guard<std::mutex> hold(RegistryMutex());
  Entries().find(wrapper_)->second.deleting = true;
}

HandleLease::~HandleLease() {
  if (wrapper_ == nullptr) return;
  bool destroy = false;
  {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    auto found = Entries().find(wrapper_);
    SM_CHECK(found != Entries().end() && found->second.leases > 0);
    destroy = --found->second.leases == 0 && found->second.deleting;
    if (destroy) Entries().erase(found);
  }
  if (!destroy) return;
  wrapper_->ReleaseCallbackObject(env_);
  delete wrapper_;  // stops a started session
}

}  // namespace stead_mark_jni
