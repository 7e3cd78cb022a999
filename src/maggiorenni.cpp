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
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

using namespace std;

// Writes "maggiorenni: ", the message and, where `errore` is set, the
// system's words for it on standard error, after a line end where
// `nuova_riga` asks for one, in one write of the platform's own,
// so that nothing else written to the same place at the same time can split
// it. Every message goes out through here, the memory handler's too: a
// message short enough is made on the stack, so that telling that memory ran
// out needs none, and no stream stands in between that could fail or throw.
void avverti(string_view messaggio, int errore = 0, bool nuova_riga = false)
{
    const auto componi = [&](char *dove, size_t spazio) {
        return snprintf(dove, spazio, "%smaggiorenni: %.*s%s%s\n", nuova_riga ? "\n" : "",
                        static_cast<int>(messaggio.size()), messaggio.data(),
                        errore != 0 ? ": " : "", errore != 0 ? strerror(errore) : "");
    };
    char corta[512];
    string lunga;
    const char *riga = corta;
    const int lunghezza = componi(corta, sizeof corta);
    if (lunghezza < 0)
        return;
    if (static_cast<size_t>(lunghezza) >= sizeof corta) {
        lunga.resize(static_cast<size_t>(lunghezza) + 1);
        componi(lunga.data(), lunga.size());
        riga = lunga.data();
    }
    for (const char *resto = riga, *const fine = riga + lunghezza; resto < fine;) {
#ifdef _WIN32
        const int scritti = _write(2, resto, static_cast<unsigned>(fine - resto));
#else
        const ptrdiff_t scritti = write(2, resto, static_cast<size_t>(fine - resto));
#endif
        if (scritti > 0)
            resto += scritti;
        else if (scritti == 0 || errno != EINTR)
            return; // nowhere left to tell it
    }
}

// What the terminal knows: whether a person types the input and a screen
// shows the output, where a typed line ends, and where the screen's cursor
// stands when a message is due, so that the message starts a line of its own.
//
// A Windows console says where its cursor is, so it is asked. A Linux
// terminal can say so only in answer to a question sent on its input, where
// what the person types would be mixed with the answer, so there the cursor
// is followed from the bytes that reach the screen: those written, and those
// typed, which the terminal shows as they are typed only where its modes say
// it echoes and the output goes to that same terminal. Where nothing tells,
// a line end too many is the harmless mistake; a message glued to a prompt
// is not.
class terminale {
public:
    terminale() : da_tastiera(tty(0)), su_schermo(tty(1)), avvisi_a_video(tty(2))
    {
#ifdef _WIN32
        eco = da_tastiera; // a console echoes every line it hands over
        uscita_vista = su_schermo;
#else
        // The screen that shows the messages: standard error's, or where
        // that is no terminal, standard output's, as before.
        const int video = avvisi_a_video ? 2 : 1;
        uscita_vista = avvisi_a_video ? stesso_terminale(1, 2) || forse_mostrata(1) : su_schermo;
        termios modi{};
        if (da_tastiera && tcgetattr(0, &modi) == 0) {
            eco = (modi.c_lflag & ECHO) != 0 && stesso_terminale(0, video);
            canonico = (modi.c_lflag & ICANON) != 0;
            invio_cr = !canonico && (modi.c_iflag & ICRNL) == 0;
        }
#endif
    }

    const bool da_tastiera;    // a person types the input
    const bool su_schermo;     // a screen shows the output
    const bool avvisi_a_video; // a screen shows the messages

    // Whether a byte ends a typed line: a line feed, or the carriage return
    // that Enter gives where the terminal does not turn it into one and
    // hands over keys as they come. A terminal that reads lines ends them
    // at a line feed alone.
    bool fine_riga(char carattere) const
    {
        return carattere == '\n' || (invio_cr && carattere == '\r');
    }

    // Whether a typed line may go on past a read of `letti` bytes that held
    // no line end: where reads give keys as they come, or where the read
    // filled the buffer. A terminal that reads lines ends a shorter read at
    // the line's end, or where Ctrl-D (Ctrl-Z on Windows) handed it over.
    bool riga_aperta(size_t letti, size_t dimensione) const
    {
        return !canonico || letti == dimensione;
    }

