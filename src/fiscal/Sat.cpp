#include "fiscal/Sat.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Recusa.h"
#include "common/Terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QXmlStreamWriter>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pdv {

// ---------------------------------------------------------------------------
// The library and its functions, with the standard API's C signatures. On
// Linux there is a single C calling convention, so the stdcall model of the
// settings loads the same way as cdecl.

using FnAtivarSAT = char* (*)(int, int, char*, char*, int);
using FnEnviarDadosVenda = char* (*)(int, char*, char*);
using FnCancelarUltimaVenda = char* (*)(int, char*, char*, char*);
using FnConsultarSAT = char* (*)(int);
using FnConsultarStatusOperacional = char* (*)(int, char*);
using FnConsultarNumeroSessao = char* (*)(int, char*, int);
using FnConfigurarInterfaceDeRede = char* (*)(int, char*, char*);
using FnAssociarAssinatura = char* (*)(int, char*, char*, char*);

struct TACBrSAT::Biblioteca {
    void* handle = nullptr;
    FnAtivarSAT AtivarSAT = nullptr;
    FnEnviarDadosVenda EnviarDadosVenda = nullptr;
    FnCancelarUltimaVenda CancelarUltimaVenda = nullptr;
    FnConsultarSAT ConsultarSAT = nullptr;
    FnConsultarStatusOperacional ConsultarStatusOperacional = nullptr;
    FnConsultarNumeroSessao ConsultarNumeroSessao = nullptr;
    FnConfigurarInterfaceDeRede ConfigurarInterfaceDeRede = nullptr;
    FnAssociarAssinatura AssociarAssinatura = nullptr;
    ~Biblioteca()
    {
        if (handle) {
            dlclose(handle);
        }
    }
};

// One call in flight. The thread that runs it and the caller that waits for
// it share this; whichever lets go last frees it.
struct TACBrSAT::Chamada {
    std::mutex m;
    std::condition_variable cv;
    bool pronta = false;
    QByteArray resposta;
};

namespace {

template <typename Fn>
Fn resolve(void* handle, const char* nome)
{
    return reinterpret_cast<Fn>(dlsym(handle, nome));
}

QString caminhoBiblioteca(const QString& nome)
{
    QString n = nome.trimmed();
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(n).isAbsolute()) {
        return n;
    }
    const QString local = caminhoTerminal(n);
    if (n.contains(QLatin1Char('/')) || QFileInfo::exists(local)) {
        return local;
    }
    return n; // a bare name the system's library search finds
}

} // namespace

// ---------------------------------------------------------------------------

