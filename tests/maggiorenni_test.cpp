// Black-box tests: each one runs the built program as its users do, through
// pipes, files or a pseudo-terminal, and judges the bytes it writes and its
// exit status.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What is under test; the Windows pass sets it from the command line.
struct Target {
    std::vector<std::string> command{MAGGIORENNI_PROGRAM};
    bool windows = false; // CR LF line ends, a slower start under wine
} target;

const std::string NAME = "Nome (*=fine): ";
const std::string AGE = "Eta': ";
const std::string RESULT = "I maggiorenni sono = ";
const std::string ENDED = "maggiorenni: input terminato prima di \"*\"\n";
const std::string BAD_AGE = "maggiorenni: eta' non valida\n";
const std::string READ_ERROR = "maggiorenni: errore di lettura\n";
const std::string NO_MEMORY = "maggiorenni: memoria esaurita\n";
const std::string WRITE_ERROR = "maggiorenni: errore di scrittura\n";

// The text with the target's own line end in place of each line feed.
std::string lines(const std::string &text)
{
    if (!target.windows)
        return text;
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

Clock::duration patience() { return target.windows ? 30s : 5s; }

#define SKIP_ON_WINDOWS(why)                                                                       \
    if (target.windows)                                                                            \
    GTEST_SKIP() << why

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 when a signal ended the program
    int signal = 0;
    bool runaway = false; // killed: it ran past the deadline or wrote without end
};

void record_exit(int wstatus, Outcome &o)
{
    if (WIFEXITED(wstatus))
        o.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        o.signal = WTERMSIG(wstatus);
}

void make_pipe(int fds[2]) { ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno); }