    // Whether input is waiting already, and so was typed, and echoed, before
    // the output that goes out now. Where the output does not show, what is
    // typed is the last thing shown, whenever it was typed.
    bool gia_battuto() const
    {
#ifdef _WIN32
        return false; // a console echoes what is typed only as it is read
#else
        pollfd ingresso{0, POLLIN, 0};
        return eco && uscita_vista && poll(&ingresso, 1, 0) > 0;
#endif
    }

    // What the screen showed last: the end of what was written, where the
    // screen shows it...
    void scritto(char ultimo)
    {
        if (uscita_vista)
            inizio_riga = ultimo == '\n';
    }

    // ...or of what was read, where the terminal echoed it as it was typed
    // after what was written, up to the Enter that handed it over. Only a
    // line feed starts a line: a carriage return shows as ^M, or takes the
    // cursor back over what was typed.
    void letto(char ultimo, bool battuto_prima)
    {
        if (eco && !battuto_prima)
            inizio_riga = ultimo == '\n';
    }

    // The end of the input: on Windows Ctrl-Z is handed over by an Enter,
    // which takes the cursor to a new line; a Linux terminal's Ctrl-D leaves
    // it where it was.
    void finito()
    {
#ifdef _WIN32
        inizio_riga = inizio_riga || da_tastiera;
#endif
    }

    // ...or a message, which ends its line.
    void avvisato()
    {
        if (avvisi_a_video)
            inizio_riga = true;
    }

    // Whether a message must first start a new line on the screen. A file or
    // a pipe never gets that byte more.
    bool a_capo() const
    {
#ifdef _WIN32
        CONSOLE_SCREEN_BUFFER_INFO console{};
        if ((avvisi_a_video || su_schermo)
            && GetConsoleScreenBufferInfo(
                GetStdHandle(avvisi_a_video ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), &console))
            return console.dwCursorPosition.X != 0;
#endif
        return (avvisi_a_video || su_schermo) && !inizio_riga;
    }

private:
#ifdef _WIN32
    static bool tty(int descrittore) { return _isatty(descrittore) != 0; }
#else
    static bool tty(int descrittore) { return isatty(descrittore) != 0; }
    // Two descriptors on one terminal, where what goes through the one shows
    // among what goes through the other.
    static bool stesso_terminale(int uno, int altro)
    {
        struct stat primo {};
        struct stat secondo {};
        return fstat(uno, &primo) == 0 && fstat(altro, &secondo) == 0 && S_ISCHR(primo.st_mode)
               && S_ISCHR(secondo.st_mode) && primo.st_rdev == secondo.st_rdev;
    }
    // A pipe or a socket, whose reader may well show what it gets on the
    // same screen (tee does); a file or another terminal does not.
    static bool forse_mostrata(int descrittore)
    {
        struct stat come {};
        return fstat(descrittore, &come) == 0 && (S_ISFIFO(come.st_mode) || S_ISSOCK(come.st_mode));
    }
#endif
    bool uscita_vista = false; // what is written shows where the messages do
    bool eco = false;
    bool canonico = true;
    bool invio_cr = false;
    bool inizio_riga = true;
};

// Standard input and standard output, through one buffer each, so that
// standard output is flushed before each read, where the program may wait.
// Tying the two streams would flush before every extraction, one write for
// each prompt even when the answers are all there; here the prompts for a
// whole buffer of answers go out together. Only the refill knows when a read,
// and so a wait, comes next, so the decision is made there, in a buffer of
// the program's own.
//
// Both buffers are its own, 64 KiB each, over the system's own reads and
// writes. Standard C++ gives standard input a buffer of BUFSIZ bytes and no
// way to take more at once without trusting a count of what the system holds,
// which can be wrong: a pseudo-file's size, a Ctrl-D typed ahead, another
// reader of the same pipe taking what was counted. So nothing is counted: the
// bytes are those one read gives, and a read that gives none is the end. Nor
// does anything depend on what one standard library does with its own
// streams: whether sync_with_stdio(false) gives them buffers, which it makes
// on the heap before the dialogue, or what in_avail() says.
//
// A failed read or write throws ios_base::failure with the system's error
// number, which the stream passes on where its exception mask has badbit.
// And since it sees what is written and what is typed, it tells the terminal
// of both.
class attesa : public streambuf {
public:
    attesa(istream &ingresso, ostream &schermo)
        : ingresso(ingresso), schermo(schermo), entrata(new char[dimensione]),
          uscita(new char[dimensione]), prima_ingresso(ingresso.rdbuf(this)),
          prima_schermo(schermo.rdbuf(this))
    {
        setp(uscita.get(), uscita.get() + dimensione);
    }
    ~attesa() override
    {
        ingresso.rdbuf(prima_ingresso);
        schermo.rdbuf(prima_schermo);
    }
    attesa(const attesa &) = delete;
    attesa &operator=(const attesa &) = delete;
    attesa(attesa &&) = delete;
    attesa &operator=(attesa &&) = delete;

