// How the tests start the program and watch it from outside: the descriptors,
// pipes and files it is given, a memory limit, allocations that fail, a
// pseudo-terminal, a console
// read off a tmux screen under wine, and the write calls the kernel counted.
// Nothing here knows what the program writes; the cases are in
// maggiorenni_test.cpp.
#pragma once

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// What is under test; the Windows pass sets it from the command line.
struct Target {
    std::vector<std::string> command;
    bool windows = false; // CR LF line ends, a slower start under wine
    // The library that makes every output flush, built for the standard
    // library of the program under test; unitbuf.so beside the tests where
    // not set.
    std::string unitbuf{};
};
extern Target target;

// The text with the target's own line end in place of each line feed.
std::string lines(const std::string &text);

// How long to wait for the program before it counts as stuck.
Clock::duration patience();

#define SKIP_ON_WINDOWS(why)                                                                       \
    if (target.windows)                                                                            \
    GTEST_SKIP() << why

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 when a signal ended the program
    int signal = 0;
    bool runaway = false; // killed: it ran past the deadline or wrote without end
    std::string left;     // from a file: what a reader of it gets after the program
    long writes = -1;     // the write calls the kernel counted, where it tells
    long reads = -1;      // the read calls the kernel counted, where it tells
    long long read = -1;  // the bytes the kernel counted as read, where it tells
};

enum class Stream : std::uint8_t {
    pipe,      // fed or drained by the test as the program goes
    file,      // a regular file holding the input, read from its start
    named,     // the file at Feed::path, as it is
    closed,    // no descriptor at all
    directory, // a descriptor that cannot be read
    full,      // /dev/full, which takes no byte
    no_reader, // a pipe whose reader has gone
    written,   // a regular file, empty at first, whose content the test reads after
    sealed,    // a file in memory sealed against writes, which refuse with EPERM
    // A pipe left non-blocking, as another program sharing it may leave it:
    // written or read only once the program waits for it, so that the
    // program finds it empty, or full from the start.
    non_blocking,
    // A pair of connected sockets in place of the pipe, as a shell may make
    // its pipes: fed or drained as a pipe is.
    socket,
};

void PrintTo(Stream kind, std::ostream *os);

// Allocations that fail in the target, through a library preloaded into it
// (failmalloc.c): the n-th alone, or with `onwards` every one from the n-th
// on, counted from the first the loader makes.
struct Failing {
    unsigned long nth = 0; // 0: none
    bool onwards = false;
};

// Why no library can be preloaded into the target, to make its allocations
// fail or its output flush, or nothing: a sanitizer that must be loaded first
// forbids it too.
std::string cannot_preload();

struct Feed {
    std::string input;
    std::size_t word_bytes = 0; // after the input, one word of this many letters
    Stream in = Stream::pipe;
    Stream out = Stream::pipe;
    Stream err = Stream::pipe; // or closed, or non_blocking, full when the program starts
    rlim_t address_space = 0;
    rlim_t file_size = 0; // where set, the most a file written may hold
    std::string path{}; // for Stream::named
    std::vector<std::string> arguments{};
    std::vector<std::string> launcher{}; // a command to run the target through
    Failing failing{};
    // Every output operation flushes standard output, as `<< flush` after
    // each would, through a library preloaded into the target (unitbuf.cpp).
    bool flushing = false;
    bool sigpipe_ignored = false; // as a shell's `trap '' PIPE` leaves it
    // A pipe kept open once the input is sent, as by someone who may type
    // more: the program ends only of itself.
    bool input_left_open = false;
    // Into a pipe, the input in writes of these sizes, the rest in one: each
    // once the program has drained the pipe of the one before, so that each
    // of its reads gets one piece at most.
    std::vector<std::size_t> pieces{};
};

// Runs the target on one input to its end, as a pipe or file would feed it.
Outcome run(const Feed &feed);

// A file whose size says more than reading it gives, as sysfs attributes do,
// and whose content `fits`; empty where none is found. It is only read.
std::string file_overstating_its_size(const std::function<bool(const std::string &)> &fits);

// An Italian locale whose system messages are translated, for the target to
// run under: the machine's own, or else one made with localedef in a folder
// of its own, which goes with the object. `launcher` sets it in the
// target's environment; `missing` says why there is none, where there is
// none.
class TranslatedLocale {
public:
    TranslatedLocale();
    ~TranslatedLocale();
    TranslatedLocale(const TranslatedLocale &) = delete;
    TranslatedLocale &operator=(const TranslatedLocale &) = delete;
    TranslatedLocale(TranslatedLocale &&) = delete;
    TranslatedLocale &operator=(TranslatedLocale &&) = delete;

    std::vector<std::string> launcher;
    std::string missing;

private:
    std::string folder_;
};

// Why strace cannot trace the program here, or nothing.
std::string cannot_trace();

// Runs the target as run() does, under strace, with the first `call` ("read",
// "write", or "poll", the wait for a stream that would block) that it makes
// on standard stream `stream_fd` failing with EINTR, as a signal would make
// it; `interrupted` tells that it did.
Outcome run_interrupted(Feed feed, const std::string &call, int stream_fd, bool &interrupted);

// Whether the kernel counts a process's read and write calls where the tests
// can read them.
bool counts_calls();

// Runs the target on an input that is whole before it starts, in a file or in
// a pipe that already holds it, with its output going to /dev/null, and
// counts its read and write calls: read from /proc after it ended, before it
// is reaped.
Outcome run_counting_calls(const std::string &input, Stream in);

// Someone at the program's input and output: through pipes, at a
// pseudo-terminal, or at a console whose screen they read.
class Person {
public:
    Person() = default;
    Person(const Person &) = delete;
    Person &operator=(const Person &) = delete;
    Person(Person &&) = delete;
    Person &operator=(Person &&) = delete;
    virtual ~Person() = default;

