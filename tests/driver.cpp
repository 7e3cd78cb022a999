#include "driver.hpp"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <ftw.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;

Target target{{MAGGIORENNI_PROGRAM}};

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

// A switch with no default, so that the compiler names a kind left out.
void PrintTo(Stream kind, std::ostream *os)
{
    switch (kind) {
    case Stream::pipe:
        *os << "pipe";
        return;
    case Stream::file:
        *os << "file";
        return;
    case Stream::named:
        *os << "named";
        return;
    case Stream::closed:
        *os << "closed";
        return;
    case Stream::directory:
        *os << "directory";
        return;
    case Stream::full:
        *os << "full";
        return;
    case Stream::no_reader:
        *os << "no_reader";
        return;
    case Stream::written:
        *os << "written";
        return;
    case Stream::sealed:
        *os << "sealed";
        return;
    case Stream::non_blocking:
        *os << "non_blocking";
        return;
    case Stream::socket:
        *os << "socket";
        return;
    }
    *os << "stream " << static_cast<int>(kind);
}

namespace {

void record_exit(int wstatus, Outcome &o)
{
    if (WIFEXITED(wstatus))
        o.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        o.signal = WTERMSIG(wstatus);
}

// A file that goes with the test binary, in the binary's own folder wherever
// it was copied to: a library to preload into the program.
std::string beside_tests(const std::string &name)
{
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) == self.size())
        return name;
    const std::string path(self.data(), static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + name;
}

// A template for mkstemp or mkdtemp: a name under TMPDIR, where the builder
// wants temporary files, or the system's folder for them.
std::string temporary(const std::string &what)
{
    const char *folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0')
        folder = P_tmpdir;
    return std::string(folder) + "/maggiorenni-" + what + "-XXXXXX";
}

// A new empty file for strace's trace, under TMPDIR; empty where none could
// be made, which fails the case.
std::string trace_file()
{
    std::string path = temporary("trace");
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return "";
    }
    close(fd);
    return path;
}

void make_pipe(int fds[2]) { ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno); }

// A pipe, or for Stream::socket a pair of connected sockets, whose first end
// is read from and whose second is written to, as a pipe's.
void make_channel(int fds[2], Stream kind)
{
    if (kind != Stream::socket) {
        make_pipe(fds);
        return;
    }
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0) << std::strerror(errno);
}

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

// How the target is started: its standard streams (-1: left closed), and
// what else a case asks for, each by its name.
struct Start {
    int in = -1;
    int out = -1;
    int err = -1;
    rlim_t address_space = 0; // where set, that memory limit
    rlim_t file_size = 0;     // where set, the most a file written may hold
    int terminal = -1;        // where set, made the controlling terminal of a session of its own
    std::vector<std::string> arguments{};
    std::vector<std::string> environment{}; // NAME=VALUE words added to the target's
    std::vector<std::string> launcher{};    // a command to run the target through
    bool sigpipe_ignored = false;           // SIGPIPE left ignored, as the test has it
    bool sighup_ignored = false;            // SIGHUP ignored, which the program inherits
};

pid_t spawn(const Start &start)
{
    std::vector<std::string> command = start.launcher;
    command.insert(command.end(), target.command.begin(), target.command.end());
    command.insert(command.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char *> argv = argv_of(command);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (start.terminal >= 0) {
        setsid();
        ioctl(start.terminal, TIOCSCTTY, 0);
    }
    const int wanted[] = {start.in, start.out, start.err};
    for (int fd = 0; fd < 3; ++fd) {
        if (wanted[fd] < 0)
            close(fd);
        else if (wanted[fd] != fd)
            dup2(wanted[fd], fd);
        else
            fcntl(fd, F_SETFD, 0);
    }
    if (start.address_space != 0) {
        rlimit limit{start.address_space, start.address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    // A write past the limit then fails with EFBIG, as on a full disk.
    if (start.file_size != 0) {
        rlimit limit{start.file_size, start.file_size};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
    }
    for (const std::string &word : start.environment)
        putenv(const_cast<char *>(word.c_str()));
    // The test ignores it; the program inherits that only where a row asks.
    signal(SIGPIPE, start.sigpipe_ignored ? SIG_IGN : SIG_DFL);
    if (start.sighup_ignored)
        signal(SIGHUP, SIG_IGN);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A descriptor open on a regular file that holds `text`, read from its start.
int file_holding(const std::string &text)
{
    std::string path = temporary("input");
    const int made = mkstemp(path.data());
    if (made < 0)
        return -1;
    unlink(path.c_str());
    std::FILE *file = fdopen(made, "w+");
    if (file == nullptr) {
        close(made);
        return -1;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The descriptor the program is given as one of its standard streams, where
// `pipe_end` is the program's end of the pipe the test made for it; -1 leaves
// the stream closed.
int descriptor(Stream kind, int pipe_end, const Feed &feed)
{
    switch (kind) {
    case Stream::pipe:
    case Stream::socket:
        return pipe_end;
    case Stream::non_blocking:
        fcntl(pipe_end, F_SETFL, O_NONBLOCK);
        return pipe_end;
    case Stream::file:
        return file_holding(feed.input);
    case Stream::written:
        return file_holding("");
    case Stream::named:
        return open(feed.path.c_str(), O_RDONLY | O_CLOEXEC);
    case Stream::directory:
        return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    case Stream::full:
        return open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Stream::sealed: {
        const int fd = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd >= 0)
            fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE);
        return fd;
    }
    case Stream::no_reader: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        close(fds[0]);
        return fds[1];
    }
    case Stream::closed:
        break;
    }
    return -1;
}

// What the kernel counted of a program that has ended and is not yet reaped:
// its read and write calls and the bytes it read.
void read_counts(pid_t pid, Outcome &o)
{
    std::FILE *io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (io == nullptr)
        return;
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr) {
        std::sscanf(line, "syscw: %ld", &o.writes);
        std::sscanf(line, "syscr: %ld", &o.reads);
        std::sscanf(line, "rchar: %lld", &o.read);
    }
    std::fclose(io);
}

// Everything that can still be read from `fd`, from where it stands.
std::string rest_of(int fd)
{
    std::string rest;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        rest.append(buffer, n);
    return rest;
}

// The state and the parent of a process, as /proc/PID/stat has them; false
// where it has gone.
bool state_of(pid_t pid, char &state, pid_t &parent)
{
    std::FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr)
        return false;
    char line[512] = "";
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char *end_of_name = std::strrchr(line, ')');
    long ppid = 0;
    if (!read || end_of_name == nullptr || std::sscanf(end_of_name, ") %c %ld", &state, &ppid) != 2)
        return false;
    parent = static_cast<pid_t>(ppid);
    return true;
}

// A process that `pid` started, or -1.
pid_t child_of(pid_t pid)
{
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return -1;
    pid_t found = -1;
    // readdir_r is deprecated, and the tests read one folder at a time.
    // cppcheck-suppress readdirCalled
    while (const dirent *entry = readdir(processes)) {
        char state = 0;
        pid_t parent = 0;
        const pid_t other = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (other > 0 && state_of(other, state, parent) && parent == pid) {
            found = other;
            break;
        }
    }
    closedir(processes);
    return found;
}

// The system calls in which the program waits on a descriptor.
enum class Call : std::uint8_t { read, poll };

// The process that is the program: `pid` itself, or where it was started
// through a launcher (strace), the process the launcher started; -1 while
// there is none yet.
pid_t program_of(pid_t pid, bool launched) { return launched ? child_of(pid) : pid; }

// Whether the program is in the system call `call` on descriptor `fd`, as
// /proc/PID/syscall shows it while the program sleeps there or a tracer
// holds it at its entry: "running" while it runs, else the call's number and
// its arguments. A wait in poll (or ppoll) counts only on that one
// descriptor and for exactly `events`, read from the program's memory.
bool waits_in(pid_t pid, Call call, int fd, short events = 0)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::FILE *file = std::fopen((proc + "/syscall").c_str(), "r");
    if (file == nullptr)
        return false;
    long number = -1;
    unsigned long long first = 0; // the call's first two arguments
    unsigned long long second = 0;
    const bool in_a_call = std::fscanf(file, "%ld %llx %llx", &number, &first, &second) == 3;
    std::fclose(file);
    if (!in_a_call)
        return false;
    bool polling = number == SYS_ppoll;
#ifdef SYS_poll
    polling = polling || number == SYS_poll;
#endif
    switch (call) {
    case Call::read:
        return number == SYS_read && first == static_cast<unsigned long long>(fd);
    case Call::poll:
        break;
    }
    if (!polling || second != 1)
        return false;
    pollfd waited{};
    const int memory = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    const bool got = memory >= 0
                     && pread(memory, &waited, sizeof waited, static_cast<off_t>(first))
                            == static_cast<ssize_t>(sizeof waited);
    if (memory >= 0)
        close(memory);
    return got && waited.fd == fd && waited.events == events;
}