    // Whether a person types the input, who can be asked again: not once
    // the input has ended.
    bool chiede_ancora() const { return video.da_tastiera && !finito; }

    // Marks where the age about to be read starts: if it turns out bad, the
    // message says on which line it stands and what was written there.
    void segna()
    {
        segno = gptr();
        riga_segno = 0;
        preso.clear();
    }

    // The line the marked age starts on, counted from 1; 0 at a terminal,
    // where the person who typed it sees it. Asked before rifiutata, which
    // ends the mark.
    int64_t numero_riga() const { return video.da_tastiera ? 0 : riga_segnata(); }

    // The marked age as it stands, up to the white space after it: what the
    // failed read took, then the rest of the word. Only its first `mostrati`
    // bytes are kept, and one more to tell that there is more. At a terminal
    // it goes no further than what was typed: the line ends with Enter, or
    // else the person is still typing it.
    static constexpr size_t mostrati = 40;
    string rifiutata()
    {
        string parola = preso;
        const char *const inizio = segno ? segno : eback();
        parola.append(inizio, min<size_t>(gptr() - inizio, tenuti - parola.size()));
        segno = nullptr;
        riga_segno = 0;
        preso.clear();
        while (parola.size() < tenuti && (gptr() < egptr() || !video.da_tastiera)) {
            const int_type carattere = sgetc();
            if (traits_type::eq_int_type(carattere, traits_type::eof())
                || spazio(traits_type::to_char_type(carattere)))
                break;
            parola += traits_type::to_char_type(carattere);
            sbumpc();
        }
        return parola;
    }

    // Drops what is left of the line typed last, however many reads it
    // takes. It reads on without a flush: the prompt that asks again goes
    // out once the line is gone, where the next answer is typed.
    void scarta_riga()
    {
        for (;;) {
            char *const fine =
                find_if(gptr(), egptr(), [this](char carattere) { return video.fine_riga(carattere); });
            if (fine < egptr()) {
                setg(eback(), fine + 1, egptr());
                return;
            }
            if (!video.riga_aperta(static_cast<size_t>(egptr() - eback()), dimensione) || finito) {
                setg(eback(), egptr(), egptr());
                return;
            }
            passa_oltre();
            if (!riempi(video.gia_battuto()))
                return;
        }
    }

