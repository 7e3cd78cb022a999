// What the program promises, case by case: each test runs the built program
// as its users do, through pipes, files or a terminal (driver.hpp has how),
// and judges the bytes it writes and its exit status.
#include "driver.hpp"

#include <fcntl.h>
#include <signal.h>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string NAME = "Nome (*=fine): ";
const std::string AGE = "Eta': ";
const std::string RESULT = "I maggiorenni sono = ";
const std::string READ_ERROR = "maggiorenni: errore di lettura";   // then the reason
const std::string NO_MEMORY = "maggiorenni: memoria esaurita\n";
// A typed line longer than the terminal keeps, which ends the dialogue.
const std::string LINE_TOO_LONG =
    "maggiorenni: riga troppo lunga, oltre i 4095 byte del terminale: usare un file\n";
const std::string WRITE_ERROR = "maggiorenni: errore di scrittura"; // then the reason
const std::string UTF16 =
    "maggiorenni: input in UTF-16, che non si legge: usare UTF-8 o una code page\n";

// The UTF-8 byte-order mark that Notepad writes at the start of a file.
const std::string MARK = "\xEF\xBB\xBF";

// The end of the input before "*", after `people` whole entries.
std::string ended(int people)
{
    return "maggiorenni: input terminato prima di \"*\" (dopo " + std::to_string(people)
           + (people == 1 ? " persona)\n" : " persone)\n");
}

// An age that is not a number, as quoted at a terminal, where the person
// sees the line...
std::string bad_age(const std::string &quoted)
{
    return "maggiorenni: eta' non valida: " + quoted + "\n";
}

// ...and from a file or a pipe, with the line it starts on.
std::string bad_age(int line, const std::string &quoted)
{
    return "maggiorenni: riga " + std::to_string(line) + ": eta' non valida: " + quoted + "\n";
}

// Printable 7-bit text: what a terminal shows as it stands.
bool printable(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char b) { return b >= ' ' && b <= '~'; });
}

// The lines of `text`, each without its line end; what follows the last line
// end, if anything, is left in `rest`.
std::vector<std::string> lines_of(const std::string &text, std::string &rest)
{
    std::vector<std::string> found;
    const std::string end = lines("\n");
    std::size_t start = 0;
    for (std::size_t stop = 0; (stop = text.find(end, start)) != std::string::npos;
         start = stop + end.size())
        found.push_back(text.substr(start, stop - start));
    rest = text.substr(start);
    return found;
}

// Whether `err` is `message` with the system's reason for `error` after it,
// on one line: glibc's words, which the test shares with the program, or
// under wine the C runtime's, whatever they are.
::testing::AssertionResult says_why(const std::string &err, const std::string &message, int error)
{
    const std::string head = message + ": ";
    const std::string end = lines("\n");
    const bool framed = err.size() > head.size() + end.size() && err.rfind(head, 0) == 0
                        && err.compare(err.size() - end.size(), end.size(), end) == 0;
    const std::string reason = framed ? err.substr(head.size(), err.size() - head.size() - end.size()) : "";
    if (framed && printable(reason) && (target.windows || reason == std::strerror(error)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(err) << " is not "
                                         << ::testing::PrintToString(head) << "and the reason for "
                                         << std::strerror(error) << " on one line";
}

// ---------------------------------------------------------------------------
// Whole runs: what the program is given in, the exact bytes and status out.

// Where a row holds, a whole run's or a dialogue's: a Linux program and a
// Windows one differ in a few ways. A row that holds on one alone says why,
// and that is why it is skipped on the other.
struct Only {
    enum Where : std::uint8_t { anywhere, on_linux, on_windows } where = anywhere;
    const char *why = nullptr;
};

Only linux_only(const char *why) { return {Only::on_linux, why}; }
Only windows_only(const char *why) { return {Only::on_windows, why}; }

// Why a row that holds `only` there does not hold for the target, or nothing.
const char *not_here(const Only &only)
{
    if (only.where == Only::anywhere || (only.where == Only::on_windows) == target.windows)
        return nullptr;
    return only.why;
}

struct Row {
    const char *name;
    Feed feed;
    std::string out; // with \n for the line end; the Windows pass turns it into CR LF
    int status;
    std::string err;
    int error = 0; // where set, err is followed by the system's reason for it
    // From a file: what whoever reads it next gets, where the row says.
    std::optional<std::string> left{};
    bool first_line = false; // only the first line of out is the row's
    Only only{};

    // The same row with one thing more said of it, so that a row reads as one
    // expression, what it is given first, then what it promises.
    Row from(Stream in) const { return changed([&](Row &r) { r.feed.in = in; }); }
    Row to(Stream out) const { return changed([&](Row &r) { r.feed.out = out; }); }
    Row errors_to(Stream err) const { return changed([&](Row &r) { r.feed.err = err; }); }
    Row invoked_with(std::vector<std::string> arguments) const
    {
        return changed([&](Row &r) { r.feed.arguments = std::move(arguments); });
    }
    // The input with `head` before it.
    Row after(const std::string &head) const
    {
        return changed([&](Row &r) { r.feed.input = head + r.feed.input; });
    }
    // A file written holds `bytes` at the most.
    Row files_at_most(rlim_t bytes) const
    {
        return changed([&](Row &r) { r.feed.file_size = bytes; });
    }
    Row flushing() const { return changed([](Row &r) { r.feed.flushing = true; }); }
    Row sigpipe_ignored() const { return changed([](Row &r) { r.feed.sigpipe_ignored = true; }); }
    Row input_left_open() const { return changed([](Row &r) { r.feed.input_left_open = true; }); }
    Row prints(std::string text) const { return changed([&](Row &r) { r.out = std::move(text); }); }
    Row status_is(int code) const { return changed([&](Row &r) { r.status = code; }); }
    Row tells(std::string text) const { return changed([&](Row &r) { r.err = std::move(text); }); }
    // err followed by the system's reason for `code`.
    Row because(int code) const { return changed([&](Row &r) { r.error = code; }); }
    Row leaving(std::string text) const { return changed([&](Row &r) { r.left = std::move(text); }); }
    Row holds(Only where) const { return changed([&](Row &r) { r.only = where; }); }

private:
    template <typename Change> Row changed(Change change) const
    {
        Row r = *this;
        change(r);
        return r;
    }
};

// A row given `input` from a pipe, which writes nothing and ends with status
// 0 until it says more.
Row given(const char *name, std::string input)
{
    return {name, Feed{std::move(input)}, "", 0, ""};
}

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

// Names each instance of a table's test after its row.
const auto by_name = [](const auto &info) { return std::string(info.param.name); };

// Whether the run ended as the row says. From a file, the input is also read
// once: the bytes read are the file's, and the few the loader takes.
::testing::AssertionResult ends_as(const Row &r, const Outcome &o)
{
    std::string wrong;
    const auto shown = [](const std::string &text) { return ::testing::PrintToString(text); };
    if (o.runaway)
        wrong += "no end within the deadline; ";
    std::string out = o.out;
    if (r.first_line && out.find('\n') != std::string::npos)
        out.erase(out.find('\n') + 1);
    if (out != lines(r.out))
        wrong += "out " + shown(out) + ", not " + shown(lines(r.out)) + "; ";
    if (r.error != 0) {
        if (const ::testing::AssertionResult why = says_why(o.err, r.err, r.error); !why)
            wrong += std::string(why.message()) + "; ";
    } else if (o.err != lines(r.err)) {
        wrong += "err " + shown(o.err) + ", not " + shown(lines(r.err)) + "; ";
    }
    if (o.status != r.status)
        wrong += "status " + std::to_string(o.status) + " (signal " + std::to_string(o.signal)
                 + "), not " + std::to_string(r.status) + "; ";
    if (r.feed.in == Stream::file && r.left && o.left != *r.left)
        wrong += "left in the file " + shown(o.left) + ", not " + shown(*r.left) + "; ";
    constexpr long long loader = 64LL * 1024;
    if (r.feed.in == Stream::file && !target.windows && o.read >= 0
        && o.read > static_cast<long long>(r.feed.input.size()) + loader)
        wrong += std::to_string(o.read) + " bytes read from a file of "
                 + std::to_string(r.feed.input.size()) + "; ";
    if (wrong.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong;
}

// The prompts of `entries` complete entries and of the name that follows them.
std::string prompts(int entries)
{
    std::string text;
    for (int i = 0; i < entries; ++i)
        text += NAME + AGE;
    return text + NAME;
}

// `count` entries, each one `entry`, and no "*".
std::string entries_without_end(int count, const std::string &entry = "anna 20\n")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += entry;
    return text;
}

Row counts(const char *name, std::string input, int entries, const std::string &count)
{
    return given(name, std::move(input)).prints(prompts(entries) + RESULT + count + "\n");
}

Row fails(const char *name, std::string input, std::string out, std::string err)
{
    return given(name, std::move(input)).prints(std::move(out)).status_is(1).tells(std::move(err));
}

long count_of(const std::string &text, const std::string &piece)
{
    long found = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

class Run : public ::testing::TestWithParam<Row> {};

// From a pipe, fed as it takes the input, and from a file, read in blocks of
// its own size.
TEST_P(Run, WritesExactlyThisAndExits)
{
    if (const char *why = not_here(GetParam().only))
        GTEST_SKIP() << why;
    if (GetParam().feed.flushing) {
        if (const std::string why = cannot_preload(); !why.empty())
            GTEST_SKIP() << why;
    }
    for (const Stream in : {Stream::pipe, Stream::file}) {
        Row r = GetParam();
        r.feed.in = in;
        const Outcome o = run(r.feed);
        // Each prompt flushed goes out in a write of its own, where the
        // library reached the standard library the program was built with.
        const long prompts_written = count_of(o.out, ": ");
        if (r.feed.flushing && o.writes >= 0 && o.writes < prompts_written)
            GTEST_SKIP() << "the preloaded library does not reach the program's standard library: "
                         << o.writes << " writes for " << prompts_written << " prompts";
        EXPECT_TRUE(ends_as(r, o)) << ::testing::PrintToString(in);
    }
}

// The program reads its input 64 KiB at a time, a file in reads of that
// size: the rows of a word across the end of a read and of a line longer than
// one are made to that size, and test what they say only while it holds.
constexpr std::size_t A_READ = std::size_t{64} * 1024;

// 8190 entries and a name, then blanks up to `short_of` bytes before the end
// of the first read: the age that follows starts there, on line 8192.
std::string up_to_the_first_read_but(std::size_t short_of)
{
    std::string text;
    for (int i = 0; i < 8190; ++i)
        text += "anna 20\n";
    text += "anna\n";
    return text + std::string(A_READ - short_of - text.size(), ' ');
}

// Lists ended by "*": every prompt, then the count of those aged 18 or more.
INSTANTIATE_TEST_SUITE_P(
    Counting, Run,
    ::testing::Values(
        counts("sentinel_first", "*\n", 0, "0"),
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
        counts("bytes_of_a_name_taken_as_they_come", "Niccol\xf2 30 \xe2\x82\xac 40 *", 2, "2"),
        // A UTF-8 byte-order mark at the very start is no part of the first
        // word, and only that one: a second is a name like any other. Bytes
        // that only begin a mark are a name too.
        counts("sentinel_after_a_byte_order_mark", MARK + "*\r\n", 0, "0"),
        counts("first_name_after_a_byte_order_mark", MARK + "anna 20\n*\n", 1, "1"),
        counts("second_byte_order_mark_is_a_name", MARK + MARK + " 20 *", 1, "1"),
        counts("start_of_a_byte_order_mark_is_a_name", "\xEF\xBB 20 *", 1, "1"),
        // The first byte of a UTF-16 mark, then more of a word: no mark,
        // and a name.
        counts("first_byte_of_a_utf16_big_endian_mark_in_a_name", "\xFE" "anna 20\n*\n", 1, "1"),
        counts("first_byte_of_a_utf16_little_endian_mark_in_a_name", "\xFF" "anna 20\n*\n", 1,
               "1")),
    by_name);

// Input that ends before "*", or an age that is not a number: the prompts
// written so far, one message and status 1, never a result line.
INSTANTIATE_TEST_SUITE_P(
    Failing, Run,
    ::testing::Values(
        fails("no_input_at_all", "", NAME, ended(0)),
        fails("only_white_space", " \n\t\n", NAME, ended(0)),
        fails("ended_at_an_age", "anna\n", NAME + AGE, ended(0)),
        fails("ended_at_a_name", "anna 20\n", prompts(1), ended(1)),
        fails("ended_at_an_age_after_one", "anna 20\nbruno", prompts(1) + AGE, ended(1)),
        fails("ended_at_a_name_after_three", "a 1 b 2 c 3", prompts(3), ended(3)),
        fails("ended_at_an_age_after_three", "a 1 b 2 c 3\nd\n", prompts(3) + AGE, ended(3)),
        // The message says where the age starts and what stands there, the
        // whole word, what the failed read took included.
        fails("age_in_words", "anna venti *", NAME + AGE, bad_age(1, "'venti'")),
        fails("name_with_a_blank", "anna maria 30 *", NAME + AGE, bad_age(1, "'maria'")),
        // A CR is white space too, and lines are counted by their line feeds.
        fails("on_line_4_after_blank_and_cr_lf_lines", "\n\r\nanna 20\r\nbruno l7 *\n",
              prompts(1) + AGE, bad_age(4, "'l7'")),
        // Only a line feed ends a line: not a blank, a tab or a NUL byte, in
        // the blocks the count runs over (one starts with a blank line) and
        // after them.
        fails("line_ends_among_tabs_blanks_and_nul_bytes",
              "\n" + [] {
                  std::string text;
                  for (int i = 0; i < 60; ++i)
                      text += "anna\t20   \t\n";
                  return text;
              }() + std::string("x\0y 30\n\t \nbruno l7 *\n", 21),
              prompts(61) + AGE, bad_age(64, "'l7'")),
        // Nothing but line ends, in blocks as large as their count can
        // hold and more, up to the bad age and across the end of a read.
        fails("line_ends_filling_blocks", std::string(256, '\n') + "anna x *", NAME + AGE,
              bad_age(257, "'x'")),
        fails("line_ends_filling_a_read", std::string(70000, '\n') + "anna x *", NAME + AGE,
              bad_age(70001, "'x'")),
        fails("bad_age_ended_by_a_tab", "anna x\tbruno 20 *\n", NAME + AGE, bad_age(1, "'x'")),
        fails("plus_and_a_letter", "anna +x *", NAME + AGE, bad_age(1, "'+x'")),
        fails("lone_plus", "anna + 20 *", NAME + AGE, bad_age(1, "'+'")),
        fails("lone_plus_at_the_end", "anna +", NAME + AGE, bad_age(1, "'+'")),
        fails("lone_minus_at_the_end", "anna\n-", NAME + AGE, bad_age(2, "'-'")),
        fails("age_above_32_bits", "anna 2147483648 *", NAME + AGE, bad_age(1, "'2147483648'")),
        fails("age_below_32_bits", "anna -2147483649 *", NAME + AGE, bad_age(1, "'-2147483649'")),
        // The letters after 20 are the next name; the word after them is
        // that person's age.
        fails("letters_after_the_digits_then_a_bad_age", "anna 20abc\nx *", prompts(1) + AGE,
              bad_age(2, "'x'")),
        fails("sentinel_where_an_age_belongs", "anna * ", NAME + AGE, bad_age(1, "'*'")),
        fails("word_of_40_bytes_whole", "anna +" + std::string(39, 'x') + " *", NAME + AGE,
              bad_age(1, "'+" + std::string(39, 'x') + "'")),
        fails("word_of_100_bytes_cut_to_40", "anna +" + std::string(99, 'x') + " *", NAME + AGE,
              bad_age(1, "'+" + std::string(39, 'x') + "'...")),
        fails("control_bytes_quoted", "anna \x1b[2J\x7f\xff *", NAME + AGE,
              bad_age(1, "'\\033[2J\\177\\377'")),
        // Read in two reads: the word straddles the end of the first.
        fails("word_across_the_end_of_a_read", up_to_the_first_read_but(3) + "-99999999999x *",
              prompts(8190) + AGE, bad_age(8192, "'-99999999999x'")),
        fails("word_starting_a_read", up_to_the_first_read_but(0) + "+x *", prompts(8190) + AGE,
              bad_age(8192, "'+x'")),
        // Past the very start a byte-order mark is three bytes like any
        // others; at the start it leaves the lines as they were.
        fails("byte_order_mark_as_an_age", "anna " + MARK + " *", NAME + AGE,
              bad_age(1, "'\\357\\273\\277'")),
        fails("byte_order_mark_starting_a_read", up_to_the_first_read_but(0) + MARK + " *",
              prompts(8190) + AGE, bad_age(8192, "'\\357\\273\\277'")),
        fails("bad_age_on_line_2_after_a_byte_order_mark", MARK + "anna 20\nbruno x *",
              prompts(1) + AGE, bad_age(2, "'x'")),
        fails("only_a_byte_order_mark", MARK, NAME, ended(0)),
        // Input shorter than a mark, its bytes the start of one: they are
        // the first name.
        fails("one_byte_of_a_byte_order_mark", "\xEF", NAME + AGE, ended(0)),
        fails("two_bytes_of_a_byte_order_mark", "\xEF\xBB", NAME + AGE, ended(0)),
        // UTF-16, as Notepad's "Unicode" and Windows PowerShell 5.1's > write
        // it, is told at once, however it goes on.
        fails("utf16_little_endian", std::string("\xFF\xFE*\0\r\0\n\0", 8), NAME, UTF16),
        fails("utf16_big_endian", std::string("\xFE\xFF\0a\0 \0x", 8), NAME, UTF16),
        fails("only_a_utf16_mark", "\xFF\xFE", NAME, UTF16)),
    by_name);

// ---------------------------------------------------------------------------
// The open sets, by property: any word is a name and only "*" alone ends the
// list; any option but the few is refused. A table can only sample them, so
// random cases are checked against a small model of what the program must
// do. rapidcheck makes them, and shrinks a failing one to a small case,
// printed with the RC_PARAMS="reproduce=..." that runs it again. Each case
// starts the program once; main() says how many cases a property takes.

namespace gen = rc::gen;

const std::string WHITE = " \t\n\v\f\r";

bool white(char c) { return WHITE.find(c) != std::string::npos; }

// A word quoted as the program quotes what it echoes.
std::string quoted(const std::string &word)
{
    std::string text = "'";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\')
            text += {'\\', c};
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (byte >= ' ' && byte <= '~')
            text += c;
        else
            text += {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)),
                     char('0' + (byte & 7))};
    }
    return text + "'";
}

