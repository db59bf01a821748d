// The hooks through which the standard library reports a failed check of its own (a bound, a
// precondition), which packagers turn on: libstdc++'s with _GLIBCXX_ASSERTIONS, libc++ 14's
// with _LIBCPP_DEBUG=0. Each writes what failed to standard error and aborts, as the library's
// own hook does.

#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
#include <__debug>
#endif

#include "abort.h"
#include "decimal_text.h"

#if defined(__GLIBCXX__)
namespace std {
[[noreturn]] void __glibcxx_assert_fail(const char* file, int line, const char* function,
                                        const char* condition) noexcept {
    layer::abort_with_message({file, ":", freestanding::DecimalText(line).text(), ": ", function,
                               ": Assertion '", condition, "' failed.\n"});
}
} // namespace std
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
_LIBCPP_BEGIN_NAMESPACE_STD

namespace {
[[noreturn]] void report_libcxx_assertion(const __libcpp_debug_info& failure) {
    layer::abort_with_message(
        {failure.__file_, ":", freestanding::DecimalText(failure.__line_).text(),
         ": _LIBCPP_ASSERT '", failure.__pred_, "' failed. ", failure.__msg_, "\n"});
}
} // namespace

// Read-only, as nothing here links the library's setter: a writable code pointer at the fixed
// address of a program with no other initialised data would be what an attacker looks for.
extern "C" const __libcpp_debug_function_type libcxx_assertion_hook = report_libcxx_assertion;
extern __libcpp_debug_function_type __libcpp_debug_function
    __attribute__((alias("libcxx_assertion_hook")));

_LIBCPP_END_NAMESPACE_STD
#endif