QByteArray TRedeSat::xmlConfiguracao() const
{
    static const char* const seguranca[] = {"NONE", "WEP", "WPA", "WPA2", "WPA-PERSONAL", "WPA-ENTERPRISE"};
    static const char* const lan[] = {"DHCP", "PPPOE", "IPFIX"};
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("config"));
    w.writeTextElement(QStringLiteral("tipoInter"), tipoInter == 1 ? QStringLiteral("WIFI") : QStringLiteral("ETHE"));
    if (tipoInter == 1) {
        w.writeTextElement(QStringLiteral("SSID"), SSID);
        w.writeTextElement(QStringLiteral("seg"), QLatin1String(seguranca[seg >= 0 && seg < 6 ? seg : 0]));
        w.writeTextElement(QStringLiteral("codigo"), codigo);
    }
    w.writeTextElement(QStringLiteral("tipoLan"), QLatin1String(lan[tipoLan >= 0 && tipoLan < 3 ? tipoLan : 0]));
    if (tipoLan == 2) {
        w.writeTextElement(QStringLiteral("lanIP"), lanIP);
        w.writeTextElement(QStringLiteral("lanMask"), lanMask);
        w.writeTextElement(QStringLiteral("lanGW"), lanGW);
        w.writeTextElement(QStringLiteral("lanDNS1"), lanDNS1);
        w.writeTextElement(QStringLiteral("lanDNS2"), lanDNS2);
    } else if (tipoLan == 1) {
        w.writeTextElement(QStringLiteral("usuario"), usuario);
        w.writeTextElement(QStringLiteral("senha"), senha);
    }
    w.writeTextElement(QStringLiteral("proxy"), QString::number(proxy));
    if (proxy == 1) {
        w.writeTextElement(QStringLiteral("proxy_ip"), proxy_ip);
        w.writeTextElement(QStringLiteral("proxy_porta"), QString::number(proxy_porta));
        w.writeTextElement(QStringLiteral("proxy_user"), proxy_user);
        w.writeTextElement(QStringLiteral("proxy_senha"), proxy_senha);
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// ---------------------------------------------------------------------------

TSessoesSat::TSessoesSat(std::function<int()> sorteio) : m_sorteio(std::move(sorteio))
{
    if (!m_sorteio) {
        m_sorteio = [] { return int(QRandomGenerator::global()->bounded(100000, 1000000)); };
    }
}

int TSessoesSat::proxima()
{
    for (;;) {
        const int n = m_sorteio();
        if (n < 100000 || n > 999999) {
            continue;
        }
        if (std::find(m_ultimas.begin(), m_ultimas.end(), n) != m_ultimas.end()) {
            continue;
        }
        m_ultimas.push_back(n);
        if (m_ultimas.size() > 100) {
            m_ultimas.pop_front();
        }
        return n;
    }
}

// ---------------------------------------------------------------------------

TACBrSAT::TACBrSAT() = default;

TACBrSAT::~TACBrSAT() = default;

void TACBrSAT::setInicializado(bool valor)
{
    if (valor) {
        Inicializar();
    } else {
        DesInicializar();
    }
}

void TACBrSAT::Inicializar()
{
    if (m_lib) {
        return;
    }
    if (Modelo == TSATModelo::satNenhum) {
        throw RecusaDispositivo(QStringLiteral("Nenhum modelo de SAT configurado."));
    }
    if (NomeDLL.trimmed().isEmpty()) {
        throw RecusaDispositivo(QStringLiteral("Biblioteca do SAT não informada."));
    }
    const QString caminho = caminhoBiblioteca(NomeDLL);
    auto lib = std::make_shared<Biblioteca>();
    lib->handle = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) {
        const char* erro = dlerror();
        throw RecusaDispositivo(QStringLiteral("Erro ao carregar a biblioteca do SAT \"%1\": %2")
                                    .arg(caminho, QString::fromLocal8Bit(erro ? erro : "")));
    }
    lib->EnviarDadosVenda = resolve<FnEnviarDadosVenda>(lib->handle, "EnviarDadosVenda");
    lib->CancelarUltimaVenda = resolve<FnCancelarUltimaVenda>(lib->handle, "CancelarUltimaVenda");
    lib->ConsultarSAT = resolve<FnConsultarSAT>(lib->handle, "ConsultarSAT");
    lib->ConsultarStatusOperacional = resolve<FnConsultarStatusOperacional>(lib->handle, "ConsultarStatusOperacional");
    lib->ConsultarNumeroSessao = resolve<FnConsultarNumeroSessao>(lib->handle, "ConsultarNumeroSessao");
    // Set-up functions some kits leave out or name otherwise: their absence
    // is told when they are called, not when loading.
    lib->AtivarSAT = resolve<FnAtivarSAT>(lib->handle, "AtivarSAT");
    lib->ConfigurarInterfaceDeRede = resolve<FnConfigurarInterfaceDeRede>(lib->handle, "ConfigurarInterfaceDeRede");
    lib->AssociarAssinatura = resolve<FnAssociarAssinatura>(lib->handle, "AssociarAssinatura");
    const std::pair<const char*, bool> obrigatorias[] = {
        {"EnviarDadosVenda", lib->EnviarDadosVenda != nullptr},
        {"CancelarUltimaVenda", lib->CancelarUltimaVenda != nullptr},
        {"ConsultarSAT", lib->ConsultarSAT != nullptr},
        {"ConsultarStatusOperacional", lib->ConsultarStatusOperacional != nullptr},
        {"ConsultarNumeroSessao", lib->ConsultarNumeroSessao != nullptr},
    };
    for (const auto& [nome, achou] : obrigatorias) {
        if (!achou) {
            throw RecusaDispositivo(QStringLiteral("A biblioteca do SAT \"%1\" não tem a função %2.")
                                        .arg(caminho, QLatin1String(nome)));
        }
    }
    for (const QString& pasta : {ConfigArquivos.PastaCFeVenda, ConfigArquivos.PastaCFeCancelamento, ConfigArquivos.PastaEnvio}) {
        if (!pasta.isEmpty() && !QDir().mkpath(pasta)) {
            throw RecusaDispositivo(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
        }
    }
    m_lib = std::move(lib);
}

void TACBrSAT::DesInicializar()
{
    // A call still inside the library keeps it loaded (its thread holds a
    // reference); it is closed when that call returns.
    m_lib.reset();
}

bool TACBrSAT::chamadaPendente() const
{
    if (!m_pendente) {
        return false;
    }
    std::lock_guard<std::mutex> g(m_pendente->m);
    return !m_pendente->pronta;
}

bool TACBrSAT::aguardaChamadaPendente(int ms)
{
    if (!m_pendente) {
        return true;
    }
    std::unique_lock<std::mutex> g(m_pendente->m);
    return m_pendente->cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_pendente->pronta; });
}

