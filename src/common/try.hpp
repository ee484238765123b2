// KANTAR_TRY(expr): evaluates `expr`, a std::expected, and on an error returns
// that error at once from the enclosing function (which returns a
// std::expected whose error type takes it). The value, if any, is dropped:
// for steps whose result is only their success.
//
// KANTAR_TRY_VALUE(expr): the same, but yields the value (moved out), as in
// `auto text = KANTAR_TRY_VALUE(read_string(node));` (the argument may hold
// commas, as template arguments do). A GNU statement expression, which g++,
// mingw g++ and clang all take; not for a std::expected<void, E>, and not
// nested in its own argument.
#pragma once

#include <expected>
#include <utility>

#define KANTAR_TRY(expr)                                                   \
    do {                                                                   \
        if (auto kantar_try_result_ = (expr); !kantar_try_result_)         \
            return std::unexpected(std::move(kantar_try_result_).error()); \
    } while (false)

#define KANTAR_TRY_VALUE(...)                                                                 \
    ({                                                                                        \
        auto kantar_try_value_ = (__VA_ARGS__);                                               \
        if (!kantar_try_value_) return std::unexpected(std::move(kantar_try_value_).error()); \
        std::move(*kantar_try_value_);                                                        \
    })
