// Asks for names and ages on standard input until the name "*", then writes on
// standard output how many of the people given were 18 or older.
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

using namespace std;

namespace {

// Everything the program says, each text once: the prompts and the result
// on standard output, the messages on standard error, each after `prefisso`,
// the help and the version. A word in <> stands for what the program puts
// in its place; a failed read or write adds the system's reason, after ": ".
// A message too long for a line of the manual pages has its second piece on
// a line of its own here, where the pages may break it. CI's man stage takes
// these texts from this block, up to the help, and finds each in the pages.
namespace testi {
constexpr string_view domanda_nome = "Nome (*=fine): ";
constexpr string_view domanda_eta = "Eta': ";
constexpr string_view risultato = "I maggiorenni sono = ";

constexpr string_view prefisso = "maggiorenni: ";
// The messages about the input say what stood where, as a compiler's do: a
// user with a long file must find the line without searching. A bad age is
// quoted as a refused argument is, so that a name split by a blank shows as
// the age it became; where only its first bytes are quoted, "..." follows.
constexpr string_view eta_in_riga = "riga <N>: eta' non valida: '<parola>'";
constexpr string_view eta_non_valida = "eta' non valida: '<parola>'";
// How far the input got tells whether only the "*" is missing.
constexpr string_view input_terminato = "input terminato prima di \"*\" (dopo <N> persone)";
constexpr string_view una_persona = "(dopo 1 persona)";
// The terminal threw away the end of a typed line before the program saw
// it, so nothing tells what entries the line held: the dialogue ends rather
// than drop the line and ask again, and leaves no count that could be taken
// for true. Whoever pastes a line that long has a list that belongs in a
// file.
constexpr string_view riga_troppo_lunga = "riga troppo lunga, "
                                          "oltre i 4095 byte del terminale: usare un file";
// The program takes bytes as they come, so it reads any encoding that
// writes ASCII as ASCII; UTF-16 does not, and where it were read as it
// stands, every other byte a NUL, the first age would be told as bad, with
// nothing to say why. So it is told at once, with what to give instead.
constexpr string_view in_utf16 = "input in UTF-16, che non si legge: "
                                 "usare UTF-8 o una code page";
constexpr string_view errore_di_lettura = "errore di lettura";
constexpr string_view errore_di_scrittura = "errore di scrittura";
constexpr string_view memoria_esaurita = "memoria esaurita";
// A refused argument, and on a line of its own, where the help is.
constexpr string_view opzione_non_riconosciuta = "opzione non riconosciuta '<opzione>'";
constexpr string_view argomento_non_previsto = "argomento non previsto '<argomento>'";
constexpr string_view per_le_istruzioni = "usare 'maggiorenni --help' per le istruzioni";

// The help, as --help writes it: on Windows, with its keys and switches.
constexpr char istruzioni[] =
    "Uso: maggiorenni [OPZIONE]\n"
    "Conta i maggiorenni di un elenco: chiede un nome e poi un'eta', piu'\n"
    "volte, fino al nome *, poi scrive quante delle persone date hanno 18 anni\n"
    "o piu'.\n"
    "\n"
    "Legge solo lo standard input: la tastiera, una pipe o un file\n"
    "(maggiorenni < dati.txt); non prende nomi di file come argomenti.\n"
#ifdef _WIN32
    "Per finire si scrive * come nome. Ctrl-Z e poi Invio a inizio riga chiude\n"
    "l'input prima del *: e' un errore.\n"
#else
    "Per finire si scrive * come nome. Ctrl-D a inizio riga (in una console di\n"
    "Windows Ctrl-Z e poi Invio) chiude l'input prima del *: e' un errore.\n"
#endif
    "Al terminale un'eta' non valida si riscrive; da un file o da una pipe\n"
    "chiude il programma.\n"
    "\n"
#ifdef _WIN32
    "Le opzioni si leggono in ordine: la prima fra -h, --help, /?, -? e\n"
    "--version risponde subito, e quel che la segue non si legge; ogni altra\n"
    "opzione o argomento prima di essa e' rifiutato.\n"
    "  -h, --help  mostra questo aiuto ed esce (anche /? e -?)\n"
#else
    "Le opzioni si leggono in ordine: la prima fra -h, --help e --version (e /?\n"
    "in Windows) risponde subito, e quel che la segue non si legge; ogni altra\n"
    "opzione o argomento prima di essa e' rifiutato.\n"
    "  -h, --help  mostra questo aiuto ed esce (in Windows anche /?)\n"
#endif
    "  --version   mostra la versione ed esce\n"
    "  --          fine delle opzioni; quel che segue e' rifiutato\n"
    "\n"
    "Stato di uscita:\n"
    "  0  il risultato e' stato scritto\n"
#ifdef _WIN32
    "  1  input terminato prima del *, eta' non valida da un file o da una\n"
    "     pipe, input in UTF-16, errore di lettura o di scrittura, memoria\n"
    "     esaurita\n"
#else
    "  1  input terminato prima del *, eta' non valida da un file o da una\n"
    "     pipe, riga troppo lunga per il terminale (4095 byte), input in\n"
    "     UTF-16, errore di lettura o di scrittura, memoria esaurita\n"
#endif
    "  2  opzione non riconosciuta o argomento non previsto\n";
// The version, and the copyright line as the licence has it, in its words,
// as the .exe's Properties show it too.
constexpr char versione[] =
    "maggiorenni " MAGGIORENNI_VERSION "\n"
    "Copyright (c) " MAGGIORENNI_COPYRIGHT "\n"
    "Licenza MIT: si puo' usare, copiare, modificare e ridistribuire, senza\n"
    "alcuna garanzia.\n";

// `modello` with `parte` in place of its first word in <>.
string al_posto(string_view modello, const string &parte)
{
    const size_t apre = modello.find('<');
    const size_t chiude = modello.find('>', apre);
    string fatto{modello.substr(0, apre)};
    fatto += parte;
    fatto += modello.substr(chiude + 1);
    return fatto;
}

// Whether `frase` holds the number `valore` in decimal digits, for a text
// that states a limit the program keeps elsewhere.
constexpr bool dice(string_view frase, size_t valore)
{
    char cifre[20]{};
    size_t prima = sizeof cifre;
    do {
        cifre[--prima] = static_cast<char>('0' + (valore % 10));
        valore /= 10;
    } while (valore != 0);
    const string_view in_cifre(cifre + prima, sizeof cifre - prima);
    const auto e_cifra = [](char carattere) { return carattere >= '0' && carattere <= '9'; };
    for (size_t trovato_a = frase.find(in_cifre); trovato_a != string_view::npos;
         trovato_a = frase.find(in_cifre, trovato_a + 1)) {
        const size_t oltre = trovato_a + in_cifre.size();
        if ((trovato_a == 0 || !e_cifra(frase[trovato_a - 1]))
            && (oltre == frase.size() || !e_cifra(frase[oltre])))
            return true;
    }
    return false;
}
} // namespace testi

// Whether the call on standard stream `descrittore` (a read of standard
// input, a write of the others) that just failed, errno saying why, is to be
// made again: a signal interrupted it, or the descriptor would have blocked
// and is ready now. Another program sharing the terminal or the pipe can
// leave the file description non-blocking; that is no failure of the stream,
// and poll waits for it without a timeout, so nothing busy-waits.
bool di_nuovo(int descrittore)
{
    const int errore = errno;
#ifdef _WIN32
    static_cast<void>(descrittore);
#else
    if (errore == EAGAIN || errore == EWOULDBLOCK) {
        pollfd attesa{descrittore, static_cast<short>(descrittore == 0 ? POLLIN : POLLOUT), 0};
        while (poll(&attesa, 1, -1) < 0)
            if (errno != EINTR)
                return false;
        return true;
    }
#endif
    return errore == EINTR;
}

// Writes all of `contenuto` on standard stream `descrittore`, however many
// writes it takes, waiting where the descriptor would block: 0, or the
// reason of the write that failed. The C runtime's writes on Windows keep
// the descriptor's text mode; it calls a pipe whose reader has gone an
// invalid argument, so the system's own error, of the three it may give
// for how the reader went (wine gives the last), says what it is, as Linux
// says it.
int scrivi_tutto(int descrittore, string_view contenuto)
{
    while (!contenuto.empty()) {
#ifdef _WIN32
        const int andati =
            _write(descrittore, contenuto.data(), static_cast<unsigned>(contenuto.size()));
        if (andati < 0
            && (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE
                || _doserrno == ERROR_PIPE_NOT_CONNECTED))
            errno = EPIPE;
#else
        const ptrdiff_t andati = write(descrittore, contenuto.data(), contenuto.size());
#endif
        // Taken before anything else can set errno.
        const int errore = andati < 0 ? errno : EIO;
        if (andati > 0)
            contenuto.remove_prefix(static_cast<size_t>(andati));
        else if (andati == 0 || !di_nuovo(descrittore))
            return errore;
    }
    return 0;
}

// Writes testi::prefisso, the message and, where `errore` is set, the
// system's words for it on standard error, after `prima` (a line end where
// one is needed) and ended by `dopo`, in one write of the platform's own, so
// that nothing written to the same place at the same time can split it. The
// memory handler's message goes out here too: a short message is made on the
// stack, and no stream stands in between that could fail or throw. Each
// message of fixed text fits a row of an 80-column console, "maggiorenni: "
// and all; one that quotes a word is longer only by what it quotes.
void scrivi_stderr(string_view messaggio, int errore = 0, string_view prima = "",
                   string_view dopo = "\n")
{
    const auto componi = [&](char *destinazione, size_t misura) {
        return snprintf(destinazione, misura, "%.*s%.*s%.*s%s%s%.*s",
                        static_cast<int>(prima.size()), prima.data(),
                        static_cast<int>(testi::prefisso.size()), testi::prefisso.data(),
                        static_cast<int>(messaggio.size()), messaggio.data(),
                        errore != 0 ? ": " : "", errore != 0 ? strerror(errore) : "",
                        static_cast<int>(dopo.size()), dopo.data());
    };
    char breve[512];
    string lunga;
    const char *riga = breve;
    const int lunghezza = componi(breve, sizeof breve);
    if (lunghezza < 0)
        return;
    if (static_cast<size_t>(lunghezza) >= sizeof breve) {
        lunga.resize(static_cast<size_t>(lunghezza) + 1);
        componi(lunga.data(), lunga.size());
        riga = lunga.data();
    }
    // Where it fails, there is nowhere left to tell it.
    scrivi_tutto(2, {riga, static_cast<size_t>(lunghezza)});
}

// Whether standard stream `descrittore` is a terminal, or a console.
#ifdef _WIN32
bool al_terminale(int descrittore) { return _isatty(descrittore) != 0; }
#else
bool al_terminale(int descrittore) { return isatty(descrittore) != 0; }
#endif

// Standard input as its terminal tells it, asked once for both the rules of
// its lines and the screen: whether a person types the input, and on Linux
// the terminal's modes, where it gives them.
struct tastiera {
    tastiera() : da_tastiera(al_terminale(0))
    {
#ifndef _WIN32
        if (termios chiesti{}; da_tastiera && tcgetattr(0, &chiesti) == 0)
            modi = chiesti;
#endif
    }

