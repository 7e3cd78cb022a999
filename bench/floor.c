/* The floor under the program's time on bulk input: reads standard input in
 * large blocks and writes the same bytes the program writes for a well-formed
 * list (the prompts and the result), with no checks and no stream library. It
 * is what the input and output cost alone, not a program to use. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char out[1 << 16];
static size_t used;

static void put(const char *text, size_t length)
{
    if (used + length > sizeof out) {
        if (write(1, out, used) < 0)
            _exit(1);
        used = 0;
    }
    memcpy(out + used, text, length);
    used += length;
}

int main(void)
{
    static char in[1 << 16];
    static const char name[] = "Nome (*=fine): ", age[] = "Eta': ";
    long count = 0, value = 0;
    int at_age = 0, in_word = 0, sentinel = 0, negative = 0;
    ssize_t got;

    put(name, sizeof name - 1);
    while ((got = read(0, in, sizeof in)) > 0) {
        for (ssize_t i = 0; i < got; i++) {
            const char c = in[i];
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                if (!in_word)
                    continue;
                in_word = 0;
                if (at_age) {
                    count += (negative ? -value : value) >= 18;
                    value = negative = 0;
                    put(name, sizeof name - 1);
                } else if (sentinel) {
                    goto done;
                } else {
                    put(age, sizeof age - 1);
                }
                at_age = !at_age;
            } else {
                sentinel = !in_word && c == '*';
                in_word = 1;
                if (at_age && c == '-')
                    negative = 1;
                else if (at_age)
                    value = value * 10 + (c - '0');
            }
        }
    }
done:;
    char line[64];
    put(line, (size_t)snprintf(line, sizeof line, "I maggiorenni sono = %ld\n", count));
    return write(1, out, used) < 0;
}
