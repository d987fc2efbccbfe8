#include "pos/EmissorCupom.h"

#include "common/FuncoesPAF.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "fiscal/Balanca.h"
#include "fiscal/DmAcBr.h"
#include "common/db/Firebird.h"
#include "payments/EtapasTef.h"
#include "pos/AjustaSat.h"
#include "pos/ComandosVenda.h"
#include "pos/PrepararImpressao.h"
#include "pos/VendaTerminal.h"
#include "registration/DmProdutos.h"
#include "sales/Abastecimento.h"
#include "sales/DmTramix.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace pdv::pos {

namespace {

const QString S = QStringLiteral("S");

QString texto(const char* t) { return QString::fromUtf8(t); }

// An item's refusal: shown in the red notice, as every item message is.
[[noreturn]] void recusaItem(const char* t) { throw Recusa(texto(t), TipoMensagem::AvisoVermelho); }

// Runs `f` when leaving the scope, also by an exception.
template <typename F>
struct AoSair {
    F f;
    ~AoSair() { f(); }
};
template <typename F>
AoSair(F) -> AoSair<F>;

} // namespace

TEmissorCupom::TEmissorCupom(TDmTramix& dm, TDmProdutos& produtos, TDmAcBr& acbr)
    : m_dm(dm), m_produtos(produtos), m_acbr(acbr)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { TimerItensTimer(); });
    m_cadenciaMs = leCadencia();
}

TEmissorCupom::~TEmissorCupom()
{
    if (m_dm.PAFECF) {
        m_dm.PAFECF->Painel = nullptr;
    }
}

int TEmissorCupom::leCadencia() const
{
    try {
        const IniFile ini(m_dm.PAFECF ? m_dm.PAFECF->caminhoArquivoINI() : caminhoTerminal(QStringLiteral("ArqVerifica.ini")));
        return std::max(0, ini.readInteger(texto(kSecaoCadencia), texto(kChaveCadencia), kCadenciaPadraoMs));
    } catch (const std::exception&) {
        // A settings file that cannot be read is told when the terminal
        // reads its settings; the queue keeps the default meanwhile.
        return kCadenciaPadraoMs;
    }
}

void TEmissorCupom::setCadenciaMs(int ms) { m_cadenciaMs = std::max(0, ms); }

void TEmissorCupom::alterada()
{
    if (telaAlterada) {
        telaAlterada();
    }
}

void TEmissorCupom::foco()
{
    if (focoCodigo) {
        focoCodigo();
    }
}

void TEmissorCupom::setPainel(int i, const QString& t)
{
    m_tela.paineis.at(size_t(i)) = t;
    alterada();
}

template <typename F>
void TEmissorCupom::comando(F&& acao)
{
    dispensaTroco();
    naBorda(std::forward<F>(acao));
    foco();
}

bool TEmissorCupom::vendaAberta() const
{
    const db::DataSet& p = m_dm.CdsPedidos;
    return p.isOpen() && !p.isEmpty() && p.integer(QStringLiteral("ID")) > 0;
}

QString TEmissorCupom::formataQuantidade(Quantidade q) { return q.truncated(3).toString(3); }

// ------------------------------------------------------------ the queue

void TEmissorCupom::enfileira(const QString& codigo, bool automatico)
{
    m_fila.push_back({codigo, automatico});
    if (!m_timer.isActive()) {
        // A code reaching an idle queue waits only for what is left of the
        // pause after the last item.
        int espera = 0;
        if (m_ultimoItem.isValid()) {
            espera = int(std::max<qint64>(0, m_cadenciaMs - m_ultimoItem.elapsed()));
        }
        arma(espera);
    }
}

void TEmissorCupom::arma(int ms)
{
    // Inside a tick the tick itself re-arms when it ends.
    if (m_noTick || m_fechada || !QCoreApplication::instance()) {
        return;
    }
    m_timer.start(ms);
}

void TEmissorCupom::TimerItensTimer()
{
    if (m_noTick || m_fechada) {
        return;
    }
    m_timer.stop();
    m_noTick = true;
    {
        AoSair fim{[this] { m_noTick = false; }};
        if (!m_fila.empty()) {
            ActIncluirItemExecute();
            m_ultimoItem.start();
        }
    }
    if (!m_fila.empty()) {
        arma(m_cadenciaMs);
    }
}

void TEmissorCupom::dispensaTroco()
{
    if (!m_tela.troco.isEmpty()) {
        m_tela.troco.clear();
        alterada();
    }
}

void TEmissorCupom::EdtProdutoEnter()
{
    if (limpaCodigo) {
        limpaCodigo();
    }
    // The change of the last closing stays until the next code or key.
    if (!vendaAberta()) {
        m_tela.informa = texto(kCaixaLivre);
        m_tela.produto.clear();
        sNotaManual.clear();
        sNotaEletronica.clear();
        alterada();
    }
}