// The words of a command as execvp takes them; they live as long as `command`.
std::vector<char *> argv_of(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts the target with the given descriptors as its standard streams (-1:
// leave it closed) and, when `address_space` is set, that memory limit.
pid_t spawn(int in, int out, int err, rlim_t address_space = 0, int terminal = -1)
{
    std::vector<char *> argv = argv_of(target.command);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (terminal >= 0) {
        setsid();
        ioctl(terminal, TIOCSCTTY, 0);
    }
    int wanted[] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd) {
        if (wanted[fd] < 0)
            close(fd);
        else if (wanted[fd] != fd)
            dup2(wanted[fd], fd);
        else
            fcntl(fd, F_SETFD, 0);
    }
    if (address_space != 0) {
        rlimit limit{address_space, address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    signal(SIGPIPE, SIG_DFL); // the test ignores it; the program must not inherit that
    execvp(argv[0], argv.data());
    _exit(127);
}

enum class Stream { pipe, file, closed, directory, full };

struct Feed {
    std::string input;
    std::size_t word_bytes = 0; // after the input, one word of this many letters
    Stream in = Stream::pipe;
    Stream out = Stream::pipe;
    rlim_t address_space = 0;
};

// A descriptor open on a regular file that holds `text`, read from its start.
int file_holding(const std::string &text)
{
    std::FILE *file = std::tmpfile();
    if (file == nullptr)
        return -1;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Runs the target on one input to its end, as a pipe or file would feed it.
Outcome run(const Feed &feed)
{
    Outcome o;
    int in[2];
    int out[2];
    int err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    int child_in = feed.in == Stream::pipe        ? in[0]
                   : feed.in == Stream::file      ? file_holding(feed.input)
                   : feed.in == Stream::directory ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                   : -1;
    int child_out = feed.out == Stream::pipe   ? out[1]
                    : feed.out == Stream::full ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                                : -1;
    pid_t pid = spawn(child_in, child_out, err[1], feed.address_space);
    for (int fd : {in[0], out[1], err[1]})
        close(fd);
    if (child_in != in[0] && child_in >= 0)
        close(child_in);
    if (child_out != out[1] && child_out >= 0)
        close(child_out);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    const std::string letters(1 << 16, 'x');
    const std::string input = feed.in == Stream::pipe ? feed.input : std::string();
    std::size_t sent = 0;
    std::size_t word_left = feed.word_bytes;
    int to_child = in[1];
    if (input.empty() && word_left == 0) {
        close(to_child);
        to_child = -1;
    }
    int from_child[] = {out[0], err[0]};
    std::string *into[] = {&o.out, &o.err};
    const auto deadline = Clock::now() + patience();

    // Done once the program has ended and its output is drained: a helper it
    // started (wine's services) may keep the pipes open long after.
    int wstatus = 0;
    bool ended = false;
    while (from_child[0] >= 0 || from_child[1] >= 0) {
        ended = ended || waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!ended && (Clock::now() > deadline || o.out.size() > (std::size_t{1} << 20))) {
            o.runaway = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[] = {
            {to_child, POLLOUT, 0}, {from_child[0], POLLIN, 0}, {from_child[1], POLLIN, 0}};
        int ready = poll(fds, 3, ended ? 0 : 50);
        if (ready < 0)
            continue;
        if (ready == 0 && ended)
            break;
        if (fds[0].revents != 0) {
            ssize_t n = sent < input.size()
                            ? write(to_child, input.data() + sent, input.size() - sent)
                            : write(to_child, letters.data(), std::min(word_left, letters.size()));
            if (n > 0 && sent < input.size())
                sent += n;
            else if (n > 0)
                word_left -= n;
            if ((n < 0 && errno != EAGAIN) || (sent == input.size() && word_left == 0)) {
                close(to_child);
                to_child = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i + 1].revents == 0)
                continue;
            char buffer[65536];
            ssize_t n = read(from_child[i], buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                close(from_child[i]);
                from_child[i] = -1;
            }
        }
    }
    for (int fd : {to_child, from_child[0], from_child[1]})
        if (fd >= 0)
            close(fd);
    if (!ended)
        waitpid(pid, &wstatus, 0);
    record_exit(wstatus, o);
    return o;
}

// ---------------------------------------------------------------------------
// Whole runs: one input in, the exact bytes and status out.

struct Case {
    const char *name;
    std::string input;
    std::string out; // with \n for the line end; the Windows pass turns it into CR LF
    int status;
    std::string err;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Names each instance of a table's test after its row.
const auto by_name = [](const auto &info) { return std::string(info.param.name); };

// The prompts of `entries` complete entries and of the name that follows them.
std::string prompts(int entries)
{
    std::string text;
    for (int i = 0; i < entries; ++i)
        text += NAME + AGE;
    return text + NAME;
}

Case counts(const char *name, std::string input, int entries, const std::string &count)
{
    return {name, std::move(input), prompts(entries) + RESULT + count + "\n", 0, ""};
}

Case fails(const char *name, std::string input, std::string out, std::string err)
{
    return {name, std::move(input), std::move(out), 1, std::move(err)};
}

class Run : public ::testing::TestWithParam<Case> {};

TEST_P(Run, WritesExactlyThisAndExits)
{
    const Case &c = GetParam();
    Outcome o = run({c.input});
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, lines(c.out));
    EXPECT_EQ(o.err, lines(c.err));
    EXPECT_EQ(o.status, c.status) << "signal " << o.signal;
}

INSTANTIATE_TEST_SUITE_P(
    Counting, Run,
    ::testing::Values(
        Case{"sentinel_first", "*\n", NAME + RESULT + "0\n", 0, ""},
        counts("one_item_a_line", "anna\n17\nbruno\n18\ncarla\n30\n*\n", 3, "2"),
        counts("all_on_one_line_without_line_end", "anna 17 bruno 18 carla 30 *", 3, "2"),
        counts("white_space_of_every_kind", "\n\n  anna\t\r\n\v\f17\r\n\r\n *\r\n", 1, "0"),
        counts("zero_negative_and_large_ages", "a 0 b -5 c 200 *", 3, "1"),
        counts("plus_sign_and_leading_zeros_are_decimal", "a +18 b 018 c 0017 *", 3, "2"),
        counts("ages_at_the_32_bit_bounds", "a 2147483647 b -2147483648 *", 2, "1"),
        counts("asterisk_in_a_longer_word_is_a_name", "** 20 *a 20 a* 20 *", 3, "3"),
        counts("names_sorting_before_the_asterisk", "(anna) 20 ! 30 ) 40 *", 3, "3"),
        counts("same_name_twice_is_two_people", "anna 20 anna 30 *", 2, "2"),
        counts("letters_after_the_digits_are_the_next_name", "anna 20bruno 18 *", 2, "2"),
        counts("sentinel_right_after_the_digits", "anna 20*", 1, "1"),
        counts("bytes_of_a_name_taken_as_they_come", "Niccol\xf2 30 \xe2\x82\xac 40 *", 2, "2")),
    by_name);

INSTANTIATE_TEST_SUITE_P(
    Failing, Run,
    ::testing::Values(
        fails("no_input_at_all", "", NAME, ENDED),
        fails("only_white_space", " \n\t\n", NAME, ENDED),
        fails("ended_at_an_age", "anna\n", NAME + AGE, ENDED),
        fails("ended_at_a_name", "anna 20\n", prompts(1), ENDED),
        fails("age_in_words", "anna venti *", NAME + AGE, BAD_AGE),
        fails("name_with_a_blank", "anna maria 20 *", NAME + AGE, BAD_AGE),
        fails("lone_plus", "anna + 20 *", NAME + AGE, BAD_AGE),
        fails("lone_minus_at_the_end", "anna -", NAME + AGE, BAD_AGE),
        fails("age_above_32_bits", "anna 2147483648 *", NAME + AGE, BAD_AGE),
        fails("age_below_32_bits", "anna -2147483649 *", NAME + AGE, BAD_AGE),
        fails("sentinel_where_an_age_belongs", "anna * ", NAME + AGE, BAD_AGE)),
    by_name);

// Standard streams that cannot be read or written.
struct Fault {
    const char *name;
    Feed feed;
    std::string out;
    std::string err;
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

Fault unreadable(const char *name, Stream in)
{
    Feed feed;
    feed.in = in;
    return {name, feed, NAME, READ_ERROR};
}

Fault unwritable(const char *name, std::string input, Stream in, Stream out)
{
    Feed feed;
    feed.input = std::move(input);
    feed.in = in;
    feed.out = out;
    return {name, feed, "", WRITE_ERROR};
}

std::string entries_without_end(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "anna 20\n";
    return text;
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, EndWithTheirMessage)
{
    const Fault &f = GetParam();
    Outcome o = run(f.feed);
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, f.out);
    EXPECT_EQ(o.err, lines(f.err));
    EXPECT_EQ(o.status, 1) << "signal " << o.signal;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Faults,
    ::testing::Values(
        unreadable("input_is_a_directory", Stream::directory),
        unreadable("input_closed", Stream::closed),
        // From a file the whole input is at hand, so the first flush is the
        // last one: only the check after it can see the failure.
        unwritable("output_full", "anna 20 *\n", Stream::pipe, Stream::full),
        unwritable("output_full_input_a_file", "anna 20 *\n", Stream::file, Stream::full),
        unwritable("output_closed", "anna 20 *\n", Stream::pipe, Stream::closed),
        unwritable("output_closed_input_a_file", "anna 20 *\n", Stream::file, Stream::closed),
        // Found at the first write that fails, not after reading on to the
        // end of the input, where no "*" would come.
        unwritable("output_full_midway", entries_without_end(100000), Stream::pipe, Stream::full),
        unwritable("output_full_midway_input_a_file", entries_without_end(100000), Stream::file,
                   Stream::full)),
    by_name);

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER                                                               \
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER
#endif

TEST(Memory, WordLargerThanMemory)
{
    SKIP_ON_WINDOWS("wine itself does not start under a limit on its address space");
    SKIP_UNDER_ADDRESS_SANITIZER;
    Feed feed{"", std::size_t{1} << 30};
    feed.address_space = rlim_t{128} << 20;
    Outcome o = run(feed);
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, NAME);
    EXPECT_EQ(o.err, NO_MEMORY);
    EXPECT_EQ(o.status, 1) << "signal " << o.signal;
}

// From a limit that is enough down to one too small to start the program:
// at each one it does its work or says that memory ran out, until the limit
// is too small for the program's own code ever to run (the loader gives up,
// or the C++ runtime cannot even make an exception). An uncaught bad_alloc
// while the streams are being set up is none of these.
TEST(Memory, EveryLimitAtStartUp)
{
    SKIP_ON_WINDOWS("wine itself does not start under a limit on its address space");
    SKIP_UNDER_ADDRESS_SANITIZER;
    const std::string done = prompts(1) + RESULT + "1\n";
    int refused = 0;
    Outcome o;
    rlim_t kib = rlim_t{8} * 1024;
    for (; kib > 0; kib -= 8) {
        Feed feed{"anna 20 *\n"};
        feed.address_space = kib << 10;
        o = run(feed);
        if (o.status == 0) {
            ASSERT_EQ(o.out, done) << "at " << kib << " KiB";
        } else if (o.status == 1 && o.err == NO_MEMORY) {
            ++refused;
        } else {
            break;
        }
    }
    const bool before_main =
        o.status == 127
        || (o.signal == SIGABRT && o.err == "terminate called without an active exception\n");
    EXPECT_TRUE(before_main) << "at " << kib << " KiB: status " << o.status << ", signal "
                             << o.signal << ", " << ::testing::PrintToString(o.err);
    EXPECT_GT(refused, 0) << "no limit met the program's own start-up";
}

// Bulk input is not flushed prompt by prompt: with every answer at hand, in a
// file or in a pipe that already holds them all, the prompts go out in full
// buffers. Counted as the write calls the kernel saw, read before the program
// is reaped.
class Bulk : public ::testing::TestWithParam<Stream> {};

TEST_P(Bulk, GoesOutInFullBuffers)
{
    SKIP_ON_WINDOWS("wine's own write calls would be counted with the program's");
    if (access("/proc/self/io", R_OK) != 0)
        GTEST_SKIP() << "no /proc/PID/io to count write calls with";
    const int entries = 5000;
    const std::string input = entries_without_end(entries) + "*\n";
    int in = -1;
    if (GetParam() == Stream::file) {
        in = file_holding(input);
    } else {
        int fds[2];
        make_pipe(fds);
        ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()))
            << "the pipe holds less than the input";
        close(fds[1]);
        in = fds[0];
    }
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = spawn(in, out, out);
    close(in);
    close(out);

    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, pid, &ended, WEXITED | WNOWAIT), 0) << std::strerror(errno);
    long writes = -1;
    std::FILE *io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (io != nullptr) {
        char line[128];
        while (std::fgets(line, sizeof line, io) != nullptr)
            std::sscanf(line, "syscw: %ld", &writes);
        std::fclose(io);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    record_exit(wstatus, o);
    ASSERT_EQ(o.status, 0) << "signal " << o.signal;
    ASSERT_GE(writes, 1) << "no write count in /proc/" << pid << "/io";

    const std::size_t bytes = prompts(entries).size() + RESULT.size() + 5;
    EXPECT_LE(writes, static_cast<long>(bytes / 1024))
        << writes << " write calls for " << bytes << " bytes of output";
}

