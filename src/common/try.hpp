// KANTAR_TRY(expr): evaluates `expr`, a std::expected, and on an error returns
// that error at once from the enclosing function (which returns a
// std::expected whose error type takes it). The value, if any, is dropped:
// for steps whose result is only their success.
#pragma once

#include <expected>
#include <utility>

#define KANTAR_TRY(expr)                                                   \
    do {                                                                   \
        if (auto kantar_try_result_ = (expr); !kantar_try_result_)         \
            return std::unexpected(std::move(kantar_try_result_).error()); \
    } while (false)