void TEmissorCupom::EdtProdutoExit(const QString& codigo)
{
    if (xFechamento) {
        return;
    }
    dispensaTroco();
    if (!codigo.isEmpty()) {
        enfileira(codigo, false);
    }
    if (limpaCodigo) {
        limpaCodigo();
    }
    foco();
}

// ------------------------------------------------------------- show

void TEmissorCupom::imagemPadrao()
{
    const QString fundo = caminhoTerminal(QStringLiteral("imagens\\fundovenda.jpg"));
    m_tela.imagem = QFileInfo::exists(fundo) ? fundo : QString();
}

bool TEmissorCupom::preparaSat(bool mostraRecusa)
{
    m_motivoSat.clear();
    try {
        AjustaACBrSAT(m_dm, m_acbr);
        ConfiguraRedeSAT(m_dm, m_acbr);
        PrepararImpressao(m_dm, m_acbr);
        if (!m_acbr.ACBrSAT1.Inicializado()) {
            m_acbr.ACBrSAT1.Inicializar();
        }
    } catch (const RecusaDispositivo& r) {
        // The unit's own reason, kept for the closing.
        m_motivoSat = r.texto();
    } catch (const std::exception& e) {
        // A setting the set-up refuses is shown at the opening.
        const auto* r = dynamic_cast<const Recusa*>(&e);
        m_motivoSat = r ? r->texto() : QString::fromUtf8(e.what());
        if (mostraRecusa) {
            mostraFalha(operador(), e);
        }
    }
    const bool inicializado = m_acbr.ACBrSAT1.Inicializado();
    if (inicializado) {
        m_motivoSat.clear();
    }
    m_tela.paineis[4] = inicializado ? QStringLiteral("SAT Inicializado") : QStringLiteral("SAT não Inicializado");
    alterada();
    return inicializado;
}

void TEmissorCupom::confereSat(int idVenda)
{
    if (ModoDocumento == 3 || m_acbr.ACBrSAT1.Inicializado()) {
        return;
    }
    // A sale the unit already accepted needs no unit to be concluded.
    const QString chave = m_dm.CdsPedidos.connection()
                              .scalar(QStringLiteral("select x.chave_nfe from pedido x where x.id = :pID"),
                                      {{QStringLiteral("pID"), idVenda}})
                              .toString();
    if (!chave.trimmed().isEmpty()) {
        return;
    }
    const QString motivo = m_motivoSat.isEmpty() ? texto(kMotivoSatDesligado) : m_motivoSat;
    if (!operador().confirm(texto(kMsgSatNaoInicializado).arg(motivo), QStringLiteral("SAT"))) {
        throw Recusa(texto(kMsgFechamentoSemSat), TipoMensagem::Aviso);
    }
    if (!preparaSat(false)) {
        throw Recusa(texto(kMsgSatNaoInicializou).arg(m_motivoSat), TipoMensagem::Erro);
    }
}

void TEmissorCupom::FormShow()
{
    TFuncoesPAF& paf = *m_dm.PAFECF;
    // 1.
    const int espera = operador().openWait({texto(kMsgAguardeEmissor), 0xC0C0C0, 0xFFFFFF, 150, 550});
    AoSair fechaEspera{[espera] { operador().closeWait(espera); }};

    // 2.
    m_tela.davVisivel = paf.gDAVPV;
    m_tela.davHabilitado = paf.gDAVPV;
    // 3.
    m_dm.Dados_Empresa(IDEmpresaAtual);
    const QString perfil = m_dm.CdsEmpresa.text(QStringLiteral("PERFIL_PAFECF"));
    m_tela.notaManualVisivel = perfil != QStringLiteral("Z") && perfil != QStringLiteral("Y");
    // 4.
    m_tela.fechamentoMesasVisivel = paf.gRestaurante;
    if (paf.gRestaurante) {
        m_tela.davVisivel = false;
        m_tela.davHabilitado = false;
    }
    m_tela.abastecimentosVisivel = paf.gPosto;
    // 5.
    m_tela.recargaVisivel = paf.sTipoTef == 1;
    // 6.
    m_tela.paineis[5] = QStringLiteral("MODO: Normal");
    paf.Painel = [this](const QString& t) {
        m_tela.informa = t;
        alterada();
    };
    // 7.
    m_dm.Dados_Pedido(0, 0);
    m_dm.Dados_PedidoItens(0);
    m_dm.Dados_PedidoFP(0, false);
    m_produtos.Dados_Produto(0);
    m_dm.Dados_FormaPagto();
    // Each item reads its own NCM row; the whole table (a state's file has
    // 100,000 rows) is not loaded at every opening.
    m_produtos.Dados_NCM(QString(), 0);
    m_dm.Dados_Config(IDEmpresaAtual);
    // 8. The SAT of this terminal, set up and initialised unless it is up
    // already (an earlier opening in this run). A unit that cannot be
    // initialised (none configured, its library missing) leaves the screen
    // usable; the status bar says so and the closing says why.
    if (ModoDocumento == 2) {
        const bool inicializado = preparaSat(true);
        // A sale the unit accepted while the program stopped before its key
        // was recorded is settled now, not issued a second time.
        if (inicializado) {
            QStringList falhas;
            const QList<int> recuperadas = RecuperaVendasSatPendentes(m_dm, m_acbr, paf.gCaixa, &falhas);
            for (const int id : recuperadas) {
                operador().inform(texto(kMsgVendaRecuperada).arg(id));
            }
            for (const QString& f : falhas) {
                operador().warn(f);
            }
        }
    }
    // 9.
    sDAV = false;
    sMesa = false;
    xFechamento = false;
    m_tela.memo.clear();
    // 10.
    m_dm.Dados_Empresa(IDEmpresaAtual);
    ExibeValores(false);
    m_tela.paineis[0] = QStringLiteral("Ultimo Documento: ");
    m_tela.paineis[1] = QStringLiteral("Operador: ") + paf.gNomeOperador;
    m_tela.paineis[2] = QStringLiteral("PDV: ") + paf.gCaixa;
    m_tela.paineis[3] = QStringLiteral("Pressione Ctrl+Alt+M para o menu fiscal");
    // 11.
    imagemPadrao();
    retomaVendaAberta();
    alterada();
    foco();
    if (!m_fila.empty()) {
        arma(0);
    }
}