void PrintTo(Stream from, std::ostream *os) { *os << (from == Stream::file ? "file" : "pipe"); }

INSTANTIATE_TEST_SUITE_P(From, Bulk, ::testing::Values(Stream::file, Stream::pipe),
                         [](const auto &info) { return ::testing::PrintToString(info.param); });

// ---------------------------------------------------------------------------
// Dialogues: a person answers each prompt only once it is there to read; an
// unflushed prompt leaves them waiting in vain, and the test with them.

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
    // Nothing more comes out for a while.
    virtual ::testing::AssertionResult sees_nothing_new(Clock::duration span) = 0;
    virtual void types(const std::string &text) = 0;
    // Hands over what was typed without a line end; false where that cannot
    // be done.
    virtual bool hands_over() = 0;
    // Ends the input at the start of a line.
    virtual void ends_input() = 0;
    // Waits for the program to end: what came after the last thing seen (a
    // screen shows standard error there too) and how it ended.
    virtual Outcome finish() = 0;
};

// Reads what arrives within `ms` milliseconds; false once the stream has ended.
bool read_some(int fd, std::string &into, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return ms > 0;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false; // end of the pipe, or EIO once the terminal's last user is gone
    into.append(buffer, n);
    return true;
}

// The program's own bytes, through pipes or a pseudo-terminal that echoes
// nothing, compared exactly.
class Bytes : public Person {
public:
    explicit Bytes(bool terminal)
    {
        int err[2];
        make_pipe(err);
        err_ = err[0];
        if (terminal) {
            int master = -1;
            int slave = -1;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
                ADD_FAILURE() << "openpty: " << std::strerror(errno);
                return;
            }
            // Keep the line discipline of a real terminal, but let the bytes
            // the program writes through unchanged and echo nothing typed.
            termios mode{};
            tcgetattr(slave, &mode);
            mode.c_lflag &= ~(ECHO | ECHONL);
            mode.c_oflag &= ~OPOST;
            tcsetattr(slave, TCSANOW, &mode);
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
            pid_ = spawn(slave, slave, err[1], 0, slave);
            close(slave);
            in_ = out_ = master; // the terminal is both ends
        } else {
            int in[2];
            int out[2];
            make_pipe(in);
            make_pipe(out);
            pid_ = spawn(in[0], out[1], err[1]);
            close(in[0]);
            close(out[1]);
            in_ = in[1];
            out_ = out[0];
        }
        close(err[1]);
    }

    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    Bytes(Bytes &&) = delete;
    Bytes &operator=(Bytes &&) = delete;

    ~Bytes() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0 && in_ != out_)
            close(in_);
        for (int fd : {out_, err_})
            if (fd >= 0)
                close(fd);
    }

    ::testing::AssertionResult sees(const std::string &text) override
    {
        const auto deadline = Clock::now() + patience();
        while (seen_.size() < text.size() && Clock::now() < deadline && read_some(out_, seen_, 50))
            ;
        if (seen_.compare(0, text.size(), text) != 0)
            return ::testing::AssertionFailure()
                   << "waiting for " << ::testing::PrintToString(text) << ", the program wrote "
                   << ::testing::PrintToString(seen_);
        seen_.erase(0, text.size());
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult sees_nothing_new(Clock::duration span) override
    {
        const auto until = Clock::now() + span;
        while (seen_.empty() && Clock::now() < until && read_some(out_, seen_, 20))
            ;
        if (!seen_.empty())
            return ::testing::AssertionFailure()
                   << "expected silence, the program wrote " << ::testing::PrintToString(seen_);
        return ::testing::AssertionSuccess();
    }

    void types(const std::string &text) override
    {
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // ctrl-D after something typed hands it over as it stands; a pipe has
    // nothing to hand over.
    bool hands_over() override
    {
        if (in_ == out_)
            types("\x04");
        return true;
    }

    // ctrl-D at the start of a line, or the pipe closed.
    void ends_input() override
    {
        if (in_ == out_) {
            types("\x04");
            return;
        }
        close(in_);
        in_ = -1;
    }

    Outcome finish() override
    {
        Outcome o;
        const auto deadline = Clock::now() + patience();
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                o.runaway = true;
                kill(pid_, SIGKILL);
                waitpid(pid_, &wstatus, 0);
                break;
            }
            read_some(out_, seen_, 20);
        }
        pid_ = -1;
        record_exit(wstatus, o);
        while (read_some(out_, seen_, 0))
            ;
        while (read_some(err_, o.err, 0))
            ;
        o.out = seen_;
        return o;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string seen_;
};

