#include "fiscal/Balanca.h"

#include "common/FuncoesPAF.h"
#include "common/Library.h"
#include "fiscal/Dispositivos.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pdv {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ENQ = 0x05;

// An answer longer than this without a complete frame is not coming right.
constexpr qsizetype kMaxResposta = 256;

constexpr std::array<const char*, 18> kNomesModelos = {
    "balNenhum",   "balFilizola", "balToledo", "balToledo2090", "balToledo2180", "balUrano",
    "balLucasTec", "balMagna",    "balDigitron", "balMagellan", "balUranoPOP",   "balLider",
    "balRinnert",  "balMuller",   "balSaturno",  "balAFTS",     "balGenerica",   "balLibratek",
};

QString textoErrno(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Printable form of the bytes of a bad answer, for the reason text.
QString visivel(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes.left(64)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += QLatin1Char(c);
        } else {
            out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    if (bytes.size() > 64) {
        out += QStringLiteral("...");
    }
    return out;
}

bool soDigitos(const QByteArray& b)
{
    if (b.isEmpty()) {
        return false;
    }
    for (const char c : b) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "IIIII", "NNNNN", "SSSSS": the same status letter repeated.
TEstadoPeso estadoPorLetras(const QByteArray& corpo)
{
    const char primeira = corpo.front();
    for (const char c : corpo) {
        if (c != primeira) {
            return TEstadoPeso::Invalido;
        }
    }
    switch (primeira) {
    case 'I':
        return TEstadoPeso::Instavel;
    case 'N':
        return TEstadoPeso::Negativo;
    case 'S':
        return TEstadoPeso::Sobrecarga;
    default:
        return TEstadoPeso::Invalido;
    }
}

double gramas(const QByteArray& digitos) { return digitos.toLongLong() / 1000.0; }

// STX body ETX; bytes before STX are skipped.
TRespostaBalanca quadroSTX(const QByteArray& recebido, int modelo)
{
    const qsizetype inicio = recebido.indexOf(STX);
    if (inicio < 0) {
        return {recebido.size() > kMaxResposta ? TEstadoPeso::Invalido : TEstadoPeso::Incompleto, 0.0};
    }
    const qsizetype fim = recebido.indexOf(ETX, inicio + 1);
    if (fim < 0) {
        return {recebido.size() - inicio > kMaxResposta ? TEstadoPeso::Invalido : TEstadoPeso::Incompleto, 0.0};
    }
    const QByteArray corpo = recebido.mid(inicio + 1, fim - inicio - 1);
    const qsizetype n = corpo.size();
    if (modelo == balToledo) {
        if (n == 5 || n == 6) {
            if (soDigitos(corpo)) {
                return {TEstadoPeso::Valido, gramas(corpo)};
            }
            return {estadoPorLetras(corpo), 0.0};
        }
        return {TEstadoPeso::Invalido, 0.0};
    }
    // Filizola
    if (n == 5 || n == 17) {
        if (soDigitos(corpo)) {
            return {TEstadoPeso::Valido, gramas(corpo.left(5))};
        }
        if (n == 5) {
            return {estadoPorLetras(corpo), 0.0};
        }
    }
    return {TEstadoPeso::Invalido, 0.0};
}

bool imprimivel(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
}

// Line noise: a control or 8-bit byte other than the line's own framing.
bool ruido(char c) { return !imprimivel(c); }

// The text of one generic line, or nothing when it carries a byte that does
// not belong to the format. Leading noise is dropped only where it cannot
// have taken the place of part of the number: right before an opening STX,
// or before a letter (the status or field name that opens the text).
std::optional<QByteArray> textoDaLinhaGenerica(const QByteArray& linha)
{
    qsizetype inicio = 0;
    while (inicio < linha.size() && ruido(linha[inicio])) {
        ++inicio;
    }
    const bool abertaPorSTX = inicio > 0 && linha[inicio - 1] == STX;
    if (inicio > 0 && !abertaPorSTX && inicio < linha.size() && !std::isalpha(static_cast<unsigned char>(linha[inicio]))) {
        return std::nullopt; // "\xFF" + "2.345" may well have been "12.345"
    }
    const QByteArray texto = linha.mid(inicio);
    if (!std::all_of(texto.begin(), texto.end(), imprimivel)) {
        return std::nullopt; // "12<NUL>345 kg" is not 12 kg
    }
    return texto.trimmed();
}

TRespostaBalanca linhaGenerica(const QByteArray& recebido)
{
    // The first line ended by CR, LF or ETX that has any text. Lines of
    // blanks or of noise alone come before it and carry nothing.
    QByteArray linha;
    bool completa = false;
    for (const char c : recebido) {
        if (c == '\r' || c == '\n' || c == ETX) {
            if (std::any_of(linha.begin(), linha.end(), [](char b) { return imprimivel(b) && b != ' '; })) {
                completa = true;
                break;
            }
            linha.clear();
        } else {
            linha += c;
        }
    }
    if (!completa) {
        return {recebido.size() > kMaxResposta ? TEstadoPeso::Invalido : TEstadoPeso::Incompleto, 0.0};
    }
    const std::optional<QByteArray> bytes = textoDaLinhaGenerica(linha);
    if (!bytes) {
        return {TEstadoPeso::Invalido, 0.0};
    }
    const QString texto = QString::fromLatin1(*bytes);
    if (texto.startsWith(QLatin1String("US"), Qt::CaseInsensitive)) {
        return {TEstadoPeso::Instavel, 0.0};
    }
    if (texto.startsWith(QLatin1String("OL"), Qt::CaseInsensitive)) {
        return {TEstadoPeso::Sobrecarga, 0.0};
    }
    // The sign belongs to the number: "glued" is judged before the sign when
    // there is one (",-001.2345" is a negative number after a separator),
    // and digits right after a sign that could not open a number are not a
    // number of their own either ("A-1.5" has none). The first number is the
    // weight, and only its unit and blanks may follow it: "12 345 kg" is
    // not 12 kg.
    static const QRegularExpression numero(QStringLiteral(
        "(?:(?<![A-Za-z0-9])([+-]) *|(?<![A-Za-z0-9.,+-]))(\\d{1,9}(?:[.,]\\d{1,6})?)(?![\\d.,])"));
    static const QRegularExpression fim(QStringLiteral("^ *([A-Za-z]*) *$"));
    const auto m = numero.match(texto);
    if (!m.hasMatch()) {
        return {TEstadoPeso::Invalido, 0.0};
    }
    const auto resto = fim.match(texto.mid(m.capturedEnd(0)));
    if (!resto.hasMatch()) {
        return {TEstadoPeso::Invalido, 0.0};
    }
    // A sign that could not open the number (glued to what is before it,
    // ".1- 2") still stands in front of it: the line is garbage, not 2 kg.
    if (m.captured(1).isEmpty()) {
        const QString antes = texto.left(m.capturedStart(0)).trimmed();
        if (antes.endsWith(QLatin1Char('-')) || antes.endsWith(QLatin1Char('+'))) {
            return {TEstadoPeso::Invalido, 0.0};
        }
    }
    const QString unidade = resto.captured(1);
    if (!unidade.isEmpty() && unidade.compare(QLatin1String("kg"), Qt::CaseInsensitive) != 0) {
        return {TEstadoPeso::Invalido, 0.0};
    }
    QString valor = m.captured(2);
    valor.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double peso = valor.toDouble(&ok);
    if (!ok) {
        return {TEstadoPeso::Invalido, 0.0};
    }
    if (m.captured(1) == QLatin1String("-") && peso != 0.0) {
        return {TEstadoPeso::Negativo, 0.0};
    }
    return {TEstadoPeso::Valido, peso};
}

speed_t velocidade(int baud)
{
    switch (baud) {
    case 0: // not configured: the usual speed of checkout scales
    case 9600:
        return B9600;
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        throw EBalancaError(QStringLiteral("Velocidade da porta serial da balança não suportada: %1").arg(baud));
    }
}

tcflag_t bitsDeDados(int bits)
{
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    case 0: // not configured
    case 8:
        return CS8;
    default:
        throw EBalancaError(QStringLiteral("Bits de dados da balança inválidos: %1").arg(bits));
    }
}

// The termios settings for the scale's line.
termios configuracao(termios t, const TBalanca& b)
{
    const speed_t vel = velocidade(b.BaudRate);
    const tcflag_t cs = bitsDeDados(b.DataBits);

    cfmakeraw(&t);
    cfsetispeed(&t, vel);
    cfsetospeed(&t, vel);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= cs | CLOCAL | CREAD;
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);

    switch (b.Parity) {
    case parNenhuma:
        break;
    case parImpar:
        t.c_cflag |= PARENB | PARODD;
        t.c_iflag |= INPCK;
        break;
    case parPar:
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        break;
    case parMarca:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        t.c_iflag |= INPCK;
        break;
    case parEspaco:
        t.c_cflag |= PARENB | CMSPAR;
        t.c_iflag |= INPCK;
        break;
    default:
        throw EBalancaError(QStringLiteral("Paridade da balança inválida: %1").arg(b.Parity));
    }

    switch (b.StopBits) {
    case sbUm:
        break;
    case sbUmEMeio:
        // The UART sends 1.5 stop bits for CSTOPB only with 5 data bits; with
        // more it would send 2, which is not what was configured.
        if (cs != CS5) {
            throw EBalancaError(QStringLiteral("1,5 bit de parada só é possível com 5 bits de dados"));
        }
        t.c_cflag |= CSTOPB;
        break;
    case sbDois:
        t.c_cflag |= CSTOPB;
        break;
    default:
        throw EBalancaError(QStringLiteral("Bits de parada da balança inválidos: %1").arg(b.StopBits));
    }

    switch (b.HandShake) {
    case hsNenhum:
        break;
    case hsXON_XOFF:
        t.c_iflag |= IXON | IXOFF;
        break;
    case hsRTS_CTS:
        t.c_cflag |= CRTSCTS;
        break;
    case hsDTR_DSR:
        // The kernel has no DSR flow control; DTR is raised on opening and
        // one request of one byte cannot overrun the scale anyway.
        break;
    default:
        throw EBalancaError(QStringLiteral("Controle de fluxo da balança inválido: %1").arg(b.HandShake));
    }

    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

using Relogio = std::chrono::steady_clock;

int restanteMs(Relogio::time_point limite)
{
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
    return falta > 0 ? static_cast<int>(falta) : 0;
}

} // namespace