// A sale of this terminal left open by an earlier run (the program stopped
// during it or its closing, or its document failed) comes back on the
// screen with its lines, to be closed (its saved payments show in the
// payment window) or cancelled, instead of staying behind unseen while the
// next customer's items open another sale.
void TEmissorCupom::retomaVendaAberta()
{
    naBorda([&] {
        // Whatever the start-up settling loaded (a sale it concluded) is no
        // sale of this screen.
        m_dm.Dados_Pedido(0, 0);
        m_dm.Dados_PedidoItens(0);
        const int id = VendaAbertaDoCaixa(m_dm.CdsPedidos.connection(), m_dm.PAFECF->gCaixa);
        if (id <= 0 || !m_dm.Dados_Pedido(id, 0)) {
            m_dm.Dados_Pedido(0, 0);
            return;
        }
        m_dm.Dados_PedidoItens(id);
        db::DataSet& itens = m_dm.CdsPedidoItens;
        bool temItem = false;
        for (itens.first(); !itens.eof(); itens.next()) {
            if (itens.text(QStringLiteral("CANCELADO")) == S) {
                continue;
            }
            m_produtos.Dados_Produto(itens.integer(QStringLiteral("IDPRODUTO")));
            ExibeItem();
            temItem = true;
        }
        if (!temItem) {
            // An empty header is no sale to take up: the next item opens
            // its own.
            m_dm.Dados_Pedido(0, 0);
            m_dm.Dados_PedidoItens(0);
            m_tela.memo.clear();
            return;
        }
        itens.last();
        m_tela.produto = itens.text(QStringLiteral("DESCRICAO"));
        m_tela.informa = texto(kCaixaOcupado);
        ExibeValores(false);
        // Told once the screen shows the lines (avisaRetomada).
        m_avisoRetomada = texto(kMsgVendaRetomada).arg(id);
    });
}

void TEmissorCupom::avisaRetomada()
{
    if (m_avisoRetomada.isEmpty()) {
        return;
    }
    const QString aviso = std::exchange(m_avisoRetomada, QString());
    naBorda([&] { operador().inform(aviso); });
    foco();
}

// ------------------------------------------------------- register an item

void TEmissorCupom::ActIncluirItemExecute()
{
    if (m_fila.empty()) {
        return;
    }
    // The code leaves the queue as its registration starts: whatever the
    // outcome it is registered once, and codes typed meanwhile stay behind
    // it.
    const ItemFila item = m_fila.front();
    m_fila.pop_front();
    comando([&] {
        // 1.
        if (item.codigo.isEmpty()) {
            throw Recusa(texto(kMsgInformeCodigo), TipoMensagem::Aviso);
        }
        incluiItem(item);
    });
}

