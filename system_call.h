// system_call: every call of the platform layer to the system goes through it. In the program as
// shipped it only makes the call; the test build (REPDIGIT_FAULT_INJECTION,
// tests/fault_injection.cpp) logs, fails or pauses each, for tests/call_sweep.cpp.
#pragma once

#include <type_traits>

namespace repdigit::platform {

// What a call is about: the name it is given, or the descriptor of a file that the program opened
// by name, which the test build's log shows by that name.
struct subject {
  // Implicit, so that each call names its subject as it stands.
  // cppcheck-suppress noExplicitConstructor
  subject(int descriptor) : fd(descriptor) {}  // NOLINT(google-explicit-constructor)
  // cppcheck-suppress noExplicitConstructor
  subject(const char* file) : name(file) {}  // NOLINT(google-explicit-constructor)

  int fd = -1;
  const char* name = nullptr;
};

#ifdef REPDIGIT_FAULT_INJECTION
// Counts and logs the call. True where it is the call to fail: errno, and on Windows the thread's
// last error, then hold the error chosen for it.
bool before_call(const char* call, const subject& about);
// Learns the descriptor that an open returned, then pauses where the test asked; errno and the
// last error are kept.
void after_call(const char* call, const subject& about, long long result);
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
  if constexpr (std::is_integral_v<decltype(result)>) {
    after_call(name, about, static_cast<long long>(result));
  } else {
    after_call(name, about, 0);
  }
  return result;
#else
  return call();
#endif
}

}  // namespace repdigit::platform
