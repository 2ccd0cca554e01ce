// system_call: every call of the platform layer to the system goes through it. In the program as
// shipped it only makes the call; the test build (REPDIGIT_FAULT_INJECTION,
// tests/fault_injection.cpp) logs, fails or pauses each, for tests/call_sweep.cpp.
#pragma once

#include <type_traits>

#include "platform.h"

namespace repdigit::platform {

// What a call is about: the name it is given, or an open file, which the test build's log shows
// by the name it was opened under.
struct subject {
  // Implicit, so that each call names its subject as it stands.
  // cppcheck-suppress noExplicitConstructor
  subject(file_handle open_file) : file(open_file) {}  // NOLINT(google-explicit-constructor)
  // cppcheck-suppress noExplicitConstructor
  subject(const char* file_name) : name(file_name) {}  // NOLINT(google-explicit-constructor)

  file_handle file = no_file;
  const char* name = nullptr;
};

#ifdef REPDIGIT_FAULT_INJECTION
// Counts and logs the call. True where it is the call to fail: errno, and on Windows the thread's
// last error, then hold the error chosen for it.
bool before_call(const char* call, const subject& about);
// Learns the file that an open returned (`result`, no_file for a call that returns no file), then
// pauses where the test asked; errno and the last error are kept.
void after_call(const char* call, const subject& about, file_handle result);
#endif

// Makes `call` about `about` and returns what it returns; in the test build, returns `failed`
// instead where this call is the one to fail.
template <class Call>
std::invoke_result_t<Call> system_call([[maybe_unused]] const char* name,
                                       [[maybe_unused]] const subject& about,
                                       [[maybe_unused]] std::invoke_result_t<Call> failed,
                                       Call call) {
#ifdef REPDIGIT_FAULT_INJECTION
  if (before_call(name, about)) return failed;
  auto result = call();
  if constexpr (std::is_same_v<decltype(result), file_handle>) {
    after_call(name, about, result);
  } else {
    after_call(name, about, no_file);
  }
  return result;
#else
  return call();
#endif
}

}  // namespace repdigit::platform