void TEmissorCupom::incluiItem(const ItemFila& item)
{
    TFuncoesPAF& paf = *m_dm.PAFECF;
    // 2.
    if (m_dm.CdsPedidos.editing()) {
        GravaDados(m_dm.CdsPedidos);
    }
    // 3.
    if (!vendaAberta()) {
        if (!m_tela.comandosHabilitados) {
            m_fila.clear();
            throw Recusa(texto(kMsgErroAbrirCupom), TipoMensagem::Aviso);
        }
        ActIncluirCupomExecute();
        if (!vendaAberta()) {
            return;
        }
    }
    // 4.
    Quantidade quantidade = Quantidade::fromUnits(Quantidade::kUnitsPerOne);
    if (pPesoBalanca > Quantidade()) {
        quantidade = pPesoBalanca.truncated(3);
        setPainel(2, QString());
        pPesoBalanca = Quantidade();
    }
    // 5. A scale label: prefix, product digits, price digits.
    const QString& codigo = item.codigo;
    const QString maiusculo = codigo.toUpper();
    const int n = paf.gNumDigito;
    QString codProduto;
    bool codigoComPreco = false;
    if (n >= 4 && n <= 6 && codigo.left(1) == paf.gDigito && !maiusculo.contains(QLatin1Char('X'))
        && codigo.size() == 13) {
        codProduto = ZerosEsquerda(codigo.mid(1, n), 13);
        codigoComPreco = true;
    } else {
        // 6.
        const qsizetype p = maiusculo.indexOf(QLatin1Char('X'));
        if (p == 0) {
            recusaItem(kMsgCodigoIncorreto);
        }
        if (p > 0) {
            const std::optional<Quantidade> lida = LeQuantidade(codigo.left(p));
            if (!lida) {
                recusaItem(kMsgQuantidadeInformadaInvalida);
            }
            quantidade = lida->truncated(3);
            codProduto = codigo.mid(p + 1);
        } else {
            codProduto = codigo;
        }
    }
    // 7.
    if (quantidade <= Quantidade()) {
        recusaItem(kMsgQuantidadeInvalida);
    }
    // 8. A quantity followed by X and nothing else names no product.
    if (codProduto.isEmpty()) {
        return;
    }
    if (!m_produtos.Dados_Produto(codProduto)) {
        recusaItem(kMsgProdutoNaoCadastrado);
    }
    const db::DataSet& produto = m_produtos.CdsProdutos;
    // 9.
    const QString imagem = caminhoTerminal(QStringLiteral("imagens\\") + codProduto + QStringLiteral(".jpg"));
    if (QFileInfo::exists(imagem)) {
        m_tela.imagem = imagem;
    } else {
        imagemPadrao();
    }
    // 10. The label's price over the price per unit, to three decimals.
    if (codigoComPreco) {
        bool ok = false;
        const qint64 centavos = codigo.mid(7, 5).toLongLong(&ok);
        const Money preco = Money::fromUnits(centavos * (Money::kUnitsPerOne / 100));
        const Money precoVenda = Money::fromDouble(produto.real(QStringLiteral("PRECO_VENDA")));
        if (!ok) {
            recusaItem(kMsgCodigoIncorreto);
        }
        if (precoVenda > Money()) {
            // Rounded half up at the third decimal, in integers.
            const qint64 milesimos = (preco.units() * 2000 / precoVenda.units() + 1) / 2;
            quantidade = Quantidade::fromUnits(milesimos * 10);
            // A label priced at zero would register a line of nothing.
            if (quantidade <= Quantidade()) {
                recusaItem(kMsgQuantidadeInvalida);
            }
        }
    }
    // 11. Fuel is billed from its dispensing.
    if (produto.text(QStringLiteral("COMBUSTIVEL")) == S && !item.automatico) {
        recusaItem(kMsgCombustivel);
    }
    // 12, 13.
    QStringList avisos;
    try {
        ConfereProduto(m_produtos, quantidade, &avisos);
    } catch (const Recusa& r) {
        for (const QString& a : avisos) {
            operador().redNotice(a);
        }
        throw Recusa(r.texto(), TipoMensagem::AvisoVermelho);
    }
    // 14.
    if (xAtivaDesconto && registraDescAcres) {
        if (const std::optional<TDescAcres> d = registraDescAcres()) {
            xValDesc = d->desconto;
            xValAcres = d->acrescimo;
            xPercentual = d->percentual;
        }
    }
    // 15 to 20: the line and its tax burden (the NCM row is read with it),
    // with the commands off; the discount state is cleared and the commands
    // come back whatever happens.
    HabilitaComandos(false);
    AoSair fim{[this] {
        xValDesc = Money();
        xValAcres = Money();
        xAtivaDesconto = false;
        HabilitaComandos(true);
    }};
    ItemRegistrado registrado;
    std::optional<Recusa> motivo;
    bool registrou = false;
    try {
        registrou = RegistraLinha(m_dm, m_produtos, m_dm.CdsPedidos.integer(QStringLiteral("ID")), quantidade,
                                  DescontoItem{xPercentual, xValDesc, xValAcres}, registrado, &motivo, &avisos);
    } catch (const VendaEncerrada&) {
        // Closed elsewhere: the screen lets it go and is free again.
        liberaTela();
        throw;
    }
    if (!registrou) {
        if (motivo) {
            mostraRecusa(operador(), *motivo);
        }
        throw Recusa(texto(kMsgErroIncluirItem), TipoMensagem::AvisoVermelho);
    }
    // 19.
    m_tela.produto = m_dm.CdsPedidoItens.text(QStringLiteral("DESCRICAO"));
    ExibeItem();
    ExibeValores(false);
    for (const QString& a : avisos) {
        operador().warn(a);
    }
}