    bool da_tastiera; // a person types the input
#ifndef _WIN32
    optional<termios> modi;
#endif
};

// Where a line typed at the terminal ends, and what one read of it can
// hold. A file or a pipe has the rules of a terminal that reads lines: a
// read that gives nothing is the end, and lines end at a line feed.
class disciplina {
public:
    explicit disciplina(const tastiera &ingresso) : da_tastiera(ingresso.da_tastiera)
    {
#ifndef _WIN32
        if (!ingresso.modi)
            return;
        const termios &modi = *ingresso.modi;
        canonico = (modi.c_lflag & ICANON) != 0;
        invio_cr = !canonico && (modi.c_iflag & ICRNL) == 0;
        // Where the terminal reads lines, stty eol and eol2 end one too.
        const auto in_piu = [&modi](bool attiva, int posto) {
            const cc_t carattere = modi.c_cc[posto];
            return attiva && carattere != _POSIX_VDISABLE ? static_cast<char>(carattere) : '\n';
        };
        altre_fini = {in_piu(canonico, VEOL),
                      in_piu(canonico && (modi.c_lflag & IEXTEN) != 0, VEOL2)};
#endif
    }

    // What Linux's terminal keeps of a typed line, where it reads lines: its
    // buffer of 4,096 bytes, less the one it keeps for the line end. The
    // system does not tell it: fpathconf(_PC_MAX_CANON) gives glibc's
    // MAX_CANON, 255, which is not what the line discipline keeps.
    static constexpr size_t riga_massima = 4095;
    static_assert(testi::dice(testi::riga_troppo_lunga, riga_massima),
                  "the message of a line too long tells another limit");
#ifndef _WIN32
    static_assert(testi::dice(testi::istruzioni, riga_massima), "the help tells another limit");
#endif

