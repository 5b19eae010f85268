#pragma once

#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs work with the interpreter lock released, so that other Python threads
// run while it blocks, and takes the lock back before returning or throwing.
// Not a scoped guard on purpose: while the interpreter is exiting, taking the
// lock back ends a daemon thread by unwinding its stack, and an unwinding
// that starts in a destructor ends the whole process instead. work() must
// not touch Python objects.
template <typename Work> auto withoutInterpreterLock(Work &&work) -> decltype(work())
{
    using Result = decltype(work());
    std::exception_ptr error;
    PyThreadState *state = PyEval_SaveThread();
    if constexpr (std::is_void_v<Result>) {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        PyEval_RestoreThread(state);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        PyEval_RestoreThread(state);
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