QString NomeModeloBalanca(int modelo)
{
    if (modelo < 0 || modelo >= static_cast<int>(kNomesModelos.size())) {
        return {};
    }
    return QString::fromLatin1(kNomesModelos[static_cast<size_t>(modelo)]);
}

bool ModeloBalancaSuportado(int modelo)
{
    return modelo == balFilizola || modelo == balToledo || modelo == balGenerica;
}

QString PortaSerialDispositivo(const QString& porta)
{
    QString p = porta.trimmed();
    if (p.isEmpty()) {
        return {};
    }
    if (p.startsWith(QLatin1String("\\\\.\\"))) {
        p = p.mid(4);
    }
    static const QRegularExpression com(QStringLiteral("^COM(\\d+):?$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(p);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        return n >= 1 ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : QString();
    }
    if (p.contains(QLatin1Char('/'))) {
        return p;
    }
    return QStringLiteral("/dev/") + p;
}

TRespostaBalanca InterpretaRespostaBalanca(int modelo, const QByteArray& recebido)
{
    switch (modelo) {
    case balToledo:
    case balFilizola:
        return quadroSTX(recebido, modelo);
    case balGenerica:
        return linhaGenerica(recebido);
    default:
        return {TEstadoPeso::Invalido, 0.0};
    }
}

TBalanca::~TBalanca() { Desativar(); }

void TBalanca::Ativar()
{
    if (Ativo()) {
        return;
    }
    try {
        abrePorta();
        m_ultimoErro.clear();
    } catch (const EBalancaError& e) {
        m_ultimoErro = e.message();
        throw;
    }
}

void TBalanca::abrePorta()
{
    if (Modelo == balNenhum) {
        throw EBalancaError(QStringLiteral("Modelo de balança não definido"));
    }
    const QString nome = NomeModeloBalanca(Modelo);
    if (nome.isEmpty()) {
        throw EBalancaError(QStringLiteral("Modelo de balança inválido: %1").arg(Modelo));
    }
    if (!ModeloBalancaSuportado(Modelo)) {
        throw EBalancaError(QStringLiteral("Modelo de balança não suportado: %1 (%2)").arg(nome).arg(Modelo));
    }

    const QString dispositivo = PortaSerialDispositivo(Porta);
    if (dispositivo.isEmpty()) {
        throw EBalancaError(QStringLiteral("Porta serial da balança inválida: \"%1\"").arg(Porta));
    }
    const QString rotulo = dispositivo == Porta ? dispositivo : QStringLiteral("%1 (%2)").arg(dispositivo, Porta);

    // Settings are checked before the port is touched.
    termios desejada{};
    desejada = configuracao(desejada, *this);

    const QByteArray caminho = QFile::encodeName(dispositivo);
    const int fd = ::open(caminho.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw EBalancaError(
            QStringLiteral("Não foi possível abrir a porta da balança %1: %2").arg(rotulo, textoErrno(err)));
    }
    auto fecha = [fd] { ::close(fd); };
    try {
        if (!::isatty(fd)) {
            throw EBalancaError(QStringLiteral("%1 não é uma porta serial").arg(rotulo));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            throw EBalancaError(err == EWOULDBLOCK
                                    ? QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(rotulo)
                                    : QStringLiteral("Não foi possível reservar a porta da balança %1: %2")
                                          .arg(rotulo, textoErrno(err)));
        }
        termios atual{};
        if (::tcgetattr(fd, &atual) != 0) {
            const int err = errno;
            throw EBalancaError(
                QStringLiteral("Não foi possível ler a configuração da porta %1: %2").arg(rotulo, textoErrno(err)));
        }
        const termios nova = configuracao(atual, *this);
        if (::tcsetattr(fd, TCSANOW, &nova) != 0) {
            const int err = errno;
            throw EBalancaError(
                QStringLiteral("Não foi possível configurar a porta %1: %2").arg(rotulo, textoErrno(err)));
        }
        // Many scales take their interface power or their "host ready" from
        // DTR/RTS. Pseudo-terminals have no modem lines: ignore the refusal.
        int linhas = TIOCM_DTR | (HandShake == hsRTS_CTS ? 0 : TIOCM_RTS);
        (void)::ioctl(fd, TIOCMBIS, &linhas);
        ::tcflush(fd, TCIOFLUSH);
    } catch (...) {
        fecha();
        throw;
    }
    m_fd = fd;
    m_dispositivo = dispositivo;
    m_modeloAtivo = Modelo;
}

void TBalanca::Desativar() noexcept
{
    if (m_fd >= 0) {
        // Output still queued (a request the scale never took, with RTS/CTS
        // held off) would make close() wait for it up to the driver's
        // closing wait, ~30 s; with the queue emptied close() returns at once.
        ::tcflush(m_fd, TCIOFLUSH);
        ::close(m_fd); // releases the lock as well
        m_fd = -1;
    }
    m_dispositivo.clear();
}

void TBalanca::falha(const QString& motivo)
{
    m_ultimoPeso = 0.0;
    m_ultimoErro = motivo;
}

bool TBalanca::esperaSilencio(int timeoutMs)
{
    const auto agora = Relogio::now();
    const auto silencio = std::chrono::milliseconds(SilencioMs > 0 ? SilencioMs : 0);
    auto ate = agora + silencio;
    if (m_pedidoSemResposta) {
        ate = std::max(ate, m_semRespostaDesde + std::chrono::milliseconds(EsperaRespostaAtrasadaMs > 0 ? EsperaRespostaAtrasadaMs : 0));
    }
    // A line that keeps talking for the whole allowance on top of that is a
    // scale sending on its own (or a line full of noise), not a late answer.
    const auto desiste = ate + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    QByteArray descartado;
    for (;;) {
        const int espera = restanteMs(ate);
        if (espera == 0) {
            m_pedidoSemResposta = false;
            return true;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, espera);
        if (pr < 0 && errno != EINTR) {
            const int err = errno;
            falha(QStringLiteral("Erro ao aguardar a balança: %1").arg(textoErrno(err)));
            return false;
        }
        if (pr <= 0) {
            continue;
        }
        if (p.revents & POLLIN) {
            char buf[128];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                descartado = descartado.append(buf, n).right(64);
                ate = std::max(ate, Relogio::now() + silencio);
                if (Relogio::now() >= desiste) {
                    m_ultimaResposta = descartado;
                    falha(QStringLiteral("A balança não para de transmitir: %1").arg(visivel(descartado)));
                    return false;
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            const int err = n < 0 ? errno : 0;
            falha(err ? QStringLiteral("Erro ao ler a balança: %1").arg(textoErrno(err))
                      : QStringLiteral("A porta da balança foi desconectada"));
            return false;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            falha(QStringLiteral("A porta da balança foi desconectada"));
            return false;
        }
    }
}

std::optional<double> ConfereRespostaBalanca(int modelo, const QByteArray& recebido)
{
    const TRespostaBalanca r = InterpretaRespostaBalanca(modelo, recebido);
    switch (r.estado) {
    case TEstadoPeso::Valido:
        return r.peso;
    case TEstadoPeso::Instavel:
        throw RecusaBalanca(QStringLiteral("Peso instável"), r);
    case TEstadoPeso::Negativo:
        throw RecusaBalanca(QStringLiteral("Peso negativo"), r);
    case TEstadoPeso::Sobrecarga:
        throw RecusaBalanca(QStringLiteral("Sobrecarga na balança"), r);
    case TEstadoPeso::Invalido:
        throw RespostaIlegivel(QStringLiteral("Resposta inválida da balança: %1").arg(visivel(recebido)));
    case TEstadoPeso::Incompleto:
        break;
    }
    return std::nullopt;
}

double TBalanca::LePeso(int timeoutMs)
{
    if (!Ativo()) {
        throw EBalancaError(QStringLiteral("A balança não está ativa"));
    }
    m_ultimoPeso = 0.0;
    m_ultimoErro.clear();
    m_ultimaResposta.clear();

    // A late answer to an earlier request must not pass for this one: the
    // line has to go quiet first, and after a request left unanswered the
    // answer it may still get is waited for and thrown away.
    if (!esperaSilencio(timeoutMs)) {
        return 0.0;
    }

    const auto limite = Relogio::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    ::tcflush(m_fd, TCIFLUSH);

    const char pedido = ENQ;
    for (;;) {
        const ssize_t n = ::write(m_fd, &pedido, 1);
        if (n == 1) {
            break;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const int err = errno;
            falha(QStringLiteral("Erro ao enviar o pedido de peso à balança: %1").arg(textoErrno(err)));
            return 0.0;
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int espera = restanteMs(limite);
        if (espera == 0 || (::poll(&p, 1, espera) < 0 && errno != EINTR)) {
            falha(QStringLiteral("A balança não aceitou o pedido de peso em %1 ms").arg(timeoutMs));
            return 0.0;
        }
    }
    // Until a complete answer (or a status, or garbage) comes, this request
    // counts as one that may still be answered.
    m_semRespostaDesde = Relogio::now();
    m_pedidoSemResposta = true;

    for (;;) {
        try {
            if (const auto peso = ConfereRespostaBalanca(m_modeloAtivo, m_ultimaResposta)) {
                m_pedidoSemResposta = false;
                m_ultimoPeso = *peso;
                return m_ultimoPeso;
            }
        } catch (const Recusa& r) {
            // Garbage or a status: either way this request got its answer.
            m_pedidoSemResposta = false;
            falha(r.texto());
            return 0.0;
        }

        const int espera = restanteMs(limite);
        if (espera == 0) {
            m_semRespostaDesde = Relogio::now();
            falha(m_ultimaResposta.isEmpty()
                      ? QStringLiteral("A balança não respondeu em %1 ms").arg(timeoutMs)
                      : QStringLiteral("Resposta incompleta da balança em %1 ms: %2")
                            .arg(timeoutMs)
                            .arg(visivel(m_ultimaResposta)));
            return 0.0;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, espera);
        if (pr < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            falha(QStringLiteral("Erro ao aguardar a balança: %1").arg(textoErrno(err)));
            return 0.0;
        }
        if (pr == 0) {
            continue; // the deadline is checked above
        }
        if (p.revents & POLLIN) {
            char buf[128];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                m_ultimaResposta.append(buf, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            const int err = n < 0 ? errno : 0;
            falha(err ? QStringLiteral("Erro ao ler a balança: %1").arg(textoErrno(err))
                      : QStringLiteral("A porta da balança foi desconectada"));
            return 0.0;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            falha(QStringLiteral("A porta da balança foi desconectada"));
            return 0.0;
        }
    }
}

Quantidade LePesoBalanca(TFuncoesPAF& paf, const std::function<void(const QString&)>& mostraStatus)
{
    if (paf.gModeloBal <= 0) {
        throw Recusa(QStringLiteral("Não há balança configurada no sistema. Verifique1"));
    }
    if (!AtivarBalancaCaixa(paf)) {
        throw Recusa(QStringLiteral("Erro ao inicializar a balança. Verifique a configuração!!!"), TipoMensagem::Erro);
    }
    // The scale is closed after the reading whatever happens below.
    struct Fecha {
        ~Fecha()
        {
            try {
                FinalizaLeitura();
            } catch (...) {
                // Closing cannot fail in a way the operator could act on.
            }
        }
    } fecha;

    // The check is made on the weight as it will be sold and shown: a
    // reading under 1 g is cut to 0,000 and is no weighing.
    const double peso = CapturarPesoBalanca();
    const Quantidade cortado =
        std::isfinite(peso) && peso > 0.0 && peso < 1e9 ? TruncaQuantidade(3, peso) : Quantidade();
    if (!(cortado > Quantidade())) {
        throw Recusa(QStringLiteral("Erro ao capturar peso da balança. Verifique!"), TipoMensagem::Erro);
    }
    if (mostraStatus) {
        mostraStatus(QStringLiteral("O peso capturado da balança é: ") + cortado.toString(3));
    }
    return Quantidade::fromDouble(peso);
}

} // namespace pdv
