// Asks for names and ages on standard input until the name "*", then writes on
// standard output how many of the people given were 18 or older.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <new>
#include <string>
#include <string_view>

using namespace std;

int main()
{
    // With its own buffers the C++ stream reports a failed read of the file as
    // an exception instead of a plain end of file; with badbit in the mask that
    // exception, or bad_alloc for a word too large to hold, reaches us. Its
    // buffer also tells what can be read without waiting, so the prompts are
    // flushed by hand only when a read is about to wait, not before each one.
    ios::sync_with_stdio(false);
    cin.tie(nullptr);
    cin.exceptions(ios::badbit);
    // The loop below looks past white space itself, with the stream's own
    // idea of it, so the reads need not look again.
    cin >> noskipws;
    const ctype<char> &spazi = use_facet<ctype<char>>(cin.getloc());
    streambuf *const ingresso = cin.rdbuf();

    string nome;
    int32_t eta = 0;
    int64_t conta = 0;
    const char *errore = nullptr;

    try {
        for (bool chiede_nome = true;; chiede_nome = !chiede_nome) {
            cout << (chiede_nome ? "Nome (*=fine): "sv : "Eta': "sv);
            // Only what has already arrived is looked at: after "mario" and a
            // line end, the line end is there but the age may not be, and then
            // the prompt must reach the screen before the read waits for it.
            while (ingresso->in_avail() > 0
                   && spazi.is(ctype_base::space,
                               char_traits<char>::to_char_type(ingresso->sgetc())))
                ingresso->sbumpc();
            if (ingresso->in_avail() <= 0) {
                cout.flush();
                cin >> ws;
            }
            if (!cout) {
                errore = "errore di scrittura";
                break;
            }
            if (cin.eof()) {
                errore = "input terminato prima di \"*\"";
                break;
            }
            if (chiede_nome) {
                cin >> nome; // a word is at hand, so this read cannot come up empty
                if (nome == "*"sv)
                    break;
            } else if (!(cin >> eta)) {
                // Anything but white space is there, so this is no end of
                // input but an age that does not read, a lone sign included.
                errore = "eta' non valida";
                break;
            } else if (eta >= 18) {
                ++conta;
            }
        }
    } catch (const bad_alloc &) {
        errore = "memoria esaurita";
    } catch (const ios_base::failure &) {
        errore = "errore di lettura";
    }

    if (!errore)
        cout << "I maggiorenni sono = " << conta << '\n';
    // The last bytes may sit in the buffer until this flush, and only its
    // outcome tells whether the result really went out.
    cout.flush();
    if (!errore && !cout)
        errore = "errore di scrittura";
    if (errore) {
        cerr << "maggiorenni: " << errore << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
