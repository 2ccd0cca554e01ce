// system_call: every call of the platform layer to the system goes through it, by its row in its
// system's table of calls (calls_posix.h, calls_windows.h). In the program as shipped it only makes
// the call; the test build (REPDIGIT_FAULT_INJECTION, tests/fault_injection.cpp) logs, fails or
// pauses each, for tests/call_sweep.cpp.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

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

// A row of a system's table of calls, as the tests read it: the call's name as the log shows it,
// and the errors that the system's documentation gives for it.
struct call_row {
  const char* name = nullptr;
  std::span<const system_code> errors{};
};

// A row with its function, which system_call makes, so that the name in the log is always the
// call's own.
template <class Function>
struct system_function : call_row {
  constexpr system_function(const char* call_name, Function* call,
                            std::span<const system_code> call_errors)
      : call_row{call_name, call_errors}, function(call) {}
  Function* function = nullptr;
};

#ifdef REPDIGIT_FAULT_INJECTION
// Counts and logs the call. True where it is the call to fail: errno, and on Windows the thread's
// last error, then hold the error chosen for it.
bool before_call(const char* call, const subject& about);
// Shows the test build the call's arguments that are numbers, in order (0 for any other), so that
// its log can show how a file is opened, whatever spells the flags in the source.
void arguments_of(const char* call, const subject& about,
                  std::initializer_list<unsigned long long> numbers);

template <class Argument>
unsigned long long as_number(const Argument& argument) {
  if constexpr (std::is_integral_v<Argument> || std::is_enum_v<Argument>) {
    return static_cast<unsigned long long>(argument);
  } else {
    return 0;
  }
}
// Learns the file that an open returned (`result`, no_file for a call that returns no file), then
// pauses where the test asked; errno and the last error are kept.
void after_call(const char* call, const subject& about, file_handle result);
#endif

// Makes the call of the row `call` about `about` with `arguments`, and returns what it returns;
// in the test build, returns `failed` instead where this call is the one to fail.
template <class Function, class... Arguments>
std::invoke_result_t<Function*, Arguments...> system_call(
    const system_function<Function>& call, [[maybe_unused]] const subject& about,
    [[maybe_unused]] std::type_identity_t<std::invoke_result_t<Function*, Arguments...>> failed,
    Arguments&&... arguments) {
#ifdef REPDIGIT_FAULT_INJECTION
  arguments_of(call.name, about, {as_number(arguments)...});
  if (before_call(call.name, about)) return failed;
  auto result = std::invoke(call.function, std::forward<Arguments>(arguments)...);
  if constexpr (std::is_same_v<decltype(result), file_handle>) {
    after_call(call.name, about, result);
  } else {
    after_call(call.name, about, no_file);
  }
  return result;
#else
  return std::invoke(call.function, std::forward<Arguments>(arguments)...);
#endif
}

}  // namespace repdigit::platform