    // Waits until exactly `text` has come out after what was seen before.
    virtual ::testing::AssertionResult sees(const std::string &text) = 0;
    // Nothing more has come out once the program has taken all that was
    // typed and waits to read more; where the program cannot be watched so,
    // under wine, for `span`.
    virtual ::testing::AssertionResult sees_nothing_new(Clock::duration span) = 0;
    // Waits until exactly `text` has come out on standard error after what
    // was told before; a screen shows it among the rest.
    virtual ::testing::AssertionResult is_told(const std::string &text) = 0;
    // Where the cursor stands after a prompt, the program starts a new line
    // on the screen for what it tells: a pseudo-terminal gets the line end,
    // through pipes nothing comes.
    virtual ::testing::AssertionResult sees_a_new_line() = 0;
    // Waits until `message`, given without its line end, is told at the
    // margin of a row of the screen that shows nothing else, whatever took
    // the cursor there, and its line end takes the cursor to the margin of
    // the next row: judged by where the screen's cursor stands, not by the
    // bytes. Where no screen shows it, it is told with its line end.
    virtual ::testing::AssertionResult is_told_alone(const std::string &message) = 0;
    virtual void types(const std::string &text) = 0;
    // Hands over what was typed without a line end; false where that cannot
    // be done.
    virtual bool hands_over() = 0;
    // Ends the input at the start of a line.
    virtual void ends_input() = 0;
    // Waits until the program sleeps waiting for its input, in a call that
    // only input or a hang-up ends, as the system tells: a poll without a
    // timeout, or a read that waits for a byte as long as it takes.
    virtual ::testing::AssertionResult waits() = 0;
    // The terminal hangs up, as when its window is closed; false where that
    // cannot be done.
    virtual bool hangs_up() = 0;
    // Stops the program as job control does, until it is resumed, or where
    // it stops itself (Modes::stops_after_write), waits for that; false
    // where that cannot be done.
    virtual bool suspends() = 0;
    virtual void resumes() = 0;
    // Waits for the program to end: what came after the last thing seen (a
    // screen shows standard error there too) and how it ended.
    virtual Outcome finish() = 0;
};

enum class Way : std::uint8_t { pipes, terminal };

void PrintTo(Way way, std::ostream *os);

// How a Linux pseudo-terminal is set. By default it hands over whole lines
// and echoes nothing, so that the program's own bytes are all that comes
// out, each line feed as the CR LF that the terminal makes of it; a case
// that needs what a person's terminal does asks for it.
struct Modes {
    bool echo = false;          // what is typed shows among what is written
    bool canonical = true;      // reads give whole lines, not keys as they come
    // Where keys come as they are typed: the bytes a read waits for (stty
    // min), and the tenths of a second it waits, where min is 0 for the
    // first, else between two (stty time).
    unsigned char least = 1;
    unsigned char tenths = 0;
    bool cr_is_enter = false;   // Enter gives a CR, which is not made a line feed
    bool lf_made_cr = false;    // Ctrl-J's line feed made a CR (stty inlcr)
    bool two_terminals = false; // standard output on a terminal of its own
    // Standard error on the terminal too, as a person's is: what the program
    // tells shows among the rest, and what is left at the end is told.
    bool errors_shown = false;
    bool output_to_a_file = false; // the prompts go into a file, not shown
    bool output_discarded = false; // the prompts go to /dev/null
    // The prompts go into a pipe, as into `| tee`, whose reader may show them
    // on the same screen; standard error on the terminal.
    bool output_to_a_pipe = false;
    bool reader_gone = false; // that pipe's reader gone, SIGPIPE ignored: the prompts fail
    bool socket_pair = false; // that pipe a pair of sockets, as a shell may make its pipes
    bool echo_enter = false; // Enter's line feed echoed, with echo off (stty echonl)
    bool no_onlcr = false;   // output processed, but a line feed left as it is (stty -onlcr)
    bool onlret = false;     // a line feed said to return to the margin (stty onlret)
    char eol = '\0';         // where set, a character that ends a line too (stty eol)
    char eol2 = '\0';        // and another (stty eol2)
    bool no_echoctl = false; // a control character echoed as it is, not as ^X (stty -echoctl)
    bool no_iexten = false;  // eol2 ends no line (stty -iexten)
    // Output processing off (stty raw, -opost): a line feed leaves the
    // cursor in its column, and the bytes come out as written.
    bool raw_output = false;
    int on_dev_tty = -1; // a standard stream opened anew on /dev/tty, the terminal it stands for
    // SIGHUP ignored, as `trap '' HUP` leaves it: a hang-up ends the input,
    // not the program.
    bool hangup_ignored = false;
    // Where set, the program runs under strace and stops itself, as SIGSTOP
    // stops it, right after its n-th write into a pipe: a person who suspends
    // it waits for that stop, and can type while it stands there.
    int stops_after_write = 0;
    // Where set, the program runs under strace, and its first poll fails
    // with EINTR, as a signal would make it fail.
    bool first_poll_interrupted = false;
};

// Under wine: someone at wine's cmd, in a console, types the program's path
// with its standard output and standard error sent to files
// (`> out.txt 2> err.txt`), then `typed`, each line feed an Enter, and ends
// the input with Ctrl-Z: what the files hold, and the status cmd was left.
Outcome typed_at_cmd(const std::string &typed);

// What this machine lacks to meet the target the given way, at a terminal
// set as `modes` says, or nothing.
std::string missing_for(Way way, const Modes &modes = {});

// A person who meets the target the given way: at a terminal that is a
// pseudo-terminal on Linux, set as `modes` says, and a console in tmux under
// wine.
std::unique_ptr<Person> meet(Way way, const Modes &modes = {});