// Runs a command to its end and returns what it wrote on standard output.
std::string output_of(const std::vector<std::string> &command)
{
    int out[2];
    make_pipe(out);
    std::vector<char *> argv = argv_of(command);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    while (read_some(out[0], text, 1000))
        ;
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// A console in a tmux window, read off its screen as a person reads it. The
// console echoes what is typed and draws with escape sequences of its own, so
// the screen, not the bytes, is what must match: the prompts and the echo of
// each answer, in the order they came. Trailing blanks do not show on a
// screen and are not compared.
class Screen : public Person {
public:
    Screen()
    {
        char folder[] = "/tmp/maggiorenni-console-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        folder_ = folder;
        // The suspend key off, so that ctrl-Z reaches the console. Once the
        // program has ended its window stays, as it was, to be read.
        std::vector<std::string> command =
            tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "sh", "-c",
                  "stty susp undef && exec \"$@\"", "sh"});
        command.insert(command.end(), target.command.begin(), target.command.end());
        command.insert(command.end(), {";", "set-option", "-g", "remain-on-exit", "on", ";",
                                       "set-option", "-g", "remain-on-exit-format", ""});
        output_of(command);
    }

    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;
    Screen(Screen &&) = delete;
    Screen &operator=(Screen &&) = delete;

    ~Screen() override
    {
        if (folder_.empty())
            return;
        output_of(tmux({"kill-server"}));
        unlink(socket().c_str());
        rmdir(folder_.c_str());
    }

    // A line end, CR LF or not, shows as the start of a new line.
    ::testing::AssertionResult sees(const std::string &text) override
    {
        std::copy_if(text.begin(), text.end(), std::back_inserter(shown_),
                     [](char c) { return c != '\r'; });
        const auto deadline = Clock::now() + patience();
        std::string now;
        while ((now = screen()) != trimmed(shown_) && Clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        if (now != trimmed(shown_))
            return ::testing::AssertionFailure()
                   << "waiting for the screen\n"
                   << trimmed(shown_) << "\nit shows\n"
                   << now;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult sees_nothing_new(Clock::duration span) override
    {
        std::this_thread::sleep_for(span);
        return sees("");
    }

    // Keys as a person presses them; the console echoes a tab as ^I.
    void types(const std::string &text) override
    {
        std::string literal;
        auto press = [&](const char *key) {
            if (!literal.empty())
                output_of(tmux({"send-keys", "-l", literal}));
            literal.clear();
            if (key != nullptr)
                output_of(tmux({"send-keys", key}));
        };
        for (char c : text) {
            if (c == '\n') {
                press("Enter");
                shown_ += '\n';
            } else if (c == '\t') {
                press("Tab");
                shown_ += "^I";
            } else {
                literal += c;
                shown_ += c;
            }
        }
        press(nullptr);
    }

    // A console hands over whole lines only.
    bool hands_over() override { return false; }

    // ctrl-Z then Enter, which the console echoes as ^Z.
    void ends_input() override
    {
        output_of(tmux({"send-keys", "C-z", "Enter"}));
        shown_ += "^Z\n";
    }

    Outcome finish() override
    {
        Outcome o;
        const auto deadline = Clock::now() + patience();
        std::string state;
        while ((state = output_of(tmux({"display-message", "-p", "#{pane_dead} #{pane_dead_status}"})))
                   .rfind("1 ", 0)
               != 0) {
            if (Clock::now() > deadline) {
                o.runaway = true;
                return o;
            }
            std::this_thread::sleep_for(50ms);
        }
        o.status = std::stoi(state.substr(2));
        // What follows the expected screen is what came out after it.
        std::string now = screen();
        std::string before = trimmed(shown_);
        if (now.compare(0, before.size(), before) == 0)
            now.erase(0, before.size());
        if (!now.empty() && now[0] == '\n')
            now.erase(0, 1);
        o.err = lines(now.empty() ? now : now + "\n");
        return o;
    }

private:
    std::string socket() const { return folder_ + "/tmux"; }

    std::vector<std::string> tmux(std::vector<std::string> words) const
    {
        words.insert(words.begin(), {"tmux", "-S", socket()});
        return words;
    }

    // The text as a screen shows it: no blanks at the end of a line, no empty
    // lines at the bottom.
    static std::string trimmed(const std::string &text)
    {
        std::string out;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + '\n';
            start = end + 1;
        }
        out.erase(out.find_last_not_of('\n') + 1);
        return out;
    }

    // All the window has shown, what has scrolled away included.
    std::string screen() const
    {
        return trimmed(output_of(tmux({"capture-pane", "-p", "-S", "-"})));
    }

    std::string folder_;
    std::string shown_;
};