namespace {

// The letters without their accents (É -> E, ç -> c, ê -> e): the
// decomposed form without its combining marks.
QString semAcentos(const QString& texto)
{
    const QString d = texto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (const QChar c : d) {
        if (c.category() != QChar::Mark_NonSpacing) {
            r += c;
        }
    }
    return r.normalized(QString::NormalizationForm_C);
}

} // namespace

// The documents declare UTF-8 (and the tax authority takes nothing else), so
// their bytes are UTF-8 whatever the settings say: bytes of another code page
// under that declaration make every accented sale impossible to issue. The
// old switch keeps one meaning: a library that is not UTF-8 (SAT_UTF8 not
// "S" and a code page other than 65001) gets the text without accents, which
// reads the same in any code page.
QByteArray TACBrSAT::codifica(const QString& texto) const
{
    if (Config.EhUTF8 || Config.PaginaDeCodigo == 65001) {
        return texto.toUtf8();
    }
    return semAcentos(texto).toUtf8();
}

// The unit's answers are read as UTF-8; a library that answers in its own
// 8-bit code page (not valid UTF-8) is read as Windows-1252.
QString TACBrSAT::decodifica(const QByteArray& bytes) const
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return texto;
    }
    return IniFile::decodeText(bytes);
}

QString TACBrSAT::pastaArquivo(const QString& base, const QString& emissao) const
{
    QString pasta = base;
    if (ConfigArquivos.SepararPorCNPJ) {
        QString cnpj;
        for (const QChar c : Config.emit_CNPJ) {
            if (c.isDigit()) {
                cnpj += c;
            }
        }
        pasta += QLatin1Char('/') + cnpj;
    }
    if (ConfigArquivos.SepararPorMes) {
        pasta += QLatin1Char('/') + emissao.left(6);
    }
    QDir().mkpath(pasta);
    return pasta;
}

void TACBrSAT::salva(const QString& pasta, const QString& nome, const QByteArray& dados) const
{
    QFile f(pasta + QLatin1Char('/') + nome);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(dados) != dados.size()) {
        throw RecusaDispositivo(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(f.fileName(), f.errorString()));
    }
}

void TACBrSAT::registra(const QString& linha) const
{
    if (ArqLOG.trimmed().isEmpty()) {
        return;
    }
    QString caminho = ArqLOG.trimmed();
    caminho.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(caminho).isRelative()) {
        caminho = caminhoTerminal(caminho);
    }
    QFile f(caminho);
    if (f.open(QIODevice::Append)) {
        f.write(clock().now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toUtf8() + linha.toUtf8() + '\n');
    }
}