// How a run differs from what it should be, a line each; nothing where it
// does not.
std::string mismatch(const Outcome &o, const std::string &out, int status, const std::string &err)
{
    std::string wrong;
    const auto shown = [](const std::string &text) { return ::testing::PrintToString(text); };
    if (o.out != out)
        wrong += "\n  out " + shown(o.out) + ", not " + shown(out);
    if (o.err != err)
        wrong += "\n  err " + shown(o.err) + ", not " + shown(err);
    if (o.status != status)
        wrong += "\n  status " + std::to_string(o.status) + " (signal " + std::to_string(o.signal)
                 + "), not " + std::to_string(status);
    return wrong;
}

struct Ending {
    std::string out; // with \n for the line end
    int status;
    std::string err;
};

// What the program must write for a whole input from a pipe: the words
// are read in turn, a name and an age, until the name "*".
Ending modelled(std::string input)
{
    if (target.windows && input.find('\x1a') != std::string::npos)
        input.erase(input.find('\x1a')); // Ctrl-Z ends the input in text mode
    std::size_t at = 0;
    if (input.rfind(MARK, 0) == 0)
        at = MARK.size();
    else if (input.rfind("\xFF\xFE", 0) == 0 || input.rfind("\xFE\xFF", 0) == 0)
        return {NAME, 1, UTF16};
    const auto next_word = [&] {
        while (at < input.size() && white(input[at]))
            ++at;
        const std::size_t start = at;
        while (at < input.size() && !white(input[at]))
            ++at;
        return start;
    };
    std::string out;
    int people = 0;
    int adults = 0;
    for (;;) {
        out += NAME;
        const std::size_t name = next_word();
        if (name == at)
            return {out, 1, ended(people)};
        if (input.compare(name, at - name, "*") == 0)
            return {out + RESULT + std::to_string(adults) + "\n", 0, ""};
        out += AGE;
        const std::size_t age = next_word();
        if (age == at)
            return {out, 1, ended(people)};
        // A sign, then digits; what follows them starts the next name.
        std::size_t digits = age + (input[age] == '+' || input[age] == '-' ? 1 : 0);
        const std::size_t first = digits;
        while (digits < at && input[digits] >= '0' && input[digits] <= '9')
            ++digits;
        const std::string number = input.substr(first, digits - first);
        const std::size_t significant = std::min(number.find_first_not_of('0'), number.size());
        const bool fits = number.size() - significant <= 10
                          && std::stoll("0" + number.substr(significant))
                                 <= (input[age] == '-' ? 2147483648LL : 2147483647LL);
        if (number.empty() || !fits) {
            const std::string word = input.substr(age, at - age);
            const auto line = std::count(input.data(), input.data() + age, '\n') + 1;
            return {out, 1,
                    bad_age(static_cast<int>(line),
                            word.size() > 40 ? quoted(word.substr(0, 40)) + "..." : quoted(word))};
        }
        ++people;
        if (input[age] != '-' && std::stoll("0" + number.substr(significant)) >= 18)
            ++adults;
        at = digits;
    }
}

// A number from `min` up to `max`, any of them at every size of a case, where
// rapidcheck's inRange grows with the size; it shrinks to `min`.
template <typename T> rc::Gen<T> between(T min, T max)
{
    return gen::resize(rc::kNominalSize, gen::inRange(min, max));
}

// Words that a maintainer might take for an end, or for a number, and words
// of any bytes but white space.
rc::Gen<std::string> any_word()
{
    return gen::oneOf(gen::element<std::string>("fine", "FINE", "end", "exit", "quit", "0", "**",
                                                "*a", "a*", "-", "+", "--", "\xE2\x82\xAC"),
                      gen::nonEmpty(gen::container<std::string>(gen::suchThat(
                          gen::weightedOneOf<char>({{3, between('!', '\x7f')},
                                                    {1, gen::cast<char>(between(0, 256))}}),
                          [](char c) { return !white(c); }))));
}

// A number as a person may write it: a sign or none, leading zeros.
rc::Gen<std::string> written(rc::Gen<long long> numbers)
{
    return gen::apply(
        [](long long n, bool plus, int zeros) {
            std::string digits = std::to_string(n);
            std::string sign = plus ? "+" : "";
            if (n < 0)
                sign = "-";
            return sign + std::string(zeros, '0') + digits.substr(n < 0 ? 1 : 0);
        },
        std::move(numbers), gen::arbitrary<bool>(), gen::inRange(0, 3));
}

// Ages in the 32-bit range, and, as often as `bad` says, ages past it either
// way and words that are no number.
rc::Gen<std::string> any_age(std::size_t bad)
{
    return gen::weightedOneOf<std::string>(
        {{12, written(between(0LL, 120LL))},
         {4, written(gen::cast<long long>(gen::arbitrary<std::int32_t>()))},
         {bad, written(gen::oneOf(gen::inRange(2147483648LL, 1LL << 62),
                                  gen::inRange(-(1LL << 62), -2147483648LL)))},
         {bad, gen::element<std::string>("2147483647", "-2147483648", "2147483648", "-2147483649",
                                         "-0", "+", "-", "+-1", "*", "l7", "99999999999999999999")},
         {bad, any_word()}});
}

rc::Gen<std::string> blanks()
{
    return gen::nonEmpty(gen::container<std::string>(gen::elementOf(WHITE)));
}

// A list of names and ages apart by white space, an age glued to the name
// after it at times, with a byte-order mark or none before it and the "*"
// after it or not.
rc::Gen<std::string> dialogue_input(std::size_t bad)
{
    const auto entry = gen::tuple(any_word(), blanks(), any_age(bad),
                                  gen::oneOf(blanks(), gen::just(std::string())));
    return gen::apply(
        [](const std::string &start, const std::string &before, const auto &entries,
           const std::string &end) {
            std::string text = start + before;
            for (const auto &[name, apart, age, after] : entries)
                text.append(name).append(apart).append(age).append(after);
            return text + end;
        },
        // as a number, which shrinks to 0 and no mark
        gen::map(between(0, 20),
                 [](int mark) -> std::string {
                     if (mark < 16)
                         return "";
                     if (mark < 18)
                         return MARK;
                     return mark < 19 ? "\xFF\xFE" : "\xFE\xFF";
                 }),
        gen::oneOf(gen::just(std::string()), blanks()),
        gen::container<std::vector<std::tuple<std::string, std::string, std::string, std::string>>>(
            entry),
        gen::weightedElement<std::string>(
            {{3, "*"}, {3, "*\n"}, {2, " * the rest\n"}, {1, ""}, {1, "\n"}}));
}

// Fed in random pieces, cut short or whole, the input ends as the model
// says, byte for byte.
RC_GTEST_PROP(Dialogue, EndsAsTheModelSays, ())
{
    std::string input = *dialogue_input(*between<std::size_t>(0, 3));
    if (!input.empty() && *between(0, 4) == 3)
        input.resize(*between<std::size_t>(0, input.size()));
    Feed feed{input};
    // Pieces of a few bytes split a word or a mark, the first one most of
    // all; longer ones, lines.
    feed.pieces = *gen::container<std::vector<std::size_t>>(gen::oneOf(
        between<std::size_t>(1, 4), between<std::size_t>(1, 64)));
    if (const auto first = *between<std::size_t>(0, 4); first > 0)
        feed.pieces.insert(feed.pieces.begin(), first);
    const Outcome o = run(feed);
    const Ending e = modelled(input);
    if (const std::string wrong = mismatch(o, lines(e.out), e.status, lines(e.err)); !wrong.empty())
        RC_FAIL("input " + ::testing::PrintToString(input) + wrong);
}

