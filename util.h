#pragma once

#include <cstddef>

[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void *ecalloc(std::size_t count, std::size_t size);