// Whether the program sleeps waiting for its input in a call that only
// input ends, as /proc tells the one it sleeps in: a poll without a timeout,
// or where `reads_wait`, a read of standard input. A program that runs, or
// that waits with a timeout, does not.
bool waits_for_input(pid_t pid, bool reads_wait)
{
    std::FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
    if (file == nullptr)
        return false;
    long call = -1;
    unsigned long long first = 0;
    unsigned long long third = 0;
    const bool read = std::fscanf(file, "%ld %llx %*s %llx", &call, &first, &third) == 3;
    std::fclose(file);
#ifdef SYS_poll
    if (read && call == SYS_poll)
        return (third & 0xffffffffULL) == 0xffffffffULL; // a timeout of -1
#endif
    if (read && call == SYS_ppoll)
        return third == 0; // no timeout given
    return read && call == SYS_read && first == 0 && reads_wait;
}

} // namespace

std::string cannot_preload()
{
#if defined(__SANITIZE_ADDRESS__)
    return "the address sanitizer must be the first library loaded, before one preloaded";
#endif
    if (target.windows)
        return "no Linux library can be preloaded into a Windows program";
    if (target.command.size() > 1)
        return "the program is started through a launcher, which would be preloaded too";
    // Only the dynamic loader reads LD_PRELOAD, and only a program that names
    // it as its interpreter gets it: a static build does not.
    const int fd = open(target.command.back().c_str(), O_RDONLY | O_CLOEXEC);
    Elf64_Ehdr head{};
    bool loaded = pread(fd, &head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)
                  && std::memcmp(head.e_ident, ELFMAG, SELFMAG) == 0
                  && head.e_ident[EI_CLASS] == ELFCLASS64;
    bool interpreter = false;
    for (unsigned i = 0; loaded && i < head.e_phnum && !interpreter; ++i) {
        Elf64_Phdr entry{};
        loaded = pread(fd, &entry, sizeof entry,
                       static_cast<off_t>(head.e_phoff + (std::size_t{i} * head.e_phentsize)))
                 == static_cast<ssize_t>(sizeof entry);
        interpreter = entry.p_type == PT_INTERP;
    }
    if (fd >= 0)
        close(fd);
    return interpreter ? "" : "the program is no 64-bit program that the dynamic loader starts";
}