    const bool da_tastiera; // a person types the input

    // Whether a byte ends a typed line: a line feed, the carriage return
    // that Enter gives where the terminal hands over keys as they come and
    // does not turn it into one, or where it reads lines, its eol or eol2.
    bool fine_riga(char carattere) const
    {
        return carattere == '\n' || (invio_cr && carattere == '\r') || carattere == altre_fini[0]
               || carattere == altre_fini[1];
    }

    // Whether a read that gave nothing is the end of the input, as it is of
    // a file or a pipe. A terminal that reads lines gives nothing at a Ctrl-D
    // at the start of one, or once it has hung up. One that hands over keys
    // as they come takes Ctrl-D as a key like any other, and under stty min
    // 0 a read gives nothing where no key came within stty time, or at once:
    // the person may still type, until the terminal hangs up.
    bool nulla_e_fine() const { return canonico; }

    // Whether a typed line may go on past a read that held no line end:
    // where reads give keys as they come, or where the read filled the
    // buffer (`pieno`). A terminal that reads lines ends a shorter read at
    // the line's end, or where Ctrl-D (Ctrl-Z on Windows) handed it over.
    bool riga_aperta(bool pieno) const { return !canonico || pieno; }

    // Whether a typed line goes on past a read and is typed already: a
    // terminal that reads lines filled the buffer with it (`pieno`). Where
    // reads give keys as they come, the person may still be typing it.
    bool riga_gia_battuta(bool pieno) const { return canonico && pieno; }

    // Whether a read of `arrivati` bytes, the last one `ultimo`, may have
    // lost part of its line: one read of a Linux terminal that reads lines
    // gives one line at the most, and past riga_massima bytes the terminal
    // throws away what is typed before the program can see it, all but the
    // line end. A console on Windows reads a long line whole.
    bool forse_tagliata(size_t arrivati, char ultimo) const
    {
#ifdef _WIN32
        static_cast<void>(arrivati);
        static_cast<void>(ultimo);
        return false;
#else
        return da_tastiera && canonico && arrivati - (fine_riga(ultimo) ? 1 : 0) >= riga_massima;
#endif
    }

private:
    bool canonico = true;  // reads give whole lines
    bool invio_cr = false; // Enter's carriage return reaches the program as it is
    // stty eol and eol2; a line feed where there is none.
    array<char, 2> altre_fini{'\n', '\n'};
};

// Where the cursor stands on the screen that shows the messages, so that a
// message starts a line of its own there; and whether screens show the
// output and the messages at all.
//
// A Windows console is asked where its cursor is. A Linux terminal could only
// answer on its input, mixed with what the person types, so there the cursor
// is followed from what reaches the screen: what is written, what is typed
// where the terminal echoes it, the end of the input, and each message. Where
// nothing tells, a line end too many is the harmless mistake; a message glued
// to a prompt is not.
class schermo {
public:
    explicit schermo(const tastiera &ingresso)
        : uscita_a_schermo(al_terminale(1)), avvisi_a_schermo(al_terminale(2))
    {
#ifdef _WIN32
        eco = ingresso.da_tastiera; // a console echoes every line it hands over
        uscita_con_avvisi = uscita_a_schermo;
#else
        // The messages show on standard error's screen, or where that is no
        // terminal, on standard output's.
        const int per_gli_avvisi = avvisi_a_schermo ? 2 : 1;
        uscita_con_avvisi =
            avvisi_a_schermo ? stesso_terminale(1, 2) || forse_mostrata(1) : uscita_a_schermo;
        if (ingresso.modi) {
            const termios &modi = *ingresso.modi;
            const bool in_vista = stesso_terminale(0, per_gli_avvisi);
            const bool canonico = (modi.c_lflag & ICANON) != 0;
            eco = (modi.c_lflag & ECHO) != 0 && in_vista;
            // ECHONL echoes the line feed of Enter where echo is off, and
            // only where the terminal reads lines.
            eco_invio = canonico && (modi.c_lflag & ECHONL) != 0 && in_vista;
            // Keys as they come, a line feed read as it was typed (Ctrl-J, a
            // paste) is echoed as ^J; Enter's carriage return made a line
            // feed is echoed as one, but the two read alike.
            nl_come_ctl = eco && !canonico && (modi.c_lflag & ECHOCTL) != 0;
        }
        // With output processing off (stty raw, -opost, -onlcr) a line feed
        // takes the cursor down a row but not back to the margin. onlret
        // only tells the system that the terminal returns there, which a
        // screen does not.
        termios di_avvisi{};
        if ((avvisi_a_schermo || uscita_a_schermo) && tcgetattr(per_gli_avvisi, &di_avvisi) == 0)
            nl_senza_cr = (di_avvisi.c_oflag & OPOST) == 0 || (di_avvisi.c_oflag & ONLCR) == 0;
#endif
    }

    const bool uscita_a_schermo; // a screen shows standard output
    const bool avvisi_a_schermo; // a screen shows standard error

