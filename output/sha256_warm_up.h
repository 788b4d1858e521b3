// Sha256WarmUp: readies the system's SHA-256 on a thread of its own while the program does other things
// (lists the stores, opens the source). The first digest made loads libcrypto (about 4 ms here: mapping,
// relocating and starting it), its configuration and looks up its SHA-256 implementation (about 2 ms
// more); made on the thread, the copy's first read need not wait for that. A digest made while the
// thread is still at it waits for the same load and start-up, no longer: both are done once per process.
#pragma once

#include <thread>

class Sha256WarmUp {
 public:
  // Starts the thread; nothing when no thread can be had.
  Sha256WarmUp();
  // Waits for the thread.
  ~Sha256WarmUp();
  Sha256WarmUp(const Sha256WarmUp&) = delete;
  Sha256WarmUp& operator=(const Sha256WarmUp&) = delete;

 private:
  std::thread m_thread;
};