Outcome run(const Feed &feed)
{
    Outcome o;
    int in[2];
    int out[2];
    int err[2];
    make_channel(in, feed.in);
    make_channel(out, feed.out);
    make_channel(err, feed.err);
    int child_in = descriptor(feed.in, in[0], feed);
    int child_out = descriptor(feed.out, out[1], feed);
    // A non-blocking output is full when the program starts, as a slow
    // reader leaves it: its first write would block. What filled it is read
    // first and dropped. Standard error left non-blocking is full from the
    // start too, so that the program's first message finds no room.
    std::size_t filler = 0;
    if (feed.out == Stream::non_blocking) {
        const std::string block(4096, '\0');
        for (ssize_t n = 0; (n = write(out[1], block.data(), block.size())) > 0;)
            filler += static_cast<std::size_t>(n);
    }
    std::size_t err_filler = 0;
    if (feed.err == Stream::non_blocking) {
        fcntl(err[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, '-');
        for (ssize_t n = 0; (n = write(err[1], block.data(), block.size())) > 0;)
            err_filler += static_cast<std::size_t>(n);
    }
    std::vector<std::string> environment;
    std::string preload;
    if (feed.failing.nth != 0) {
        preload = beside_tests("failmalloc.so");
        environment.push_back((feed.failing.onwards ? "FAILMALLOC_FROM=" : "FAILMALLOC_AT=")
                              + std::to_string(feed.failing.nth));
    }
    if (feed.flushing)
        preload += (preload.empty() ? "" : ":")
                   + (target.unitbuf.empty() ? beside_tests("unitbuf.so") : target.unitbuf);
    if (!preload.empty())
        environment.push_back("LD_PRELOAD=" + preload);
    Start start;
    start.in = child_in;
    start.out = child_out;
    start.err = feed.err == Stream::closed ? -1 : err[1];
    start.address_space = feed.address_space;
    start.file_size = feed.file_size;
    start.arguments = feed.arguments;
    start.environment = environment;
    start.launcher = feed.launcher;
    start.sigpipe_ignored = feed.sigpipe_ignored;
    pid_t pid = spawn(start);
    for (int fd : {in[0], out[1], err[1]})
        close(fd);
    // The test keeps a file it gave the program: they share its offset.
    if (child_in != in[0] && child_in >= 0 && feed.in != Stream::file)
        close(child_in);
    if (child_out != out[1] && child_out >= 0 && feed.out != Stream::written)
        close(child_out);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    const std::string letters(1 << 16, 'x');
    const bool fed = feed.in == Stream::pipe || feed.in == Stream::non_blocking
                     || feed.in == Stream::socket;
    const std::string input = fed ? feed.input : std::string();
    std::size_t sent = 0;
    std::size_t word_left = feed.word_bytes;
    int to_child = in[1];
    if (input.empty() && word_left == 0 && !feed.input_left_open) {
        close(to_child);
        to_child = -1;
    }
    int from_child[] = {out[0], err[0]};
    std::string *into[] = {&o.out, &o.err};
    const auto deadline = Clock::now() + patience();
    // Where the piece being sent ends; the next starts once the pipe is empty.
    std::size_t piece = 0;
    std::size_t piece_end = feed.pieces.empty() ? input.size() : feed.pieces[0];
    const auto drained = [&] {
        int queued = 0;
        return ioctl(to_child, FIONREAD, &queued) == 0 && queued == 0;
    };

    // Done once the program has ended and its output is drained: a helper it
    // started (wine's services) may keep the pipes open long after. It is
    // reaped only then, once what the kernel counted of it has been read. A
    // program that writes far more than its input calls for runs away.
    const std::size_t most = (std::size_t{1} << 20) + (32 * feed.input.size());
    bool ended = false;
    // A pipe left non-blocking is left alone, empty or full, until the
    // program waits on it in poll, or has ended.
    const bool launched = !feed.launcher.empty();
    bool held = feed.in == Stream::non_blocking;
    bool unread = feed.out == Stream::non_blocking;
    bool untold = feed.err == Stream::non_blocking;
    while (from_child[0] >= 0 || from_child[1] >= 0) {
        siginfo_t info{};
        ended = ended
                || (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid);
        if (!ended && (Clock::now() > deadline || o.out.size() > most)) {
            o.runaway = true;
            kill(pid, SIGKILL);
            break;
        }
        if (held || unread || untold) {
            const pid_t program = program_of(pid, launched);
            held = held && !ended && !waits_in(program, Call::poll, 0, POLLIN);
            unread = unread && !ended && !waits_in(program, Call::poll, 1, POLLOUT);
            untold = untold && !ended && !waits_in(program, Call::poll, 2, POLLOUT);
        }
        // Input left open once it is all sent waits for nothing more.
        const bool all_sent = sent == input.size() && word_left == 0;
        if (sent >= piece_end && sent < input.size() && to_child >= 0 && drained())
            piece_end = ++piece < feed.pieces.size() ? sent + feed.pieces[piece] : input.size();
        const bool draining = sent >= piece_end && sent < input.size();
        pollfd fds[] = {{held || all_sent || draining ? -1 : to_child, POLLOUT, 0},
                        {unread ? -1 : from_child[0], POLLIN, 0},
                        {untold ? -1 : from_child[1], POLLIN, 0}};
        // How often it looks: at once once the program has ended, often while
        // a piece waits for the pipe to drain.
        int look = draining ? 1 : 50;
        if (ended)
            look = 0;
        int ready = poll(fds, 3, look);
        if (ready < 0)
            continue;
        if (ready == 0 && ended)
            break;
        if (fds[0].revents != 0) {
            ssize_t n = sent < input.size()
                            ? write(to_child, input.data() + sent, std::min(piece_end, input.size()) - sent)
                            : write(to_child, letters.data(), std::min(word_left, letters.size()));
            if (n > 0 && sent < input.size())
                sent += n;
            else if (n > 0)
                word_left -= n;
            if ((n < 0 && errno != EAGAIN)
                || (!feed.input_left_open && sent == input.size() && word_left == 0)) {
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
    siginfo_t info{};
    if (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) == 0)
        read_counts(pid, o);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    record_exit(wstatus, o);
    o.out.erase(0, filler);
    o.err.erase(0, err_filler);
    if (feed.out == Stream::written && child_out >= 0) {
        lseek(child_out, 0, SEEK_SET);
        o.out = rest_of(child_out);
        close(child_out);
    }
    if (feed.in == Stream::file && child_in >= 0) {
        o.left = rest_of(child_in);
        close(child_in);
    }
    return o;
}

std::string file_overstating_its_size(const std::function<bool(const std::string &)> &fits)
{
    for (const char *folder : {"/sys/kernel/mm/transparent_hugepage", "/sys/kernel",
                               "/sys/module/kernel/parameters", "/sys/power"}) {
        DIR *entries = opendir(folder);
        if (entries == nullptr)
            continue;
        std::string found;
        // readdir_r is deprecated, and the tests read one folder at a time.
        // cppcheck-suppress readdirCalled
        while (const dirent *entry = readdir(entries)) {
            const std::string path = std::string(folder) + "/" + entry->d_name;
            struct stat about {};
            if (stat(path.c_str(), &about) != 0 || !S_ISREG(about.st_mode))
                continue;
            int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const std::string content = rest_of(fd);
            close(fd);
            if (static_cast<off_t>(content.size()) < about.st_size && fits(content)) {
                found = path;
                break;
            }
        }
        closedir(entries);
        if (!found.empty())
            return found;
    }
    return "";
}

bool counts_calls() { return access("/proc/self/io", R_OK) == 0; }

namespace {

const char *const ITALIAN = "it_IT.UTF-8";

// Whether a program under ITALIAN, found where LOCPATH says if `path` is
// set, gets the system's reasons in other words than the C locale's: asked
// in a child with those variables set, and LANGUAGE, which gettext would
// put first, unset, so that the tests' own environment stays as it is.
bool translated(const std::string &path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("LANGUAGE");
        if (path.empty())
            unsetenv("LOCPATH");
        else
            setenv("LOCPATH", path.c_str(), 1);
        const locale_t italian = newlocale(LC_ALL_MASK, ITALIAN, locale_t{});
        _exit(italian != locale_t{}
                      && std::strcmp(strerror_l(ENOSPC, italian), std::strerror(ENOSPC)) != 0
                  ? 0
                  : 1);
    }
    int wstatus = 0;
    return pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)
           && WEXITSTATUS(wstatus) == 0;
}

} // namespace

TranslatedLocale::TranslatedLocale()
{
    std::vector<std::string> words{"env", "-u", "LANGUAGE", "LC_ALL=" + std::string(ITALIAN)};
    if (!translated("")) {
        std::string folder = temporary("locale");
        if (mkdtemp(folder.data()) == nullptr) {
            missing = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        folder_ = folder;
        const std::string make = "localedef -i it_IT -f UTF-8 " + folder_ + "/" + ITALIAN
                                 + " > /dev/null 2>&1";
        const int status = std::system(make.c_str());
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1
            || access((folder_ + "/" + ITALIAN).c_str(), F_OK) != 0) {
            missing = "no Italian locale here, and localedef could not make one (Debian's "
                      "package locales has its source)";
            return;
        }
        if (!translated(folder_)) {
            missing = "the system's messages have no Italian translation here (Debian's "
                      "package libc-l10n has them)";
            return;
        }
        words.push_back("LOCPATH=" + folder_);
    }
    launcher = words;
}

TranslatedLocale::~TranslatedLocale()
{
    if (!folder_.empty())
        nftw(
            folder_.c_str(),
            [](const char *path, const struct stat *, int, FTW *) { return std::remove(path); }, 8,
            FTW_DEPTH | FTW_PHYS);
}

namespace {

// The lines strace wrote into `path`.
std::vector<std::string> trace_lines(const std::string &path)
{
    std::vector<std::string> found;
    std::FILE *log = std::fopen(path.c_str(), "r");
    if (log == nullptr)
        return found;
    char line[512];
    while (std::fgets(line, sizeof line, log) != nullptr)
        found.emplace_back(line);
    std::fclose(log);
    return found;
}

} // namespace

std::string cannot_trace()
{
#if defined(__SANITIZE_ADDRESS__)
    return "the leak sanitizer cannot run under strace";
#endif
    if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0)
        return "strace is not installed, or may not trace here";
    return "";
}

Outcome run_interrupted(Feed feed, const std::string &call, int stream_fd, bool &interrupted)
{
    interrupted = false;
    const std::string path = trace_file();
    if (path.empty())
        return {};
    const std::string stream =
        call + (call == "poll" ? "([{fd=" : "(") + std::to_string(stream_fd) + ",";
    auto on_stream = [&](const std::string &line) { return line.rfind(stream, 0) == 0; };
    // The loader and the C++ runtime make calls of their own first, as many
    // as the libraries they load: count them on a run traced as it is.
    feed.launcher = {"strace", "-o", path, "-e", "trace=" + call};
    if (stream_fd == 2)
        feed.launcher.push_back("-qq"); // so that strace adds nothing to standard error
    run(feed);
    const std::vector<std::string> before = trace_lines(path);
    const auto first = std::find_if(before.begin(), before.end(), on_stream);
    if (first == before.end()) {
        unlink(path.c_str());
        ADD_FAILURE() << "no " << stream << " in a traced run";
        return {};
    }
    const std::size_t nth = std::count_if(before.begin(), first + 1, [&](const std::string &line) {
        return line.rfind(call + "(", 0) == 0;
    });
    feed.launcher.insert(feed.launcher.end(),
                         {"-e", "inject=" + call + ":error=EINTR:when=" + std::to_string(nth)});
    Outcome o = run(feed);
    for (const std::string &line : trace_lines(path))
        interrupted = interrupted
                      || (on_stream(line) && line.find("EINTR") != std::string::npos
                          && line.find("(INJECTED)") != std::string::npos);
    unlink(path.c_str());
    return o;
}

