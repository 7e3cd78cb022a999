/* Preloaded into the program under test, fails its allocations as asked:
 * FAILMALLOC_AT=N fails the N-th alone, FAILMALLOC_FROM=N the N-th and every
 * one after it, counting malloc, calloc and realloc from the first, the
 * loader's and the runtimes' at start-up included. A failed one sets errno to
 * ENOMEM, as the C library's own does. It calls glibc's allocator. */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *old, size_t size);

static unsigned long counted;

static int fails(void)
{
    static unsigned long at;
    static unsigned long from;
    static int read;
    if (!read) {
        /* getenv allocates nothing, so it can be asked from in here. */
        const char *value = getenv("FAILMALLOC_AT");
        at = value != NULL ? strtoul(value, NULL, 10) : 0;
        value = getenv("FAILMALLOC_FROM");
        from = value != NULL ? strtoul(value, NULL, 10) : 0;
        read = 1;
    }
    ++counted;
    if (counted == at || (from != 0 && counted >= from)) {
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void *malloc(size_t size) { return fails() ? NULL : __libc_malloc(size); }

void *calloc(size_t count, size_t size) { return fails() ? NULL : __libc_calloc(count, size); }

void *realloc(void *old, size_t size)
{
    return old != NULL && size == 0 ? __libc_realloc(old, size)
           : fails()                ? NULL
                                    : __libc_realloc(old, size);
}