// --------------------------------------------------------- open a sale

void TEmissorCupom::ActIncluirCupomExecute()
{
    comando([this] { abreCupom(); });
}

void TEmissorCupom::abreCupom()
{
    TFuncoesPAF& paf = *m_dm.PAFECF;
    // 1.
    if (paf.sControleECFAtivo > 0) {
        throw Recusa(texto(kMsgSistemaBloqueado), TipoMensagem::Aviso);
    }
    // 2.
    if (!sDAV && identificaCliente && !identificaCliente()) {
        return;
    }
    // 3.
    HabilitaComandos(false);
    AoSair ligaComandos{[this] { HabilitaComandos(true); }};
    const bool jaAberta = vendaAberta();
    // A sale already open is stamped again under the terminal's lock, as
    // stored now (never the screen's copy), and only while nobody closed it.
    std::unique_ptr<db::Transaction> trava;
    if (jaAberta) {
        const int id = m_dm.CdsPedidos.integer(QStringLiteral("ID"));
        trava = TravaCaixa(paf.gCaixa);
        if (!VendaEmAberto(id)) {
            liberaTela();
            throw VendaEncerrada();
        }
        if (m_dm.CdsPedidos.editing()) {
            m_dm.CdsPedidos.cancel();
        }
        m_dm.Dados_Pedido(id, 0);
    } else {
        m_dm.Dados_Pedido(0, 0);
    }
    QString mensagem;
    try {
        m_dm.IncluirCupomExecute(mensagem, sDAV, false);
        trava.reset();
    } catch (...) {
        // 5. The screen takes no new sale until the program starts again.
        if (m_dm.CdsPedidos.editing()) {
            m_dm.CdsPedidos.cancel();
        }
        paf.sControleECFAtivo = std::max(paf.sControleECFAtivo, 1);
        m_fila.clear();
        throw;
    }
    db::DataSet& pedido = m_dm.CdsPedidos;
    // 4.
    if (!sNotaManual.isEmpty()) {
        pedido.edit();
        pedido.setField(QStringLiteral("NUMERO_DOC"), sNotaManual);
        pedido.setField(QStringLiteral("NOTAMANUAL"), S);
        GravaDadosOuFalha(pedido);
    }
    if (!sNotaEletronica.isEmpty()) {
        pedido.edit();
        pedido.setField(QStringLiteral("NUMERO_DOC"), sNotaEletronica);
        GravaDadosOuFalha(pedido);
    }
    m_dm.Dados_PedidoItens(pedido.integer(QStringLiteral("ID")));
    m_dm.CdsPedidoItens.last(); // the current item is the sale's last line
    setPainel(0, QStringLiteral("Ultimo Cupom: ") + ZerosEsquerda(QString::number(paf.gCOO), 6));
    // A sale stamped again keeps its lines on the screen: they are still
    // in the sale.
    if (!jaAberta) {
        m_tela.memo.clear();
    }
    ExibeValores(false);
    m_tela.informa = texto(kCaixaOcupado);
    m_tela.produto.clear();
    xValDesc = Money();
    xValAcres = Money();
    xAtivaDesconto = false;
    alterada();
}

// ------------------------------------------------------------ other keys

void TEmissorCupom::ActNotaManualExecute()
{
    comando([this] {
        sNotaManual.clear();
        const std::optional<QString> resposta =
            operador().askValue(QStringLiteral("Nº da Nota:"), QStringLiteral("Registro de nota manual"));
        if (!resposta) {
            return;
        }
        const QString numero = resposta->trimmed();
        if (numero.isEmpty()) {
            throw Recusa(texto(kMsgInformeNumero), TipoMensagem::Aviso);
        }
        if (SomenteNumeros(numero).isEmpty()) {
            throw Recusa(texto(kMsgNumeroInvalido), TipoMensagem::Aviso);
        }
        const bool usada = !m_dm.CdsPedidos.connection()
                                .query(QStringLiteral("select x.id from pedido x where x.numero_doc = :pNumero "
                                                      "and x.notamanual = 'S' and coalesce(x.cancelado, 'N') = 'N' "
                                                      "and x.idempresa = :pIDEmpresa"),
                                       {{QStringLiteral("pNumero"), numero},
                                        {QStringLiteral("pIDEmpresa"), IDEmpresaAtual}})
                                .empty();
        if (usada) {
            throw Recusa(texto(kMsgNotaJaEmitida), TipoMensagem::Aviso);
        }
        sNotaManual = numero;
        abreCupom();
    });
}

