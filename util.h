#pragma once

#include <cstddef>
#include <ctime>

[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void *ecalloc(std::size_t count, std::size_t size);
// The bar's clock and the status program's text for a moment: day-month-year
// hour:minute:second of the local time, without leading zeros.
void formatclock(char *buf, std::size_t size, std::time_t t);
