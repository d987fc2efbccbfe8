#include "shell/Principal.h"

#include "common/Globals.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Terminal.h"
#include "shell/Sistema.h"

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
    // The fiscal-printer component has no model set on this terminal, so
    // there is no serial port to release.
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

void Principal::actAbreCaixaExecute() { operador().inform(kAindaNaoDisponivel); }
void Principal::actFechaCaixaExecute() { operador().inform(kAindaNaoDisponivel); }
void Principal::actSuprimentoExecute() { operador().inform(kAindaNaoDisponivel); }
void Principal::actSangriaExecute() { operador().inform(kAindaNaoDisponivel); }
void Principal::actCupomFiscalExecute() { operador().inform(kAindaNaoDisponivel); }

void Principal::timer1Timer()
{
    // The technical identity of the program and the window caption; the
    // company, pending-card and login steps arrive with the login.
    TFuncoesPAF& paf = m_sistema.PAFECF();
    paf.sControleECFAtivo = 0;
    auto& dt = m_sistema.DmTramix().CdsDadosTecnicos;
    dt.open();
    if (!dt.isEmpty()) {
        dt.first();
        paf.gNOME_EXECUTAVEL = dt.text(QStringLiteral("PAFECF"));
        paf.gNOME_APLICACAO = dt.text(QStringLiteral("DENOMINACAO"));
        paf.gVERSAO = dt.text(QStringLiteral("VERSAO"));
        paf.gRazao_social = dt.text(QStringLiteral("EMPRESA"));
    }
    setTitulo(QString::fromUtf8(kTitulo) + QStringLiteral(" - versão ") + paf.gVERSAO);
}

} // namespace pdv::shell