// With every output operation flushed, as a maintainer may well make them, a
// flush writes and does nothing else: the line a bad age stands on, what a
// file has left after the "*", and a file read once.
INSTANTIATE_TEST_SUITE_P(
    EveryOutputFlushed, Run,
    ::testing::Values(
        fails("bad_age_on_line_3", "anna 20\nbruno 30\ncarla x\n*\n", prompts(2) + AGE,
              bad_age(3, "'x'"))
            .flushing(),
        fails("bad_age_on_line_30001_of_150_kb", entries_without_end(30000, "a 20\n") + "b x\n*\n",
              prompts(30000) + AGE, bad_age(30001, "'x'"))
            .flushing(),
        counts("result_and_the_rest", entries_without_end(30000, "a 20\n") + "*\nthe rest\n",
               30000, "30000")
            .leaving("\nthe rest\n")
            .flushing()),
    by_name);

// Standard streams that cannot be read or written.
Row unreadable(const char *name, Stream in, int error)
{
    return given(name, "").from(in).prints(NAME).status_is(1).tells(READ_ERROR).because(error);
}

Row unwritable(const char *name, std::string input, Stream in, Stream out, int error)
{
    return given(name, std::move(input))
        .from(in)
        .to(out)
        .status_is(1)
        .tells(WRITE_ERROR)
        .because(error);
}

// Runs given as they stand, once.
class Once : public ::testing::TestWithParam<Row> {};

TEST_P(Once, EndsAsTheRowSays)
{
    if (const char *why = not_here(GetParam().only))
        GTEST_SKIP() << why;
    EXPECT_TRUE(ends_as(GetParam(), run(GetParam().feed)));
}

// Unreadable input reports a read error; unwritable output a write error,
// also when it is only found at the final flush or midway through; each with
// the system's reason.
INSTANTIATE_TEST_SUITE_P(
    Streams, Once,
    ::testing::Values(
        unreadable("input_is_a_directory", Stream::directory, EISDIR),
        unreadable("input_closed", Stream::closed, EBADF),
        // From a file the whole input is at hand, so the first flush is the
        // last one: only the check after it can see the failure.
        unwritable("output_full", "anna 20 *\n", Stream::pipe, Stream::full, ENOSPC),
        unwritable("output_full_input_a_file", "anna 20 *\n", Stream::file, Stream::full, ENOSPC),
        unwritable("output_closed", "anna 20 *\n", Stream::pipe, Stream::closed, EBADF),
        unwritable("output_closed_input_a_file", "anna 20 *\n", Stream::file, Stream::closed,
                   EBADF),
        // Found at the first write that fails, not after reading on to the
        // end of the input, where no "*" would come.
        unwritable("output_full_midway", entries_without_end(100000), Stream::pipe, Stream::full,
                   ENOSPC),
        unwritable("output_full_midway_input_a_file", entries_without_end(100000), Stream::file,
                   Stream::full, ENOSPC),
        // A write refused for good, with a reason other than a full disk,
        // is told, not made again and again.
        unwritable("output_sealed", "anna 20 *\n", Stream::pipe, Stream::sealed, EPERM)
            .holds(linux_only("a file in memory sealed against writes is Linux's")),
        // Nobody is asked for more answers once a prompt could not go out:
        // the dialogue ends there, while the input is still open.
        unwritable("output_full_input_left_open", "anna 20\n", Stream::pipe, Stream::full, ENOSPC)
            .input_left_open(),
        // The first prompt goes out at the first read, and fits; the rest
        // and the result line, at the last flush, do not, as on a disk that
        // filled up then.
        unwritable("output_fails_at_the_last_flush", "anna 20 *\n", Stream::file, Stream::written,
                   EFBIG)
            .files_at_most(NAME.size())
            .prints(NAME)
            .holds(linux_only("a limit on the size of a file holds for wine's own files too")),
        // A message with nowhere to go is lost, and the program still ends,
        // with its status.
        fails("standard_error_closed", "anna venti *\n", NAME + AGE, "")
            .from(Stream::file)
            .errors_to(Stream::closed)),
    by_name);

// Under unitbuf the library flushes from the sentry's destructor, where
// nothing may throw: a write that fails there is told as any other, with
// its reason. A pipe whose reader has gone, with SIGPIPE ignored as a shell
// may leave it, says why too.
INSTANTIATE_TEST_SUITE_P(
    EveryOutputFlushedFails, Run,
    ::testing::Values(
        unwritable("output_full", "anna 20\n*\n", Stream::pipe, Stream::full, ENOSPC).flushing(),
        unwritable("output_closed", "anna 20\n*\n", Stream::pipe, Stream::closed, EBADF).flushing(),
        unwritable("output_without_reader", "anna 20\n*\n", Stream::pipe, Stream::no_reader, EPIPE)
            .flushing()
            .sigpipe_ignored()),
    by_name);

// A pipe whose reader has gone: on Linux SIGPIPE ends the program, as any
// filter, while Windows has no such signal, and the write error says why.
TEST(Streams, OutputPipeWithoutReader)
{
    Feed feed{"anna 20 *\n"};
    feed.in = Stream::file;
    feed.out = Stream::no_reader;
    const Outcome o = run(feed);
    EXPECT_EQ(o.out, "");
    if (target.windows) {
        EXPECT_EQ(o.err, lines(WRITE_ERROR + ": Broken pipe\n"));
        EXPECT_EQ(o.status, 1) << "signal " << o.signal;
    } else {
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.signal, SIGPIPE) << "status " << o.status;
    }
}

// Typed at a console, its outputs sent to files from cmd: the echo of what
// is typed is on the screen and in neither file, so the message that a bad
// age brings goes to its file with no line end before it, nor one in the
// prompts' file.
TEST(Streams, OutputsRedirectedAtCmdGetNoLineEndForTheScreen)
{
    if (!target.windows)
        GTEST_SKIP() << "cmd is a Windows console's";
    if (const std::string missing = missing_for(Way::terminal); !missing.empty())
        GTEST_SKIP() << missing;
    const Outcome o = typed_at_cmd("anna\nl7");
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, NAME + AGE + AGE);
    EXPECT_EQ(o.err, lines(bad_age("'l7'") + ended(0)));
    EXPECT_EQ(o.status, 1);
}

// A read of standard input, or a write of standard output or of standard
// error, that a signal interrupts is made again, with the same bytes:
// nothing lost, nothing twice; and so is the wait for a non-blocking output
// that was full.
TEST(Streams, InterruptedCallsAreMadeAgain)
{
    SKIP_ON_WINDOWS("strace traces Linux programs");
    if (const std::string why = cannot_trace(); !why.empty())
        GTEST_SKIP() << why;
    const Row dialogue = counts("dialogue", "anna 20 bruno 17 *\n", 2, "1");
    const Row bad = fails("bad_age", "anna 20 bruno x *\n", prompts(1) + AGE, bad_age(1, "'x'"));
    const Row waited_on = dialogue.to(Stream::non_blocking);
    const Row told_when_room = bad.errors_to(Stream::non_blocking);
    const struct {
        const char *call;
        int fd;
        const Row &row;
    } calls[] = {{"read", 0, dialogue}, {"write", 1, dialogue}, {"write", 2, bad},
                 {"poll", 1, waited_on}, {"poll", 2, told_when_room}};
    for (const Stream in : {Stream::pipe, Stream::file}) {
        for (const auto &c : calls) {
            Row r = c.row;
            r.feed.in = in;
            bool interrupted = false;
            const Outcome o = run_interrupted(r.feed, c.call, c.fd, interrupted);
            const std::string what =
                ::testing::PrintToString(in) + ", " + c.call + " of " + std::to_string(c.fd);
            EXPECT_TRUE(interrupted) << what << ": no EINTR was injected";
            EXPECT_TRUE(ends_as(r, o)) << what;
        }
    }
}

// The system's reasons come in its own words in English, 7-bit text as the
// README says, whatever locale the program runs under: it sets none, and a
// translated one would bring other words, and letters past 7 bits.
TEST(Streams, ReasonsInEnglishUnderATranslatedLocale)
{
    SKIP_ON_WINDOWS("a Linux locale, and glibc's translations");
    const TranslatedLocale italian;
    if (!italian.missing.empty())
        GTEST_SKIP() << italian.missing;
    Row r = unwritable("output_full", "anna 20 *\n", Stream::pipe, Stream::full, ENOSPC);
    r.feed.launcher = italian.launcher;
    EXPECT_TRUE(ends_as(r, run(r.feed)));
}

// Pipes left non-blocking by another program that shares them: input that
// comes only after the program asked, output of more than a pipe holds read
// only once the pipe is full. The program waits for them and goes on as with
// any pipe.
TEST(Streams, NonBlockingPipesAreWaitedOn)
{
    SKIP_ON_WINDOWS("a descriptor is left non-blocking on Linux");
    const int entries = 10000;
    for (const Stream in : {Stream::non_blocking, Stream::file}) {
        Row r = counts("non_blocking", entries_without_end(entries) + "*\n", entries,
                       std::to_string(entries));
        r.feed.in = in;
        r.feed.out = in == Stream::file ? Stream::non_blocking : Stream::pipe;
        EXPECT_TRUE(ends_as(r, run(r.feed)))
            << ::testing::PrintToString(in) << " to " << ::testing::PrintToString(r.feed.out);
    }
    // Standard error full: the message waits in poll for the room to write it.
    Row r = fails("non_blocking_errors", "anna venti *", NAME + AGE, bad_age(1, "'venti'"));
    r.feed.in = Stream::file;
    r.feed.err = Stream::non_blocking;
    EXPECT_TRUE(ends_as(r, run(r.feed))) << "standard error non-blocking and full";
}

// The command line: the dialogue takes no arguments, --help and --version
// answer, and anything else is refused before a byte is read or written.
// Of standard output the first line is the row's, with its line end.
Row invoked(const char *name, const std::vector<std::string> &arguments,
            const std::string &first_line, int status, const std::string &err)
{
    Row r = given(name, "*\n")
                .from(Stream::file)
                .invoked_with(arguments)
                .prints(first_line)
                .status_is(status)
                .tells(err);
    r.first_line = true;
    if (r.out.rfind(NAME, 0) != 0)
        r.left = r.feed.input; // not a byte of it read
    return r;
}

std::string refusal(const std::string &what)
{
    return "maggiorenni: " + what + "\nmaggiorenni: usare 'maggiorenni --help' per le istruzioni\n";
}

class CommandLine : public ::testing::TestWithParam<Row> {};