Outcome run_counting_calls(const std::string &input, Stream in)
{
    Outcome o;
    int from = -1;
    if (in == Stream::file) {
        from = file_holding(input);
    } else {
        int fds[2];
        make_pipe(fds);
        if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE() << "the pipe holds less than the input";
        close(fds[1]);
        from = fds[0];
    }
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Start start;
    start.in = from;
    start.out = out;
    start.err = out;
    pid_t pid = spawn(start);
    close(from);
    close(out);

    siginfo_t ended{};
    if (waitid(P_PID, pid, &ended, WEXITED | WNOWAIT) != 0)
        ADD_FAILURE() << "waitid: " << std::strerror(errno);
    read_counts(pid, o);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    record_exit(wstatus, o);
    return o;
}

namespace {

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

// A pseudo-terminal with the line discipline of a real one, set as `modes`
// says, that lets the bytes the program writes through unchanged but for the
// CR LF it makes of a line feed, where output is processed; false where none
// can be had.
bool open_terminal(const Modes &modes, int &master, int &slave)
{
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return false;
    }
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_oflag |= OPOST | ONLCR;
    if (modes.raw_output)
        mode.c_oflag &= ~OPOST;
    if (modes.no_onlcr)
        mode.c_oflag &= ~ONLCR;
    if (modes.onlret)
        mode.c_oflag |= ONLRET;
    if (modes.eol != '\0')
        mode.c_cc[VEOL] = static_cast<cc_t>(modes.eol);
    if (modes.eol2 != '\0')
        mode.c_cc[VEOL2] = static_cast<cc_t>(modes.eol2);
    mode.c_lflag &= ~(ECHO | ECHONL);
    if (modes.echo)
        mode.c_lflag |= ECHO;
    if (modes.echo_enter)
        mode.c_lflag |= ECHONL;
    if (!modes.canonical) {
        mode.c_lflag &= ~ICANON;
        mode.c_cc[VMIN] = modes.least;
        mode.c_cc[VTIME] = modes.tenths;
    }
    if (modes.cr_is_enter)
        mode.c_iflag &= ~ICRNL;
    if (modes.lf_made_cr)
        mode.c_iflag |= INLCR;
    if (modes.no_echoctl)
        mode.c_lflag &= ~ECHOCTL;
    if (modes.no_iexten)
        mode.c_lflag &= ~IEXTEN;
    tcsetattr(slave, TCSANOW, &mode);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

// The program's own bytes, and what a terminal echoes where it is asked to,
// through pipes or a pseudo-terminal, compared exactly.
class Bytes : public Person {
public:
    Bytes(bool terminal, const Modes &modes)
    {
        int err[2];
        make_pipe(err);
        err_ = err[0];
        if (terminal) {
            int master = -1;
            int slave = -1;
            int screen = -1;
            // The terminal of the output is made first, so that its number is
            // the lower: only a test of the two for equality tells them apart.
            if (modes.two_terminals) {
                Modes output;
                output.echo = true;
                output.raw_output = modes.raw_output;
                if (!open_terminal(output, out_, screen))
                    return;
            }
            if (!open_terminal(modes, master, slave))
                return;
            in_ = master; // the terminal is both ends, unless the output has its own
            std::vector<char> name(64);
            if (ptsname_r(master, name.data(), name.size()) == 0)
                typed_at_ = name.data();
            if (!modes.two_terminals) {
                out_ = master;
                screen = slave;
            }
            if (modes.output_to_a_file)
                screen = file_holding("");
            if (modes.output_discarded)
                screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (modes.output_to_a_pipe) {
                int prompts[2];
                make_channel(prompts, modes.socket_pair ? Stream::socket : Stream::pipe);
                screen = prompts[1];
                out_ = prompts[0];
                piped_ = true;
                if (modes.reader_gone) {
                    // Nothing comes out where the prompts would.
                    close(prompts[0]);
                    make_pipe(prompts);
                    close(prompts[1]);
                    out_ = prompts[0];
                }
            }
            errors_shown_ = modes.errors_shown || modes.on_dev_tty == 2;
            // Where the prompts go elsewhere, what is told shows on the
            // terminal typed at, and is read there.
            if (piped_ || (modes.two_terminals && errors_shown_)) {
                close(err_);
                err_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
                apart_ = true;
                errors_shown_ = false;
            }
            crlf_ = !modes.raw_output && !modes.no_onlcr;
            Start start;
            start.in = slave;
            start.out = screen;
            start.err = errors_shown_ || apart_ ? slave : err[1];
            start.terminal = slave;
            start.launcher = through_dev_tty(modes.on_dev_tty);
            if (modes.stops_after_write > 0 || modes.first_poll_interrupted) {
                const std::vector<std::string> strace =
                    modes.first_poll_interrupted ? tracing("poll", "error=EINTR:when=1")
                                                 : stopping(modes.stops_after_write);
                start.launcher.insert(start.launcher.begin(), strace.begin(), strace.end());
                interrupting_ = modes.first_poll_interrupted;
            }
            start.sigpipe_ignored = modes.reader_gone;
            start.sighup_ignored = modes.hangup_ignored;
            reads_wait_ = modes.canonical || modes.least > 0;
            pid_ = spawn(start);
            close(slave);
            if (screen != slave)
                close(screen);
            screen_ = true;
        } else {
            int in[2];
            int out[2];
            make_pipe(in);
            make_pipe(out);
            Start start;
            start.in = in[0];
            start.out = out[1];
            start.err = err[1];
            pid_ = spawn(start);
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
            ends_it();
            waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0 && in_ != out_)
            close(in_);
        for (int fd : {out_, err_})
            if (fd >= 0)
                close(fd);
        if (!trace_.empty())
            unlink(trace_.c_str());
    }

    ::testing::AssertionResult sees(const std::string &text) override
    {
        const std::string shown = crlf_ && !piped_ ? with_crlf(text) : text;
        ::testing::AssertionResult came = comes_out(out_, seen_, shown);
        if (came)
            cursor_.draw(shown);
        return came;
    }

    ::testing::AssertionResult is_told(const std::string &text) override
    {
        if (errors_shown_)
            return sees(text);
        return comes_out(err_, told_, apart_ && crlf_ ? with_crlf(text) : text);
    }

    // On a terminal the cursor goes back to the margin too: the terminal
    // makes a CR LF of the line feed, or else the program writes both.
    ::testing::AssertionResult sees_a_new_line() override
    {
        if (apart_)
            return comes_out(err_, told_, "\r\n");
        if (!screen_)
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult came = comes_out(out_, seen_, "\r\n");
        if (came)
            cursor_.draw("\r\n");
        return came;
    }