    // Whether input is waiting already, and so was typed, and echoed, before
    // the output that goes out now. Where the output does not show, what is
    // typed is the last thing shown, whenever it was typed.
    bool gia_battuto() const
    {
#ifdef _WIN32
        return false; // a console echoes what is typed only as it is read
#else
        pollfd attesa{0, POLLIN, 0};
        return (eco || eco_invio) && uscita_con_avvisi && poll(&attesa, 1, 0) > 0;
#endif
    }

    // Standard output took what it was given, which ended in `ultimo`, and
    // the cursor stands after it where it shows on the same screen. The
    // output's one line feed ends the result line, after which the cursor
    // is taken to be at the margin; under stty raw it stays in its column,
    // but nothing is written after it.
    void scritto(char ultimo)
    {
        if (uscita_con_avvisi)
            cursore = ultimo == '\n' ? posizione::margine : posizione::in_riga;
    }

    // A read gave what ended in `ultimo`, which the terminal echoes after
    // what was written, up to the Enter that handed it over, unless it was
    // typed before that (`battuto_prima`); where the terminal echoes only
    // Enter's line feed, that alone. Only a line feed starts a row, and one
    // echoed as ^J does not: a carriage return shows as ^M, or takes the
    // cursor back over what was typed.
    void letto(char ultimo, bool battuto_prima)
    {
        const bool echeggiato = eco || (eco_invio && ultimo == '\n');
        if (battuto_prima || !echeggiato)
            return;
        if (ultimo != '\n' || nl_come_ctl)
            cursore = posizione::in_riga;
        else
            cursore = nl_senza_cr ? posizione::riga_nuova : posizione::margine;
    }

    // The input ended. On Windows Ctrl-Z is handed over by an Enter, which
    // the console echoes and which takes the cursor to a new line; a Linux
    // terminal's Ctrl-D leaves it where it was.
    void input_finito()
    {
#ifdef _WIN32
        if (eco)
            cursore = posizione::margine;
#endif
    }

    // A message went out, and ended its line.
    void avvisato()
    {
        if (avvisi_a_schermo)
            cursore = posizione::margine;
    }

    // What takes the cursor of the screen that shows a message to the margin
    // of a row of its own first: nothing where it stands there, a carriage
    // return where a line feed left it in its column on an empty row, else a
    // new line. A file or a pipe never gets a byte more.
    string_view prima_di_avviso() const
    {
        if (!avvisi_a_schermo && !uscita_a_schermo)
            return ""sv;
#ifdef _WIN32
        CONSOLE_SCREEN_BUFFER_INFO console{};
        if (GetConsoleScreenBufferInfo(
                GetStdHandle(avvisi_a_schermo ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), &console))
            return console.dwCursorPosition.X != 0 ? nuova_riga() : ""sv;
#endif
        if (cursore == posizione::riga_nuova)
            return "\r"sv;
        return cursore == posizione::in_riga ? nuova_riga() : ""sv;
    }

    // What takes the cursor of the screen that shows the messages to the
    // start of the next line.
    string_view nuova_riga() const { return nl_senza_cr ? "\r\n"sv : "\n"sv; }

private:
#ifndef _WIN32
    // Two descriptors on one terminal, where what goes through the one shows
    // among what goes through the other. A descriptor open on /dev/tty
    // stands for the controlling terminal, whatever its own device number:
    // the other is that terminal where tcgetsid answers for it, which it does
    // on the caller's controlling terminal alone.
    static bool stesso_terminale(int uno, int altro)
    {
        struct stat di_uno {};
        struct stat di_altro {};
        if (fstat(uno, &di_uno) != 0 || fstat(altro, &di_altro) != 0 || !S_ISCHR(di_uno.st_mode)
            || !S_ISCHR(di_altro.st_mode))
            return false;
        const auto di_controllo = [](const struct stat &dispositivo, int descrittore) {
            return dispositivo.st_rdev == makedev(5, 0) && tcgetsid(descrittore) != -1;
        };
        return di_uno.st_rdev == di_altro.st_rdev || di_controllo(di_uno, altro)
               || di_controllo(di_altro, uno);
    }
    // A pipe or a socket, whose reader may well show what it gets on the
    // same screen (tee does); a file or another terminal does not.
    static bool forse_mostrata(int descrittore)
    {
        struct stat tipo {};
        return fstat(descrittore, &tipo) == 0 && (S_ISFIFO(tipo.st_mode) || S_ISSOCK(tipo.st_mode));
    }
#endif
    bool uscita_con_avvisi = false; // what is written shows where the messages do
    bool eco = false;
    bool eco_invio = false;   // only Enter's line feed is echoed
    bool nl_come_ctl = false; // a line feed read is echoed as ^J
    bool nl_senza_cr = false; // a line feed leaves the cursor in its column
    // At the margin, on a new row but in the column a line feed left it in,
    // or after what its row shows.
    enum class posizione : uint8_t { margine, riga_nuova, in_riga };
    posizione cursore = posizione::margine;
};

// Standard input, which the dialogue reads, or standard output, which it
// writes.
enum class canale : uint8_t { ingresso, uscita };

// A read of standard input or a write of standard output that failed, with
// the system's reason.
class guasto : public ios_base::failure {
public:
    guasto(canale lato, int errore)
        : ios_base::failure(lato == canale::uscita ? "write" : "read",
                            error_code(errore, generic_category())),
          lato(lato)
    {
    }
    canale lato;
};

// A line typed at a terminal that kept only the first riga_massima
// bytes of it and threw the rest away.
struct riga_tagliata {};

// An input in UTF-16, told by the byte-order mark it starts with.
struct in_utf16 {};

// Standard input and standard output each have a buffer of 64 KiB over the
// system's own reads and writes, on the heap: a stack that must grow under a
// limit on memory ends the program by a signal, where a failed allocation can
// still be told. Standard error has none: each message is one write.
constexpr size_t capienza = size_t{1} << 16;

// Standard output's buffer: it writes what it holds when it is full or
// flushed, and does nothing else. The screen learns what was shown last.
// A write that fails is kept, and the buffer fails as the standard's do, by
// returning -1 or EOF, from then on: the library calls sync() where nothing
// may throw, as the sentry's destructor does under unitbuf, and the stream
// fails as a stream does, with badbit.
class scrittura : public streambuf {
public:
    explicit scrittura(schermo &video) : video(video), area(new char[capienza])
    {
        setp(area.get(), area.get() + capienza);
    }