TEST_P(CommandLine, AnswersOrRefusesBeforeTheDialogue)
{
    const Row &r = GetParam();
    if (const char *why = not_here(r.only))
        GTEST_SKIP() << why;
    if (target.windows)
        for (const std::string &argument : r.feed.arguments)
            if (!std::all_of(argument.begin(), argument.end(),
                             [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
                GTEST_SKIP() << "wine gives the program its arguments in a Windows code page, "
                                "not as the bytes given";
    const Outcome o = run(r.feed);
    EXPECT_TRUE(ends_as(r, o));
    EXPECT_TRUE(std::all_of(o.out.begin(), o.out.end(),
                            [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        << "not 7-bit ASCII: " << o.out;
    // Whatever the arguments hold, a terminal shows each line as it stands.
    std::string rest;
    for (const std::string &line : lines_of(o.err, rest))
        EXPECT_TRUE(printable(line)) << o.err;
    EXPECT_EQ(rest, "") << "no line end at the end of " << o.err;
}

const std::string USAGE = "Uso: maggiorenni [OPZIONE]\n";

// An argument whose refusal takes `bytes` bytes in all.
std::string refused_to_make(std::size_t bytes)
{
    return std::string(bytes - refusal("argomento non previsto ''").size(), 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        invoked("help", {"--help"}, USAGE, 0, ""),
        invoked("help_short", {"-h"}, USAGE, 0, ""),
        invoked("version", {"--version"}, "maggiorenni " MAGGIORENNI_VERSION "\n", 0, ""),
        // /? and -? are --help on Windows; elsewhere an argument and an
        // option like any other.
        invoked("slash_question_mark", {"/?"}, USAGE, 0, "")
            .holds(windows_only("/? asks for help on Windows alone")),
        invoked("slash_question_mark_is_an_argument", {"/?"}, "", 2,
                refusal("argomento non previsto '/?'"))
            .holds(linux_only("on Windows /? asks for help")),
        invoked("dash_question_mark", {"-?"}, USAGE, 0, "")
            .holds(windows_only("-? asks for help on Windows alone")),
        invoked("dash_question_mark_is_refused", {"-?"}, "", 2,
                refusal("opzione non riconosciuta '-?'"))
            .holds(linux_only("on Windows -? asks for help")),
        // A Windows switch is an option there, as -v is; elsewhere a word
        // that starts with / is a path, and so an argument.
        invoked("slash_switch_is_an_option", {"/V"}, "", 2,
                refusal("opzione non riconosciuta '/V'"))
            .holds(windows_only("a word that starts with / is an option on Windows alone")),
        invoked("slash_switch_is_an_argument", {"/V"}, "", 2,
                refusal("argomento non previsto '/V'"))
            .holds(linux_only("on Windows a word that starts with / is an option")),
        invoked("lone_double_dash_is_the_dialogue", {"--"}, NAME + RESULT + "0\n", 0, ""),
        invoked("unknown_option",
                {"--verbose"}, "", 2, refusal("opzione non riconosciuta '--verbose'")),
        invoked("unknown_short_option", {"-x"}, "", 2, refusal("opzione non riconosciuta '-x'")),
        // Neither taken for --help nor for --, as a shortened option or a
        // prefix would be.
        invoked("start_of_help", {"--hel"}, "", 2, refusal("opzione non riconosciuta '--hel'")),
        invoked("double_dash_and_more", {"--a"}, "", 2, refusal("opzione non riconosciuta '--a'")),
        // Options that sort below "--".
        invoked("dash_plus", {"-+"}, "", 2, refusal("opzione non riconosciuta '-+'")),
        invoked("dash_asterisk", {"-*"}, "", 2, refusal("opzione non riconosciuta '-*'")),
        invoked("a_file_name", {"dati.txt"}, "", 2, refusal("argomento non previsto 'dati.txt'")),
        // Standard input by convention, which is read anyway.
        invoked("lone_dash", {"-"}, "", 2, refusal("argomento non previsto '-'")),
        invoked("plus_sign", {"+x"}, "", 2, refusal("argomento non previsto '+x'")),
        invoked("an_option_after_the_double_dash",
                {"--", "--help"},
                "",
                2,
                refusal("argomento non previsto '--help'")),
        // The first that answers is the last word read; "--" ends the
        // options once, and the second is an argument.
        invoked("help_then_an_unknown_option", {"--help", "--bogus"}, USAGE, 0, ""),
        invoked("version_after_the_double_dash", {"--", "--version"}, "", 2,
                refusal("argomento non previsto '--version'")),
        invoked("double_dash_twice", {"--", "--"}, "", 2, refusal("argomento non previsto '--'")),
        // What is refused is quoted: no byte of it reaches the terminal raw.
        invoked("terminal_controls",
                {"\x1b]0;PWNED\a\x1b[2J\x1b[31mred"},
                "",
                2,
                refusal("argomento non previsto '\\033]0;PWNED\\007\\033[2J\\033[31mred'")),
        invoked("a_line_of_its_own",
                {"x\nI maggiorenni sono = 99"},
                "",
                2,
                refusal("argomento non previsto 'x\\nI maggiorenni sono = 99'")),
        invoked("quote_and_backslash",
                {"l'a\\b"}, "", 2, refusal("argomento non previsto 'l\\'a\\\\b'")),
        // The ends of printable 7-bit text stand as they are.
        invoked("space_and_tilde", {" ~"}, "", 2, refusal("argomento non previsto ' ~'")),
        invoked("bytes_past_7_bits_and_a_tab",
                {"--Niccol\xc3\xb2\t"},
                "",
                2,
                refusal("opzione non riconosciuta '--Niccol\\303\\262\\t'")),
        invoked("help_into_a_full_output", {"--help"}, "", 1, WRITE_ERROR)
            .to(Stream::full)
            .because(ENOSPC),
        // A message of up to 511 bytes is made on the stack, a longer one
        // on the heap.
        invoked("a_refusal_of_511_bytes", {refused_to_make(511)}, "", 2,
                refusal("argomento non previsto '" + refused_to_make(511) + "'")),
        invoked("a_refusal_of_512_bytes", {refused_to_make(512)}, "", 2,
                refusal("argomento non previsto '" + refused_to_make(512) + "'"))),
    by_name);

// A word of a command line: mostly the options the program knows, else
// words like them, and words of any bytes, of 7 bits under wine, which hands
// the program its arguments in a Windows code page.
rc::Gen<std::string> any_argument()
{
    const auto bytes = gen::container<std::string>(
        gen::cast<char>(target.windows ? between(1, 128) : between(1, 256)));
    return gen::weightedOneOf<std::string>(
        {{10, gen::element<std::string>("--help", "-h", "--version", "--")},
         {10, gen::element<std::string>("-v", "-V", "-?", "/?", "/V", "/", "--hel", "--helpx", "---", "-",
                                        "fine", "")},
         {1, bytes},
         {1, gen::map(bytes, [](const std::string &w) { return "-" + w; })},
         {1, gen::map(bytes, [](const std::string &w) { return "--" + w; })},
         {1, gen::map(bytes, [](const std::string &w) { return "/" + w; })}});
}

// Command lines of a few words, a third of them after a "--".
rc::Gen<std::vector<std::string>> any_command_line()
{
    return gen::apply(
        [](int ended, std::vector<std::string> words) {
            if (ended == 2)
                words.insert(words.begin(), "--");
            return words;
        },
        between(0, 3),
        gen::resize(10, gen::container<std::vector<std::string>>(any_argument())));
}

// What a command line asks for, by the help's rules: the words are read in
// order, and the first of --help, -h (/? and -? on Windows) and --version
// answers, the rest unread; "--" ends the options, after it every word is
// an argument, and "-" alone is one too; the first word before an answer
// that is none of these is refused. `option` is the one that answers, `err`
// the refusal; neither, and the dialogue runs.
struct Asked {
    std::string option;
    std::string err;
};

Asked asked(const std::vector<std::string> &words)
{
    bool options = true;
    for (const std::string &word : words) {
        // On Windows a switch starts with a slash too.
        const bool option =
            options && word.size() > 1 && (word[0] == '-' || (target.windows && word[0] == '/'));
        if (option && word == "--")
            options = false;
        else if (options
                 && (word == "--help" || word == "-h"
                     || (target.windows && (word == "/?" || word == "-?"))))
            return {"--help", ""};
        else if (option && word == "--version")
            return {"--version", ""};
        else
            return {"", refusal((option ? "opzione non riconosciuta " : "argomento non previsto ")
                                + quoted(word))};
    }
    return {};
}

// Random command lines, given "*" on standard input, end as the rules say:
// an answer as the option alone gives it, or a refusal with status 2, each
// before a byte is read, or else the dialogue.
RC_GTEST_PROP(CommandLine, AnswersOrRefusesByTheRules, ())
{
    const std::vector<std::string> words = *any_command_line();
    const Asked a = asked(words);
    Feed feed{"*\n"};
    feed.in = Stream::file;
    feed.arguments = words;
    const Outcome o = run(feed);
    // What the option that answers writes when given alone.
    static std::map<std::string, std::string> answers;
    if (!a.option.empty() && answers.count(a.option) == 0) {
        Feed alone;
        alone.in = Stream::file;
        alone.arguments = {a.option};
        answers[a.option] = run(alone).out;
    }
    // The option's answer, the dialogue's on "*", or nothing after a refusal.
    std::string out = a.err.empty() ? lines(NAME + RESULT + "0\n") : "";
    if (!a.option.empty())
        out = answers[a.option];
    const int status = a.err.empty() ? 0 : 2;
    const bool unread = !a.option.empty() || !a.err.empty();
    std::string wrong = mismatch(o, out, status, lines(a.err));
    if (unread && o.left != feed.input)
        wrong += "\n  left in the file " + ::testing::PrintToString(o.left);
    if (!wrong.empty())
        RC_FAIL("arguments " + ::testing::PrintToString(words) + wrong);
}

// What --help and --version write, as a user reads it: lines of printable
// 7-bit text at most 79 columns wide, the last one ended too. The help names
// every option the program takes and every status it ends with, and speaks
// of the platform it runs on: of the key that ends the input there, and of
// no message that cannot come there. The version
// names the program and its version on its first line, and the licence's
// copyright after it.
TEST(CommandLine, HelpAndVersionReadWell)
{
    for (const char *option : {"--help", "--version"}) {
        Feed feed;
        feed.in = Stream::file;
        feed.arguments = {option};
        const Outcome o = run(feed);
        ASSERT_EQ(o.status, 0) << option << ": signal " << o.signal;
        std::string rest;
        const std::vector<std::string> shown = lines_of(o.out, rest);
        EXPECT_EQ(rest, "") << option << ": no line end at the end";
        for (const std::string &line : shown) {
            EXPECT_TRUE(printable(line)) << option << ": " << ::testing::PrintToString(line);
            EXPECT_LE(line.size(), 79U) << option << ": " << line;
        }
        if (std::string(option) == "--version") {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown[0], "maggiorenni " MAGGIORENNI_VERSION);
            // LICENSE's copyright line, which the .exe's Properties show too.
            ASSERT_GE(shown.size(), 2U);
            EXPECT_EQ(shown[1], "Copyright (c) " MAGGIORENNI_COPYRIGHT);
            continue;
        }
        // An option stands as a word of its own; a status starts a line.
        std::vector<std::string> words;
        std::vector<std::string> statuses;
        for (const std::string &line : shown) {
            std::string word;
            for (const char c : line + ' ') {
                if (c == ' ' || c == ',' || c == '(' || c == ')') {
                    if (!word.empty())
                        words.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
            const std::size_t first = line.find_first_not_of(' ');
            if (first != std::string::npos && first > 0 && first + 1 < line.size()
                && line[first + 1] == ' ')
                statuses.push_back(line.substr(first, 1));
        }
        for (const char *named : {"-h", "--help", "/?", "--version", "--"})
            EXPECT_NE(std::find(words.begin(), words.end(), named), words.end())
                << "the help does not name " << named;
        if (target.windows) {
            EXPECT_NE(std::find(words.begin(), words.end(), "-?"), words.end())
                << "the help does not name -?";
            EXPECT_NE(o.out.find("Ctrl-Z e poi Invio"), std::string::npos) << o.out;
            EXPECT_EQ(o.out.find("Ctrl-D"), std::string::npos) << o.out;
            EXPECT_EQ(o.out.find("riga troppo lunga"), std::string::npos) << o.out;
        } else {
            EXPECT_NE(o.out.find("Ctrl-D"), std::string::npos) << o.out;
            EXPECT_NE(o.out.find("riga troppo lunga per il terminale (4095 byte)"),
                      std::string::npos)
                << o.out;
        }
        for (const char *status : {"0", "1", "2"})
            EXPECT_NE(std::find(statuses.begin(), statuses.end(), status), statuses.end())
                << "the help does not name the status " << status;
        // Its paragraphs stand apart: what it reads, the options, the statuses.
        for (const char *start : {"Legge solo", "Le opzioni", "Stato di uscita:"}) {
            const auto at = std::find_if(shown.begin(), shown.end(), [&](const std::string &line) {
                return line.rfind(start, 0) == 0;
            });
            ASSERT_NE(at, shown.end()) << "the help has no paragraph " << start;
            EXPECT_TRUE(at != shown.begin() && at[-1].empty())
                << "no blank line before the paragraph " << start;
        }
    }
}

// On a non-blocking output that a slow reader keeps full, --help and
// --version wait for it as the dialogue does, and write their whole text.
TEST(CommandLine, HelpAndVersionWaitOnANonBlockingOutput)
{
    SKIP_ON_WINDOWS("a descriptor is left non-blocking on Linux");
    for (const char *option : {"--help", "--version"}) {
        Feed feed;
        feed.in = Stream::file;
        feed.arguments = {option};
        const Outcome whole = run(feed);
        feed.out = Stream::non_blocking;
        const Outcome o = run(feed);
        EXPECT_EQ(o.out, whole.out) << option;
        EXPECT_EQ(o.err, "") << option;
        EXPECT_EQ(o.status, 0) << option << ": signal " << o.signal;
    }
}

// Each message whose text is fixed, as the runs above and below expect it,
// stands on one row of an 80-column console, "maggiorenni: " and all; one
// that quotes a word or a count is longer only by what it quotes.
TEST(Messages, FixedTextsFitAConsoleRow)
{
    for (const std::string &message :
         {LINE_TOO_LONG, UTF16, NO_MEMORY, ended(0), bad_age(1, "''"),
          refusal("opzione non riconosciuta ''"), refusal("argomento non previsto ''")}) {
        std::string rest;
        for (const std::string &line : lines_of(message, rest))
            EXPECT_LE(line.size(), 79U) << line;
    }
}

// A source whose size says more than it holds, as a pseudo-file's does: the
// program goes by what its reads give, and ends as that content calls for.
TEST(Source, SizeOverstatingItsContent)
{
    const std::string path = file_overstating_its_size([](const std::string &content) {
        // one name, so that the input ends where its age belongs
        const std::string word = content.substr(0, content.find('\n'));
        return !word.empty() && word.find_first_of(" \t\r\v\f*") == std::string::npos
               && content.find_first_not_of('\n', word.size()) == std::string::npos;
    });
    if (path.empty())
        GTEST_SKIP() << "no file here has a size larger than its content";
    Feed feed;
    feed.in = Stream::named;
    feed.path = path;
    Outcome o = run(feed);
    EXPECT_FALSE(o.runaway) << "no end within the deadline, reading " << path;
    EXPECT_EQ(o.out, NAME + AGE) << path;
    EXPECT_EQ(o.err, lines(ended(0))) << path;
    EXPECT_EQ(o.status, 1) << "signal " << o.signal;
}

// After the "*" a seekable input is left just past it, for whoever reads it
// next, however far the program read ahead. Not on Windows: text mode counts
// a CR LF as one character, so no seek back is exact.
Row leaves(const char *name, int adults, const std::string &after)
{
    return counts(name, entries_without_end(adults) + "*" + after, adults, std::to_string(adults))
        .from(Stream::file)
        .leaving(after)
        .holds(linux_only("text mode reads a CR LF as one character, so no seek back is exact"));
}

INSTANTIATE_TEST_SUITE_P(File, Once,
                         ::testing::Values(leaves("the_rest_of_the_file", 1, "\nthe rest\n"),
                                           leaves("sentinel_first", 0, "  \n\n*\n"),
                                           leaves("sentinel_beyond_the_first_read", 5000,
                                                  "\nthe rest\n"),
                                           leaves("nothing_after_the_sentinel", 1, ""),
                                           leaves("after_a_byte_order_mark", 1, "\nthe rest\n")
                                               .after(MARK)),
                         by_name);

// Why the target cannot run under a limit on its address space here, or
// nothing.
std::string cannot_limit_memory()
{
#if defined(__SANITIZE_ADDRESS__)
    return "the address sanitizer reserves more address space than the limit allows";
#endif
    if (target.windows)
        return "wine itself does not start under a limit on its address space";
    return "";
}

TEST(Memory, WordLargerThanMemory)
{
    if (const std::string why = cannot_limit_memory(); !why.empty())
        GTEST_SKIP() << why;
    Feed feed{"", std::size_t{1} << 30};
    feed.address_space = rlim_t{128} << 20;
    Outcome o = run(feed);
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, NAME);
    EXPECT_EQ(o.err, NO_MEMORY);
    EXPECT_EQ(o.status, 1) << "signal " << o.signal;
}

// Runs with too little memory, under a limit or with allocations that fail.
// Each one ends as its row says, as it does with memory enough, or says that memory ran out
// and writes no more than it would have written: never a signal, never an
// abort because even the exception could not be made, never a reason that
// is not the one the system gave.
bool ran_out(const Row &s, const Outcome &o)
{
    return o.status == 1 && o.err == NO_MEMORY && s.out.compare(0, o.out.size(), o.out) == 0;
}

class Limits : public ::testing::TestWithParam<Row> {};

// From a limit that is enough, where the run must do its work, down to one
// too small to load the program, page by page, until the loader gives up
// (status 127). Below that the kernel cannot even start it.
TEST_P(Limits, EveryOneDownToTheLoaders)
{
    if (const std::string why = cannot_limit_memory(); !why.empty())
        GTEST_SKIP() << why;
    const Row &s = GetParam();
    const rlim_t enough = rlim_t{12} * 1024;
    int refused = 0;
    Outcome o;
    rlim_t kib = enough;
    for (; kib > 0; kib -= 4) {
        Feed feed = s.feed;
        feed.address_space = kib << 10;
        o = run(feed);
        if (ran_out(s, o)) {
            ++refused;
            continue;
        }
        if (o.status != s.status && kib != enough)
            break;
        ASSERT_TRUE(ends_as(s, o)) << "at " << kib << " KiB";
    }
    EXPECT_EQ(o.status, 127) << "at " << kib << " KiB: signal " << o.signal << ", "
                             << ::testing::PrintToString(o.err);
    EXPECT_GT(refused, 0) << "no limit met the program's own start-up";
}

// Memory that runs out at a long name, the prompts before it still in the
// buffer, as from a file: they go out before the message, as at any other
// end. The last allocation that can fail is the name's.
TEST(Memory, PromptsWrittenBeforeItRanOut)
{
    if (const std::string why = cannot_preload(); !why.empty())
        GTEST_SKIP() << why;
    Outcome last;
    for (unsigned long nth = 1; nth <= 1000; ++nth) {
        Feed feed{"anna 20 " + std::string(100, 'b') + " 20 *\n"};
        feed.in = Stream::file;
        feed.failing = {nth, true};
        const Outcome o = run(feed);
        ASSERT_FALSE(o.runaway) << "allocation " << nth << " on: no end within the deadline";
        if (o.status == 0)
            break;
        if (o.err == NO_MEMORY)
            last = o;
    }
    EXPECT_EQ(last.err, NO_MEMORY) << "no failed allocation was told";
    EXPECT_EQ(last.out, NAME + AGE + NAME);
}

// Quoted, the argument takes four times its length: memory runs out while
// the refusal is made, before the dialogue would begin.
const std::string LONG_ARGUMENT(131000, '\200');

std::string quoted_long_argument()
{
    std::string text;
    for (std::size_t i = 0; i < LONG_ARGUMENT.size(); ++i)
        text += "\\200";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Memory, Limits,
    ::testing::Values(
        counts("start_up", "anna 20 *\n", 1, "1"),
        given("long_refused_argument", "")
            .from(Stream::file)
            .invoked_with({LONG_ARGUMENT})
            .status_is(2)
            .tells(refusal("argomento non previsto '" + quoted_long_argument() + "'"))),
    by_name);

class FailingAllocations : public ::testing::TestWithParam<Row> {};

// The first allocation made to fail, then the second, and so on, alone and
// with every one after it, until no failure from there on changes the run.
TEST_P(FailingAllocations, EachOneAloneAndAllFromItOn)
{
    if (const std::string why = cannot_preload(); !why.empty())
        GTEST_SKIP() << why;
    const Row &s = GetParam();
    int refused = 0;
    bool reached_the_end = false;
    for (unsigned long nth = 1; nth <= 1000 && !reached_the_end; ++nth) {
        for (const bool onwards : {false, true}) {
            Feed feed = s.feed;
            feed.failing = {nth, onwards};
            const Outcome o = run(feed);
            ASSERT_FALSE(o.runaway) << "allocation " << nth << (onwards ? " on" : "")
                                    << ": no end within the deadline";
            if (ran_out(s, o)) {
                ++refused;
            } else if (o.status != 127) { // the loader's own, which found no memory
                ASSERT_TRUE(ends_as(s, o))
                    << "allocation " << nth << (onwards ? " and on" : " alone");
                reached_the_end = onwards;
            }
        }
    }
    EXPECT_TRUE(reached_the_end) << "a failure from the 1000th allocation on still told";
    // The dialogue's buffers are on the heap; --help and a refusal may need
    // nothing that the program cannot do without.
    if (s.feed.arguments.empty()) {
        EXPECT_GT(refused, 0) << "no failed allocation was told: was the library preloaded?";
    }
}

// A normal run, a bad age, a read error, a write error of the dialogue and of
// --help, and a refusal; the errors with their reasons.
INSTANTIATE_TEST_SUITE_P(
    Memory, FailingAllocations,
    ::testing::Values(
        counts("dialogue", "anna 20\n*\n", 1, "1"),
        fails("bad_age", "anna venti *", NAME + AGE, bad_age(1, "'venti'")),
        unreadable("input_is_a_directory", Stream::directory, EISDIR),
        unwritable("output_full", "anna 20\n*\n", Stream::pipe, Stream::full, ENOSPC),
        given("help_into_a_full_output", "*\n")
            .from(Stream::file)
            .to(Stream::full)
            .invoked_with({"--help"})
            .status_is(1)
            .tells(WRITE_ERROR)
            .because(ENOSPC),
        given("unknown_option", "*\n")
            .from(Stream::file)
            .invoked_with({"--bogus"})
            .status_is(2)
            .tells(refusal("opzione non riconosciuta '--bogus'"))),
    by_name);

// Bulk input is not flushed prompt by prompt: with every answer at hand, in a
// file or in a pipe that already holds them all, one read takes up to a
// buffer of 64 KiB of them, and their prompts go out in full buffers. The
// only writes of less are the flush before each read, which may wait, and
// the last one, with the result.
class Bulk : public ::testing::TestWithParam<Stream> {};

TEST_P(Bulk, GoesOutInFullBuffers)
{
    SKIP_ON_WINDOWS("wine's own calls would be counted with the program's");
    if (!counts_calls())
        GTEST_SKIP() << "no /proc/PID/io to count read and write calls with";
    // The loader, the runtime and whatever else the build brings read and
    // write on their own: as much as a run on "*" alone does beyond its one
    // read of the input and its two writes, the prompt and the result.
    const Outcome alone = run_counting_calls("*\n", GetParam());
    ASSERT_EQ(alone.status, 0) << "signal " << alone.signal;
    ASSERT_GE(alone.reads, 1) << "no read count in /proc/PID/io";
    ASSERT_GE(alone.writes, 2) << "no write count in /proc/PID/io";

    const int entries = 5000; // 40 KB, which a pipe holds whole
    const std::string input = entries_without_end(entries) + "*\n";
    const Outcome o = run_counting_calls(input, GetParam());
    ASSERT_EQ(o.status, 0) << "signal " << o.signal;
    const long reads = o.reads - (alone.reads - 1);
    const long writes = o.writes - (alone.writes - 2);

    constexpr std::size_t buffer = std::size_t{1} << 16;
    const long most_reads = static_cast<long>((input.size() + buffer - 1) / buffer);
    const std::size_t bytes = prompts(entries).size() + RESULT.size() + 5;
    EXPECT_LE(reads, most_reads) << reads << " read calls for " << input.size() << " bytes of input";
    EXPECT_LE(writes, static_cast<long>(bytes / buffer) + most_reads + 1)
        << writes << " write calls for " << bytes << " bytes of output";
}

INSTANTIATE_TEST_SUITE_P(From, Bulk, ::testing::Values(Stream::file, Stream::pipe),
                         [](const auto &info) { return ::testing::PrintToString(info.param); });

// ---------------------------------------------------------------------------
// Dialogues: a person answers each prompt only once it is there to read; an
// unflushed prompt leaves them waiting in vain, and the test with them.

// One thing a person does in a dialogue, or one thing they wait to see.
struct Step {
    enum Kind : std::uint8_t {
        sees,
        sees_nothing_new,
        is_told,
        is_told_alone,
        sees_a_new_line,
        types,
        hands_over,
        ends_input,
        waits,
        hangs_up,
        suspends,
        resumes
    } kind;
    std::string text;
};

Step sees(std::string text) { return {Step::sees, std::move(text)}; }
Step told(std::string text) { return {Step::is_told, std::move(text)}; }
// A message told at the margin of a row of its own, its line end taking the
// cursor to the margin of the next, as the screen shows it.
Step told_alone(std::string message)
{
    message.pop_back();
    return {Step::is_told_alone, std::move(message)};
}
Step types(std::string text) { return {Step::types, std::move(text)}; }
const Step quiet{Step::sees_nothing_new, ""};
const Step new_line{Step::sees_a_new_line, ""};
const Step hand_over{Step::hands_over, ""};
const Step end_input{Step::ends_input, ""};
// The program sleeps until input comes; only then is the next answer typed.
const Step waiting{Step::waits, ""};
const Step hang_up{Step::hangs_up, ""};
const Step suspend{Step::suspends, ""};
const Step resume{Step::resumes, ""};

struct Script {
    const char *name;
    std::vector<Step> steps;
    int status;
    std::string err;
    std::optional<Modes> modes{}; // of a Linux terminal, where any are set
    Only only{};
};

void PrintTo(const Script &s, std::ostream *os) { *os << s.name; }

// Where a script holds: one that sets a Linux terminal's modes, on Linux.
Only where(const Script &s)
{
    return !s.modes ? s.only
                    : linux_only("a Windows console has no such modes of a Linux terminal");
}

const auto script_and_way = [](const auto &info) {
    return std::string(std::get<1>(info.param).name)
           + (std::get<0>(info.param) == Way::pipes ? "_pipes" : "_terminal");
};

class Interactive : public ::testing::TestWithParam<std::tuple<Way, Script>> {};

TEST_P(Interactive, EachPromptIsThereBeforeTheProgramWaits)
{
    const Way way = std::get<0>(GetParam());
    const Script &script = std::get<1>(GetParam());
    if (const std::string missing = missing_for(way, script.modes.value_or(Modes{})); !missing.empty())
        GTEST_SKIP() << missing;
    if (const char *why = not_here(where(script)))
        GTEST_SKIP() << why;
    std::unique_ptr<Person> person = meet(way, script.modes.value_or(Modes{}));
    for (const Step &step : script.steps) {
        switch (step.kind) {
        case Step::sees:
            ASSERT_TRUE(person->sees(lines(step.text)));
            break;
        case Step::sees_nothing_new:
            ASSERT_TRUE(person->sees_nothing_new(1s));
            break;
        case Step::is_told:
            ASSERT_TRUE(person->is_told(lines(step.text)));
            break;
        case Step::is_told_alone:
            ASSERT_TRUE(person->is_told_alone(step.text));
            break;
        case Step::sees_a_new_line:
            ASSERT_TRUE(person->sees_a_new_line());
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
        case Step::waits:
            ASSERT_TRUE(person->waits());
            break;
        case Step::hangs_up:
            if (!person->hangs_up())
                GTEST_SKIP() << "this terminal cannot be hung up";
            break;
        case Step::suspends:
            if (!person->suspends())
                GTEST_SKIP() << "the program cannot be stopped at this console";
            break;
        case Step::resumes:
            person->resumes();
            break;
        }
    }
    Outcome o = person->finish();
    EXPECT_FALSE(o.runaway) << "no end within the deadline";
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, lines(script.err));
    EXPECT_EQ(o.status, script.status) << "signal " << o.signal;
}

// Each answered as it comes, through pipes and at a terminal: blank lines
// bring no prompt, answers given ahead run their prompts together, and a
// prompt shows even when what was handed over stops inside a number.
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
            // The message stands on a line of its own, not after the prompt.
            Script{"input_ended_at_a_prompt",
                   {sees(NAME), types("anna\n"), sees(AGE), end_input, new_line},
                   1,
                   ended(0)},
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
    script_and_way);

// A byte-order mark handed over a byte at a time, as a pipe may: the bytes
// of a mark begun are held until the next read tells whether it goes on.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, Interactive,
    ::testing::Combine(
        ::testing::Values(Way::pipes, Way::terminal),
        ::testing::Values(
            Script{"utf8_a_byte_at_a_time",
                   {sees(NAME), types("\xEF"), hand_over, quiet, types("\xBB"), hand_over, quiet,
                    types("\xBF*\n"), sees(RESULT + "0\n")},
                   0,
                   ""},
            Script{"utf8_cut_short",
                   {sees(NAME), types("\xEF"), hand_over, quiet, types("\xBB"), hand_over, quiet,
                    types(" 20 *\n"), sees(AGE + NAME + RESULT + "1\n")},
                   0,
                   ""},
            Script{"utf16_a_byte_at_a_time",
                   {sees(NAME), types("\xFF"), hand_over, quiet, types("\xFE"), hand_over,
                    new_line, told(UTF16)},
                   1,
                   ""})),
    script_and_way);

// Typed while the program was stopped, so that it all waits in the terminal
// at once: the end of the input given with Ctrl-D is the end, however many
// bytes the terminal holds after it, and no byte is lost or made up before it.
INSTANTIATE_TEST_SUITE_P(
    TypedAhead, Interactive,
    ::testing::Combine(
        ::testing::Values(Way::terminal),
        ::testing::Values(
            Script{"input_ended_at_a_name",
                   {sees(NAME), suspend, types("anna 20\n"), end_input, types("bruno 42\n*\n"),
                    resume, sees(AGE + NAME), new_line},
                   1,
                   ended(1)},
            Script{"input_ended_at_an_age",
                   {sees(NAME), suspend, types("anna\n"), end_input, types("42\n*\n"), resume,
                    sees(AGE), new_line},
                   1,
                   ended(0)},
            // A terminal echoed the line with the bad age as it was typed,
            // before the age prompt came out: the message needs a new line.
            Script{"bad_age_typed_ahead",
                   {sees(NAME), suspend, types("anna\nl7\n"), resume, sees(AGE), new_line,
                    told(bad_age("'l7'")), sees(AGE), types("20\n*\n"),
                    sees(NAME + RESULT + "1\n")},
                   0,
                   ""})),
    script_and_way);

// At a terminal a bad age costs that answer alone: the message, then the same
// prompt again, and the next good age is that person's; the end of the input
// there is still the end. This terminal echoes nothing, so the cursor stays
// after the prompt, and each message starts a new line.
INSTANTIATE_TEST_SUITE_P(
    SecondChance, Interactive,
    ::testing::Combine(
        ::testing::Values(Way::terminal),
        ::testing::Values(
            Script{"bad_age_asked_again",
                   {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"), new_line,
                    told(bad_age("'l7'")), sees(AGE), types("20\n"), sees(NAME), types("*\n"), sees(RESULT + "1\n")},
                   0,
                   ""},
            Script{"rest_of_the_line_dropped",
                   {sees(NAME), types("anna maria 30\n"), sees(AGE), new_line,
                    told(bad_age("'maria'")), sees(AGE), types("17\n"), sees(NAME), types("*\n"), sees(RESULT + "0\n")},
                   0,
                   ""},
            Script{"input_ended_after_a_bad_age",
                   {sees(NAME), types("anna\n"), sees(AGE), types("99999999999\n"),
                    new_line, told(bad_age("'99999999999'")), sees(AGE), end_input, new_line},
                   1,
                   ended(0)},
            // Handed over with Ctrl-D, the line ends there, the rest of it
            // with it.
            Script{"rest_of_a_handed_over_line_dropped",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x 25"), hand_over, new_line,
                    told(bad_age("'x'")), sees(AGE), quiet, types("10\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "0\n")},
                   0,
                   ""},
            // A tab ends no line: what follows it goes with the bad age.
            Script{"tab_in_a_dropped_line",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x\t20\n"), new_line,
                    told(bad_age("'x'")), sees(AGE), quiet, types("30\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "1\n")},
                   0,
                   ""},
            // Nor does a NUL byte (Ctrl-@), where no eol is set: a disabled
            // eol is no character.
            Script{"nul_in_a_dropped_line",
                   {sees(NAME), types("anna\n"), sees(AGE), types(std::string("x \0 20\n", 7)),
                    new_line, told(bad_age("'x'")), sees(AGE), quiet, types("30\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "1\n")},
                   0,
                   "",
                   {},
                   linux_only("tmux types no NUL byte at a Windows console")},
            Script{"input_ended_at_the_first_name",
                   {sees(NAME), end_input, new_line},
                   1,
                   ended(0)},
            // Nobody is left to answer once the input has ended: the bad
            // age is told, then the end of the input, as where it ends at
            // the prompt asked again.
            Script{"bad_age_ended_by_the_end_of_the_input",
                   {sees(NAME), types("anna\n"), sees(AGE), types("99999999999"), hand_over,
                    end_input, new_line},
                   1,
                   bad_age("'99999999999'") + ended(0)})),
    script_and_way);

// The modes the rows below ask for: each of `flags` on, on top of `modes`.
Modes with(std::initializer_list<bool Modes::*> flags, Modes modes = {})
{
    for (bool Modes::*flag : flags)
        modes.*flag = true;
    return modes;
}

// Keys as they come: reads give what is typed as it comes, not whole lines.
Modes keys_as_they_come(Modes modes = {})
{
    modes.canonical = false;
    return modes;
}

// Keys as they come, where a read gives what is there, even nothing: at
// once (stty min 0 time 0), or after `tenths` of a second.
Modes reads_that_give_nothing(unsigned char tenths)
{
    Modes modes = keys_as_they_come();
    modes.least = 0;
    modes.tenths = tenths;
    return modes;
}

// Lines ended by these characters too, where set, as stty eol and eol2 set
// them.
Modes ending_lines_at(char eol, char eol2, Modes modes)
{
    modes.eol = eol;
    modes.eol2 = eol2;
    return modes;
}

// A standard stream opened on /dev/tty, echo off: `2>/dev/tty`, or
// `>/dev/tty` with the messages on the terminal itself.
Modes on_dev_tty(int fd, Modes modes = {})
{
    modes.errors_shown = true;
    modes.on_dev_tty = fd;
    return modes;
}

const Modes echoing = with({&Modes::echo});
// As a person's terminal is: everything on it, the typing echoed.
const Modes everything_shown = with({&Modes::echo, &Modes::errors_shown});
const Modes messages_shown = with({&Modes::errors_shown});
const Modes prompts_into_a_pipe = with({&Modes::output_to_a_pipe});
// stty raw: keys as they come, Enter a CR, and the output as written, where
// a line feed leaves the cursor in its column.
const Modes raw =
    with({&Modes::cr_is_enter, &Modes::echo, &Modes::raw_output}, keys_as_they_come());

// A bad age typed at a terminal where the cursor stands after the prompt,
// whatever else the terminal does: the message starts a new line, and then
// the end of the input does too.
Script bad_age_after_the_prompt(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"), new_line,
             told(bad_age("'l7'")), sees(AGE), end_input, new_line},
            1,
            ended(0),
            modes};
}

// The same, the program stopped right after its second write, the age
// prompt's, until it is resumed.
Modes stopped_after_the_age_prompt()
{
    Modes modes = with({&Modes::echo}, prompts_into_a_pipe);
    modes.stops_after_write = 2;
    return modes;
}

// A bad age typed with echo and asked again, at a terminal set so: the
// message stands alone at the margin, whatever the echoed Enter did.
Script echoed_bad_age(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna\n"), sees("anna\n" + AGE), types("l7\n"),
             told_alone(bad_age("'l7'")), sees(AGE), types("20\n"), sees("20\n" + NAME),
             types("*\n"), sees("*\n" + RESULT + "1\n")},
            0,
            "",
            modes};
}

// Each answer typed only once the program sleeps waiting for it, at a
// terminal set so.
Script answered_once_it_waits(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), waiting, types("anna 20\n"), sees(AGE + NAME), waiting, types("*\n"),
             sees(RESULT + "1\n")},
            0,
            "",
            modes};
}