    ::testing::AssertionResult is_told_alone(const std::string &message) override
    {
        if (!screen_ || !errors_shown_)
            return is_told(lines(message + "\n"));
        // The message goes out in one write with its line end, which ends
        // with a line feed.
        const auto deadline = Clock::now() + patience();
        const auto ended = [&] {
            const std::size_t at = seen_.find(message);
            return at != std::string::npos && seen_.find('\n', at + message.size()) != std::string::npos;
        };
        while (!ended() && Clock::now() < deadline && read_some(out_, seen_, 50))
            ;
        const std::size_t at = seen_.find(message);
        if (!ended())
            return ::testing::AssertionFailure() << "waiting for " << ::testing::PrintToString(message)
                                                 << ", the program wrote "
                                                 << ::testing::PrintToString(seen_);
        cursor_.draw(seen_.substr(0, at));
        const Cursor before = cursor_;
        cursor_.draw(message);
        std::size_t end = seen_.find_first_not_of("\r\n", at + message.size());
        if (end == std::string::npos)
            end = seen_.size();
        cursor_.draw(seen_.substr(at + message.size(), end - at - message.size()));
        const std::string context =
            ::testing::PrintToString(seen_.substr(end > 120 ? end - 120 : 0, std::min<std::size_t>(end, 120)));
        seen_.erase(0, end);
        if (before.column != 0 || !before.row_empty)
            return ::testing::AssertionFailure()
                   << "the message starts at column " << before.column
                   << (before.row_empty ? " of an empty row" : " of a row that shows more")
                   << ": " << context;
        if (cursor_.column != 0 || !cursor_.row_empty || cursor_.row == before.row)
            return ::testing::AssertionFailure()
                   << "after the message the cursor stands at column " << cursor_.column
                   << (cursor_.row == before.row ? " of its row" : " of the next row") << ": "
                   << context;
        return ::testing::AssertionSuccess();
    }

    // Once the program has taken all that was typed and waits in a read for
    // more, whatever it had to write about it is out. Under wine the reads
    // are wine's own, on descriptors of its own: there nothing comes for
    // `span`.
    ::testing::AssertionResult sees_nothing_new(Clock::duration span) override
    {
        const auto deadline = Clock::now() + (target.windows ? span : patience());
        bool waiting = false;
        while (!(waiting = !target.windows && all_taken() && waits_in(program(), Call::read, 0))
               && Clock::now() < deadline)
            read_some(out_, seen_, 20);
        waiting = waiting || target.windows;
        while (read_some(out_, seen_, 0))
            ;
        if (!waiting)
            return ::testing::AssertionFailure()
                   << "the program did not come to wait for more input; it wrote "
                   << ::testing::PrintToString(seen_);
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
        if (screen_)
            types("\x04");
        return true;
    }

    // ctrl-D at the start of a line, or the pipe closed.
    void ends_input() override
    {
        if (screen_) {
            types("\x04");
            return;
        }
        close(in_);
        in_ = -1;
    }

    ::testing::AssertionResult waits() override
    {
        const auto deadline = Clock::now() + patience();
        // Under a launcher, the process it started.
        const pid_t child = child_of(pid_);
        const pid_t watched = child > 0 ? child : pid_;
        siginfo_t ended{};
        while (!waits_for_input(watched, reads_wait_)) {
            if (waitid(P_PID, pid_, &ended, WEXITED | WNOHANG | WNOWAIT) == 0
                && ended.si_pid == pid_)
                return ::testing::AssertionFailure() << "the program ended instead of waiting";
            if (Clock::now() > deadline)
                return ::testing::AssertionFailure() << "the program never slept waiting for input";
            read_some(out_, seen_, 10);
        }
        return ::testing::AssertionSuccess();
    }

    // The terminal's other end closed, which hangs it up; not where the
    // messages are read on it too.
    bool hangs_up() override
    {
        if (!screen_ || apart_)
            return false;
        close(in_);
        if (out_ == in_)
            out_ = -1;
        in_ = -1;
        return true;
    }

    // Where the program stops itself after a write, that stop is waited for:
    // strace's trace tells it.
    bool suspends() override
    {
        if (!trace_.empty()) {
            const auto deadline = Clock::now() + patience();
            const auto stopped = [this] {
                const std::vector<std::string> lines = trace_lines(trace_);
                return std::find(lines.begin(), lines.end(), "--- stopped by SIGSTOP ---\n") != lines.end();
            };
            while (!stopped() && Clock::now() < deadline)
                read_some(out_, seen_, 20);
            if (!stopped())
                ADD_FAILURE() << "the program did not stop after its write";
            return true;
        }
        kill(pid_, SIGSTOP);
        int wstatus = 0;
        return waitpid(pid_, &wstatus, WUNTRACED) == pid_ && WIFSTOPPED(wstatus);
    }

    void resumes() override
    {
        if (const pid_t stopped = program(); stopped > 0)
            kill(stopped, SIGCONT);
    }

    Outcome finish() override
    {
        Outcome o;
        const auto deadline = Clock::now() + patience();
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                o.runaway = true;
                ends_it();
                waitpid(pid_, &wstatus, 0);
                break;
            }
            read_some(out_, seen_, 20);
        }
        pid_ = -1;
        record_exit(wstatus, o);
        // A case of an interrupted call holds only where the call was made
        // and interrupted: strace marks what it injected.
        if (interrupting_) {
            const std::vector<std::string> calls = trace_lines(trace_);
            if (std::none_of(calls.begin(), calls.end(), [](const std::string &line) {
                    return line.find("(INJECTED)") != std::string::npos;
                }))
                ADD_FAILURE() << "no call of the program was interrupted";
        }
        while (read_some(out_, seen_, 0))
            ;
        while (read_some(err_, told_, 0))
            ;
        if (crlf_ && apart_)
            told_ = without_crlf(told_);
        if (crlf_ && !piped_)
            seen_ = without_crlf(seen_);
        o.out = errors_shown_ ? "" : seen_;
        o.err = errors_shown_ ? seen_ : told_;
        return o;
    }