    // The write that failed, as a failure of the output with its reason;
    // only once one has.
    guasto fallita() const { return {canale::uscita, errore}; }

protected:
    int_type overflow(int_type carattere) override
    {
        if (!svuota())
            return traits_type::eof();
        if (!traits_type::eq_int_type(carattere, traits_type::eof()))
            sputc(traits_type::to_char_type(carattere));
        return traits_type::not_eof(carattere);
    }

    int sync() override { return svuota() ? 0 : -1; }

private:
    // What is held is gone either way: once a write has failed, nothing
    // more is written, and the buffer keeps no more than its size.
    bool svuota()
    {
        if (errore == 0)
            errore = scrivi_tutto(1, {pbase(), static_cast<size_t>(pptr() - pbase())});
        if (errore == 0 && pptr() > pbase())
            video.scritto(pptr()[-1]);
        setp(area.get(), area.get() + capienza);
        return errore == 0;
    }

    schermo &video;
    const unique_ptr<char[]> area;
    int errore = 0; // of the write that failed
};

// What counts people and lines, and numbers a line: a list may run past
// 2,147,483,647 of either, and must not wrap there. The assertion holds on
// every toolchain, where long has 32 bits too, as on 32-bit Windows; the test
// that counts that far (tests/count_past_32_bits.sh, CI's stage `long`) runs
// on Linux alone, too slow for the usual run.
using numero = int64_t;
static_assert(numeric_limits<numero>::is_signed && numeric_limits<numero>::digits >= 63,
              "a count of people or of lines needs 63 bits and a sign");

// The word of a bad age, its first `mostrati` bytes and one more to tell
// that there were more, and the line it starts on, counted from 1; 0 where
// the person who typed it sees it.
struct rifiuto {
    static constexpr size_t mostrati = 40;
    static constexpr size_t tenuti = mostrati + 1;
    string parola;
    numero riga;
};

// The line ends in `pezzo`, counted in blocks of a fixed size whose count
// fits a byte, so that the compiler compares a whole vector register of
// bytes at a time: every byte of the input is looked at, and that must cost
// next to nothing. A block of line ends alone must not wrap its count: the
// compiler checks the size against what the counter holds.
numero conta_righe(string_view pezzo)
{
    const char *corrente = pezzo.data();
    const char *const oltre = corrente + pezzo.size();
    constexpr ptrdiff_t blocco = 240;
    numero contate = 0;
    for (; oltre - corrente >= blocco; corrente += blocco) {
        unsigned char qui = 0;
        static_assert(blocco <= numeric_limits<decltype(qui)>::max(),
                      "a block of line ends alone would wrap its count");
        for (ptrdiff_t i = 0; i < blocco; ++i)
            qui += static_cast<unsigned char>(corrente[i] == '\n');
        contate += qui;
    }
    for (; corrente < oltre; ++corrente)
        contate += *corrente == '\n';
    return contate;
}

// The white space that ends a word, in the classic locale the streams use.
bool spazio(char carattere)
{
    return carattere == ' ' || (carattere >= '\t' && carattere <= '\r');
}

// Standard input's buffer, filled by one read of the system's at a time: the
// bytes are those a read gives, and a read that gives none is the end, but
// at a terminal that hands over keys as they come, which then waits. Where
// a read may wait, standard output is flushed first, so that each prompt is
// on screen before the program waits; the prompts for a whole buffer of
// answers go out together. It counts the line ends it leaves behind and
// marks where an age starts, so that a bad one is told with its line.
class lettura : public streambuf {
public:
    lettura(const tastiera &ingresso, schermo &video, scrittura &uscita)
        : regole(ingresso), video(video), uscita(uscita), area(new char[capienza])
    {
        setg(area.get(), area.get(), area.get());
    }

    // A read gave nothing where that is the end: the input has ended, and
    // stays ended.
    bool finito() const { return fine; }

    // Marks where the age about to be read starts.
    void segna() { marca.poni(gptr()); }

    // The marked age, up to the white space after it, and its line: what the
    // failed read took, then the rest of the word. At a terminal it goes no
    // further than what was typed: the line ends with Enter, or else the
    // person is still typing it, unless a read filled the buffer with the
    // line. The mark ends.
    rifiuto rifiutata()
    {
        rifiuto scarto = marca.prendi(letto_fin_qui(), righe);
        while (scarto.parola.size() < rifiuto::tenuti
               && (gptr() < egptr() || !regole.da_tastiera
                   || regole.riga_gia_battuta(pieno()))) {
            const int_type carattere = sgetc();
            if (traits_type::eq_int_type(carattere, traits_type::eof())
                || spazio(traits_type::to_char_type(carattere)))
                break;
            scarto.parola += traits_type::to_char_type(carattere);
            sbumpc();
        }
        if (regole.da_tastiera)
            scarto.riga = 0;
        return scarto;
    }

    // Drops what is left of the line typed last, however many reads it
    // takes. It reads on without a flush: the prompt that asks again goes
    // out once the line is gone, where the next answer is typed.
    void scarta_riga()
    {
        for (;;) {
            char *const termine =
                find_if(gptr(), egptr(), [this](char carattere) { return regole.fine_riga(carattere); });
            if (termine < egptr()) {
                setg(eback(), termine + 1, egptr());
                return;
            }
            if (!regole.riga_aperta(pieno()) || fine) {
                setg(eback(), egptr(), egptr());
                return;
            }
            lascia(egptr());
            if (!riempi(video.gia_battuto()))
                return;
        }
    }

