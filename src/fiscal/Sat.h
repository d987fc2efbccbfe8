#pragma once
// The SAT component: the manufacturer's library of the SAT unit, loaded by
// file name, and the calls of the standard SAT API on it. Each answer is
// copied as soon as the library returns it and read into a TRespostaSat
// (fiscal/SatResposta.h), kept as Resposta().
//
// A call the library never returns from must not freeze the terminal: every
// call runs on a thread of its own and the caller waits for it at most the
// configured bound (see TACBrSAT::executa in Sat.cpp for why).
//
// Failures of the component itself (no library, a missing function, no
// answer in time, an answer that cannot be read) are raised as
// RecusaDispositivo / RespostaIlegivel with the operator's text; the unit's
// own refusals (any code but xx000) are answers, returned for the caller to
// examine.

#include "fiscal/SatResposta.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace pdv {

// Calling convention of the library. Linux has one C calling convention, so
// stdcall is read as cdecl; satNenhum means there is no SAT.
enum class TSATModelo { satNenhum = 0, satDinamico_cdecl = 1, satDinamico_stdcall = 2 };

enum class TAmbienteSat { Producao = 0, Homologacao = 1 };

struct TConfigSat {
    int ide_numeroCaixa = 0;
    TAmbienteSat ide_tpAmb = TAmbienteSat::Homologacao;
    QString ide_CNPJ;  // software house
    QString emit_CNPJ; // taxpayer
    QString emit_IE;
    QString emit_IM;
    int emit_cRegTrib = 1;       // 1 Simples Nacional, 3 normal regime
    int emit_cRegTribISSQN = 1;  // 1..5 (the layout's codes); 0 none
    QString emit_indRatISSQN = QStringLiteral("S");
    int PaginaDeCodigo = 65001;
    bool EhUTF8 = true;
    QString infCFe_versaoDadosEnt = QStringLiteral("0.05"); // "0.07": dot, two decimals
};

struct TConfigArquivosSat {
    QString PastaCFeVenda;
    QString PastaCFeCancelamento;
    QString PastaEnvio;
    bool SalvarCFe = false;
    bool SalvarCFeCanc = false;
    bool SalvarEnvio = false;
    bool SepararPorCNPJ = false;
    bool SepararPorMes = false;
    QString PrefixoArqCFe = QStringLiteral("AD");
    QString PrefixoArqCFeCanc = QStringLiteral("ADC");
};

// The unit's network interface. Filled by the set-up, sent to the unit only
// by an explicit ConfigurarInterfaceDeRede (never by the set-up itself).
struct TRedeSat {
    int tipoInter = 0; // 0 Ethernet, 1 Wi-Fi
    QString SSID;
    int seg = 0;       // NONE, WEP, WPA, WPA2, WPA_PERSONAL, WPA_ENTERPRISE
    QString codigo;    // Wi-Fi key (secret)
    int tipoLan = 0;   // 0 DHCP, 1 PPPoE, 2 fixed IP
    QString lanIP, lanMask, lanGW, lanDNS1, lanDNS2;
    QString usuario;
    QString senha;     // PPPoE password (secret)
    int proxy = 0;     // 0 none, 1 configured, 2 transparent
    QString proxy_ip;
    int proxy_porta = 0;
    QString proxy_user;
    QString proxy_senha; // secret

    // The <config> document of ConfigurarInterfaceDeRede.
    QByteArray xmlConfiguracao() const;
};

// Session numbers: six digits, none repeated among the last 100 used.
class TSessoesSat {
public:
    // `sorteio` draws a candidate in 100000..999999 (random by default).
    explicit TSessoesSat(std::function<int()> sorteio = {});
    int proxima();

private:
    std::function<int()> m_sorteio;
    std::deque<int> m_ultimas;
};

class TACBrSAT {
public:
    TACBrSAT();
    ~TACBrSAT();
    TACBrSAT(const TACBrSAT&) = delete;
    TACBrSAT& operator=(const TACBrSAT&) = delete;

    TSATModelo Modelo = TSATModelo::satNenhum;
    QString NomeDLL;   // a bare name is looked up beside the terminal, then by the system
    QString ArqLOG;    // codes and messages of every call; never the activation code
    TConfigSat Config;
    TConfigArquivosSat ConfigArquivos;
    TRedeSat Rede;

    // Bounds of the wait for one answer: EsperaRespostaMs for the sale,
    // cancellation and queries, EsperaLongaMs for activation, association
    // and network set-up (the units take minutes for those).
    int EsperaRespostaMs = 30000;
    int EsperaLongaMs = 300000;

    // The activation code and the signAC, asked for when a call needs them.
    std::function<QByteArray()> OnGetcodigoDeAtivacao;
    std::function<QByteArray()> OnGetsignAC;
    // Told the session number a call is about to use, before the library
    // is called: a caller that must find the call again after a crash keeps
    // it here. When it throws, the library is not called and the failure
    // goes to the caller.
    std::function<void(FuncaoSat funcao, int sessao)> AntesDaChamada;

    // Loads the library and creates the folders of ConfigArquivos.
    // RecusaDispositivo when there is no model, no library or a required
    // function is missing; the component then stays uninitialised.
    void Inicializar();
    void DesInicializar();
    bool Inicializado() const { return static_cast<bool>(m_lib); }
    void setInicializado(bool valor);

    // The calls. Each takes a new session number and returns (and keeps) the
    // unit's answer.
    const TRespostaSat& ConsultarSAT();
    const TRespostaSat& ConsultarStatusOperacional();
    const TRespostaSat& ConsultarNumeroSessao(int sessao);
    const TRespostaSat& EnviarDadosVenda(const QString& dadosVenda);
    const TRespostaSat& CancelarUltimaVenda(const QString& chave, const QString& dadosCancelamento);
    const TRespostaSat& ConfigurarInterfaceDeRede();
    const TRespostaSat& AssociarAssinatura(const QString& cnpjs, const QString& assinatura);
    const TRespostaSat& AtivarSAT(int subComando, const QString& cnpj, int cUF);

    const TRespostaSat& Resposta() const { return m_resposta; }
    int numeroSessao() const { return m_sessaoAtual; }

    // A call that outlived its bound is still running in the library.
    bool chamadaPendente() const;
    // Waits up to `ms` for that call to end; true when none is left.
    bool aguardaChamadaPendente(int ms);

    // Where a copy goes: the folder, under it the CNPJ and the month
    // (AAAAMM of `emissao`, AAAAMMDD...) as the settings say; created.
    QString pastaArquivo(const QString& base, const QString& emissao) const;

    // Text to the library's bytes and back. Always UTF-8 (the documents
    // declare it); without EhUTF8 and code page 65001, the accents are
    // taken off first. Answers that are not valid UTF-8 are read as
    // Windows-1252.
    QByteArray codifica(const QString& texto) const;
    QString decodifica(const QByteArray& bytes) const;

    struct Biblioteca;
    struct Chamada;

private:
    const TRespostaSat& executa(FuncaoSat funcao, int esperaMs, std::function<const char*(Biblioteca&, int)> chamada,
                                int sessaoConsultada = -1);
    void registra(const QString& linha) const;
    void salva(const QString& pasta, const QString& nome, const QByteArray& dados) const;

    std::shared_ptr<Biblioteca> m_lib;
    std::shared_ptr<Chamada> m_pendente;
    TSessoesSat m_sessoes;
    int m_sessaoAtual = 0;
    TRespostaSat m_resposta;
};

} // namespace pdv
