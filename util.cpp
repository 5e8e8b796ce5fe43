/*
 * Helpers that end the program with a message on a fatal error, allocate zeroed memory or fail,
 * and format the clock text.
 */
#include "util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void die(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);

    std::size_t len = std::strlen(fmt);
    // A format ending in a colon asks for the reason: "malloc:" is followed by a space and the
    // text for errno.
    if (len > 0 && fmt[len - 1] == ':') {
        fputc(' ', stderr);
        perror(nullptr);
    } else {
        fputc('\n', stderr);
    }
    exit(1);
}

void *ecalloc(std::size_t count, std::size_t size)
{
    void *p = calloc(count, size);
    if (!p) die("calloc:");
    return p;
}

void formatclock(char *buf, std::size_t size, std::time_t t)
{
    // Leaves an empty string if localtime() fails.
    if (size > 0) buf[0] = '\0';
    if (const struct tm *tm = localtime(&t))
        snprintf(buf, size, "%d-%d-%d %d:%d:%d", tm->tm_mday, tm->tm_mon + 1, tm->tm_year + 1900,
                 tm->tm_hour, tm->tm_min, tm->tm_sec);
}