    // Gives back to a seekable input what was read ahead and not taken, so
    // that whoever reads it next starts just past the last byte taken; a
    // pipe or a terminal keeps it.
    void restituisci()
    {
        if (gptr() < egptr() && indietro(egptr() - gptr()))
            lascia(gptr());
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        lascia(egptr());
        if (fine)
            return traits_type::eof();
        // Input waiting already was echoed before the prompts that go out
        // now; else what is typed shows after them.
        const bool battuto_prima = video.gia_battuto();
        // Nobody is asked for answers to prompts that did not go out: the
        // failed write ends the dialogue here, before the read could wait.
        if (uscita.pubsync() != 0)
            throw uscita.fallita();
        return riempi(battuto_prima) ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    // Where the age being read starts: in the buffer at hand, or, once that
    // buffer is left behind, the line it starts on and its first bytes.
    class segnalibro {
    public:
        void poni(const char *punto)
        {
            qui = punto;
            riga = 0;
            inizio_parola.clear();
        }

        // The buffer `lasciato`, after `righe` line ends, is left behind.
        void lascia(string_view lasciato, numero righe)
        {
            if (qui) {
                const string_view prima =
                    lasciato.substr(0, static_cast<size_t>(qui - lasciato.data()));
                riga = righe + conta_righe(prima) + 1;
                lasciato.remove_prefix(prima.size());
                qui = nullptr;
            }
            if (riga != 0)
                inizio_parola.append(lasciato.substr(0, rifiuto::tenuti - inizio_parola.size()));
        }

        // The word from the mark to the end of `preso`, the buffer at hand
        // as far as it is taken, after `righe` line ends, and its line: what
        // the mark keeps of a buffer it leaves. The mark ends.
        rifiuto prendi(string_view preso, numero righe)
        {
            lascia(preso, righe);
            rifiuto scarto{std::move(inizio_parola), riga};
            poni(nullptr);
            return scarto;
        }

    private:
        const char *qui = nullptr;
        numero riga = 0; // 0 while it is in the buffer at hand, or where there is no mark
        string inizio_parola; // the word's first bytes, from the buffers left behind
    };

    // The last read filled the buffer, so the line it holds may go on.
    bool pieno() const { return egptr() - eback() == static_cast<ptrdiff_t>(capienza); }

    string_view letto_fin_qui() const { return {eback(), static_cast<size_t>(gptr() - eback())}; }

    // What the first bytes of the input say by the byte-order mark they
    // start with. Notepad saves UTF-8 with one, "UTF-8 con BOM"; its
    // "Unicode", and Windows PowerShell 5.1's >, write UTF-16 with one.
    enum class firma : uint8_t { nessuna, forse, utf8, utf16 };
    static firma firma_di(string_view inizio)
    {
        for (const auto &[segnata, quale] : {pair{"\xEF\xBB\xBF"sv, firma::utf8},
                                             pair{"\xFF\xFE"sv, firma::utf16},
                                             pair{"\xFE\xFF"sv, firma::utf16}})
            if (inizio.substr(0, segnata.size()) == segnata.substr(0, inizio.size()))
                return inizio.size() < segnata.size() ? firma::forse : quale;
        return firma::nessuna;
    }

    // Looks at the bytes at hand, the first of the input, for a byte-order
    // mark: a UTF-8 one is stepped over, a UTF-16 one ends the dialogue.
    // Gives how many bytes to keep at the buffer's start for the next read
    // to tell: those of a mark begun.
    size_t dopo_la_firma()
    {
        const string_view avuti{eback(), static_cast<size_t>(egptr() - eback())};
        const firma trovata = firma_di(avuti);
        if (trovata == firma::forse)
            return avuti.size();
        all_inizio = false;
        if (trovata == firma::utf16)
            throw in_utf16();
        if (trovata == firma::utf8)
            gbump(3);
        return 0;
    }

    // One read into the buffer, told to the screen; false at the end of
    // the input. At its very start, a UTF-8 byte-order mark is no part of
    // the first word, and a UTF-16 one ends the dialogue; a pipe may hand
    // over a mark a byte at a time, so the bytes of one begun are kept at
    // the buffer's start while the next read tells.
    bool riempi(bool battuto_prima)
    {
        size_t sospesi = 0;
        for (;;) {
            const ptrdiff_t arrivati = leggi(area.get() + sospesi, capienza - sospesi);
            if (arrivati > 0) {
                const size_t avuti = sospesi + static_cast<size_t>(arrivati);
                setg(area.get(), area.get(), area.get() + avuti);
                video.letto(area[avuti - 1], battuto_prima);
                // Never on Windows, where a console reads a long line whole.
                // cppcheck-suppress knownConditionTrueFalse
                if (regole.forse_tagliata(static_cast<size_t>(arrivati), area[avuti - 1]))
                    throw riga_tagliata();
                if (all_inizio)
                    sospesi = dopo_la_firma();
                if (sospesi == 0 && gptr() < egptr())
                    return true;
                continue;
            }
            if (arrivati == 0) {
                if (!regole.nulla_e_fine() && tasto_in_arrivo())
                    continue;
                // Input that ends inside what could have been a mark has
                // those bytes for its first word.
                all_inizio = false;
                fine = true;
                video.input_finito();
                return sospesi > 0;
            }
            // Taken before the exception is made, as in writing.
            if (const int errore = errno; !di_nuovo(0))
                throw guasto(canale::ingresso, errore);
        }
    }

    // The buffer is left behind up to `confine`, and the next read overwrites
    // it: the mark keeps what it needs of it, and its line ends are counted.
    void lascia(const char *confine)
    {
        const string_view lasciato{eback(), static_cast<size_t>(confine - eback())};
        marca.lascia(lasciato, righe);
        righe += conta_righe(lasciato);
        setg(area.get(), area.get(), area.get());
    }

#ifdef _WIN32
    // The C runtime's reads keep the descriptor's text mode. No seek: text
    // mode reads a CR LF as one character, so a count of the characters read
    // ahead is no count of bytes to go back.
    static ptrdiff_t leggi(char *destinazione, size_t quanti)
    {
        return _read(0, destinazione, static_cast<unsigned>(quanti));
    }
    static bool indietro(ptrdiff_t) { return false; }
    static bool tasto_in_arrivo() { return false; } // a console reads lines
#else
    static ptrdiff_t leggi(char *destinazione, size_t quanti)
    {
        return read(0, destinazione, quanti);
    }
    static bool indietro(ptrdiff_t quanti) { return lseek(0, -quanti, SEEK_CUR) != -1; }
    // Waits for a key, as long as it takes, without a timeout and so without
    // waking: false where the terminal has hung up, and none can come.
    static bool tasto_in_arrivo()
    {
        pollfd attesa{0, POLLIN, 0};
        while (poll(&attesa, 1, -1) < 0)
            if (const int errore = errno; errore != EINTR)
                throw guasto(canale::ingresso, errore);
        return attesa.revents == POLLIN;
    }
#endif

    const disciplina regole;
    schermo &video;
    scrittura &uscita;
    const unique_ptr<char[]> area;
    bool fine = false;
    bool all_inizio = true; // no byte read yet past what may be a mark
    numero righe = 0; // line ends in what was left behind
    segnalibro marca;
};

// Standard input and output for the dialogue: what their terminal tells, and
// a buffer of the program's own for each, put in place of the streams' own
// until it ends, with what is still written flushed then. It tells the
// messages, each on a line of its own of the screen that shows it.
class flussi {
public:
    flussi()
        : video(origine), uscita(video), ingresso(origine, video, uscita),
          prima_cin(cin.rdbuf(&ingresso)), prima_cout(cout.rdbuf(&uscita)),
          prima_tie(cin.tie(nullptr))
    {
        // A failed read ends the dialogue at once, and so does a failed
        // write at the refill, which flushes the prompts, so the streams are
        // not tied. Standard output fails as a stream does, with badbit
        // alone: with badbit in its exception mask, libstdc++'s sentry would
        // throw from its destructor under unitbuf.
        cin.exceptions(ios::badbit);
        aperti = this;
    }
    ~flussi()
    {
        aperti = nullptr;
        cin.exceptions(ios::goodbit);
        cout.flush();
        cin.tie(prima_tie);
        cin.rdbuf(prima_cin);
        cout.rdbuf(prima_cout);
    }
    flussi(const flussi &) = delete;
    flussi &operator=(const flussi &) = delete;
    flussi(flussi &&) = delete;
    flussi &operator=(flussi &&) = delete;

