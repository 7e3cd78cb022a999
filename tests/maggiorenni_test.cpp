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
#include <ostream>
#include <string>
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

// Starts the target with the given descriptors as its standard streams (-1:
// leave it closed) and, when `address_space` is set, that memory limit.
pid_t spawn(int in, int out, int err, rlim_t address_space = 0, int terminal = -1)
{
    std::vector<char *> argv;
    for (const std::string &word : target.command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);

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

enum class Stream { pipe, closed, directory, full };

struct Feed {
    std::string input;
    std::size_t word_bytes = 0; // after the input, one word of this many letters
    Stream in = Stream::pipe;
    Stream out = Stream::pipe;
    rlim_t address_space = 0;
};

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
    std::size_t sent = 0;
    std::size_t word_left = feed.word_bytes;
    int to_child = in[1];
    if (feed.input.empty() && word_left == 0) {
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
            ssize_t n = sent < feed.input.size()
                            ? write(to_child, feed.input.data() + sent, feed.input.size() - sent)
                            : write(to_child, letters.data(), std::min(word_left, letters.size()));
            if (n > 0 && sent < feed.input.size())
                sent += n;
            else if (n > 0)
                word_left -= n;
            if ((n < 0 && errno != EAGAIN) || (sent == feed.input.size() && word_left == 0)) {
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

Fault unwritable(const char *name, std::string input, Stream out)
{
    Feed feed;
    feed.input = std::move(input);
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
        unwritable("output_full", "anna 20 *\n", Stream::full),
        unwritable("output_closed", "anna 20 *\n", Stream::closed),
        // Found at the first write that fails, not after reading on to the
        // end of the input, where no "*" would come.
        unwritable("output_full_midway", entries_without_end(100000), Stream::full)),
    by_name);

TEST(Memory, WordLargerThanMemory)
{
    SKIP_ON_WINDOWS("wine itself does not start under a limit on its address space");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    Feed feed{"", std::size_t{1} << 30};
    feed.address_space = rlim_t{128} << 20;
    Outcome o = run(feed);
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, NAME);
    EXPECT_EQ(o.err, NO_MEMORY);
    EXPECT_EQ(o.status, 1) << "signal " << o.signal;
}

// ---------------------------------------------------------------------------
// Dialogues: answer each prompt only once it is there to read, as a person at
// the keyboard would; an unflushed prompt leaves the driver waiting in vain.

class Dialogue {
public:
    explicit Dialogue(bool terminal)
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

    ~Dialogue()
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

    // Waits until exactly `text` has come out after what was expected before.
    ::testing::AssertionResult expect(const std::string &text)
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

    // Nothing at all comes out for a while.
    ::testing::AssertionResult quiet(Clock::duration span)
    {
        const auto until = Clock::now() + span;
        while (seen_.empty() && Clock::now() < until && read_some(out_, seen_, 20))
            ;
        if (!seen_.empty())
            return ::testing::AssertionFailure()
                   << "expected silence, the program wrote " << ::testing::PrintToString(seen_);
        return ::testing::AssertionSuccess();
    }

    void type(const std::string &text) const
    {
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The end of input as a pipe gives it, or as ctrl-D at the start of a line.
    void end_input()
    {
        if (in_ == out_) {
            type("\x04");
            return;
        }
        close(in_);
        in_ = -1;
    }

    // Waits for the program to end; `out` is whatever came after the last expect.
    Outcome finish()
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
    // Reads what arrives within `ms` milliseconds; false once the stream has ended.
    static bool read_some(int fd, std::string &into, int ms)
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

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string seen_;
};

class Interactive : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            SKIP_ON_WINDOWS("a Windows console is no pseudo-terminal");
    }
};

TEST_P(Interactive, EachPromptComesBeforeTheProgramWaits)
{
    Dialogue d(GetParam());
    ASSERT_TRUE(d.expect(NAME));
    d.type("anna\n");
    ASSERT_TRUE(d.expect(AGE));
    d.type("\n   \n\t\n"); // blank lines: the same read goes on waiting
    ASSERT_TRUE(d.quiet(target.windows ? 1s : 300ms));
    d.type("20\n");
    ASSERT_TRUE(d.expect(NAME));
    d.type("bruno 15 carla 40\n"); // answers given ahead run their prompts together
    ASSERT_TRUE(d.expect(AGE + NAME + AGE + NAME));
    d.type("*\n");
    ASSERT_TRUE(d.expect(lines(RESULT + "2\n")));
    Outcome o = d.finish();
    EXPECT_FALSE(o.runaway);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0) << "signal " << o.signal;
}

TEST_P(Interactive, EndOfInputAtAPromptEndsAtOnce)
{
    Dialogue d(GetParam());
    ASSERT_TRUE(d.expect(NAME));
    d.type("anna\n");
    ASSERT_TRUE(d.expect(AGE));
    d.end_input();
    Outcome o = d.finish();
    EXPECT_FALSE(o.runaway);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, lines(ENDED));
    EXPECT_EQ(o.status, 1) << "signal " << o.signal;
}

INSTANTIATE_TEST_SUITE_P(Through, Interactive, ::testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "terminal" : "pipes");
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
