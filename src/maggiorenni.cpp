// Asks for names and ages on standard input until the name "*", then writes on
// standard output how many of the people given were 18 or older.
#include <ext/stdio_filebuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>

using namespace std;

// Standard input, read through a buffer that flushes standard output before
// each read, where the program may wait. Tying the two streams would flush
// before every extraction, one write for each prompt even when the answers are
// all there; here the prompts for a whole buffer of answers go out together.
// Only the refill knows when a read, and so a wait, comes next, so the
// decision is made there. This is the program's one class, for that reason.
//
// It is the stream library's own file buffer, on standard input with a buffer
// of 64 KiB. Standard C++ gives standard input a buffer of BUFSIZ bytes and no
// way to take more at once without trusting a count of what the system holds,
// which can be wrong: a pseudo-file's size, a Ctrl-D typed ahead, another
// reader of the same pipe taking what was counted. So nothing is counted: the
// bytes are those one read gives, and a read that gives none is the end.
class attesa : public __gnu_cxx::stdio_filebuf<char> {
public:
    attesa(istream &ingresso, ostream &schermo)
        : stdio_filebuf(stdin, ios::in, size_t{1} << 16), ingresso(ingresso),
          prima(ingresso.rdbuf(this)), schermo(schermo)
    {
    }
    ~attesa() override { ingresso.rdbuf(prima); }
    attesa(const attesa &) = delete;
    attesa &operator=(const attesa &) = delete;
    attesa(attesa &&) = delete;
    attesa &operator=(attesa &&) = delete;

protected:
    int_type underflow() override
    {
        schermo.flush();
        return stdio_filebuf::underflow();
    }

    // Leaves a seekable input just past the last byte taken, so that whoever
    // reads it next starts right there; a pipe keeps what was read ahead.
    // Not on Windows, whose text mode reads a CR LF as one character, so that
    // a count of characters read ahead is no count of bytes to seek back.
    int sync() override
    {
#ifndef _WIN32
        if (gptr() < egptr()) {
            const pos_type qui = pubseekoff(0, ios::cur, ios::in);
            if (qui != pos_type(off_type(-1)))
                pubseekpos(qui, ios::in);
        }
#endif
        return 0;
    }

private:
    istream &ingresso;
    streambuf *prima;
    ostream &schermo;
};

// The command line. The dialogue takes no arguments and reads standard input
// alone, but a program that ignored them would leave `maggiorenni dati.txt`
// waiting at the keyboard for a user who meant the file to be read. So --help
// and --version answer as console programs do (and /? on Windows), and any
// other argument is refused with status 2, told apart from a dialogue that
// failed. Gives the status to end with, or -1 to go on to the dialogue.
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
        "volte, fino al nome *, poi scrive quanti dei nomi dati hanno 18 anni o piu'.\n"
        "\n"
        "Legge solo lo standard input: la tastiera, una pipe o un file\n"
        "(maggiorenni < dati.txt); non prende nomi di file come argomenti.\n"
        "Per finire si scrive * come nome. Ctrl-D a inizio riga (in una console di\n"
        "Windows Ctrl-Z e poi Invio) chiude l'input prima del *: e' un errore.\n"
        "\n"
        "  --help     mostra questo aiuto ed esce (in Windows anche /?)\n"
        "  --version  mostra la versione ed esce\n"
        "\n"
        "Stato di uscita:\n"
        "  0  il risultato e' stato scritto\n"
        "  1  input terminato prima del *, eta' non valida, errore di lettura o di\n"
        "     scrittura, memoria esaurita\n"
        "  2  argomenti non validi\n";
    const char *const versione =
        "maggiorenni " MAGGIORENNI_VERSION "\n"
        "Copyright (c) 2026 the maggiorenni developers\n"
        "Licenza MIT: si puo' usare, copiare, modificare e ridistribuire, senza\n"
        "alcuna garanzia.\n";

    const char *testo = nullptr;
    bool opzioni = true; // until a lone "--"
    for (int i = 1; i < argc && !testo; ++i) {
        const string_view parola = argv[i];
        const bool opzione = opzioni && parola.size() > 1 && parola[0] == '-';
        if (opzione && parola == "--"sv) {
            opzioni = false;
        } else if (opzioni && (parola == "--help"sv || (windows && parola == "/?"sv))) {
            testo = aiuto;
        } else if (opzione && parola == "--version"sv) {
            testo = versione;
        } else {
            cerr << "maggiorenni: "
                 << (opzione ? "opzione non riconosciuta '" : "argomento non previsto '")
                 << parola << "'\n"
                 << "maggiorenni: usare 'maggiorenni --help' per le istruzioni\n";
            return 2;
        }
    }
    if (!testo)
        return -1;
    cout << testo << flush;
    if (cout)
        return EXIT_SUCCESS;
    cerr << "maggiorenni: errore di scrittura\n";
    return EXIT_FAILURE;
}

int main(int argc, char *argv[])
{
    if (const int stato = riga_di_comando(argc, argv); stato >= 0)
        return stato;

    string nome;
    int32_t eta = 0;
    int64_t conta = 0;
    const char *errore = nullptr;

    try {
        // Standard output gets a buffer of its own, so that the prompts go out
        // in blocks; standard input is read through attesa, where a read that
        // fails shows as an error, not as the end of the input. With badbit in
        // the masks a failed read or write, or bad_alloc for a word too large
        // to hold, ends the dialogue at once.
        ios::sync_with_stdio(false);
        cin.tie(nullptr);
        cin.exceptions(ios::badbit);
        cout.exceptions(ios::badbit);
        attesa in_attesa(cin, cout);

        cout << "Nome (*=fine): ";
        while (cin >> nome && nome != "*"sv) {
            cout << "Eta': ";
            // The sentry skips the white space before the age, as the read
            // would: reaching the end there is the end of the input, while
            // anything else that does not read as a number, a lone sign at the
            // very end included, is a bad age.
            if (!istream::sentry(cin))
                break;
            if (!(cin >> eta)) {
                errore = "eta' non valida";
                break;
            }
            if (eta >= 18)
                ++conta;
            cout << "Nome (*=fine): ";
        }
        // The sentinel is the loop's only way out but for a bad age.
        if (!errore && nome != "*"sv)
            errore = "input terminato prima di \"*\"";
        // Only a flush that went through tells that the result really went out.
        if (!errore) {
            in_attesa.pubsync();
            cout << "I maggiorenni sono = " << conta << '\n' << flush;
        }
    } catch (const bad_alloc &) {
        errore = "memoria esaurita";
    } catch (const ios_base::failure &) {
        errore = cout.bad() ? "errore di scrittura" : "errore di lettura";
    }

    if (!errore)
        return EXIT_SUCCESS;
    // The prompts written so far stay, if the output still takes them.
    cout.exceptions(ios::goodbit);
    cout.flush();
    cerr << "maggiorenni: " << errore << '\n';
    return EXIT_FAILURE;
}