// One thing a person does in a dialogue, or one thing they wait to see.
struct Step {
    enum Kind { sees, sees_nothing_new, types, hands_over, ends_input } kind;
    std::string text;
};

Step sees(std::string text) { return {Step::sees, std::move(text)}; }
Step types(std::string text) { return {Step::types, std::move(text)}; }
const Step quiet{Step::sees_nothing_new, ""};
const Step hand_over{Step::hands_over, ""};
const Step end_input{Step::ends_input, ""};

struct Script {
    const char *name;
    std::vector<Step> steps;
    int status;
    std::string err;
};

void PrintTo(const Script &s, std::ostream *os) { *os << s.name; }

enum class Way { pipes, terminal };

void PrintTo(Way way, std::ostream *os) { *os << (way == Way::pipes ? "pipes" : "terminal"); }

class Interactive : public ::testing::TestWithParam<std::tuple<Way, Script>> {};

TEST_P(Interactive, EachPromptIsThereBeforeTheProgramWaits)
{
    const Way way = std::get<0>(GetParam());
    const Script &script = std::get<1>(GetParam());
    std::unique_ptr<Person> person;
    if (way == Way::pipes) {
        person = std::make_unique<Bytes>(false);
    } else if (!target.windows) {
        person = std::make_unique<Bytes>(true);
    } else {
        // Under wine a terminal is a Windows console, read off a tmux screen.
        if (output_of({"sh", "-c", "command -v tmux"}).empty())
            GTEST_SKIP() << "tmux is not installed";
        person = std::make_unique<Screen>();
    }
    for (const Step &step : script.steps) {
        switch (step.kind) {
        case Step::sees:
            ASSERT_TRUE(person->sees(lines(step.text)));
            break;
        case Step::sees_nothing_new:
            ASSERT_TRUE(person->sees_nothing_new(target.windows ? 1s : 300ms));
            break;
        case Step::types:
            person->types(step.text);
            break;
        case Step::hands_over:
            if (!person->hands_over())
                GTEST_SKIP() << "a console hands over whole lines only";
            break;
        case Step::ends_input:
            person->ends_input();
            break;
        }
    }
    Outcome o = person->finish();
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, lines(script.err));
    EXPECT_EQ(o.status, script.status) << "signal " << o.signal;
}