// `p 20 ` again and again, `count` characters in all.
std::string entries_on_one_line(std::size_t count)
{
    std::string line;
    while (line.size() < count)
        line += "p 20 ";
    return line.substr(0, count);
}

// A message at the margin of a terminal that does not return there at a line
// feed: its line end returns the cursor there too.
std::string at_the_margin(std::string message)
{
    return message.insert(message.size() - 1, "\r");
}

// A bad age typed with echo, whose echoed line end took the cursor to a new
// line: no line end before the message.
Script bad_age_echoed_with_its_line_end(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna\n"), sees("anna\n" + AGE), types("l7\n"),
             sees("l7\n"), told(bad_age("'l7'")), sees(AGE), types("20\n"),
             sees("20\n" + NAME), types("*\n"), sees("*\n" + RESULT + "1\n")},
            0,
            "",
            modes};
}

// A bad age, the message on a line of its own, then the rest typed at once.
Script bad_age_then_the_rest_at_once(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"), new_line,
             told(bad_age("'l7'")), sees(AGE), types("20\n*\n"),
             sees(NAME + RESULT + "1\n")},
            0,
            "",
            modes};
}

// Entries ended by a CR, which shows as ^M and leaves the cursor on its line.
Script entries_ended_by_an_echoed_cr(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna\r"), sees("anna^M" + AGE), types("xx\r"),
             sees("xx^M"), new_line, told(bad_age("'xx'")), sees(AGE), types("20\r"),
             sees("20^M" + NAME), types("*\r"), sees("*^M" + RESULT + "1\n")},
            0,
            "",
            modes};
}