// Why a thread per call: the standard API has no way to cancel a call, and
// a unit that hangs (USB unplugged mid-sale, a driver stuck) would hold the
// program forever. The call runs on a thread of its own that owns copies of
// its arguments and the library; the caller waits at most the bound. On
// timeout the caller gets a refusal it can show, and the component refuses
// every further call until the stuck one returns: the library is not
// re-entrant (one session at a time) and a second call could mix up the
// answers. The late answer is copied and kept by the thread when it comes;
// ConsultarNumeroSessao can then fetch it from the unit.
const TRespostaSat& TACBrSAT::executa(FuncaoSat funcao, int esperaMs,
                                      std::function<const char*(Biblioteca&, int)> chamada, int sessaoConsultada)
{
    const QString nome = QLatin1String(nomeFuncaoSat(funcao));
    if (!m_lib) {
        throw RecusaDispositivo(QStringLiteral("SAT não inicializado."));
    }
    if (chamadaPendente()) {
        throw RecusaDispositivo(QStringLiteral("O SAT ainda não respondeu à chamada anterior. Aguarde e tente novamente."));
    }
    m_pendente.reset();
    // A call that fails leaves no earlier answer behind to be read as its own.
    m_resposta = TRespostaSat{};
    const int sessao = m_sessoes.proxima();
    m_sessaoAtual = sessao;
    if (AntesDaChamada) {
        AntesDaChamada(funcao, sessao);
    }

    auto ch = std::make_shared<Chamada>();
    std::thread([ch, lib = m_lib, chamada = std::move(chamada), sessao] {
        const char* p = chamada(*lib, sessao);
        // Copied at once: the buffer belongs to the library.
        QByteArray copia = p ? QByteArray(p) : QByteArray();
        std::lock_guard<std::mutex> g(ch->m);
        ch->resposta = std::move(copia);
        ch->pronta = true;
        ch->cv.notify_all();
    }).detach();

    QByteArray bruta;
    {
        std::unique_lock<std::mutex> g(ch->m);
        if (!ch->cv.wait_for(g, std::chrono::milliseconds(esperaMs), [&] { return ch->pronta; })) {
            m_pendente = ch;
            registra(QStringLiteral("%1 sessao %2: sem resposta em %3 ms").arg(nome).arg(sessao).arg(esperaMs));
            throw RecusaDispositivo(QStringLiteral("O SAT não respondeu em %1 segundo(s) (%2). Verifique o equipamento.")
                                        .arg((esperaMs + 999) / 1000)
                                        .arg(nome));
        }
        bruta = ch->resposta;
    }
    m_resposta.RetornoStr = decodifica(bruta);
    TRespostaSat r = InterpretaRespostaSat(funcao, m_resposta.RetornoStr, sessao, sessaoConsultada);
    registra(QStringLiteral("%1 sessao %2: %3 %4").arg(nome).arg(sessao).arg(r.codigoDeRetorno, 5, 10, QLatin1Char('0')).arg(r.mensagemRetorno));
    m_resposta = std::move(r);
    return m_resposta;
}

namespace {

QByteArray pede(const std::function<QByteArray()>& f) { return f ? f() : QByteArray(); }

} // namespace

const TRespostaSat& TACBrSAT::ConsultarSAT()
{
    return executa(FuncaoSat::ConsultarSAT, EsperaRespostaMs, [](Biblioteca& b, int s) { return b.ConsultarSAT(s); });
}

const TRespostaSat& TACBrSAT::ConsultarStatusOperacional()
{
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    return executa(FuncaoSat::ConsultarStatusOperacional, EsperaRespostaMs,
                   [cod](Biblioteca& b, int s) mutable { return b.ConsultarStatusOperacional(s, cod.data()); });
}

const TRespostaSat& TACBrSAT::ConsultarNumeroSessao(int sessao)
{
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    return executa(
        FuncaoSat::ConsultarNumeroSessao, EsperaRespostaMs,
        [cod, sessao](Biblioteca& b, int s) mutable { return b.ConsultarNumeroSessao(s, cod.data(), sessao); }, sessao);
}