INSTANTIATE_TEST_SUITE_P(
    Through, Interactive,
    ::testing::Combine(
        ::testing::Values(Way::pipes, Way::terminal),
        ::testing::Values(
            Script{"answers_one_by_one",
                   {sees(NAME), types("anna\n"), sees(AGE),
                    // blank lines: the same read goes on waiting
                    types("\n   \n\t\n"), quiet, types("20\n"), sees(NAME),
                    // answers given ahead run their prompts together
                    types("bruno 15 carla 40\n"), sees(AGE + NAME + AGE + NAME), types("*\n"),
                    sees(RESULT + "2\n")},
                   0,
                   ""},
            Script{"input_ended_at_a_prompt",
                   {sees(NAME), types("anna\n"), sees(AGE), end_input},
                   1,
                   ENDED},
            // What is at hand ends inside a number, or right after a digit
            // that more digits may follow: the prompt must show before the
            // read waits for the rest.
            Script{"input_stops_inside_a_number",
                   {sees(NAME), types("anna 17"), hand_over, sees(AGE), types("\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "0\n")},
                   0,
                   ""},
            Script{"input_stops_after_a_first_digit",
                   {sees(NAME), types("anna\n1"), hand_over, sees(AGE), types("8 *\n"),
                    sees(NAME + RESULT + "1\n")},
                   0,
                   ""})),
    [](const auto &info) {
        return std::string(std::get<1>(info.param).name)
               + (std::get<0>(info.param) == Way::pipes ? "_pipes" : "_terminal");
    });

} // namespace

// Besides Google Test's own flags: --program=FILE and --launcher=COMMAND pick
// what is run; --windows expects CR LF line ends and skips what a Windows
// console cannot be given.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--program=", 0) == 0)
            target.command.back() = arg.substr(10);
        else if (arg.rfind("--launcher=", 0) == 0)
            target.command.insert(target.command.begin(), arg.substr(11));
        else if (arg == "--windows")
            target.windows = true;
        else {
            std::fprintf(stderr, "maggiorenni_test: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    // A pipe made here must never land on a standard descriptor the runner
    // was started without, nor a write to a finished program end the tests.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