private:
    // The program, which strace started where it stops itself; -1 where
    // there is none.
    pid_t program() const { return trace_.empty() ? pid_ : child_of(pid_); }

    // The program killed, and strace with it, where it runs the program.
    void ends_it() const
    {
        if (const pid_t started = program(); started > 0)
            kill(started, SIGKILL);
        kill(pid_, SIGKILL);
    }

    // strace, to run the program and stop it, as SIGSTOP does, right after
    // its n-th write: the signal is sent as the write starts, and a write
    // into a pipe with room is made before it is taken. Its trace tells when
    // the program has stopped.
    std::vector<std::string> stopping(int nth)
    {
        return tracing("write", "signal=SIGSTOP:when=" + std::to_string(nth));
    }

    // strace, to run the program with `what` done to its `call`, into a
    // trace of its own.
    std::vector<std::string> tracing(const std::string &call, const std::string &what)
    {
        const std::string path = trace_file();
        if (path.empty())
            return {};
        trace_ = path;
        return {"strace", "-o", trace_, "-qq", "-e", "trace=" + call, "-e",
                "inject=" + call + ":" + what};
    }

    // Nothing typed is left for the program to read: the pipe is empty, or
    // the terminal holds no line, or where it gives keys as they come no
    // key. Asked on the terminal's own side, whose poll first takes in what
    // is still on its way from the test's.
    bool all_taken() const
    {
        if (in_ < 0)
            return true;
        if (!screen_) {
            int left = 0;
            return ioctl(in_, FIONREAD, &left) == 0 && left == 0;
        }
        const int typed_at = open(typed_at_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (typed_at < 0)
            return false;
        pollfd p{typed_at, POLLIN, 0};
        const bool none = poll(&p, 1, 0) == 0;
        close(typed_at);
        return none;
    }

    // Waits until `text` has come out of `fd`, after what was taken before.
    static ::testing::AssertionResult comes_out(int fd, std::string &got, const std::string &text)
    {
        const auto deadline = Clock::now() + patience();
        while (got.size() < text.size() && Clock::now() < deadline && read_some(fd, got, 50))
            ;
        if (got.compare(0, text.size(), text) != 0)
            return ::testing::AssertionFailure()
                   << "waiting for " << ::testing::PrintToString(text) << ", the program wrote "
                   << ::testing::PrintToString(got);
        got.erase(0, text.size());
        return ::testing::AssertionSuccess();
    }

    // The text as a terminal that processes output lets it out, a CR LF for
    // each line feed, and back.
    static std::string with_crlf(const std::string &text)
    {
        std::string shown;
        for (const char c : text)
            shown += c == '\n' ? "\r\n" : std::string(1, c);
        return shown;
    }
    static std::string without_crlf(std::string text)
    {
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at)
            text.erase(at, 1);
        return text;
    }

    // Where what came out of the terminal has put the cursor of a screen
    // that shows it: a carriage return takes it back to the margin, a line
    // feed down to a new row in the same column, a backspace one column back,
    // a tab to the next multiple of 8, a printable byte one column on. The
    // program writes no escape sequences, and no other byte moves it.
    struct Cursor {
        std::size_t row = 0;
        std::size_t column = 0;
        bool row_empty = true; // nothing shown on the cursor's row
        void draw(const std::string &bytes)
        {
            for (const char c : bytes) {
                if (c == '\r') {
                    column = 0;
                } else if (c == '\n') {
                    ++row;
                    row_empty = true;
                } else if (c == '\b') {
                    column -= column > 0 ? 1 : 0;
                } else if (c == '\t') {
                    column += 8 - (column % 8);
                } else if (static_cast<unsigned char>(c) >= ' ') {
                    ++column;
                    row_empty = false;
                }
            }
        }
    };

    // A shell that opens the standard stream `fd` anew on /dev/tty, once the
    // program's terminal is its controlling one, and runs the program.
    static std::vector<std::string> through_dev_tty(int fd)
    {
        if (fd < 0)
            return {};
        return {"sh", "-c", "exec \"$@\" " + std::to_string(fd) + "<>/dev/tty", "sh"};
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool screen_ = false;       // a terminal, not pipes
    bool reads_wait_ = true;    // a read waits for input as long as it takes
    bool crlf_ = false;         // that makes a CR LF of each line feed
    bool errors_shown_ = false; // standard error on it too
    bool piped_ = false; // standard output a pipe
    bool apart_ = false; // standard error on the terminal typed at, the output elsewhere
    Cursor cursor_;      // of the screen that shows the terminal, drawn from what was seen
    std::string typed_at_; // the path of the terminal typed at
    std::string trace_;    // strace's, where the program stops itself
    bool interrupting_ = false; // strace makes the program's first poll fail
    std::string seen_;
    std::string told_;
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

// A file's text, or nothing where it cannot be read.
std::string text_of(const std::string &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        text = rest_of(fd);
        close(fd);
    }
    return text;
}

// What a descriptor of a process stands for: "pipe:[N]", "/dev/pts/N", or
// nothing where it is not open.
std::string target_of(pid_t pid, const std::string &fd)
{
    std::vector<char> link(256);
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + fd;
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    return length > 0 ? std::string(link.data(), static_cast<std::size_t>(length)) : "";
}

// One thread as /proc tells it: its state, the call it is in with that
// call's first argument, and how often it has been switched out, which
// grows each time it sleeps again after it woke. Two looks that find a
// thread asleep with the same count find it asleep all the time between.
struct Thread {
    pid_t process = 0;
    pid_t id = 0;
    char state = 0;
    std::string call; // "running", or the call's number and first argument
    std::string switches;
    bool operator==(const Thread &other) const
    {
        return std::tie(process, id, state, call, switches)
               == std::tie(other.process, other.id, other.state, other.call, other.switches);
    }
    // The descriptor that the call it sleeps in was given first, where its
    // first argument is one of the process's: what it stands for.
    std::string sleeps_on() const
    {
        const std::size_t blank = call.find(' ');
        if (blank == std::string::npos)
            return "";
        const long fd = std::strtol(call.c_str() + blank + 1, nullptr, 16);
        return target_of(process, std::to_string(fd));
    }
};

// The threads of each process, in the order given.
std::vector<Thread> threads_of(const std::vector<pid_t> &processes)
{
    std::vector<Thread> threads;
    for (const pid_t process : processes) {
        const std::string tasks = "/proc/" + std::to_string(process) + "/task";
        DIR *folder = opendir(tasks.c_str());
        if (folder == nullptr)
            continue;
        std::vector<pid_t> ids;
        // cppcheck-suppress readdirCalled
        while (const dirent *entry = readdir(folder))
            if (const long id = std::strtol(entry->d_name, nullptr, 10); id > 0)
                ids.push_back(static_cast<pid_t>(id));
        closedir(folder);
        std::sort(ids.begin(), ids.end());
        for (const pid_t id : ids) {
            const std::string at = tasks + "/" + std::to_string(id);
            Thread thread;
            thread.process = process;
            thread.id = id;
            const std::string status = text_of(at + "/status");
            if (const std::size_t state = status.find("State:\t"); state != std::string::npos)
                thread.state = status[state + 7];
            for (const char *kind : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"})
                if (const std::size_t count = status.find(kind); count != std::string::npos)
                    thread.switches += status.substr(count, status.find('\n', count) - count);
            const std::string call = text_of(at + "/syscall");
            thread.call = call.substr(0, call.find(' ', call.find(' ') + 1));
            threads.push_back(thread);
        }
    }
    return threads;
}

// How many descriptors of a process stand for `what`.
int held(pid_t pid, const std::string &what)
{
    int count = 0;
    DIR *folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr)
        return 0;
    // cppcheck-suppress readdirCalled
    while (const dirent *entry = readdir(folder))
        count += entry->d_name[0] != '.' && target_of(pid, entry->d_name) == what ? 1 : 0;
    closedir(folder);
    return count;
}

// The processes that have the terminal `tty` open, but `except`.
std::vector<pid_t> processes_on(const std::string &tty, pid_t except)
{
    std::vector<pid_t> found;
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return found;
    // cppcheck-suppress readdirCalled
    while (const dirent *entry = readdir(processes)) {
        const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid > 0 && pid != except && target_of(pid, "0") == tty)
            found.push_back(pid);
    }
    closedir(processes);
    return found;
}

