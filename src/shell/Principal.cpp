#include "shell/Principal.h"

#include "common/Globals.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Terminal.h"
#include "common/Rotinas.h"
#include "fiscal/Dispositivos.h"
#include "payments/EtapasTef.h"
#include "pos/FechamentoCupom.h"
#include "pos/VendaTerminal.h"
#include "payments/Tef.h"
#include "shell/Login.h"
#include "shell/Sistema.h"
#include "till/Caixa.h"

#include <algorithm>

#include <QFileInfo>

namespace pdv::shell {

namespace {
const QString kAindaNaoDisponivel = QStringLiteral("Função ainda não disponível nesta versão do aplicativo.");
}

Principal::Principal(Sistema& sistema) : m_sistema(sistema) {}

void Principal::setPainel(int i, const QString& texto)
{
    m_paineis.at(size_t(i)) = texto;
    if (painelAlterado) {
        painelAlterado(i, texto);
    }
}

void Principal::setTitulo(const QString& t)
{
    m_titulo = t;
    if (tituloAlterado) {
        tituloAlterado(t);
    }
}

void Principal::formCreate()
{
    IDEmpresaAtual = 1;
    TFuncoesPAF& paf = m_sistema.PAFECF();
    if (!QFileInfo::exists(paf.caminhoArquivoINI())) {
        if (paf.gPortaECF.isEmpty()) {
            paf.gPortaECF = QStringLiteral("003");
        }
        if (paf.gCaixa.isEmpty()) {
            paf.gCaixa = QStringLiteral("001");
        }
        if (paf.gPathArqMenu.isEmpty()) {
            paf.gPathArqMenu = caminhoTerminal(QStringLiteral("Menu Fiscal\\"));
        }
        paf.GravaArqINI(QStringLiteral("0"), QStringLiteral("0,00"), paf.gModeloECF, QString());
    }
    paf.LeArquivoINI(m_sistema.DmConexao().ConexaoDBX);
    ModoDocumento = 2;
}

void Principal::formShow()
{
    m_sistema.PAFECF().ArqTemp = caminhoTerminal(QStringLiteral("INTPOS.001"));
    setPainel(0, DataAtual().toString(QStringLiteral("dd/MM/yyyy")));
    setPainel(1, QStringLiteral("IP: ") + IPLocal());
    setPainel(4, QString::fromUtf8(kHintInicial));
}

void Principal::formClose()
{
    // Releases the fiscal printer's port; nothing to do when the modules
    // were never created (a failed start).
    if (m_sistema.criado() && m_sistema.dispositivosCriados()) {
        FechaPortaSerial();
    }
}

QString Principal::imagemFundo() const
{
    const QString f = caminhoTerminal(QStringLiteral("imagens\\fundosys.jpg"));
    return QFileInfo::exists(f) ? f : QString();
}

QString Principal::imagemSplash() const
{
    const QString f = caminhoTerminal(QStringLiteral("imagens\\TesmoJPG.jpg"));
    return QFileInfo::exists(f) ? f : QString();
}

Principal::~Principal() = default;

till::Caixa& Principal::caixa()
{
    if (!m_caixa) {
        m_caixa = std::make_unique<till::Caixa>(m_sistema.DmTramix(), m_sistema.DmClientes(), m_sistema.PAFECF());
    }
    m_caixa->mostraAbreCaixa = mostraAbreCaixa;
    m_caixa->mostraFechaCaixa = mostraFechaCaixa;
    m_caixa->liberacao = mostraLiberacao;
    return *m_caixa;
}

// The edge of every main-window command: a refusal is shown once, in its
// box; a database failure with the driver's text; the window stays usable.
template <typename F>
void Principal::protegido(F&& acao)
{
    naBorda(std::forward<F>(acao));
}

void Principal::actAbreCaixaExecute()
{
    protegido([this] { caixa().AbrirCaixa(); });
}

void Principal::actFechaCaixaExecute()
{
    protegido([this] { caixa().FecharCaixa(); });
}

void Principal::actSuprimentoExecute()
{
    protegido([this] { caixa().RegistrarSuprimento(); });
}

void Principal::actSangriaExecute()
{
    protegido([this] { caixa().RegistrarSangria(); });
}

void Principal::actCupomFiscalExecute()
{
    btVendasClick();
}

void Principal::menuFiscal()
{
    protegido([this] {
        m_sistema.PAFECF().sControleECFAtivo = std::max(m_sistema.PAFECF().sControleECFAtivo, 1);
        throw Recusa(kAindaNaoDisponivel, TipoMensagem::Informacao);
    });
}

void Principal::btVendasClick()
{
    protegido([this] { portaoVendas(); });
}

void Principal::portaoVendas()
{
    TFuncoesPAF& paf = m_sistema.PAFECF();
    const till::CaixaAberto aberto = till::VerificaCaixaAberto(paf.gCaixa);
    if (!aberto.encontrado) {
        throw Recusa(QStringLiteral("Não há caixa aberto para realização do procedimento!"), TipoMensagem::Informacao);
    }
    if (aberto.operador.trimmed() != paf.gOperador.trimmed()) {
        throw Recusa(QStringLiteral("Operador atual difere do operador do caixa aberto!"));
    }
    if (DataAtual() > aberto.data) {
        throw Recusa(QStringLiteral("A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!"));
    }
    if (!m_sistema.DmTramix().Dados_Caixa(true, aberto.data)) {
        return;
    }
    if (paf.sControleECFAtivo != 0) {
        throw Recusa(QStringLiteral("Sistema habilitado apenas para consultas!"));
    }
    // A notice, not a refusal: the sale screen still opens after it.
    if (till::RetornaSaldoCaixa(paf.gCaixa, aberto.data) > paf.gValorSangria) {
        operador().redNotice(QStringLiteral("É necessário a realização de sangria no caixa!"));
    }
    if (!mostraEmissorCupom) {
        throw Recusa(kAindaNaoDisponivel, TipoMensagem::Informacao);
    }
    mostraEmissorCupom();
}

void Principal::encerra()
{
    m_encerrado = true;
    if (encerraAplicacao) {
        encerraAplicacao();
    }
}

void Principal::timer1Timer()
{
    // A database failure here must not leave the event loop by an exception:
    // the operator sees the driver's text and the program ends.
    try {
        inicializa();
    } catch (const std::exception& e) {
        operador().error(QStringLiteral("Erro: ") + QString::fromUtf8(e.what()));
        encerra();
    }
}

void Principal::inicializa()
{
    TDmTramix& dm = m_sistema.DmTramix();
    TFuncoesPAF& paf = m_sistema.PAFECF();
    db::Connection& conn = m_sistema.DmConexao().ConexaoDBX;
    {
        // 1. The wait window stays up until the login is about to show.
        const int espera = operador().openWait({QStringLiteral("Aguarde... enquanto o sistema é inicializado!"),
                                                0xC0C0C0, 0xFFFFFF, 150, 550});
        struct Fecha {
            int h;
            ~Fecha() { operador().closeWait(h); }
        } fecha{espera};

        // 2. The company this terminal belongs to.
        IDEmpresaAtual = conn.scalar(QStringLiteral("select d.idempresa from dados_pdv d where d.caixa = :pCaixa"),
                                     {{QStringLiteral("pCaixa"), paf.gCaixa}})
                             .toInt();
        if (dm.Dados_Empresa(IDEmpresaAtual)) {
            dm.CarregaDadosEmpresa();
        }

        // 3. The last sale of this terminal and its linked payment lines: a
        // card transaction a crash left pending is settled.
        {
            EsperaTefReal esperaReal;
            TTef tef(paf, m_sistema.TransacaoCartao(), esperaTef ? *esperaTef : esperaReal);
            // A closing under way in another process of this terminal holds
            // its approvals: they are its own to settle.
            if (const auto trava = pos::TravaCaixa(paf.gCaixa, false)) {
                ResolvePendenciaTefInicio(tef, dm.CdsPedidoFP, IDEmpresaAtual, paf.gCaixa);
            }
        }
        // A sale the SAT unit accepted whose confirmation a stop of the
        // program interrupted is concluded now (stock, receivables, till),
        // and the operator told which (its receipt was not printed).
        for (const int id : pos::ConcluiVendasPendentes(dm, paf.gCaixa)) {
            operador().inform(QString::fromUtf8(pos::kMsgVendaRecuperada).arg(id));
        }

        // 4.
        IDEmpresaAtual = 1;
        paf.sControleECFAtivo = 0;

        // 5. The program's technical identity.
        // Loaded the same way by pdvctl.
        dm.Dados_DadosTecnicos();
        CarregaIdentidadeAplicacao(paf);
        // 6.
        setTitulo(QString::fromUtf8(kTitulo) + QStringLiteral(" - versão ") + paf.gVERSAO);
        // 7. A card-terminal response file reporting a failed transaction is
        // discarded here by the card payment module.
    } // 8. wait window closed

    // 9. Login, with the company choice.
    TLoginUsuario login(m_sistema.DmClientes());
    login.sOK = false;
    login.sSelEmpresa = true;
    QList<QPair<int, QString>> empresas;
    if (dm.Dados_Empresa()) {
        for (dm.CdsEmpresa.first(); !dm.CdsEmpresa.eof(); dm.CdsEmpresa.next()) {
            empresas.append({dm.CdsEmpresa.integer(QStringLiteral("ID")), dm.CdsEmpresa.text(QStringLiteral("RAZAO_SOCIAL"))});
        }
    }
    if (mostraLogin) {
        mostraLogin(login, empresas);
    }
    // 10.
    if (!login.sOK) {
        encerra();
        return;
    }
    // 11. The operator and the chosen company on the status bar.
    auto& usuarios = m_sistema.DmClientes().CdsUsuarios;
    setPainel(2, usuarios.text(QStringLiteral("NOME_USUAIO")));
    paf.gIDOperador = usuarios.integer(QStringLiteral("ID"));
    paf.gOperador = usuarios.text(QStringLiteral("USUARIO"));
    paf.gNomeOperador = usuarios.text(QStringLiteral("NOME_USUAIO"));
    if (!dm.Dados_Empresa(IDEmpresaAtual)) {
        operador().warn(QStringLiteral("Não foi encontrado dados da configuração da empresa!"));
        encerra();
        return;
    }
    setPainel(3, dm.CdsEmpresa.text(QStringLiteral("RAZAO_SOCIAL")));
    dm.CarregaDadosEmpresa();
    // 12. An empty NCM table is filled from the tax-burden file.
    TDmProdutos& produtos = m_sistema.DmProdutos();
    if (!produtos.TabelaNCMPreenchida()) {
        operador().showSharedWait(QStringLiteral("Aguarde... Importando registro da tabela NCM!"));
        struct Fecha {
            ~Fecha() { operador().closeSharedWait(); }
        } fecha;
        // A file refused (the line named) or a failure of the import is told
        // and the start-up goes on with the table empty: it is asked again
        // at the next start.
        try {
            produtos.ImportaDadosTabelaNCM();
        } catch (const std::exception& e) {
            mostraFalha(operador(), e, QStringLiteral("Erro: "));
        }
    }
    // 13. The sale screen, through its gate. A refusal of the gate (among
    // them a till whose stored movements cannot be added up, a matter for
    // support) is not a reason to end the program: the operator is told
    // once and keeps the main window, from where the till can still be
    // closed. A database failure still ends the start-up.
    try {
        portaoVendas();
    } catch (const Recusa& r) {
        mostraRecusa(operador(), r);
    }
}

} // namespace pdv::shell