// A line of entries one byte short of what the terminal keeps, ended by Enter.
Script line_one_short_ended_by_enter(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types(entries_on_one_line(4094) + "\n*\n"),
             sees(prompts(819).substr(NAME.size()) + RESULT + "819\n")},
            0,
            "",
            modes};
}

// A bad age typed on the line of its name, the message on a line of its own.
Script bad_age_on_the_line_of_its_name(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna l7\n"), sees(AGE), new_line, told(bad_age("'l7'")),
             sees(AGE), types("20\n*\n"), sees(NAME + RESULT + "1\n")},
            0,
            "",
            modes};
}

// A line of entries one byte short of what the terminal keeps, ended by a
// tab, where the terminal ends lines at one.
Script line_one_short_ended_by_a_tab(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types(entries_on_one_line(4094) + "\t*\n"),
             sees(prompts(819).substr(NAME.size()) + RESULT + "819\n")},
            0,
            "",
            modes};
}

// A bad age, where the cursor of the messages' screen stands at the start of
// a line: no line end before the message.
Script bad_age_with_no_line_end_before_it(const char *name, const Modes &modes)
{
    return {name,
            {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"), told(bad_age("'l7'")),
             sees(AGE), types("20\n*\n"), sees(NAME + RESULT + "1\n")},
            0,
            "",
            modes};
}

