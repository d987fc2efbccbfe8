// A checkout scale on a pseudo-terminal, for tests and for trying the
// checkout without a scale.
//
//   pdv_balanca_sim [--protocolo toledo|filizola|generico] [--peso KG]...
//                   [--zero] [--mudo] [--lixo] [--instavel] [--sobrecarga]
//                   [--digitos 5|6] [--preco REAIS] [--atraso MS]
//                   [--fragmentado] [--ruido] [--continuo MS]
//
// The first line written to stdout is the path of the pseudo-terminal to
// point the scale port at (PORTASERIAL=/dev/pts/N). Every byte received
// afterwards is reported on stdout: "pedido 05" for a weight request (ENQ),
// "byte XX" for anything else. The simulator ends when stdin is closed or
// on SIGTERM.
//
// Answers to ENQ:
//   toledo    STX + weight in grams, 5 digits (6 with --digitos 6) + ETX;
//             "IIIII" unstable, "NNNNN" negative, "SSSSS" overload (also
//             when the weight does not fit the digits)
//   filizola  STX + weight in grams, 5 digits [+ price per kg and total in
//             cents, 6 digits each, with --preco] + ETX; same status runs
//   generico  "ST,GS,+0001.2345kg" CR LF (4 decimals); "US,..." unstable,
//             "OL,..." overload, a "-" sign for a negative weight
// The weight is cut (not rounded) to the protocol's decimals, as a scale
// display does.
//   --mudo        never answers
//   --lixo        answers garbage in the protocol's framing
//   --peso KG     the weight; repeated, the n-th request gets the n-th
//                 weight and the last one repeats (default 0)
//   --zero        weight 0 (same as --peso 0)
//   --atraso MS   waits before answering
//   --fragmentado sends the answer one byte at a time, 30 ms apart
//   --ruido       sends two noise bytes before the answer
//   --continuo MS also sends the (first) weight every MS ms unasked, as a
//                 scale left in continuous mode does

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Opcoes {
    std::string protocolo = "toledo";
    std::vector<double> pesos; // the n-th request gets the n-th; the last repeats
    bool mudo = false;
    bool lixo = false;
    bool instavel = false;
    bool sobrecarga = false;
    int digitos = 5;
    double preco = -1.0;
    int atrasoMs = 0;
    bool fragmentado = false;
    bool ruido = false;
    int continuoMs = 0;
};

[[noreturn]] void uso(const char* msg)
{
    std::fprintf(stderr, "pdv_balanca_sim: %s\n", msg);
    std::exit(2);
}

double numero(const char* texto)
{
    std::string t = texto;
    for (char& c : t) {
        if (c == ',') {
            c = '.';
        }
    }
    char* fim = nullptr;
    const double v = std::strtod(t.c_str(), &fim);
    if (fim == t.c_str() || *fim != '\0' || !std::isfinite(v)) {
        uso("número inválido");
    }
    return v;
}

Opcoes leOpcoes(int argc, char** argv)
{
    Opcoes o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto valor = [&]() -> const char* {
            if (i + 1 >= argc) {
                uso(("falta o valor de " + a).c_str());
            }
            return argv[++i];
        };
        if (a == "--protocolo") {
            o.protocolo = valor();
        } else if (a == "--peso") {
            o.pesos.push_back(numero(valor()));
        } else if (a == "--zero") {
            o.pesos.push_back(0.0);
        } else if (a == "--mudo") {
            o.mudo = true;
        } else if (a == "--lixo") {
            o.lixo = true;
        } else if (a == "--instavel") {
            o.instavel = true;
        } else if (a == "--sobrecarga") {
            o.sobrecarga = true;
        } else if (a == "--digitos") {
            o.digitos = static_cast<int>(numero(valor()));
        } else if (a == "--preco") {
            o.preco = numero(valor());
        } else if (a == "--atraso") {
            o.atrasoMs = static_cast<int>(numero(valor()));
        } else if (a == "--fragmentado") {
            o.fragmentado = true;
        } else if (a == "--ruido") {
            o.ruido = true;
        } else if (a == "--continuo") {
            o.continuoMs = static_cast<int>(numero(valor()));
            if (o.continuoMs <= 0) {
                uso("--continuo deve ser maior que zero");
            }
        } else {
            uso(("opção desconhecida: " + a).c_str());
        }
    }
    if (o.protocolo != "toledo" && o.protocolo != "filizola" && o.protocolo != "generico") {
        uso("protocolo deve ser toledo, filizola ou generico");
    }
    if (o.digitos != 5 && o.digitos != 6) {
        uso("--digitos deve ser 5 ou 6");
    }
    if (o.pesos.empty()) {
        o.pesos.push_back(0.0);
    }
    return o;
}