// A console in a tmux window, read off its screen as a person reads it. The
// console echoes what is typed and draws with escape sequences of its own, so
// the screen, not the bytes, is what must match: the prompts and the echo of
// each answer, in the order they came. Trailing blanks do not show on a
// screen and are not compared.
class Screen : public Person {
public:
    // The program's own window, or `command` (wine's cmd) started in a
    // folder of the test's own.
    explicit Screen(const std::vector<std::string> &started = target.command)
    {
        std::string folder = temporary("console");
        if (mkdtemp(folder.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        folder_ = folder;
        socket_ = folder_ + "/tmux";
        // The suspend key off, so that ctrl-Z reaches the console. Once the
        // program has ended its window stays, as it was, to be read.
        std::vector<std::string> command =
            tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", "-c", folder_,
                  "sh", "-c", "stty susp undef && exec \"$@\"", "sh"});
        command.insert(command.end(), started.begin(), started.end());
        command.insert(command.end(), {";", "set-option", "-g", "remain-on-exit", "on", ";",
                                       "set-option", "-g", "remain-on-exit-format", ""});
        output_of(command);
        // The server is ended by its id, so that the destructor runs nothing
        // that can fail or throw.
        const std::string pid = output_of(tmux({"display-message", "-p", "#{pid}"}));
        server_ = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
        const std::string pane =
            output_of(tmux({"display-message", "-p", "#{pane_pid} #{pane_tty}"}));
        program_ = static_cast<pid_t>(std::strtol(pane.c_str(), nullptr, 10));
        if (const std::size_t blank = pane.find(' '); blank != std::string::npos)
            tty_ = pane.substr(blank + 1, pane.find('\n') - blank - 1);
        for (int fd = 0; fd < 1024 && pane_fd_ < 0; ++fd)
            if (target_of(server_, std::to_string(fd)) == "/dev/ptmx")
                pane_fd_ = fd;
    }

    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;
    Screen(Screen &&) = delete;
    Screen &operator=(Screen &&) = delete;

    ~Screen() override
    {
        if (server_ > 0)
            kill(server_, SIGTERM);
        if (!folder_.empty()) {
            for (const char *name : {"tmux", "out.txt", "err.txt"})
                unlink((folder_ + "/" + name).c_str());
            rmdir(folder_.c_str());
        }
    }

    // A line end, CR LF or not, shows as the start of a new line. What the
    // program writes next, with no wait for an answer, may already follow.
    ::testing::AssertionResult sees(const std::string &text) override
    {
        expect(text);
        return shows(false);
    }

