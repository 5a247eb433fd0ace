// Per-thread slots: one thread-specific key whose value is the thread's block
// of kPerThreadSlots values. A slot may carry a destructor that runs on its
// value when the thread exits.
#ifndef BASE_PER_THREAD_H_
#define BASE_PER_THREAD_H_

class PerThread {
 public:
  static constexpr int kPerThreadSlots = 512;
  using SlotDestructor = void (*)(void*);

  // Creates the key unless it exists; failure is fatal.
  static void EnsureKey();

  // Reserves a slot; -1 when all are taken. `destructor` may be null.
  static int NewSlot(SlotDestructor destructor);

  // The calling thread's value of `slot` (null until set).
  static void* Get(int slot);
  // Sets the calling thread's value of `slot`, creating its block.
  static void Set(int slot, void* value);

  // Runs at thread exit on the thread's block: runs the slot destructors (up
  // to 4 passes while destructors set new values), releases the block's
  // ownership entries and frees the block.
  static void KeyDest(void** block);
};

#endif  // BASE_PER_THREAD_H_
