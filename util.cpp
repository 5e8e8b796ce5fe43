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
