// Asks for names and ages on standard input until the name "*", then writes on
// standard output how many of the people given were 18 or older.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

using namespace std;

// Standard input, seen through a buffer that flushes standard output whenever
// it has to wait for more. Tying the two streams would flush before every
// read, one write for each prompt even when the answers are all there; only
// the refill knows whether the next bytes can be had without waiting, so the
// decision is made there. This is the program's one class, for that reason.
class attesa : public streambuf {
public:
    attesa(istream &ingresso, ostream &schermo)
        : blocco(size_t{1} << 16), ingresso(ingresso), fonte(ingresso.rdbuf()), schermo(schermo)
    {
        ingresso.rdbuf(this);
    }
    ~attesa() override { ingresso.rdbuf(fonte); }
    attesa(const attesa &) = delete;
    attesa &operator=(const attesa &) = delete;
    attesa(attesa &&) = delete;
    attesa &operator=(attesa &&) = delete;

protected:
    int_type underflow() override
    {
        // The source counts what it holds and what the system has ready for
        // it (on a terminal, the lines already typed); no more is asked of it,
        // so that taking them never waits.
        streamsize pronti = fonte->in_avail();
        if (pronti <= 0) {
            schermo.flush();
            if (traits_type::eq_int_type(fonte->sgetc(), traits_type::eof()))
                return traits_type::eof();
            pronti = fonte->in_avail();
        }
        const streamsize presi =
            fonte->sgetn(blocco.data(), min(pronti, static_cast<streamsize>(blocco.size())));
        setg(blocco.data(), blocco.data(), blocco.data() + presi);
        return traits_type::to_int_type(*gptr());
    }

private:
    vector<char> blocco;
    istream &ingresso;
    streambuf *fonte;
    ostream &schermo;
};

int main()
{
    string nome;
    int32_t eta = 0;
    int64_t conta = 0;
    const char *errore = nullptr;

    try {
        // With buffers of their own the streams can tell what input is at
        // hand, and a read that fails shows as an error, not as the end of
        // the input. With badbit in the masks a failed read or write, or
        // bad_alloc for a word too large to hold, ends the dialogue at once.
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
        if (!errore)
            cout << "I maggiorenni sono = " << conta << '\n' << flush;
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
