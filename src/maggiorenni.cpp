// Asks for names and ages on standard input until the name "*", then writes on
// standard output how many of the people given were 18 or older.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

using namespace std;

int main()
{
    // With its own buffers the C++ stream reports a failed read of the file as
    // an exception instead of a plain end of file; with badbit in the mask that
    // exception, or bad_alloc for a word too large to hold, reaches us.
    ios::sync_with_stdio(false);
    cin.exceptions(ios::badbit);

    string nome;
    int32_t eta = 0;
    int64_t conta = 0;
    const char *errore = nullptr;

    try {
        for (;;) {
            cout << "Nome (*=fine): ";
            if (!(cin >> nome)) {
                errore = "input terminato prima di \"*\"";
                break;
            }
            if (nome == "*")
                break;
            cout << "Eta': ";
            // Only white space left means the input ended; anything else that
            // does not read as a number is a bad age, a lone sign included.
            if ((cin >> ws).eof()) {
                errore = "input terminato prima di \"*\"";
                break;
            }
            if (!(cin >> eta)) {
                errore = "eta' non valida";
                break;
            }
            if (eta >= 18)
                ++conta;
            if (!cout) {
                errore = "errore di scrittura";
                break;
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
