#include "till/Caixa.h"

#include "common/FuncoesPAF.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Rotinas.h"
#include "common/db/Firebird.h"
#include "fiscal/Comprovantes.h"
#include "registration/DmClientes.h"
#include "sales/Colunas.h"
#include "sales/DmTramix.h"

#include <QDateTime>

#include <limits>

namespace pdv::till {

namespace {

const QString S = QStringLiteral("S");
const QString kFormatoData = QStringLiteral("dd/MM/yyyy");
const QString kHistSuprimento = QStringLiteral("SUPRIMENTO DE CAIXA");
const QString kHistSangria = QStringLiteral("SANGRIA DE CAIXA");
const QString kOrigem = QStringLiteral("MOVIMENTO");
const QString kValorInvalido = QStringLiteral("O Valor informado é inválido!");
const QString kErroFechamento = QStringLiteral("Erro ao efetuar fechamento!!!");

namespace cx = colunas::caixa;
namespace cxm = colunas::caixa_mov;

db::Connection& conn() { return db::conexaoPadrao(); }

// The typed text of an amount field; an empty field is 0.
std::optional<Money> leCampo(const QString& texto)
{
    return LeValorDigitado(texto.trimmed().isEmpty() ? QStringLiteral("0") : texto);
}

Money modulo(Money valor) { return valor < Money() ? -valor : valor; }

// |valor| within kLimiteValor.
bool dentroDoLimite(Money valor) { return modulo(valor) <= kLimiteValor; }

// Whether a movement may take the balance from `antes` to `antes + delta`:
// the new balance stays within the limit, or (a till already past it, from
// rows written before the limit existed) at least comes closer to zero.
bool saldoAceito(Money antes, Money delta)
{
    try {
        const Money depois = antes + delta;
        return dentroDoLimite(depois) || modulo(depois) < modulo(antes);
    } catch (const std::overflow_error&) {
        return false;
    }
}

// Credits minus debits of movement rows (dc, valor). Each row in fixed
// point; the running sum is kept wider than Money, so the order of the rows
// never matters, and only a balance Money cannot hold is an error.
Money somaMovimentos(const std::vector<db::Row>& rows)
{
    __int128 saldo = 0;
    try {
        for (const auto& r : rows) {
            const qint64 valor = Money::fromDouble(r.at(1).toDouble()).units();
            if (r.at(0).toString() == QStringLiteral("C")) {
                saldo += valor;
            } else if (r.at(0).toString() == QStringLiteral("D")) {
                saldo -= valor;
            }
        }
    } catch (const std::out_of_range&) {
        throw ErroSaldoCaixa();
    }
    if (saldo > std::numeric_limits<qint64>::max() || saldo < std::numeric_limits<qint64>::min()) {
        throw ErroSaldoCaixa();
    }
    return Money::fromUnits(qint64(saldo));
}

const QString kSqlMovimentosCaixa = QStringLiteral("select m.dc, m.valor from caixa_mov m where m.id_caixa = :pIDCaixa");

// Moves CdsCaixa to the open till of this terminal among the open tills of
// `data` (the data set lists every terminal's tills of that date when the
// database is shared). False when there is none.
bool posicionaCaixaDoTerminal(TDmTramix& dm, const QString& caixa, const QDate& data)
{
    if (!dm.Dados_Caixa(true, data)) {
        return false;
    }
    return dm.CdsCaixa.locate(cx::CAIXA, caixa);
}

// Appends one movement of the current till to CdsCaixaMov (opened on it).
void anexaMovimento(TDmTramix& dm, const QString& historico, const QString& dc, Money valor)
{
    dm.Dados_CaixaMov(dm.CdsCaixa.integer(cx::ID));
    dm.CdsCaixaMov.append();
    dm.CdsCaixaMov.setField(cxm::HISTORICO, historico);
    dm.CdsCaixaMov.setField(cxm::ORIGEM, kOrigem);
    dm.CdsCaixaMov.setField(cxm::DC, dc);
    dm.CdsCaixaMov.setField(cxm::VALOR, valor.toDouble());
    dm.CdsCaixaMov.post();
}

void descarta(db::DataSet& d)
{
    if (d.editing()) {
        d.cancel();
    }
    d.cancelUpdates();
}

} // namespace

// ------------------------------------------------------------------ queries

CaixaAberto VerificaCaixaAberto(const QString& caixa)
{
    const auto rows = conn().query(QStringLiteral("select c.data_abertura,c.idoperador,u.usuario "
                                                  "from caixa c, usuarios u "
                                                  "where c.idoperador = u.id "
                                                  "and c.data_fechamento is null "
                                                  "and c.caixa = :pCaixa"),
                                   {{QStringLiteral("pCaixa"), caixa}});
    CaixaAberto r;
    if (rows.empty()) {
        return r;
    }
    r.encontrado = true;
    r.data = rows.front().at(0).toDateTime().date();
    r.operador = rows.front().at(2).toString();
    return r;
}

ErroSaldoCaixa::ErroSaldoCaixa()
    : Recusa(QStringLiteral("O saldo do caixa não pode ser calculado: os movimentos gravados passam do "
                            "limite de R$ %1. Peça ao suporte que verifique os movimentos do caixa.")
                 .arg(kLimiteValor.toStringBR(2)),
             TipoMensagem::Erro)
{
}

Money SaldoCaixa(int idCaixa)
{
    return somaMovimentos(conn().query(kSqlMovimentosCaixa, {{QStringLiteral("pIDCaixa"), idCaixa}}));
}

Money SaldoCaixa(int idCaixa, db::Transaction& tx)
{
    db::Statement q(tx, kSqlMovimentosCaixa);
    q.bind(QStringLiteral("pIDCaixa"), idCaixa);
    q.execute();
    return somaMovimentos(q.fetchAll());
}

Money RetornaSaldoCaixa(const QString& pCaixa, const QDate& pData)
{
    const auto rows = conn().query(QStringLiteral("select c.id from caixa c "
                                                  "where c.data_abertura = :pData "
                                                  "and c.caixa = :pCaixa "
                                                  "and c.data_fechamento is null"),
                                   {{QStringLiteral("pData"), QDateTime(pData, QTime(0, 0))},
                                    {QStringLiteral("pCaixa"), pCaixa}});
    if (rows.empty()) {
        return Money();
    }
    return SaldoCaixa(rows.front().at(0).toInt());
}

bool GravaFechamentoCaixaDiario(TDmTramix& dm, Money outros, Money cheque, Money cartao, Money dinheiro,
                                QDate data, db::Transaction* tx)
{
    if (!data.isValid()) {
        data = DataAtual();
    }
    const QString caixa = dm.PAFECF ? dm.PAFECF->gCaixa : QString();
    try {
        if (!posicionaCaixaDoTerminal(dm, caixa, data)) {
            return false;
        }
        std::unique_ptr<db::Transaction> propria;
        if (!tx) {
            propria = std::make_unique<db::Transaction>(conn());
            tx = propria.get();
        }
        // Every movement of this till, read in the transaction that may
        // already hold the closing withdrawal: also those dated after
        // midnight of a till closed the next day. Another terminal's till,
        // in a shared database, is not part of this balance.
        const Money saldo = SaldoCaixa(dm.CdsCaixa.integer(cx::ID), *tx);

        dm.CdsCaixa.edit();
        dm.CdsCaixa.setField(cx::DATA_FECHAMENTO, DataAtualRegistro());
        dm.CdsCaixa.setField(cx::HORA_FECHAMENTO, HoraAtualRegistro());
        dm.CdsCaixa.setField(cx::VALOR_FECHAMENTO, saldo.toDouble());
        dm.CdsCaixa.setField(cx::VALOR_DINHEIRO, dinheiro.toDouble());
        dm.CdsCaixa.setField(cx::VALOR_CARTAO, cartao.toDouble());
        dm.CdsCaixa.setField(cx::VALOR_CHEQUE, cheque.toDouble());
        dm.CdsCaixa.setField(cx::VALOR_OUTROS, outros.toDouble());
        dm.CdsCaixa.setField(cx::FECHADO, S);
        dm.CdsCaixa.post();
        dm.CdsCaixa.applyUpdates(*tx);
        if (propria) {
            propria->commit();
            dm.CdsCaixa.mergeChangeLog();
        }
        return true;
    } catch (const std::exception&) {
        descarta(dm.CdsCaixa);
        throw Recusa(kErroFechamento);
    }
}

// ------------------------------------------------------------------ windows

void TAbreCaixa::aoMostrar()
{
    funcionarios.clear();
    auto& f = m_clientes.CdsFuncionarios;
    if (f.isOpen()) {
        for (f.first(); !f.eof(); f.next()) {
            funcionarios.append({f.integer(QStringLiteral("ID")), f.text(QStringLiteral("NOME"))});
        }
    }
    TFuncoesPAF& paf = *m_dm.PAFECF;
    m_dm.CdsCaixa.append();
    m_dm.CdsCaixa.setField(cx::CAIXA, paf.gCaixa);
    m_dm.CdsCaixa.setField(cx::NUMSERIEFAB, paf.gSerial);
    m_dm.CdsCaixa.setField(cx::IDOPERADOR, paf.gIDOperador);
    sValor = Money();
    confirmado = false;
}

TAbreCaixa::Resultado TAbreCaixa::confirmar(int idFuncionario, const QString& valor)
{
    if (idFuncionario <= 0) {
        operador().warn(QStringLiteral("É necessário selefionar o funcinário!!!"));
        return Resultado::Fica;
    }
    const auto lido = leCampo(valor);
    if (!lido) {
        operador().warn(kValorInvalido);
        return Resultado::Fica;
    }
    m_dm.CdsCaixa.setField(cx::IDFUNC, idFuncionario);
    m_dm.CdsCaixa.setField(cx::VALOR_ABERTURA, lido->toDouble());
    m_dm.CdsCaixa.post();
    // Written by the caller together with the float's movement.
    sValor = *lido;
    confirmado = true;
    return Resultado::Fecha;
}

void TAbreCaixa::cancelar()
{
    descarta(m_dm.CdsCaixa);
    sValor = Money();
    confirmado = false;
}

TFechaCaixa::Resultado TFechaCaixa::confirmar(const QString& dinheiro, const QString& cartao, const QString& cheque,
                                              const QString& outros)
{
    const QString textos[4] = {dinheiro, cartao, cheque, outros};
    Money valores[4];
    Money total;
    int maior = 0;
    for (int i = 0; i < 4; ++i) {
        const auto v = leCampo(textos[i]);
        if (!v) {
            campoInvalido = i;
            operador().warn(kValorInvalido);
            return Resultado::Fica;
        }
        valores[i] = *v;
        total += *v; // four amounts within the limit: far inside Money's range
        if (modulo(*v) > modulo(valores[maior])) {
            maior = i;
        }
    }
    // The closing withdraws the total: neither it nor the balance it leaves
    // may pass the limit. The largest amount is the one to look at again.
    if (!dentroDoLimite(total) || !saldoAceito(saldoAntes, -total)) {
        campoInvalido = maior;
        operador().warn(kValorInvalido);
        return Resultado::Fica;
    }
    campoInvalido = -1;
    sDinheiro = valores[0];
    sCartao = valores[1];
    sCheque = valores[2];
    sOutros = valores[3];
    return Resultado::Fecha;
}

void TFechaCaixa::cancelar()
{
    sDinheiro = sCartao = sCheque = sOutros = Money();
}

// ----------------------------------------------------------------- commands

bool Caixa::operadorDoCaixa(const CaixaAberto& aberto) const
{
    return aberto.operador.trimmed() == m_paf.gOperador.trimmed();
}

void Caixa::AbrirCaixa()
{
    const CaixaAberto aberto = VerificaCaixaAberto(m_paf.gCaixa);
    if (aberto.encontrado) {
        throw Recusa(QStringLiteral("O caixa esta aberto para ") + aberto.operador + QStringLiteral(" na data ") +
                         aberto.data.toString(kFormatoData) + QStringLiteral(". Proceda o fechamento!"),
                     TipoMensagem::Informacao);
    }
    m_clientes.Dados_Funcionario();
    m_dm.Dados_Caixa(true, DataAtual());

    TAbreCaixa janela(m_dm, m_clientes);
    janela.aoMostrar();
    if (mostraAbreCaixa) {
        mostraAbreCaixa(janela);
    }
    if (!janela.confirmado) {
        janela.cancelar();
        return;
    }

    // The till and its float are written together: a till without the float
    // it was opened with would show a wrong balance all day.
    const int idCaixa = m_dm.CdsCaixa.integer(cx::ID);
    const bool comFundo = janela.sValor > Money();
    try {
        if (comFundo) {
            anexaMovimento(m_dm, kHistSuprimento, QStringLiteral("C"), janela.sValor);
        }
        db::Transaction tx(conn());
        m_dm.CdsCaixa.applyUpdates(tx);
        if (comFundo) {
            m_dm.CdsCaixaMov.applyUpdates(tx);
        }
        tx.commit();
    } catch (...) {
        descarta(m_dm.CdsCaixaMov);
        descarta(m_dm.CdsCaixa);
        throw;
    }
    m_dm.CdsCaixa.mergeChangeLog();
    m_dm.CdsCaixaMov.mergeChangeLog();
    m_dm.CdsCaixa.locate(cx::ID, idCaixa);
}

void Caixa::RegistrarSuprimento() { movimento(true); }
void Caixa::RegistrarSangria() { movimento(false); }

Money Caixa::saldoAtual() { return SaldoCaixa(m_dm.CdsCaixa.integer(cx::ID)); }

void Caixa::movimento(bool suprimento)
{
    const CaixaAberto aberto = VerificaCaixaAberto(m_paf.gCaixa);
    if (!aberto.encontrado) {
        throw Recusa(QStringLiteral("Não há caixa aberto para realização do procedimento!"), TipoMensagem::Informacao);
    }
    if (!operadorDoCaixa(aberto)) {
        throw Recusa(QStringLiteral("Operador atual difere do operador do caixa aberto!"));
    }
    // The open till found above (also when it was opened on an earlier day:
    // the movement must not be lost because the date changed).
    if (!posicionaCaixaDoTerminal(m_dm, m_paf.gCaixa, aberto.data)) {
        return;
    }
    // A balance that cannot be worked out is said before anything is typed.
    const Money saldo = saldoAtual();
    const auto resposta = operador().askValue(QStringLiteral("Valor"),
                                              suprimento ? QStringLiteral("Suprimento no ECF")
                                                         : QStringLiteral("Sangria no ECF"),
                                              QStringLiteral("0"));
    if (!resposta.has_value()) {
        return;
    }
    const auto lido = LeValorDigitado(*resposta);
    if (!lido) {
        throw Recusa(kValorInvalido);
    }
    const Money valor = *lido;
    if (!saldoAceito(saldo, suprimento ? valor : -valor)) {
        throw Recusa(kValorInvalido);
    }

    // Recorded first: the money has moved whether or not the slip comes
    // out, and a slip must never show a movement the till does not have.
    try {
        anexaMovimento(m_dm, suprimento ? kHistSuprimento : kHistSangria,
                       suprimento ? QStringLiteral("C") : QStringLiteral("D"), valor);
        GravaDadosOuFalha(m_dm.CdsCaixaMov);
    } catch (...) {
        descarta(m_dm.CdsCaixaMov); // never saved later by someone else's save
        throw;
    }

    // The slip shows the amount the till recorded. One that does not print
    // is told here and the command still succeeds: the movement stays.
    try {
        const QDateTime momento(DataAtual(), HoraAtual());
        if (suprimento) {
            EmiteGerencialSSuprimentoNFCe(m_paf.gCaixa, m_paf.gOperador, valor, momento);
        } else {
            EmiteGerencialSangriaNFCe(m_paf.gCaixa, m_paf.gOperador, valor, momento);
        }
    } catch (const std::exception& e) {
        operador().warn(QStringLiteral("O comprovante não foi impresso (%1).\n%2")
                            .arg(QString::fromUtf8(e.what()),
                                 suprimento ? QStringLiteral("O suprimento foi registrado no caixa.")
                                            : QStringLiteral("A sangria foi registrada no caixa.")));
    }
}

void Caixa::FecharCaixa()
{
    const CaixaAberto aberto = VerificaCaixaAberto(m_paf.gCaixa);
    if (!aberto.encontrado) {
        throw Recusa(QStringLiteral("Não há caixa aberto para o fechamento!"), TipoMensagem::Informacao);
    }
    if (!operadorDoCaixa(aberto) &&
        !operador().confirm(QStringLiteral("Operador atual difere do operador do caixa aberto. Prosseguir mesmo assim?"))) {
        return;
    }
    if (!posicionaCaixaDoTerminal(m_dm, m_paf.gCaixa, aberto.data)) {
        return;
    }
    // A balance that cannot be worked out cannot be closed: said before a
    // supervisor is called or anything is counted.
    const Money saldo = saldoAtual();
    if (!liberacao || !liberacao()) {
        return;
    }
    TFechaCaixa contagem;
    contagem.saldoAntes = saldo;
    if (mostraFechaCaixa) {
        mostraFechaCaixa(contagem);
    }
    // Four amounts the window accepted: each within the limit, so the sum
    // cannot leave Money's range.
    const Money total = contagem.sDinheiro + contagem.sCartao + contagem.sCheque + contagem.sOutros;
    if (total <= Money()) {
        return;
    }
    if (!operador().confirm(QStringLiteral("Confirma o fechamento do caixa aberto para ") + aberto.operador)) {
        return;
    }

    // The closing withdrawal and the closed till go in one transaction: a
    // withdrawal recorded on a till that stayed open would be counted twice
    // at the next attempt.
    try {
        anexaMovimento(m_dm, kHistSangria, QStringLiteral("D"), total);
        db::Transaction tx(conn());
        m_dm.CdsCaixaMov.applyUpdates(tx);
        if (!GravaFechamentoCaixaDiario(m_dm, contagem.sOutros, contagem.sCheque, contagem.sCartao,
                                        contagem.sDinheiro, aberto.data, &tx)) {
            descarta(m_dm.CdsCaixaMov);
            return;
        }
        try {
            tx.commit();
        } catch (const std::exception&) {
            descarta(m_dm.CdsCaixa);
            throw Recusa(kErroFechamento);
        }
    } catch (...) {
        descarta(m_dm.CdsCaixaMov);
        throw;
    }
    m_dm.CdsCaixaMov.mergeChangeLog();
    m_dm.CdsCaixa.mergeChangeLog();
}

} // namespace pdv::till
