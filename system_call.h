// The one door through which the platform layer calls the system. In the program as shipped it
// only makes the call. The test build of the program (REPDIGIT_FAULT_INJECTION, see
// tests/fault_injection.cpp) counts the calls and can fail a chosen one without making it, so
// that a test can see what the program does with each failure.
#pragma once

#include <type_traits>

namespace repdigit::platform {

#ifdef REPDIGIT_FAULT_INJECTION
// Counts the call named `name`. True where it is the call to fail: errno, and on Windows the
// thread's last error, then hold the error chosen for it.
bool fail_this_call(const char* name);
#endif

// Makes `call` and returns what it returns; in the test build, returns `failed` instead where
// this call is the one to fail.
template <class Call>
std::invoke_result_t<Call> system_call([[maybe_unused]] const char* name,
                                       [[maybe_unused]] std::invoke_result_t<Call> failed,
                                       Call call) {
#ifdef REPDIGIT_FAULT_INJECTION
  if (fail_this_call(name)) return failed;
#endif
  return call();
}

}  // namespace repdigit::platform