    // The streams of the dialogue that runs, for the memory handler, which
    // takes no arguments.
    static inline flussi *aperti = nullptr;

    // Whether a person types the input, who can be asked again while it
    // lasts.
    bool da_tastiera() const { return origine.da_tastiera; }
    // Whether the input has ended, after which nobody can be asked again.
    bool finito() const { return ingresso.finito(); }
    // The write that failed, once standard output has.
    guasto scrittura_fallita() const { return uscita.fallita(); }

    void segna() { ingresso.segna(); }
    rifiuto rifiutata() { return ingresso.rifiutata(); }
    void scarta_riga() { ingresso.scarta_riga(); }
    void restituisci() { ingresso.restituisci(); }

    // Tells the message through scrivi_stderr, with the system's reason where it
    // gave one, after what is written so far. Where the cursor does not
    // stand at the margin of an empty row it first goes there: in the
    // message's own write where the screen is standard error's, so that
    // standard output, a file say, gets no byte more. On a screen whose line
    // feed leaves the cursor in its column, the message's own line end
    // returns it to the margin as well: the prompt asked again after a bad
    // age, or the shell's, starts there, and the message stands alone on its
    // line; a file gets a line feed alone.
    void avvisa(string_view messaggio, const error_code &perche = {})
    {
        cout.flush();
        const string_view prima = video.prima_di_avviso();
        if (!prima.empty() && !video.avvisi_a_schermo)
            cout << prima << flush;
        scrivi_stderr(messaggio,
                      perche && perche.category() == generic_category() ? perche.value() : 0,
                      video.avvisi_a_schermo ? prima : "",
                      video.avvisi_a_schermo ? video.nuova_riga() : "\n");
        video.avvisato();
    }

private:
    const tastiera origine;
    schermo video;
    scrittura uscita;
    lettura ingresso;
    streambuf *const prima_cin;
    streambuf *const prima_cout;
    ostream *const prima_tie;
};

// Adds `parola` to `messaggio`, to go inside single quotes: printable ASCII
// as it is, but the quote and the backslash each after a backslash; a line
// feed as \n, a tab as \t, and any other byte as a backslash and its three
// octal digits. So the word stands as one line of printable 7-bit text, and
// no byte of it can move the cursor or end the quotes early.
void cita(string &messaggio, string_view parola)
{
    for (const char carattere : parola) {
        const auto byte = static_cast<unsigned char>(carattere);
        if (carattere == '\'' || carattere == '\\')
            messaggio += {'\\', carattere};
        else if (byte >= ' ' && byte <= '~')
            messaggio += carattere;
        else if (carattere == '\n')
            messaggio += "\\n";
        else if (carattere == '\t')
            messaggio += "\\t";
        else
            messaggio += {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)),
                      char('0' + (byte & 7))};
    }
}

// The message of a bad age, with its line where it has one.
string messaggio_eta(const rifiuto &scarto)
{
    const string_view parola = scarto.parola;
    string citata;
    cita(citata, parola.substr(0, rifiuto::mostrati));
    string messaggio =
        scarto.riga > 0
            ? testi::al_posto(testi::al_posto(testi::eta_in_riga, to_string(scarto.riga)), citata)
            : testi::al_posto(testi::eta_non_valida, citata);
    if (parola.size() > rifiuto::mostrati)
        messaggio += "...";
    return messaggio;
}

// The message of an input that ended short of the "*", after `persone`
// people read whole: for one, the part in parentheses says it so.
string messaggio_fine(numero persone)
{
    if (persone != 1)
        return testi::al_posto(testi::input_terminato, to_string(persone));
    const string_view modello = testi::input_terminato;
    return string{modello.substr(0, modello.rfind('('))} + string{testi::una_persona};
}