    // Tells the message through avverti, with the system's reason where it
    // gave one. Where the cursor of the screen that shows it does not stand
    // at the start of a line, it first starts a new line there, so that the
    // message stands on a line of its own: in the message's own write where
    // that screen is standard error's, so that standard output, a file say,
    // gets no byte more.
    void avvisa(string_view messaggio, const error_code &perche = {})
    {
        schermo.flush();
        const bool nuova_riga = video.a_capo();
        if (nuova_riga && !video.avvisi_a_video)
            schermo << '\n' << flush;
        avverti(messaggio, perche && perche.category() == generic_category() ? perche.value() : 0,
                nuova_riga && video.avvisi_a_video);
        video.avvisato();
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        passa_oltre();
        if (finito)
            return traits_type::eof();
        // Input waiting already was echoed before the prompts that go out
        // now; else what is typed shows after them.
        const bool battuto_prima = video.gia_battuto();
        schermo.flush();
        return riempi(battuto_prima) ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

    int_type overflow(int_type carattere) override
    {
        svuota();
        if (!traits_type::eq_int_type(carattere, traits_type::eof()))
            sputc(traits_type::to_char_type(carattere));
        return traits_type::not_eof(carattere);
    }

    // What was written goes out. A seekable input is then left just past the
    // last byte taken, so that whoever reads it next starts right there; a
    // pipe or a terminal keeps what was read ahead.
    int sync() override
    {
        svuota();
        if (gptr() < egptr() && indietro(egptr() - gptr()))
            setg(entrata.get(), entrata.get(), entrata.get());
        return 0;
    }

private:
    // One read into the buffer, told to the terminal; false at the end of
    // the input, which stays the end.
    bool riempi(bool battuto_prima)
    {
        for (;;) {
            const ptrdiff_t letti = leggi(entrata.get(), dimensione);
            if (letti > 0) {
                setg(entrata.get(), entrata.get(), entrata.get() + letti);
                video.letto(entrata[letti - 1], battuto_prima);
                return true;
            }
            if (letti == 0) {
                finito = true;
                video.finito();
                return false;
            }
            // Taken before the exception is made: an allocation that fails
            // on the way sets errno to its own reason.
            if (const int errore = errno; errore != EINTR)
                throw ios_base::failure("read", error_code(errore, generic_category()));
        }
    }

    // The buffer read so far is all taken, and the next read overwrites it:
    // what of it the messages may need is kept, its line ends counted.
    void passa_oltre()
    {
        const char *const inizio = eback();
        if (segno) {
            riga_segno = riga_segnata();
            preso.append(segno, min<size_t>(egptr() - segno, tenuti));
            segno = nullptr;
        } else if (riga_segno != 0) {
            preso.append(inizio, min<size_t>(egptr() - inizio, tenuti - preso.size()));
        }
        righe += a_capo(inizio, egptr());
        setg(entrata.get(), entrata.get(), entrata.get());
    }

    int64_t riga_segnata() const { return segno ? righe + a_capo(eback(), segno) + 1 : riga_segno; }

    // Counted in blocks of a fixed size whose count fits a byte, so that the
    // compiler compares a whole vector register of bytes at a time: a line
    // end is looked for in every byte of the input, and that must cost next
    // to nothing.
    static int64_t a_capo(const char *primo, const char *fine)
    {
        constexpr ptrdiff_t blocco = 240;
        int64_t trovati = 0;
        for (; fine - primo >= blocco; primo += blocco) {
            unsigned char qui = 0;
            for (ptrdiff_t i = 0; i < blocco; ++i)
                qui += static_cast<unsigned char>(primo[i] == '\n');
            trovati += qui;
        }
        for (; primo < fine; ++primo)
            trovati += *primo == '\n';
        return trovati;
    }

    // The white space that ends a word, in the classic locale the streams use.
    static bool spazio(char carattere)
    {
        return carattere == ' ' || (carattere >= '\t' && carattere <= '\r');
    }

    void svuota()
    {
        const char *resto = pbase();
        while (resto < pptr()) {
            const ptrdiff_t scritti = scrivi(resto, static_cast<size_t>(pptr() - resto));
            const int errore = scritti < 0 ? errno : EIO; // before the exception, as above
            if (scritti > 0)
                resto += scritti;
            else if (scritti == 0 || errore != EINTR)
                throw ios_base::failure("write", error_code(errore, generic_category()));
        }
        if (pptr() > pbase())
            video.scritto(pptr()[-1]);
        setp(uscita.get(), uscita.get() + dimensione);
    }

#ifdef _WIN32
    // The C runtime's reads and writes keep the descriptors' text mode. No
    // seek: text mode reads a CR LF as one character, so a count of the
    // characters read ahead is no count of bytes to go back.
    static ptrdiff_t leggi(char *dove, size_t quanti)
    {
        return _read(0, dove, static_cast<unsigned>(quanti));
    }
    // The C runtime calls a pipe whose reader has gone an invalid argument;
    // the system's own error says what it is, as Linux says it. Which of the
    // three the system gives depends on how the reader went (wine gives the
    // last).
    static ptrdiff_t scrivi(const char *dati, size_t quanti)
    {
        const int scritti = _write(1, dati, static_cast<unsigned>(quanti));
        if (scritti < 0
            && (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE
                || _doserrno == ERROR_PIPE_NOT_CONNECTED))
            errno = EPIPE;
        return scritti;
    }
    static bool indietro(ptrdiff_t) { return false; }
#else
    static ptrdiff_t leggi(char *dove, size_t quanti) { return read(0, dove, quanti); }
    static ptrdiff_t scrivi(const char *dati, size_t quanti) { return write(1, dati, quanti); }
    static bool indietro(ptrdiff_t quanti) { return lseek(0, -quanti, SEEK_CUR) != -1; }
#endif

    // On the heap: a stack that must grow under a limit on memory ends the
    // program by a signal, where a failed allocation can still be told.
    static constexpr size_t dimensione = size_t{1} << 16;
    static constexpr size_t tenuti = mostrati + 1;
    istream &ingresso;
    ostream &schermo;
    const unique_ptr<char[]> entrata;
    const unique_ptr<char[]> uscita;
    streambuf *prima_ingresso;
    streambuf *prima_schermo;
    terminale video;
    bool finito = false; // a read gave nothing: the input has ended
    int64_t righe = 0;   // line ends in the buffers read before this one
    // Where the age being read starts: in this buffer, or else on line
    // riga_segno with its first bytes in preso; neither, 0, without a mark.
    const char *segno = nullptr;
    int64_t riga_segno = 0;
    string preso;
};

// Adds `parola` to `verso` as coreutils quote what they echo: printable
// ASCII as it is, but for the quote and the backslash, and every other byte
// as an escape, so that it stands as one line of printable 7-bit text.
void cita(string &verso, string_view parola)
{
    for (const char carattere : parola) {
        const auto byte = static_cast<unsigned char>(carattere);
        if (carattere == '\'' || carattere == '\\')
            verso += {'\\', carattere};
        else if (byte >= ' ' && byte <= '~')
            verso += carattere;
        else if (carattere == '\n')
            verso += "\\n";
        else if (carattere == '\t')
            verso += "\\t";
        else
            verso += {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)),
                      char('0' + (byte & 7))};
    }
}