    // Judged once the program waits for keys, not after a pause: the screen
    // read then shows what is expected and nothing after it. A screen that
    // differs is read again at the next such wait, and fails once it stays
    // as it was.
    ::testing::AssertionResult sees_nothing_new(Clock::duration /*span*/) override
    {
        const auto deadline = Clock::now() + patience();
        const std::string expected = trimmed(shown_);
        std::string before;
        for (;;) {
            if (waits_for_keys()) {
                const std::string now = screen();
                const std::size_t at = where(now, expected);
                if (at != std::string::npos && at + expected.size() == now.size())
                    return ::testing::AssertionSuccess();
                if (now == before)
                    return ::testing::AssertionFailure()
                           << "the program waits for keys; the screen should show\n"
                           << expected << "\nit shows\n"
                           << now;
                before = now;
            } else if (Clock::now() > deadline) {
                return ::testing::AssertionFailure()
                       << "the program never waited for keys; the screen shows\n"
                       << screen();
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    ::testing::AssertionResult is_told(const std::string &text) override { return sees(text); }

    // The console's own echo of an Enter may have started it already.
    ::testing::AssertionResult sees_a_new_line() override
    {
        if (!shown_.empty() && shown_.back() != '\n')
            expect("\n");
        return ::testing::AssertionSuccess();
    }

    // The screen shows it on a line of its own, as it shows any text.
    ::testing::AssertionResult is_told_alone(const std::string &message) override
    {
        sees_a_new_line();
        return sees(message + "\n");
    }

    // Keys as a person presses them; the console echoes a tab as ^I.
    void types(const std::string &text) override
    {
        std::string literal;
        auto press = [&](const char *key) {
            // tmux takes a command of some thousands of bytes at the most.
            for (std::size_t from = 0; from < literal.size(); from += 1000)
                output_of(tmux({"send-keys", "-l", literal.substr(from, 1000)}));
            literal.clear();
            if (key != nullptr)
                output_of(tmux({"send-keys", key}));
        };
        for (char c : text) {
            if (c == '\n' && literal.size() > wider_than_the_screen) {
                // The console draws a line this long in a way of its own:
                // what it showed before stays known, the rest of the screen
                // is searched for what comes next.
                gap_ = true;
                before_gap_ = trimmed(shown_.substr(0, shown_.size() - literal.size()));
                shown_.clear();
                press("Enter");
            } else if (c == '\n') {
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

    // Waits until the screen's last line is `line`, for the `times`-th time.
    ::testing::AssertionResult ends_with_line(const std::string &line, int times) const
    {
        const auto deadline = Clock::now() + patience();
        std::string now;
        auto fits = [&] {
            int count = 0;
            for (std::size_t at = 0; (at = now.find(line, at)) != std::string::npos; ++at)
                count += (at == 0 || now[at - 1] == '\n') ? 1 : 0;
            return count == times && now.size() >= line.size()
                   && now.compare(now.size() - line.size(), line.size(), line) == 0
                   && (now.size() == line.size() || now[now.size() - line.size() - 1] == '\n');
        };
        while (!(now = screen(), fits()))
            if (Clock::now() > deadline)
                return ::testing::AssertionFailure() << "waiting for the line " << line
                                                     << " at the end of the screen\n"
                                                     << now;
            else
                std::this_thread::sleep_for(50ms);
        return ::testing::AssertionSuccess();
    }

    // A file the program wrote in the window's folder.
    std::string file(const std::string &name) const { return text_of(folder_ + "/" + name); }

    // As waits_for_keys() tells.
    ::testing::AssertionResult waits() override
    {
        const auto deadline = Clock::now() + patience();
        while (!waits_for_keys()) {
            if (Clock::now() > deadline)
                return ::testing::AssertionFailure()
                       << "the program never waited for keys; the screen shows\n"
                       << screen();
            std::this_thread::sleep_for(10ms);
        }
        return ::testing::AssertionSuccess();
    }

    // The console stays while the test reads its screen.
    bool hangs_up() override { return false; }

    // wine's console gives no way to stop the program inside it.
    bool suspends() override { return false; }
    void resumes() override {}

    Outcome finish() override
    {
        Outcome o;
        const auto deadline = Clock::now() + patience();
        // A pane is dead once its terminal is closed, and has its status once
        // tmux has reaped its process. tmux closes the terminal through
        // libutempter, whose helper it waits for with a SIGCHLD handler of
        // the library's in place of its own: a program that ends meanwhile
        // stays a zombie that tmux was never told of, and the pane dead
        // without a status. Once the program is a zombie tmux is told again,
        // which reaps every child that has ended.
        std::string state;
        for (;;) {
            state = output_of(tmux({"display-message", "-p", "#{pane_dead} #{pane_dead_status}"}));
            if (state.rfind("1 ", 0) == 0 && state.size() > 2
                && std::isdigit(static_cast<unsigned char>(state[2])) != 0)
                break;
            char program = 0;
            pid_t parent = 0;
            if (state.rfind("1 ", 0) == 0 && state_of(program_, program, parent) && program == 'Z')
                kill(server_, SIGCHLD);
            if (Clock::now() > deadline) {
                o.runaway = true;
                return o;
            }
            std::this_thread::sleep_for(50ms);
        }
        o.status = std::stoi(state.substr(2));
        // What follows the expected screen is what came out after it.
        std::string now = screen();
        const std::string before = trimmed(shown_);
        if (const std::size_t at = where(now, before); at != std::string::npos)
            now.erase(0, at + before.size());
        if (!now.empty() && now[0] == '\n')
            now.erase(0, 1);
        o.err = lines(now.empty() ? now : now + "\n");
        return o;
    }

private:
    // Waits until the screen shows what is expected so far, and only that
    // when `only`.
    ::testing::AssertionResult shows(bool only) const
    {
        const auto deadline = Clock::now() + patience();
        const std::string expected = trimmed(shown_);
        auto fits = [&](const std::string &now) {
            const std::size_t at = where(now, expected);
            return at != std::string::npos && (!only || at + expected.size() == now.size());
        };
        std::string now;
        while (!fits(now = screen()) && Clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        if (!fits(now))
            return ::testing::AssertionFailure() << "waiting for the screen\n"
                                                 << expected << "\nit shows\n"
                                                 << now;
        return ::testing::AssertionSuccess();
    }

    // Where `expected` stands on the screen `now`: at its top, or after a
    // gap, on a line of its own, below what was known before it.
    std::size_t where(const std::string &now, const std::string &expected) const
    {
        if (!gap_)
            return now.compare(0, expected.size(), expected) == 0 ? 0 : std::string::npos;
        if (now.compare(0, before_gap_.size(), before_gap_) != 0)
            return std::string::npos;
        const std::size_t at = now.find("\n" + expected, before_gap_.size());
        return at == std::string::npos ? at : at + 1;
    }

    void expect(const std::string &text)
    {
        std::copy_if(text.begin(), text.end(), std::back_inserter(shown_),
                     [](char c) { return c != '\r'; });
    }

    // Whether the program waits for keys, and nothing else is left to do
    // before a key is pressed: the screen is then all it will be.
    //
    // Under wine the program's read of the console is a request to the wine
    // server, which hands it to the console's own process, wine's conhost,
    // which draws the screen on the pane's terminal and answers once Enter
    // is pressed. A thread waiting on wine's server sleeps in a read of a
    // pipe: of its own wake-up pipe, whose both ends it holds, while it waits
    // for a Windows object (the answer to a read or a write of the console),
    // or of a pipe whose one end it holds while it waits for the server to
    // answer a request. Neither the program's state nor the screen alone
    // tells a wait for keys from a write that the console has not finished,
    // so all of them must sleep at one moment, where only a key can wake
    // them: the program's thread in its Windows wait; every thread of every
    // other process on the pane's terminal (the console) asleep, but not on
    // the server's answer; and tmux asleep, so that it has drawn all that
    // the console wrote and sent all the keys it was given. Two looks at all
    // of them, each thread found asleep in the same call with the same count
    // of switches, show that moment, where between the two whatever the
    // terminal still held on its way was handed on. No pause decides it.
    bool waits_for_keys() const
    {
        std::vector<pid_t> watched = processes_on(tty_, program_);
        watched.insert(watched.begin(), program_);
        watched.push_back(server_);
        const std::vector<Thread> first = threads_of(watched);
        hand_on_what_is_in_flight();
        const std::vector<Thread> second = threads_of(watched);
        const bool program_seen = std::any_of(first.begin(), first.end(), [this](const Thread &t) {
            return t.id == program_;
        });
        // How many ends of the pipe it sleeps on its process holds; none for
        // anything else.
        const auto ends = [](const Thread &thread) {
            const std::string on = thread.sleeps_on();
            return on.rfind("pipe:", 0) == 0 ? held(thread.process, on) : 0;
        };
        return first == second && program_seen
               && std::all_of(first.begin(), first.end(), [&](const Thread &thread) {
                      if (thread.state != 'S')
                          return false;
                      if (thread.process == server_)
                          return true;
                      return thread.id == program_ ? ends(thread) >= 2 : ends(thread) != 1;
                  });
    }

    // A pseudo-terminal passes what is written on one side to the other
    // through a buffer that a kernel worker empties later, its reader asleep
    // meanwhile: keys that tmux sent, or what the console drew. A poll() of
    // either side that finds nothing to read empties it there and then, and
    // the reader wakes. tmux's side is reached through a copy of its
    // descriptor.
    void hand_on_what_is_in_flight() const
    {
        const int console = open(tty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int pane = -1;
        if (const int server = pidfd_open(server_, 0); server >= 0) {
            pane = pidfd_getfd(server, pane_fd_, 0);
            close(server);
        }
        for (const int fd : {console, pane}) {
            if (fd < 0)
                continue;
            pollfd look{fd, POLLIN, 0};
            poll(&look, 1, 0);
            close(fd);
        }
    }

    std::vector<std::string> tmux(std::vector<std::string> words) const
    {
        words.insert(words.begin(), {"tmux", "-S", socket_});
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

    // All the window has shown, what has scrolled away included, a line
    // that wrapped as one.
    std::string screen() const
    {
        return trimmed(output_of(tmux({"capture-pane", "-p", "-J", "-S", "-"})));
    }

    std::string folder_;
    std::string socket_;
    pid_t server_ = -1;
    pid_t program_ = -1; // the pane's process: wine, which becomes the program
    std::string tty_;    // the pane's terminal, the console's own
    int pane_fd_ = -1;   // tmux's descriptor of that terminal's other side
    std::string shown_; // what the screen shows, or shows after the gap
    static constexpr std::size_t wider_than_the_screen = 1000;
    bool gap_ = false;
    std::string before_gap_;
};

} // namespace

void PrintTo(Way way, std::ostream *os) { *os << (way == Way::pipes ? "pipes" : "terminal"); }

// Under wine a terminal is a Windows console, read off a tmux screen; on
// Linux a pseudo-terminal, which a chroot or a container without /dev/pts
// cannot give. That is found with one try, made once for every case.
std::string missing_for(Way way, const Modes &modes)
{
    if (way != Way::terminal)
        return "";
    if (target.windows)
        return output_of({"sh", "-c", "command -v tmux"}).empty() ? "tmux is not installed" : "";
    static const std::string no_terminal = [] {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return std::string("no pseudo-terminal here: openpty: ") + std::strerror(errno);
        close(master);
        close(slave);
        return std::string();
    }();
    // The terminal first: a case that needs one skips for want of it,
    // whatever else it needs.
    if (!no_terminal.empty() || (modes.stops_after_write == 0 && !modes.first_poll_interrupted))
        return no_terminal;
    return cannot_trace();
}

Outcome typed_at_cmd(const std::string &typed)
{
    Outcome o;
    // cmd's prompt made a word of its own, so that the screen tells when it
    // asks for a command: before the program, and once it has ended.
    std::vector<std::string> cmd(target.command.begin(), target.command.end() - 1);
    cmd.insert(cmd.end(), {"cmd", "/k", "prompt", "pronto$G"});
    Screen console(cmd);
    if (!console.ends_with_line("pronto>", 1)) {
        o.runaway = true;
        return o;
    }
    std::string program = "Z:" + target.command.back();
    std::replace(program.begin(), program.end(), '/', '\\');
    console.types("\"" + program + "\" > out.txt 2> err.txt\n" + typed);
    console.ends_input();
    // The status the program left, as cmd's own: typed once cmd asks again,
    // since until then the program may read what is typed.
    if (!console.ends_with_line("pronto>", 2)) {
        o.runaway = true;
        return o;
    }
    console.types("exit %errorlevel%\n");
    const Outcome ended = console.finish();
    o.status = ended.status;
    o.runaway = ended.runaway;
    o.out = console.file("out.txt");
    o.err = console.file("err.txt");
    return o;
}

std::unique_ptr<Person> meet(Way way, const Modes &modes)
{
    if (way == Way::pipes)
        return std::make_unique<Bytes>(false, modes);
    if (!target.windows)
        return std::make_unique<Bytes>(true, modes);
    return std::make_unique<Screen>();
}