// The command line. The dialogue takes no arguments and reads standard input
// alone, but a program that ignored them would leave `maggiorenni dati.txt`
// waiting at the keyboard for a user who meant the file to be read. So --help
// and --version answer as console programs do (and /? and -? on Windows), and any
// other argument is refused with status 2, told apart from a dialogue that
// failed. What is refused is quoted, so that no byte of it can move the
// terminal's cursor, retitle its window or forge a line of the program's
// own. Gives the status to end with, or -1 to go on to the dialogue.
int riga_di_comando(int argc, const char *const argv[])
{
#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    const char *risposta = nullptr;
    bool fra_le_opzioni = true; // until a lone "--"
    for (int i = 1; i < argc && !risposta; ++i) {
        const string_view parola = argv[i];
        // On Windows a switch may start with a slash too, where on Linux a
        // word that does is a path.
        const bool opzione =
            fra_le_opzioni && parola.size() > 1
            && (parola[0] == '-' || (windows && parola[0] == '/'));
        if (opzione && parola == "--"sv) {
            fra_le_opzioni = false;
        } else if (fra_le_opzioni
                   && (parola == "--help"sv || parola == "-h"sv
                       || (windows && (parola == "/?"sv || parola == "-?"sv)))) {
            risposta = testi::istruzioni;
        } else if (opzione && parola == "--version"sv) {
            risposta = testi::versione;
        } else {
            // Both lines in one message, so in one write.
            string citata;
            cita(citata, parola);
            string messaggio = testi::al_posto(
                opzione ? testi::opzione_non_riconosciuta : testi::argomento_non_previsto, citata);
            messaggio += '\n';
            messaggio += testi::prefisso;
            messaggio += testi::per_le_istruzioni;
            scrivi_stderr(messaggio);
            return 2;
        }
    }
    if (!risposta)
        return -1;
    // Through the dialogue's own write, which waits where standard output
    // would block and keeps the system's reason where it fails.
    const int errore = scrivi_tutto(1, risposta);
    if (errore == 0)
        return EXIT_SUCCESS;
    scrivi_stderr(testi::errore_di_scrittura, errore);
    return EXIT_FAILURE;
}

// How a dialogue ended: the adults counted and the people read whole, and,
// where it failed, the message and the system's reason.
struct esito {
    numero conta = 0;
    numero persone = 0;
    string messaggio; // empty where the result line went out
    error_code perche;
};

// Asks for an age and reads it, and asks again after a bad one typed at a
// terminal. Gives nothing at the end of the input, or at a bad age that
// nobody can answer again, whose message it leaves in `messaggio`.
optional<int32_t> chiedi_eta(flussi &standard, string &messaggio)
{
    int32_t eta = 0;
    for (;;) {
        cout << testi::domanda_eta;
        // The sentry skips the white space before the age, as the read
        // would: reaching the end there is the end of the input, while
        // anything else that does not read as a number, a lone sign at the
        // very end included, is a bad age.
        if (!istream::sentry(cin))
            return nullopt;
        standard.segna();
        if (cin >> eta)
            return eta;
        const string eta_errata = messaggio_eta(standard.rifiutata());
        // From a file or a pipe nobody can answer again, and leaving the
        // entry out would change the count without a word. At a terminal
        // the person who typed it is there: only the rest of the line is
        // lost, and the same prompt asks again. Where the bad age ran into
        // the end of the input, nobody can answer: the end of the input is
        // told after it, as where the input ends at the prompt asked again.
        if (!standard.da_tastiera()) {
            messaggio = eta_errata;
            return nullopt;
        }
        standard.avvisa(eta_errata);
        if (standard.finito())
            return nullopt;
        cin.clear();
        standard.scarta_riga();
    }
}

// The dialogue: a name, then an age, until the name "*", then the count.
esito dialogo(flussi &standard)
{
    esito fatto;
    string nome;
    try {
        for (;;) {
            cout << testi::domanda_nome;
            if (!(cin >> nome) || nome == "*"sv)
                break;
            const optional<int32_t> eta = chiedi_eta(standard, fatto.messaggio);
            if (!eta)
                break;
            ++fatto.persone;
            if (*eta >= 18)
                ++fatto.conta;
        }
        standard.restituisci();
        // Short of the sentinel, the loop ends at a bad age that nobody can
        // answer again, which has its message, or at the end of the input.
        if (fatto.messaggio.empty() && nome != "*"sv)
            fatto.messaggio = messaggio_fine(fatto.persone);
        // Only a flush that went through tells that the result went out.
        if (fatto.messaggio.empty())
            cout << testi::risultato << fatto.conta << '\n' << flush;
        if (!cout)
            throw standard.scrittura_fallita();
    } catch (const guasto &rotto) {
        fatto.messaggio =
            rotto.lato == canale::uscita ? testi::errore_di_scrittura : testi::errore_di_lettura;
        fatto.perche = rotto.code();
    } catch (const riga_tagliata &) {
        fatto.messaggio = testi::riga_troppo_lunga;
    } catch (const in_utf16 &) {
        fatto.messaggio = testi::in_utf16;
    }
    return fatto;
}

} // namespace

int main(int argc, char *argv[])
{
    // Memory can run out where no exception can even be raised: under a tight
    // limit the C++ runtime may have found no room at start-up to keep one
    // ready. So a failed allocation ends the program here, in one way
    // wherever it happens, the prompts written so far flushed. Telling it
    // may allocate again: the handler is first replaced by one that only
    // writes the message, so that it never calls itself.
    set_new_handler([] {
        set_new_handler([] {
            scrivi_stderr(testi::memoria_esaurita);
            _Exit(EXIT_FAILURE);
        });
        if (flussi::aperti)
            flussi::aperti->avvisa(testi::memoria_esaurita);
        else
            scrivi_stderr(testi::memoria_esaurita);
        _Exit(EXIT_FAILURE);
    });
    if (const int codice = riga_di_comando(argc, argv); codice >= 0)
        return codice;

    flussi standard;
    const esito fatto = dialogo(standard);
    if (fatto.messaggio.empty())
        return EXIT_SUCCESS;
    // The prompts written so far stay, if the output still takes them.
    standard.avvisa(fatto.messaggio, fatto.perche);
    return EXIT_FAILURE;
}