// Cut toward zero to `casas` decimals, as an integer count of units.
long long corta(double v, int casas)
{
    const double escala = std::pow(10.0, casas);
    // The small margin keeps 1.2345 * 1000 = 1234.4999... at 1234 and
    // 0.3 * 1000 = 299.99999... at 300.
    return static_cast<long long>(std::floor(std::fabs(v) * escala + 1e-6));
}

std::string zeros(long long v, int largura)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", largura, v);
    return buf;
}

std::string resposta(const Opcoes& o, double peso)
{
    const std::string STX = "\x02";
    const std::string ETX = "\x03";
    if (o.protocolo == "generico") {
        if (o.lixo) {
            return "ERRO DE LEITURA\r\n";
        }
        if (o.sobrecarga) {
            return "OL,GS,+---------kg\r\n";
        }
        const long long u = corta(peso, 4);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s,GS,%c%04lld.%04lldkg\r\n", o.instavel ? "US" : "ST",
                      peso < 0 ? '-' : '+', u / 10000, u % 10000);
        return buf;
    }
    const int digitos = o.protocolo == "toledo" ? o.digitos : 5;
    if (o.lixo) {
        return STX + "A1?Z#" + ETX;
    }
    const long long g = corta(peso, 3);
    long long limite = 1;
    for (int i = 0; i < digitos; ++i) {
        limite *= 10;
    }
    std::string corpo;
    if (o.instavel) {
        corpo.assign(static_cast<size_t>(digitos), 'I');
    } else if (peso < 0 && g != 0) {
        corpo.assign(static_cast<size_t>(digitos), 'N');
    } else if (o.sobrecarga || g >= limite) {
        corpo.assign(static_cast<size_t>(digitos), 'S');
    } else {
        corpo = zeros(g, digitos);
        if (o.protocolo == "filizola" && o.preco >= 0) {
            const long long centavos = corta(o.preco, 2);
            corpo += zeros(centavos % 1000000, 6) + zeros((centavos * g / 1000) % 1000000, 6);
        }
    }
    return STX + corpo + ETX;
}

void dorme(int ms)
{
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void escreve(int fd, const std::string& dados)
{
    size_t feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = write(fd, dados.data() + feito, dados.size() - feito);
        if (n > 0) {
            feito += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            std::perror("pdv_balanca_sim: write");
            std::exit(1);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Opcoes o = leOpcoes(argc, argv);

    const int mestre = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mestre < 0 || grantpt(mestre) != 0 || unlockpt(mestre) != 0) {
        std::perror("pdv_balanca_sim: posix_openpt");
        return 1;
    }
    const char* nome = ptsname(mestre);
    if (!nome) {
        std::perror("pdv_balanca_sim: ptsname");
        return 1;
    }
    const std::string caminho = nome;
    // Holding the slave open keeps the master readable while the checkout
    // closes and re-opens the port between weighings; it is never read here.
    const int escravo = open(caminho.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (escravo < 0) {
        std::perror("pdv_balanca_sim: open slave");
        return 1;
    }
    termios t{};
    if (tcgetattr(escravo, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(escravo, TCSANOW, &t);
    }

    std::printf("%s\n", caminho.c_str());
    std::fflush(stdout);

    size_t pedidos = 0;
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {mestre, POLLIN, 0}};
        const int pr = poll(p, 2, o.continuoMs > 0 ? o.continuoMs : -1);
        if (pr < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("pdv_balanca_sim: poll");
            return 1;
        }
        if (pr == 0) {
            // Unasked weights are dropped while nobody reads them, as on a
            // serial line, instead of blocking the simulator.
            pollfd w{mestre, POLLOUT, 0};
            if (poll(&w, 1, 0) == 1 && (w.revents & POLLOUT)) {
                const std::string r = resposta(o, o.pesos.front());
                (void)!write(mestre, r.data(), r.size());
            }
            continue;
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char lixo[256];
            const ssize_t n = read(STDIN_FILENO, lixo, sizeof lixo);
            if (n <= 0) {
                return 0; // whoever started us is gone
            }
        }
        if (p[1].revents & POLLIN) {
            char buf[64];
            const ssize_t n = read(mestre, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EIO) {
                    continue;
                }
                std::perror("pdv_balanca_sim: read");
                return 1;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const auto c = static_cast<unsigned char>(buf[i]);
                std::printf(c == 0x05 ? "pedido %02X\n" : "byte %02X\n", c);
                std::fflush(stdout);
                if (c != 0x05 || o.mudo) {
                    continue;
                }
                if (o.atrasoMs > 0) {
                    dorme(o.atrasoMs);
                }
                const double peso = o.pesos[std::min(pedidos, o.pesos.size() - 1)];
                ++pedidos;
                std::string r = resposta(o, peso);
                if (o.ruido) {
                    r = std::string("\xFF\x11", 2) + r;
                }
                if (o.fragmentado) {
                    for (const char b : r) {
                        escreve(mestre, std::string(1, b));
                        dorme(30);
                    }
                } else {
                    escreve(mestre, r);
                }
            }
        }
    }
}