// Terminals as people have them: a message starts a new line only where the
// cursor does not stand at the start of one, as the terminal's modes tell;
// and the line of a bad age is dropped whole, however many reads it takes,
// before the prompt asks again.
INSTANTIATE_TEST_SUITE_P(
    Modes, Interactive,
    ::testing::Combine(
        ::testing::Values(Way::terminal),
        ::testing::Values(
            // The echoed Enter took the cursor to a new line.
            bad_age_echoed_with_its_line_end("echo_no_line_end_before_a_message", echoing),
            // Ctrl-D handed over "x" with no Enter: the cursor stands after it.
            // The line ends there, and " 25" is the next answer.
            Script{"echo_bad_age_handed_over_mid_line",
                   {sees(NAME), types("anna\n"), sees("anna\n" + AGE), types("x"), hand_over,
                    sees("x"), new_line, told(bad_age("'x'")), sees(AGE), types(" 25\n"),
                    sees(" 25\n" + NAME), types("*\n"), sees("*\n" + RESULT + "1\n")},
                   0,
                   "",
                   echoing},
            // An echoed tab leaves the cursor on its line, as any byte but a
            // line feed does.
            Script{"echo_bad_age_handed_over_after_a_tab",
                   {sees(NAME), types("anna\n"), sees("anna\n" + AGE), types("x\t"), hand_over,
                    sees("x\t"), new_line, told(bad_age("'x'")), sees(AGE), types("25\n"),
                    sees("25\n" + NAME), types("*\n"), sees("*\n" + RESULT + "1\n")},
                   0,
                   "",
                   echoing},
            // All typed while the program was stopped, so echoed before the
            // age prompt, the bad age's Enter in a read of its own: the
            // cursor stands after the prompt.
            Script{"echo_typed_ahead_in_two_reads",
                   {sees(NAME), suspend, types("anna\n+"), hand_over, types("\n"), resume,
                    sees("anna\n+\n" + AGE), new_line, told(bad_age("'+'")), sees(AGE),
                    types("20\n"), sees("20\n" + NAME), types("*\n"), sees("*\n" + RESULT + "1\n")},
                   0,
                   "",
                   echoing},
            // The echo shows on the terminal typed at, not on the one that
            // shows the prompts.
            bad_age_then_the_rest_at_once("output_on_another_terminal",
                                          with({&Modes::echo, &Modes::two_terminals})),
            Script{"keys_as_they_come",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x"), new_line,
                    told(bad_age("'x'")), types(" 2"), quiet, types("5"), quiet, types("\n"),
                    sees(AGE), quiet, types("20\n"), sees(NAME), types("*\n"),
                    sees(RESULT + "1\n")},
                   0,
                   "",
                   keys_as_they_come()},
            Script{"paste_longer_than_a_read",
                   {sees(NAME), types("anna\n"), sees(AGE),
                    types("x " + std::string(100000, 'y') + "\n"), new_line,
                    told(bad_age("'x'")), sees(AGE), quiet, types("20\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "1\n")},
                   0,
                   "",
                   keys_as_they_come()},
            // stty raw: Enter gives a CR, and that ends the line; the next
            // one, in the same read, is the answer.
            Script{"enter_as_a_carriage_return",
                   {sees(NAME), types("anna\r"), sees(AGE), types("x y\r20\r"), new_line,
                    told(bad_age("'x'")), sees(AGE + NAME), types("*\r"), sees(RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::cr_is_enter}, keys_as_they_come())},
            // stty inlcr, Enter still made a line feed: the CR that Ctrl-J
            // gives ends no line, and the line of a bad age runs on to Enter.
            Script{"carriage_return_of_ctrl_j_ends_no_line",
                   {sees(NAME), types("anna\r"), sees(AGE), types("x\n20\r"), new_line,
                    told(bad_age("'x'")), sees(AGE), types("30\r"), sees(NAME), types("*\r"),
                    sees(RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::lf_made_cr}, keys_as_they_come())},
            Script{"tab_before_a_carriage_return",
                   {sees(NAME), types("anna\r"), sees(AGE), types("x\ty\r20\r"), new_line,
                    told(bad_age("'x'")), sees(AGE + NAME), types("*\r"), sees(RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::cr_is_enter}, keys_as_they_come())},
            // Echoed, a CR shows as ^M and leaves the cursor on its line.
            entries_ended_by_an_echoed_cr(
                "enter_as_a_carriage_return_echoed",
                with({&Modes::cr_is_enter, &Modes::echo}, keys_as_they_come())),
            // A terminal that reads lines ends them at a line feed alone: a
            // CR left as it is, in the line of a bad age, is dropped with it.
            Script{"carriage_return_inside_a_line",
                   {sees(NAME), types("anna\n"), sees(AGE), types("xx\r20\n"), new_line,
                    told(bad_age("'xx'")), sees(AGE), quiet, types("30\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::cr_is_enter})},
            // Standard error on the screen too: a message after a line that
            // the echoed Enter ended needs no line end of its own, one after
            // a line that Ctrl-D handed over does.
            Script{"everything_on_one_terminal",
                   {sees(NAME), types("anna\n"), sees("anna\n" + AGE), types("l7\n"),
                    sees("l7\n"), told(bad_age("'l7'")), sees(AGE), types("x"), hand_over,
                    sees("x"), new_line, told(bad_age("'x'")), sees(AGE), end_input, new_line},
                   1,
                   ended(0),
                   everything_shown},
            // The prompts go into a file: the screen shows only the typing and
            // the messages, and each message still starts a line of its own.
            Script{"prompts_into_a_file",
                   {types("anna\n"), sees("anna\n"), types("xx"), hand_over, sees("xx"), new_line,
                    told(bad_age("'xx'")), types("20\n"), sees("20\n"), types("bob"), hand_over,
                    sees("bob"), end_input, new_line},
                   1,
                   ended(1),
                   with({&Modes::output_to_a_file}, everything_shown)},
            // The prompts go through a pipe, as through tee, whose reader
            // may well show them on the screen that shows the messages.
            Script{"prompts_into_a_pipe",
                   {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"), new_line,
                    told(bad_age("'l7'")), sees(AGE), types("20\n"), sees(NAME), types("*\n"),
                    sees(RESULT + "1\n")},
                   0,
                   "",
                   prompts_into_a_pipe},
            // A message ends its line: the next one, with nothing shown in
            // between, needs no line end of its own.
            Script{"a_message_right_after_another",
                   {types("anna\n"), sees("anna\n"), types("xx"), hand_over, sees("xx"), new_line,
                    told(bad_age("'xx'")), end_input},
                   1,
                   ended(0),
                   with({&Modes::output_to_a_file}, everything_shown)},
            // The terminal keeps 4,095 bytes of a typed line and throws
            // the rest away: counting what came would be a count that is
            // not true. A shorter line is counted as it is.
            Script{"line_longer_than_the_terminal_keeps",
                   {sees(NAME), types(entries_on_one_line(5000) + "\n*\n"), new_line},
                   1,
                   LINE_TOO_LONG,
                   messages_shown},
            Script{"line_shorter_than_the_terminal_keeps",
                   {sees(NAME), types(entries_on_one_line(4000) + "\n*\n"),
                    sees(prompts(800).substr(NAME.size()) + RESULT + "800\n")},
                   0,
                   "",
                   messages_shown},
            // Its line end does not count: 4,094 bytes and Enter are
            // whole; 4,095 handed over by Ctrl-D may not be.
            line_one_short_ended_by_enter("line_one_short_of_what_the_terminal_keeps",
                                          messages_shown),
            Script{"line_longer_than_the_terminal_keeps_handed_over",
                   {sees(NAME), types(entries_on_one_line(5000)), hand_over, new_line},
                   1,
                   LINE_TOO_LONG,
                   messages_shown},
            // Only Enter's line feed is echoed: after it the cursor stands at
            // the start of a line, after Ctrl-D where it was.
            Script{"echo_off_but_enter",
                   {sees(NAME), types("anna\n"), sees("\n" + AGE), types("l7\n"), sees("\n"),
                    told(bad_age("'l7'")), sees(AGE), types("x"), hand_over, new_line,
                    told(bad_age("'x'")), sees(AGE), types("20\n"), sees("\n" + NAME),
                    types("*\n"), sees("\n" + RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::echo_enter})},
            // stty raw: the line end before a message, and the message's
            // own where it shows, return the cursor to the margin.
            entries_ended_by_an_echoed_cr("raw", raw),
            Script{"raw_everything_on_one_terminal",
                   {sees(NAME), types("anna\r"), sees("anna^M" + AGE), types("xx\r"),
                    sees("xx^M"), new_line, told(at_the_margin(bad_age("'xx'"))), sees(AGE),
                    types("20\r"), sees("20^M" + NAME), types("*\r"),
                    sees("*^M" + RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::errors_shown}, raw)},
            // /dev/tty is the terminal itself, whatever its device number.
            bad_age_on_the_line_of_its_name("errors_on_dev_tty", on_dev_tty(2)),
            bad_age_on_the_line_of_its_name("output_on_dev_tty", on_dev_tty(1)),
            // stty -onlcr: output processed, but a line feed not made a CR
            // LF; the line end before a message returns to the margin too.
            bad_age_then_the_rest_at_once("line_feed_left_as_it_is", with({&Modes::no_onlcr})),
            // Where a line feed leaves the cursor in its column, the echoed
            // Enter does too: the message goes back to the margin first.
            echoed_bad_age("echo_line_feed_left_as_it_is",
                           with({&Modes::no_onlcr}, everything_shown)),
            echoed_bad_age("echo_line_feed_said_to_return",
                           with({&Modes::no_onlcr, &Modes::onlret}, everything_shown)),
            echoed_bad_age("echo_output_processing_off",
                           with({&Modes::raw_output}, everything_shown)),
            Script{"enter_echoed_alone_output_processing_off",
                   {sees(NAME), types("anna\n"), sees("\n" + AGE), types("l7\n"),
                    told_alone(bad_age("'l7'")), sees(AGE), types("20\n"), sees("\n" + NAME),
                    types("*\n"), sees("\n" + RESULT + "1\n")},
                   0,
                   "",
                   with({&Modes::echo_enter, &Modes::raw_output}, messages_shown)},
            Script{"echo_line_too_long_line_feed_left_as_it_is",
                   {sees(NAME), types(entries_on_one_line(5000) + "\n"),
                    told_alone(LINE_TOO_LONG)},
                   1,
                   "",
                   with({&Modes::no_onlcr}, everything_shown)},
            // Keys as they come, a line feed typed (Ctrl-J, a paste) shows
            // as ^J, which starts no row.
            Script{"echo_keys_as_they_come_line_feed_typed",
                   {sees(NAME), types("anna\n"), sees("anna^J" + AGE), types("l7\n"),
                    sees("l7^J"), told_alone(bad_age("'l7'")), sees(AGE), types("20\n"),
                    sees("20^J" + NAME), types("*\n"), sees("*^J" + RESULT + "1\n")},
                   0,
                   "",
                   keys_as_they_come(everything_shown)},
            // Where it shows as a line feed (stty -echoctl), it starts a row:
            // the message needs no line end of its own.
            bad_age_echoed_with_its_line_end(
                "echo_keys_as_they_come_line_feed_shown",
                keys_as_they_come(with({&Modes::no_echoctl}, everything_shown))),
            // Only Enter's line feed is echoed, and a line handed over by
            // Ctrl-D has none: it leaves the cursor at the margin, whatever
            // byte it ends with.
            Script{"enter_echoed_alone_line_handed_over",
                   {types("anna\n"), sees("\n"), types("xx"), hand_over, told(bad_age("'xx'")),
                    types("x\t"), hand_over, told(bad_age("'x'")), end_input},
                   1,
                   ended(0),
                   with({&Modes::echo_enter, &Modes::output_to_a_file}, messages_shown)},
            // A line ended by a printable eol is dropped up to that end and
            // no further: the next answer is what is typed after it.
            Script{"bad_age_in_a_line_ended_by_a_printable_eol",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x ;"), new_line,
                    told(bad_age("'x'")), sees(AGE), quiet, types("20\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "1\n")},
                   0,
                   "",
                   ending_lines_at(';', '\0', messages_shown)},
            // Without the terminal's extensions eol2 ends no line: the line
            // runs on to Enter, and is dropped whole.
            Script{"eol2_without_iexten_ends_no_line",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x ;20\n"), new_line,
                    told(bad_age("'x'")), sees(AGE), quiet, types("30\n"), sees(NAME),
                    types("*\n"), sees(RESULT + "1\n")},
                   0,
                   "",
                   ending_lines_at('\0', ';', with({&Modes::no_iexten}, messages_shown))},
            // A line ended by eol or eol2 is whole, as one ended by Enter:
            // its end does not count either.
            line_one_short_ended_by_a_tab("line_one_short_ended_by_eol",
                                          ending_lines_at('\t', '\0', messages_shown)),
            line_one_short_ended_by_a_tab("line_one_short_ended_by_eol2",
                                          ending_lines_at('\0', '\t', messages_shown)),
            // The prompts elsewhere leave the cursor of the messages' screen
            // where it was, at the start of a line: no line end before a
            // message. Not on another terminal, whose device number is the
            // lower, nor beside /dev/tty, nor on /dev/null.
            bad_age_with_no_line_end_before_it("prompts_on_another_terminal",
                                               with({&Modes::two_terminals}, messages_shown)),
            bad_age_with_no_line_end_before_it("dev_tty_beside_another_terminal",
                                               on_dev_tty(2, with({&Modes::two_terminals}))),
            Script{"prompts_into_dev_null",
                   {types("anna\n"), types("l7\n"), told(bad_age("'l7'")), types("20\n*\n")},
                   0,
                   "",
                   with({&Modes::output_discarded}, messages_shown)},
            // Typed while the program was stopped, and echoed on the screen of
            // the messages, before the age prompt went into the pipe: the
            // cursor stands after that prompt.
            // The first prompt never reached the screen, so the message
            // needs no line end before it.
            Script{"prompts_into_a_pipe_without_reader",
                   {told(WRITE_ERROR + ": Broken pipe\n")},
                   1,
                   "",
                   with({&Modes::reader_gone}, prompts_into_a_pipe)},
            Script{"prompts_into_a_pipe_typed_ahead",
                   {sees(NAME), suspend, types("anna\nl7\n"), told("anna\nl7\n"), resume,
                    sees(AGE), new_line, told(bad_age("'l7'")), sees(AGE), end_input, new_line},
                   1,
                   ended(0),
                   with({&Modes::echo}, prompts_into_a_pipe)},
            // A read that gives nothing, where nothing was typed in time, is
            // not the end: the program waits for the answers typed after it,
            // and a hang-up ends the input.
            answered_once_it_waits("reads_that_give_nothing_at_once", reads_that_give_nothing(0)),
            answered_once_it_waits("reads_that_give_nothing_after_a_while",
                                   reads_that_give_nothing(5)),
            // The prompts into a pipe: the wait is for the keys, on standard
            // input.
            answered_once_it_waits(
                "reads_that_give_nothing_prompts_into_a_pipe",
                with({&Modes::output_to_a_pipe}, reads_that_give_nothing(0))),
            // The wait for a key, interrupted by a signal, is made again.
            answered_once_it_waits(
                "reads_that_give_nothing_wait_interrupted",
                with({&Modes::first_poll_interrupted}, reads_that_give_nothing(0))),
            Script{"reads_that_give_nothing_hung_up",
                   {sees(NAME), waiting, types("anna 20\n"), sees(AGE + NAME), waiting, hang_up},
                   1,
                   ended(1),
                   with({&Modes::hangup_ignored}, reads_that_give_nothing(0))},
            // Through a socket pair, as through a pipe, the prompts may show
            // on the messages' screen.
            bad_age_after_the_prompt("prompts_into_a_socket",
                                     with({&Modes::socket_pair}, prompts_into_a_pipe)),
            // The prompts through a pipe, the messages on a terminal whose
            // line feed leaves the cursor in its column: both line ends of
            // the message return it to the margin too.
            Script{"prompts_into_a_pipe_line_feed_left_as_it_is",
                   {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"), new_line,
                    told(at_the_margin(bad_age("'l7'"))), sees(AGE), end_input, new_line},
                   1,
                   at_the_margin(ended(0)),
                   with({&Modes::no_onlcr}, prompts_into_a_pipe)},
            // The line-end choice is the terminal's that shows the message,
            // not that of another terminal the program has.
            Script{"prompts_on_another_terminal_line_feed_left_as_it_is",
                   {sees(NAME), types("anna\n"), sees(AGE), types("l7\n"),
                    told(at_the_margin(bad_age("'l7'"))), sees(AGE), end_input,
                    told(at_the_margin(ended(0)))},
                   1,
                   "",
                   with({&Modes::two_terminals, &Modes::no_onlcr}, messages_shown)},
            // The messages into a pipe: the line end before one is that of
            // the prompts' terminal, not of the one typed at.
            bad_age_after_the_prompt("output_on_another_terminal_input_line_feed_left_as_it_is",
                                     with({&Modes::two_terminals, &Modes::no_onlcr})),
            // Enter's line feed echoed where the prompts are not: it moves no
            // cursor that the messages share.
            bad_age_after_the_prompt("enter_echoed_alone_prompts_on_another_terminal",
                                     with({&Modes::echo_enter, &Modes::two_terminals})),
            // Keys as they come, the terminal echoes no Enter, echonl or
            // not: the cursor stays after the prompt.
            Script{"keys_as_they_come_enter_not_echoed",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x\n"), new_line,
                    told(bad_age("'x'")), sees(AGE), types("20\n*\n"),
                    sees(NAME + RESULT + "1\n")},
                   0,
                   "",
                   keys_as_they_come(with({&Modes::echo_enter}))},
            // Only Enter's line feed echoed, all typed while the program was
            // stopped: those line feeds showed before the age prompt, after
            // which the cursor stands.
            Script{"enter_echoed_alone_typed_ahead",
                   {sees(NAME), suspend, types("anna\nl7\n"), resume, sees("\n\n" + AGE),
                    new_line, told(bad_age("'l7'")), sees(AGE), end_input, new_line},
                   1,
                   ended(0),
                   with({&Modes::echo_enter})},
            // A name and a bad age on one echoed line: the age prompt, still
            // held when the age is refused, goes out after the echoed Enter,
            // and the message starts a line after it.
            Script{"echo_name_and_bad_age_on_one_line",
                   {sees(NAME), types("anna l7\n"), sees("anna l7\n" + AGE), new_line,
                    told(bad_age("'l7'")), sees(AGE), types("20\n"), sees("20\n" + NAME),
                    types("*\n"), sees("*\n" + RESULT + "1\n")},
                   0,
                   "",
                   echoing},
            // Keys as they come, eol2 ends no line: the line of a bad age
            // runs on to Enter, and is dropped whole.
            Script{"keys_as_they_come_eol2_ends_no_line",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x ;20\n"), new_line,
                    told(bad_age("'x'")), sees(AGE), types("30\n"), sees(NAME), types("*\n"),
                    sees(RESULT + "1\n")},
                   0,
                   "",
                   ending_lines_at('\0', ';', keys_as_they_come(messages_shown))},
            // With eol and eol2 both set, a line feed still ends a line, and
            // does not count as one of the characters the terminal keeps.
            line_one_short_ended_by_enter("line_one_short_with_eol_and_eol2_set",
                                          ending_lines_at('\t', ';', messages_shown)),
            // Typed once the age prompt had gone into the pipe, as the program
            // stood just past that write: echoed after the prompt, the answer
            // left the cursor at the margin, whenever the program read it.
            // What waits to be read is looked at before the prompts go out.
            Script{"prompts_into_a_pipe_answered_after_the_prompt",
                   {sees(NAME), types("anna\n"), told("anna\n"), sees(AGE), suspend,
                    types("l7\n"), told("l7\n"), resume, told(bad_age("'l7'")), sees(AGE),
                    end_input, new_line},
                   1,
                   ended(0),
                   stopped_after_the_age_prompt()},
            // 4,095 bytes handed over by Ctrl-D, the last a tab, which
            // ends no line: the terminal may have dropped what followed.
            Script{"line_of_what_the_terminal_keeps_handed_over",
                   {sees(NAME), types(entries_on_one_line(4094) + "\t"), hand_over, new_line},
                   1,
                   LINE_TOO_LONG,
                   messages_shown})),
    script_and_way);

// At a Windows console Ctrl-Z then Enter ends a line and the input with it:
// the console's cursor stands at the start of a line after the Enter, and
// after the prompt that follows. A line longer than one read is dropped
// whole, and the same prompt waits for the answer.
INSTANTIATE_TEST_SUITE_P(
    Console, Interactive,
    ::testing::Combine(
        ::testing::Values(Way::terminal),
        ::testing::Values(
            Script{"bad_age_then_ctrl_z",
                   {sees(NAME), types("anna\n"), sees(AGE), types("l7"), end_input,
                    told(bad_age("'l7'")), sees(AGE), new_line},
                   1,
                   ended(0),
                   {},
                   windows_only("Ctrl-Z ends the input only at a Windows console")},
            Script{"two_words_then_ctrl_z",
                   {sees(NAME), types("anna\n"), sees(AGE), types("x y"), end_input,
                    told(bad_age("'x'")), sees(AGE), new_line},
                   1,
                   ended(0),
                   {},
                   windows_only("Ctrl-Z ends the input only at a Windows console")},
            Script{"name_and_bad_age_then_ctrl_z",
                   {sees(NAME), types("anna l7 17"), end_input, sees(AGE), new_line,
                    told(bad_age("'l7'")), sees(AGE), new_line},
                   1,
                   ended(0),
                   {},
                   windows_only("Ctrl-Z ends the input only at a Windows console")},
            Script{"line_longer_than_a_read",
                   {sees(NAME), types("anna\n"), sees(AGE),
                    types("x" + std::string(70000, 'y') + "\n"),
                    told(bad_age("'x" + std::string(39, 'y') + "'...")), sees(AGE), quiet,
                    types("20\n"), sees(NAME), types("*\n"), sees(RESULT + "1\n")},
                   0,
                   "",
                   {},
                   windows_only("a Linux terminal keeps 4,095 bytes of a line, and a "
                                "longer one ends the dialogue")},
            // The word runs across the end of a read that the line filled:
            // the rest of it is typed already, and it is quoted whole.
            Script{"bad_age_across_a_full_read",
                   {sees(NAME), types("anna\n"), sees(AGE),
                    types(std::string(65532, ' ') + "zzzzzzzz\n"), told(bad_age("'zzzzzzzz'")),
                    sees(AGE), quiet, types("20\n"), sees(NAME), types("*\n"),
                    sees(RESULT + "1\n")},
                   0,
                   "",
                   {},
                   windows_only("a Linux terminal keeps 4,095 bytes of a line, and a "
                                "longer one ends the dialogue")})),
    script_and_way);

// From a pipe nobody can answer again: the same bad age ends the dialogue,
// with nothing changed in what came before.
INSTANTIATE_TEST_SUITE_P(
    NoSecondChance, Interactive,
    ::testing::Combine(::testing::Values(Way::pipes),
                       ::testing::Values(Script{"bad_age_ends_it",
                                                {sees(NAME), types("anna\n"), sees(AGE),
                                                 types("99999999999\n")},
                                                1,
                                                bad_age(2, "'99999999999'")},
                                         // The word runs on past what the pipe
                                         // held: it is quoted whole.
                                         Script{"bad_word_told_whole",
                                                {sees(NAME), types("anna +x"), sees(AGE),
                                                 types("yz *\n")},
                                                1,
                                                bad_age(1, "'+xyz'")},
                                         // Line ends alone fill the first blocks of
                                         // a later read.
                                         Script{"line_ends_filling_blocks_of_a_later_read",
                                                {sees(NAME), types("anna 20\n"), sees(AGE + NAME),
                                                 types(std::string(300, '\n') + "bruno x\n"),
                                                 sees(AGE)},
                                                1,
                                                bad_age(302, "'x'")},
                                         // A short read after one that filled the
                                         // buffer: past its end the buffer still holds
                                         // the longer read's bytes, a line end among
                                         // them, which are not counted again.
                                         Script{"short_read_after_a_full_one",
                                                {sees(NAME),
                                                 types(entries_without_end(13107, "a 20\n") + "\n"),
                                                 sees(prompts(13107).substr(NAME.size())),
                                                 types("b 21"), sees(AGE), types("\nd x\n*\n"),
                                                 sees(NAME + AGE)},
                                                1,
                                                bad_age(13110, "'x'")})),
    script_and_way);

} // namespace

// Besides Google Test's own flags: --program=FILE and --launcher=COMMAND pick
// what is run, --unitbuf=FILE the library that makes its every output flush;
// --windows expects CR LF line ends and skips what a Windows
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
        else if (arg.rfind("--unitbuf=", 0) == 0)
            target.unitbuf = arg.substr(10);
        else if (arg == "--windows")
            target.windows = true;
        else {
            std::fprintf(stderr, "maggiorenni_test: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    // Each case of a property starts the program, which takes long under
    // wine: fewer cases there, unless RC_PARAMS says how many.
    const char *const params = std::getenv("RC_PARAMS");
    std::string cases = params == nullptr ? "" : params;
    if (cases.find("max_success") == std::string::npos)
        setenv("RC_PARAMS",
               (cases + " max_success=" + (target.windows ? "100" : "300")).c_str(), 1);
    // A pipe made here must never land on a standard descriptor the runner
    // was started without, nor a write to a finished program end the tests.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}

