// The TEF manager simulator as a program: answers the terminal's requests in
// a folder until SIGTERM or SIGINT.
//
//   pdv_tefsim --pasta DIR [--cenario aprova|recusa|sem-status|resposta-antiga|lenta|status-atrasado]
//              [--tipo 0|1|2] [--linhas N] [--intervalo-ms MS] [--atraso PASSOS]
//              [--corte N] [--virgula] [--rede NOME] [--parcelas N]
//
// DIR is the manager's folder the terminal is set to (PathTEFDial): requests
// are taken from DIR/Req, answers written to DIR/Resp. Every MS ms (default
// 100) the folder is looked at once. Before each look the optional file
// DIR/cenario.txt is read: its first word, one of the scenario names above,
// replaces the scenario for the requests that follow, so a person trying
// the sale can switch between an approval and a refusal without restarting.
// Each request taken is reported on stdout ("CRT 103015 -> aprova").

#include "SimuladorTEF.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

volatile std::sig_atomic_t g_parar = 0;

extern "C" void aoSinal(int) { g_parar = 1; }

std::optional<pdv::tefsim::Cenario> cenarioPorNome(const QString& nome)
{
    using pdv::tefsim::Cenario;
    const QString n = nome.trimmed().toLower();
    if (n == QLatin1String("aprova"))
        return Cenario::Aprova;
    if (n == QLatin1String("recusa"))
        return Cenario::Recusa;
    if (n == QLatin1String("sem-status"))
        return Cenario::SemStatus;
    if (n == QLatin1String("resposta-antiga"))
        return Cenario::RespostaAntiga;
    if (n == QLatin1String("lenta"))
        return Cenario::Lenta;
    if (n == QLatin1String("status-atrasado"))
        return Cenario::StatusAtrasado;
    return std::nullopt;
}

QString nomeCenario(pdv::tefsim::Cenario c)
{
    using pdv::tefsim::Cenario;
    switch (c) {
    case Cenario::Aprova: return QStringLiteral("aprova");
    case Cenario::Recusa: return QStringLiteral("recusa");
    case Cenario::SemStatus: return QStringLiteral("sem-status");
    case Cenario::RespostaAntiga: return QStringLiteral("resposta-antiga");
    case Cenario::Lenta: return QStringLiteral("lenta");
    case Cenario::StatusAtrasado: return QStringLiteral("status-atrasado");
    }
    return {};
}

int uso(const char* erro)
{
    std::fprintf(stderr,
                 "%s\nuso: pdv_tefsim --pasta DIR [--cenario aprova|recusa|sem-status|resposta-antiga|lenta|status-atrasado]\n"
                 "       [--tipo 0|1|2] [--linhas N] [--intervalo-ms MS] [--atraso PASSOS] [--corte N]\n"
                 "       [--virgula] [--rede NOME] [--parcelas N]\n",
                 erro);
    return 2;
}

bool inteiro(const QString& texto, int minimo, int& saida)
{
    bool ok = false;
    const int v = texto.toInt(&ok);
    if (!ok || v < minimo)
        return false;
    saida = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pdv::tefsim::Configuracao config;
    int intervaloMs = 100;
    bool atrasoDado = false;

    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool temValor = i + 1 < args.size();
        if (a == QLatin1String("--virgula")) {
            config.valorComVirgula = true;
            continue;
        }
        if (!temValor)
            return uso(qPrintable(QStringLiteral("opção sem valor ou desconhecida: %1").arg(a)));
        const QString v = args.at(++i);
        bool ok = true;
        if (a == QLatin1String("--pasta")) {
            config.pasta = v;
        } else if (a == QLatin1String("--cenario")) {
            const auto c = cenarioPorNome(v);
            ok = c.has_value();
            if (ok)
                config.cenario = *c;
        } else if (a == QLatin1String("--tipo")) {
            ok = inteiro(v, 0, config.tipoTef) && config.tipoTef <= 2;
        } else if (a == QLatin1String("--linhas")) {
            ok = inteiro(v, 0, config.linhasComprovante);
        } else if (a == QLatin1String("--intervalo-ms")) {
            ok = inteiro(v, 1, intervaloMs);
        } else if (a == QLatin1String("--atraso")) {
            ok = inteiro(v, 0, config.passosAtraso);
            atrasoDado = true;
        } else if (a == QLatin1String("--corte")) {
            ok = inteiro(v, 0, config.linhaCorte);
        } else if (a == QLatin1String("--parcelas")) {
            ok = inteiro(v, 1, config.parcelas);
        } else if (a == QLatin1String("--rede")) {
            config.rede = v;
        } else {
            return uso(qPrintable(QStringLiteral("opção desconhecida: %1").arg(a)));
        }
        if (!ok)
            return uso(qPrintable(QStringLiteral("valor inválido para %1: %2").arg(a, v)));
    }
    if (config.pasta.isEmpty())
        return uso("falta --pasta");
    // A slow manager that is not told how slow answers after about 3 s.
    if (!atrasoDado)
        config.passosAtraso = qMax(1, 3000 / intervaloMs);

    struct sigaction sa = {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    pdv::tefsim::SimuladorTEF simulador(config);
    const QString arquivoCenario = QDir(config.pasta).filePath(QStringLiteral("cenario.txt"));
    QString cenarioLido; // what cenario.txt said last, so a bad name is reported once
    std::printf("pdv_tefsim: pasta %s, cenario %s\n", qPrintable(QDir(config.pasta).absolutePath()),
                qPrintable(nomeCenario(config.cenario)));
    std::fflush(stdout);

    qsizetype vistos = 0;
    while (!g_parar) {
        QFile f(arquivoCenario);
        if (f.open(QIODevice::ReadOnly)) {
            const QString nome = QString::fromLocal8Bit(f.readAll()).section(QRegularExpression(QStringLiteral("\\s+")), 0, 0,
                                                                            QString::SectionSkipEmpty);
            if (nome != cenarioLido) {
                cenarioLido = nome;
                if (const auto c = cenarioPorNome(nome)) {
                    simulador.setCenario(*c);
                    std::printf("cenario %s\n", qPrintable(nomeCenario(*c)));
                } else {
                    std::fprintf(stderr, "cenario.txt: cenário desconhecido \"%s\"\n", qPrintable(nome));
                }
                std::fflush(stdout);
            }
        }
        simulador.passo();
        const auto& pedidos = simulador.pedidos();
        for (; vistos < pedidos.size(); ++vistos) {
            const auto& p = pedidos.at(vistos);
            // The NSU a confirmation, refusal or cancellation names, so the
            // output is a ledger of what was settled.
            const QString nsu = p.campos.value(QStringLiteral("012-000"));
            std::printf("%s %s%s -> %s\n", qPrintable(p.operacao), qPrintable(p.identificacao),
                        qPrintable(nsu.isEmpty() ? QString() : QStringLiteral(" NSU ") + nsu),
                        qPrintable(nomeCenario(simulador.configuracao().cenario)));
            std::fflush(stdout);
        }
        QThread::msleep(static_cast<unsigned long>(intervaloMs));
    }
    return 0;
}