// The messages about the input say what stood where, as a compiler's do: a
// user with a long file must find the line without searching. A bad age is
// quoted as a refused argument is, so that a name split by a blank shows as
// the age it became; where the person sees the line, `riga` is 0.
string eta_non_valida(string_view parola, int64_t riga)
{
    string avviso = riga > 0 ? "riga " + to_string(riga) + ": " : "";
    avviso += "eta' non valida: '";
    cita(avviso, parola.substr(0, attesa::mostrati));
    avviso += parola.size() > attesa::mostrati ? "'..." : "'";
    return avviso;
}

// How far the input got tells whether only the "*" is missing.
string input_terminato(int64_t persone)
{
    return "input terminato prima di \"*\" (dopo " + to_string(persone)
           + (persone == 1 ? " persona)" : " persone)");
}

// The command line. The dialogue takes no arguments and reads standard input
// alone, but a program that ignored them would leave `maggiorenni dati.txt`
// waiting at the keyboard for a user who meant the file to be read. So --help
// and --version answer as console programs do (and /? on Windows), and any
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
    const char *const aiuto =
        "Uso: maggiorenni [OPZIONE]\n"
        "Conta i maggiorenni di un elenco: chiede un nome e poi un'eta', piu'\n"
        "volte, fino al nome *, poi scrive quante delle persone date hanno 18 anni\n"
        "o piu'.\n"
        "\n"
        "Legge solo lo standard input: la tastiera, una pipe o un file\n"
        "(maggiorenni < dati.txt); non prende nomi di file come argomenti.\n"
        "Per finire si scrive * come nome. Ctrl-D a inizio riga (in una console di\n"
        "Windows Ctrl-Z e poi Invio) chiude l'input prima del *: e' un errore.\n"
        "Al terminale un'eta' non valida si riscrive; da un file o da una pipe\n"
        "chiude il programma.\n"
        "\n"
        "Le opzioni si leggono in ordine: la prima fra -h, --help e --version (e /?\n"
        "in Windows) risponde subito, e quel che la segue non si legge; ogni altra\n"
        "opzione o argomento prima di essa e' rifiutato.\n"
        "  -h, --help  mostra questo aiuto ed esce (in Windows anche /?)\n"
        "  --version   mostra la versione ed esce\n"
        "  --          fine delle opzioni; quel che segue e' rifiutato\n"
        "\n"
        "Stato di uscita:\n"
        "  0  il risultato e' stato scritto\n"
        "  1  input terminato prima del *, eta' non valida da un file o da una\n"
        "     pipe, errore di lettura o di scrittura, memoria esaurita\n"
        "  2  opzione non riconosciuta o argomento non previsto\n";
    const char *const versione =
        "maggiorenni " MAGGIORENNI_VERSION "\n"
        "Copyright (c) 2026 gli sviluppatori di maggiorenni\n"
        "Licenza MIT: si puo' usare, copiare, modificare e ridistribuire, senza\n"
        "alcuna garanzia.\n";

    const char *testo = nullptr;
    bool opzioni = true; // until a lone "--"
    for (int i = 1; i < argc && !testo; ++i) {
        const string_view parola = argv[i];
        const bool opzione = opzioni && parola.size() > 1 && parola[0] == '-';
        if (opzione && parola == "--"sv) {
            opzioni = false;
        } else if (opzioni
                   && (parola == "--help"sv || parola == "-h"sv || (windows && parola == "/?"sv))) {
            testo = aiuto;
        } else if (opzione && parola == "--version"sv) {
            testo = versione;
        } else {
            // Both lines in one message, so in one write.
            string rifiuto = opzione ? "opzione non riconosciuta '" : "argomento non previsto '";
            cita(rifiuto, parola);
            rifiuto += "'\nmaggiorenni: usare 'maggiorenni --help' per le istruzioni";
            avverti(rifiuto);
            return 2;
        }
    }
    if (!testo)
        return -1;
    errno = 0;
    cout << testo << flush;
    const int errore = errno; // the failed write's, if it was the last to set it
    if (cout)
        return EXIT_SUCCESS;
    avverti("errore di scrittura", errore);
    return EXIT_FAILURE;
}