void TEmissorCupom::ActDescontoItemExecute()
{
    comando([this] {
        if (!vendaAberta()) {
            throw Recusa(texto(kMsgAbraCupomDesconto), TipoMensagem::Aviso);
        }
        xAtivaDesconto = true;
    });
}

void TEmissorCupom::ActConsultaProdutoExecute(const QString& textoCodigo)
{
    comando([&] {
        if (!consultaProduto) {
            throw Recusa(texto(kMsgIndisponivel), TipoMensagem::Informacao);
        }
        const std::optional<QString> ean = consultaProduto(m_dm.PAFECF->gPosto);
        if (ean && m_dm.PAFECF->sControleECFAtivo == 0) {
            EdtProdutoExit(textoCodigo + *ean);
        }
    });
}

void TEmissorCupom::ActGavetaExecute()
{
    comando([this] {
        if (m_dm.PAFECF->sControleECFAtivo > 0) {
            throw Recusa(texto(kMsgSistemaBloqueado), TipoMensagem::Aviso);
        }
        // The drawer hangs on the fiscal printer, which has no model here:
        // the component refuses to reach it.
        try {
            m_acbr.ACBrECF1.Ativar();
        } catch (const RecusaDispositivo&) {
            throw Recusa(texto(kMsgErroImpressora), TipoMensagem::Erro);
        }
    });
}

void TEmissorCupom::ActMenuFiscalExecute()
{
    // The fiscal printer never answers as switched on: the level rises and
    // nothing opens.
    m_dm.PAFECF->sControleECFAtivo = std::max(m_dm.PAFECF->sControleECFAtivo, 1);
    foco();
}

void TEmissorCupom::ActVidaLinkExecute()
{
    comando([this] {
        if (m_dm.PAFECF->sControleECFAtivo > 0) {
            throw Recusa(texto(kMsgSistemaBloqueado), TipoMensagem::Aviso);
        }
        // The consistency check of the fiscal files does not exist in this
        // version; with it passing, the fiscal printer is never free.
        throw Recusa(texto(kMsgFecheCupomAberto), TipoMensagem::Aviso);
    });
}

void TEmissorCupom::ActRecargaExecute()
{
    if (!m_tela.recargaVisivel) {
        return;
    }
    comando([this] {
        if (!recargaPrePago) {
            throw Recusa(texto(kMsgIndisponivel), TipoMensagem::Informacao);
        }
        recargaPrePago();
    });
}

// ------------------------------------------------ closing and cancelling

void TEmissorCupom::liberaTela()
{
    m_dm.CdsPedidos.close();
    m_dm.CdsPedidoItens.close();
    sDAV = false;
    sMesa = false;
    ExibeValores(true);
    m_tela.memo.clear();
    m_tela.informa = texto(kCaixaLivre);
    m_tela.produto.clear();
    m_tela.troco.clear();
    sNotaManual.clear();
    sNotaEletronica.clear();
    imagemPadrao();
    alterada();
}

void TEmissorCupom::ActFechamentoCupomExecute()
{
    comando([this] {
        const int id = vendaAberta() ? m_dm.CdsPedidos.integer(QStringLiteral("ID")) : 0;
        ConfereFechamento(id, int(m_fila.size()));
        confereSat(id);
        // 2. The queue waits while the closing runs; input is ignored.
        m_timer.stop();
        xFechamento = true;
        AoSair fim{[this] {
            xFechamento = false;
            HabilitaComandos(true);
            if (!m_fila.empty()) {
                arma(m_cadenciaMs);
            }
        }};
        TAmbienteFechamento amb;
        amb.dm = &m_dm;
        amb.acbr = &m_acbr;
        amb.tef = tef;
        amb.pedeValor = pedeValor;
        amb.pedeCartaoPos = pedeCartaoPos;
        amb.imprimeExtrato = imprimeExtrato;
        amb.bloqueiaEntrada = bloqueiaEntrada;
        amb.status = [this](const QString& t) {
            m_tela.informa = t;
            alterada();
        };
        amb.mostraPagamentos = [this](TFecharCupom& janela) {
            if (!mostraPagamentos || !mostraPagamentos(janela)) {
                return false;
            }
            HabilitaComandos(false);
            return true;
        };
        TResultadoFechamento r;
        try {
            r = FechaVenda(amb, id, ModoDocumento == 3 ? 3 : 2, int(m_fila.size()));
        } catch (const VendaEncerrada&) {
            liberaTela();
            throw;
        }
        switch (r.fim) {
        case TFimFechamento::NaoConfirmado:
        case TFimFechamento::Abortado:
            return;
        case TFimFechamento::Falhou:
            // 9., then the screen is freed all the same (10.).
            operador().redNotice(r.mensagem);
            break;
        case TFimFechamento::Concluido:
            break;
        }
        liberaTela();
        // The change due stays on the free screen, big, until the next code
        // or key: the cashier reads it before handing it over.
        if (r.fim == TFimFechamento::Concluido && r.troco > Money()) {
            m_tela.troco = texto(kTextoTroco) + QLatin1Char(' ') + r.troco.toString(2);
            alterada();
        }
        if (m_dm.PAFECF->gTXTAutomatico && imprimeDav) {
            naBorda(imprimeDav);
        }
    });
}