const TRespostaSat& TACBrSAT::EnviarDadosVenda(const QString& dadosVenda)
{
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    QByteArray dados = codifica(dadosVenda);
    const int sessaoAntes = m_sessaoAtual;
    // What was sent is kept whatever became of it: a sale the unit never
    // answered is the one worth looking at.
    const auto salvaEnvio = [&] {
        if (ConfigArquivos.SalvarEnvio && !ConfigArquivos.PastaEnvio.isEmpty() && m_sessaoAtual != sessaoAntes) {
            const QString agora = clock().now().toString(QStringLiteral("yyyyMMddhhmmss"));
            salva(pastaArquivo(ConfigArquivos.PastaEnvio, agora), QStringLiteral("ENV-%1-%2.xml").arg(agora).arg(m_sessaoAtual), dados);
        }
    };
    try {
        executa(FuncaoSat::EnviarDadosVenda, EsperaRespostaMs, [cod, dados](Biblioteca& b, int s) mutable {
            return b.EnviarDadosVenda(s, cod.data(), dados.data());
        });
    } catch (const Recusa&) {
        salvaEnvio();
        throw;
    }
    salvaEnvio();
    const TRespostaSat& r = m_resposta;
    if (r.codigoDeRetorno == 6000 && ConfigArquivos.SalvarCFe && !ConfigArquivos.PastaCFeVenda.isEmpty()) {
        salva(pastaArquivo(ConfigArquivos.PastaCFeVenda, r.timeStamp), ConfigArquivos.PrefixoArqCFe + r.chave44() + QStringLiteral(".xml"),
              r.xmlCFe());
    }
    return r;
}

const TRespostaSat& TACBrSAT::CancelarUltimaVenda(const QString& chave, const QString& dadosCancelamento)
{
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    QByteArray ch = codifica(chave);
    QByteArray dados = codifica(dadosCancelamento);
    const TRespostaSat& r = executa(FuncaoSat::CancelarUltimaVenda, EsperaRespostaMs, [cod, ch, dados](Biblioteca& b, int s) mutable {
        return b.CancelarUltimaVenda(s, cod.data(), ch.data(), dados.data());
    });
    if (r.codigoDeRetorno == 7000 && ConfigArquivos.SalvarCFeCanc && !ConfigArquivos.PastaCFeCancelamento.isEmpty()) {
        salva(pastaArquivo(ConfigArquivos.PastaCFeCancelamento, r.timeStamp),
              ConfigArquivos.PrefixoArqCFeCanc + r.chave44() + QStringLiteral(".xml"), r.xmlCFe());
    }
    return r;
}

namespace {

[[noreturn]] void semFuncao(const char* nome)
{
    throw RecusaDispositivo(QStringLiteral("A biblioteca do SAT não tem a função %1.").arg(QLatin1String(nome)));
}

} // namespace

const TRespostaSat& TACBrSAT::ConfigurarInterfaceDeRede()
{
    if (m_lib && !m_lib->ConfigurarInterfaceDeRede) {
        semFuncao("ConfigurarInterfaceDeRede");
    }
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    QByteArray dados = Rede.xmlConfiguracao();
    return executa(FuncaoSat::ConfigurarInterfaceDeRede, EsperaLongaMs, [cod, dados](Biblioteca& b, int s) mutable {
        return b.ConfigurarInterfaceDeRede(s, cod.data(), dados.data());
    });
}

const TRespostaSat& TACBrSAT::AssociarAssinatura(const QString& cnpjs, const QString& assinatura)
{
    if (m_lib && !m_lib->AssociarAssinatura) {
        semFuncao("AssociarAssinatura");
    }
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    QByteArray c = cnpjs.toLatin1();
    QByteArray a = assinatura.toLatin1();
    return executa(FuncaoSat::AssociarAssinatura, EsperaLongaMs, [cod, c, a](Biblioteca& b, int s) mutable {
        return b.AssociarAssinatura(s, cod.data(), c.data(), a.data());
    });
}

const TRespostaSat& TACBrSAT::AtivarSAT(int subComando, const QString& cnpj, int cUF)
{
    if (m_lib && !m_lib->AtivarSAT) {
        semFuncao("AtivarSAT");
    }
    QByteArray cod = pede(OnGetcodigoDeAtivacao);
    QByteArray c = cnpj.toLatin1();
    return executa(FuncaoSat::AtivarSAT, EsperaLongaMs, [cod, c, subComando, cUF](Biblioteca& b, int s) mutable {
        return b.AtivarSAT(s, subComando, cod.data(), c.data(), cUF);
    });
}

} // namespace pdv