int main(int argc, char *argv[])
{
    // Memory can run out where no exception can even be raised: under a tight
    // limit the C++ runtime may have found no room at start-up to keep one
    // ready. So a failed allocation ends the program here, in one way
    // wherever it happens, from the command line on, the prompts written so
    // far flushed. While the dialogue runs, standard output's buffer is
    // attesa. That flush can fail and make an exception, and with it an
    // allocation: the handler is first replaced by one that only writes the
    // message, so that it never calls itself, and nothing it meets on the
    // way ends the program another way.
    set_new_handler([] {
        set_new_handler([] {
            avverti("memoria esaurita");
            _Exit(EXIT_FAILURE);
        });
        cout.exceptions(ios::goodbit);
        if (auto *in_attesa = dynamic_cast<attesa *>(cout.rdbuf()))
            in_attesa->avvisa("memoria esaurita");
        else
            avverti("memoria esaurita");
        _Exit(EXIT_FAILURE);
    });
    if (const int stato = riga_di_comando(argc, argv); stato >= 0)
        return stato;

    string nome;
    int32_t eta = 0;
    int64_t conta = 0;
    int64_t persone = 0; // the entries read whole, for a message
    string errore;
    error_code perche;

    // With badbit in the masks a failed read or write ends the dialogue at
    // once; attesa's refill flushes the prompts, so the streams are not tied.
    attesa in_attesa(cin, cout);
    cin.tie(nullptr);
    cin.exceptions(ios::badbit);
    cout.exceptions(ios::badbit);

    try {
        cout << "Nome (*=fine): ";
        while (cin >> nome && nome != "*"sv) {
            cout << "Eta': ";
            // The sentry skips the white space before the age, as the read
            // would: reaching the end there is the end of the input, while
            // anything else that does not read as a number, a lone sign at the
            // very end included, is a bad age.
            while (istream::sentry(cin)) {
                in_attesa.segna();
                if (cin >> eta)
                    break;
                const int64_t riga = in_attesa.numero_riga();
                const string avviso = eta_non_valida(in_attesa.rifiutata(), riga);
                // From a file or a pipe nobody can answer again, and leaving
                // the entry out would change the count without a word; the
                // line tells where to look in a long file. At a terminal the
                // person who typed it is there and sees the line: only the
                // rest of it is lost, and the same age prompt asks again;
                // unless the bad age ran into the end of the input.
                if (!in_attesa.chiede_ancora()) {
                    errore = avviso;
                    break;
                }
                in_attesa.avvisa(avviso);
                cin.clear();
                in_attesa.scarta_riga();
                cout << "Eta': ";
            }
            if (!cin)
                break;
            ++persone;
            if (eta >= 18)
                ++conta;
            cout << "Nome (*=fine): ";
        }
        // The sentinel is the loop's only way out but for a bad age.
        if (errore.empty() && nome != "*"sv)
            errore = input_terminato(persone);
        // Only a flush that went through tells that the result really went
        // out; it also leaves a file given as input just past the "*".
        if (errore.empty())
            cout << "I maggiorenni sono = " << conta << '\n' << flush;
    } catch (const ios_base::failure &guasto) {
        errore = cout.bad() ? "errore di scrittura" : "errore di lettura";
        perche = guasto.code();
    }

    if (errore.empty())
        return EXIT_SUCCESS;
    // The prompts written so far stay, if the output still takes them.
    cout.exceptions(ios::goodbit);
    in_attesa.avvisa(errore, perche);
    return EXIT_FAILURE;
}