void TEmissorCupom::ActListaPedidosExecute()
{
    ModoDocumento = 3;
    ActFechamentoCupomExecute();
}

void TEmissorCupom::ActCancelarCupomExecute()
{
    comando([this] {
        const int id = vendaAberta() ? m_dm.CdsPedidos.integer(QStringLiteral("ID")) : 0;
        // Without an open sale the command works on the terminal's last
        // document, which it loads: whatever the outcome (a refusal too) that
        // document is not the screen's sale, and the next code must not find
        // it there.
        AoSair semVenda{[this, id] {
            if (id == 0 && vendaAberta()) {
                m_dm.CdsPedidos.close();
                m_dm.CdsPedidoItens.close();
            }
        }};
        TCancelamentoVenda cancelou = TCancelamentoVenda::Nenhum;
        try {
            cancelou = CancelaVendaTela(m_dm, m_acbr, id, ModoDocumento == 3 ? 3 : 2, liberacao, tef);
        } catch (const VendaEncerrada&) {
            liberaTela();
            throw;
        }
        switch (cancelou) {
        case TCancelamentoVenda::Nenhum:
            return;
        case TCancelamentoVenda::VendaAberta:
            if (tef) {
                DesfazAprovacoesDaVenda(*tef, id); // no card left standing for a cancelled sale
            }
            liberaTela();
            return;
        case TCancelamentoVenda::UltimaVenda:
            m_dm.CdsPedidos.close();
            m_tela.informa = texto(kCaixaLivre);
            sNotaManual.clear();
            sNotaEletronica.clear();
            alterada();
            return;
        }
    });
}

void TEmissorCupom::ActCancelarItemExecute()
{
    comando([this] {
        const int id = vendaAberta() ? m_dm.CdsPedidos.integer(QStringLiteral("ID")) : 0;
        HabilitaComandos(false);
        AoSair liga{[this] { HabilitaComandos(true); }};
        std::optional<QString> linha;
        try {
            linha = CancelaItemTela(m_dm, m_produtos, id, int(m_fila.size()), liberacao);
        } catch (const VendaEncerrada&) {
            liberaTela();
            throw;
        }
        if (linha) {
            m_dm.Dados_Pedido(id, 0);
            m_tela.memo << *linha;
            ExibeValores(false);
        }
    });
}

void TEmissorCupom::ActLePesoExecute()
{
    comando([this] {
        if (m_dm.PAFECF->sControleECFAtivo > 0) {
            throw Recusa(texto(kMsgSistemaBloqueado), TipoMensagem::Aviso);
        }
        pPesoBalanca = Quantidade();
        pPesoBalanca = LePesoBalanca(*m_dm.PAFECF, [this](const QString& t) { setPainel(2, t); });
    });
}

void TEmissorCupom::ActConsultaPrecoExecute()
{
    comando([this] {
        if (!consultaPreco) {
            throw Recusa(texto(kMsgIndisponivel), TipoMensagem::Informacao);
        }
        consultaPreco();
    });
}

void TEmissorCupom::ActIndisponivelExecute()
{
    comando([] { throw Recusa(texto(kMsgIndisponivel), TipoMensagem::Informacao); });
}

// ---------------------------------------------------------------- close

void TEmissorCupom::SairExecute()
{
    const bool sair = operador().confirmNao(texto(kMsgSairTelaVenda), QStringLiteral("Atenção"));
    if (sair && FecharTela() && fechaJanela) {
        fechaJanela();
    }
    foco();
}

bool TEmissorCupom::FecharTela()
{
    if (m_fechada) {
        return true;
    }
    bool pode = true;
    naBorda([&] {
        if (!vendaAberta()) {
            return;
        }
        if (!operador().confirmNao(texto(kMsgLancamentoSeraCancelado), QStringLiteral("Confirmação"))) {
            pode = false;
            throw Recusa(texto(kMsgProcedaFechamento), TipoMensagem::Aviso);
        }
        pode = false; // until the cancellation is saved
        const int id = m_dm.CdsPedidos.integer(QStringLiteral("ID"));
        try {
            CancelaVendaAberta(m_dm, id, std::nullopt);
        } catch (const VendaEncerrada&) {
            // Closed elsewhere meanwhile: the screen lets it go and stays.
            liberaTela();
            throw;
        }
        if (tef) {
            DesfazAprovacoesDaVenda(*tef, id); // no card left standing for a cancelled sale
        }
        pode = true;
    });
    if (!pode) {
        foco();
        return false;
    }
    m_dm.CdsPedidos.close();
    m_dm.CdsPedidoItens.close();
    m_produtos.CdsProdutos.close();
    m_dm.CdsPedidoFP.close();
    m_dm.CdsFormaPagto.close();
    m_fila.clear();
    m_timer.stop();
    m_fechada = true;
    m_dm.PAFECF->Painel = nullptr;
    return true;
}

// ------------------------------------------------------------- display

void TEmissorCupom::HabilitaComandos(bool on)
{
    m_tela.comandosHabilitados = on;
    alterada();
}

namespace {

// VALOR x QUANTIDADE - DESCONTO + ACRESCIMO, cut to the terminal's decimals.
Money totalDaLinha(const db::DataSet& itens, int decimais)
{
    const Money valor = Money::fromDouble(itens.real(QStringLiteral("VALOR")));
    const Quantidade q = Quantidade::fromDouble(itens.real(QStringLiteral("QUANTIDADE")));
    return (MultiplicaTruncando(q, valor) - Money::fromDouble(itens.real(QStringLiteral("DESCONTO")))
            + Money::fromDouble(itens.real(QStringLiteral("ACRESCIMO"))))
        .truncated(decimais);
}

} // namespace

void TEmissorCupom::ExibeItem()
{
    const db::DataSet& i = m_dm.CdsPedidoItens;
    const int dec = m_dm.PAFECF->gDecimais;
    const QString num = ZerosEsquerda(QString::number(i.integer(QStringLiteral("NUM_ITEM"))), 3);
    m_tela.memo << num + QStringLiteral("  ") + i.text(QStringLiteral("EAN13")) + QStringLiteral("  ")
            + i.text(QStringLiteral("DESCRICAO")).left(29);
    m_tela.memo << formataQuantidade(Quantidade::fromDouble(i.real(QStringLiteral("QUANTIDADE")))) + QStringLiteral("  ")
            + m_produtos.CdsProdutos.text(QStringLiteral("UNIDADE")) + QStringLiteral("  ")
            + Money::fromDouble(i.real(QStringLiteral("VALOR"))).toString(dec) + QStringLiteral("  ")
            + totalDaLinha(i, dec).toString(dec) + QStringLiteral("   ") + SimboloTributacao();
    const Money desconto = Money::fromDouble(i.real(QStringLiteral("DESCONTO")));
    const Money acrescimo = Money::fromDouble(i.real(QStringLiteral("ACRESCIMO")));
    if (desconto > Money()) {
        m_tela.memo << QStringLiteral("Desconto no item ") + num + QStringLiteral("         -") + desconto.toString(2);
    }
    if (acrescimo > Money()) {
        m_tela.memo << QStringLiteral("Acrescimo no item ") + num + QStringLiteral("         +") + acrescimo.toString(2);
    }
    alterada();
}

void TEmissorCupom::ExibeValores(bool limpa)
{
    const int dec = m_dm.PAFECF->gDecimais;
    const db::DataSet& i = m_dm.CdsPedidoItens;
    const bool temItem = !limpa && i.isOpen() && !i.isEmpty();
    m_tela.preco = (temItem ? Money::fromDouble(i.real(QStringLiteral("VALOR"))) : Money()).toString(dec);
    m_tela.quantidade =
        formataQuantidade(temItem ? Quantidade::fromDouble(i.real(QStringLiteral("QUANTIDADE"))) : Quantidade());
    m_tela.totalItem = (temItem ? totalDaLinha(i, dec) : Money()).toString(dec);
    m_tela.totalCupom =
        (!limpa && vendaAberta() ? m_dm.RetornaTotalCupom(m_dm.CdsPedidos.integer(QStringLiteral("ID"))) : Money())
            .toString(dec);
    alterada();
}

QString TEmissorCupom::SimboloTributacao() const
{
    const db::DataSet& p = m_produtos.CdsProdutos;
    if (!p.isOpen() || p.isEmpty() || p.isNull(QStringLiteral("TRIBUTACAO"))) {
        return {};
    }
    switch (p.integer(QStringLiteral("TRIBUTACAO"))) {
    case 2:
    case 4:
        return QStringLiteral("T ")
            + ZerosEsquerda(Money::fromDouble(p.real(QStringLiteral("ALIQUOTA_ICMS"))).toString(2), 5);
    case 1:
        return QStringLiteral("F 0,00");
    case 3:
        return QStringLiteral("N 0,00");
    case 0:
        return QStringLiteral("I 0,00");
    default:
        return {};
    }
}

} // namespace pdv::pos
