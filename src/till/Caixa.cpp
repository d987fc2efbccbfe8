#include "till/Caixa.h"

#include "common/FuncoesPAF.h"
#include "common/Library.h"
#include "common/Operator.h"
#include "common/Rotinas.h"
#include "common/db/Firebird.h"
#include "registration/DmClientes.h"
#include "sales/DmTramix.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace pdv::till {

namespace {

const QString S = QStringLiteral("S");
const QString kFormatoData = QStringLiteral("dd/MM/yyyy");
const QString kHistSuprimento = QStringLiteral("SUPRIMENTO DE CAIXA");
const QString kHistSangria = QStringLiteral("SANGRIA DE CAIXA");
const QString kOrigem = QStringLiteral("MOVIMENTO");
const QString kValorInvalido = QStringLiteral("O Valor informado é inválido!");

db::Connection& conn() { return db::conexaoPadrao(); }

// As the "0.00" mask rounds: to the cent, halves away from zero, from the
// value's decimal form (10.559 -> 10.56, 1.005 -> 1.01).
double arredonda2(double v)
{
    QString t = Money::fromDouble(v).toString(2);
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble();
}

Money soma(std::initializer_list<double> valores)
{
    Money total;
    for (double v : valores) {
        total += Money::fromDouble(v);
    }
    return total;
}

// Moves CdsCaixa to the open till of this terminal among the open tills of
// `data` (the data set lists every terminal's tills of that date when the
// database is shared). False when there is none.
bool posicionaCaixaDoTerminal(TDmTramix& dm, const QString& caixa, const QDate& data)
{
    if (!dm.Dados_Caixa(true, data)) {
        return false;
    }
    return dm.CdsCaixa.locate(QStringLiteral("CAIXA"), caixa);
}

// Appends one movement of the current till to CdsCaixaMov (opened on it).
void anexaMovimento(TDmTramix& dm, const QString& historico, const QString& dc, double valor)
{
    dm.Dados_CaixaMov(dm.CdsCaixa.integer(QStringLiteral("ID")));
    dm.CdsCaixaMov.append();
    dm.CdsCaixaMov.setField(QStringLiteral("HISTORICO"), historico);
    dm.CdsCaixaMov.setField(QStringLiteral("ORIGEM"), kOrigem);
    dm.CdsCaixaMov.setField(QStringLiteral("DC"), dc);
    dm.CdsCaixaMov.setField(QStringLiteral("VALOR"), valor);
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

double RetornaSaldoCaixa(const QString& pCaixa, const QDate& pData)
{
    const auto rows = conn().query(
        QStringLiteral("select c.id, "
                       "(select sum(m.valor) from caixa_mov m where m.id_caixa = c.id and m.dc = 'C') as credito, "
                       "(select sum(m.valor) from caixa_mov m where m.id_caixa = c.id and m.dc = 'D') as dedito "
                       "from caixa c "
                       "where c.data_abertura = :pData "
                       "and c.caixa = :pCaixa "
                       "and c.data_fechamento is null"),
        {{QStringLiteral("pData"), QDateTime(pData, QTime(0, 0))}, {QStringLiteral("pCaixa"), pCaixa}});
    if (rows.empty()) {
        return 0.0;
    }
    const Money credito = Money::fromDouble(rows.front().at(1).toDouble());
    const Money debito = Money::fromDouble(rows.front().at(2).toDouble());
    return (credito - debito).toDouble();
}

std::optional<double> LeValorDigitado(const QString& texto)
{
    QString t = texto.trimmed();
    static const QRegularExpression forma(QStringLiteral("^[-+]?[0-9.,]*[0-9][0-9.,]*$"));
    if (!forma.match(t).hasMatch()) {
        return std::nullopt;
    }
    if (t.contains(QLatin1Char(','))) {
        // Brazilian: points group thousands, the single comma is decimal.
        if (t.count(QLatin1Char(',')) > 1 || t.lastIndexOf(QLatin1Char('.')) > t.indexOf(QLatin1Char(','))) {
            return std::nullopt;
        }
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (t.count(QLatin1Char('.')) > 1) {
        t.remove(QLatin1Char('.')); // "1.234.567": thousands only
    } else {
        // "1.500" is one thousand five hundred to a Brazilian and 1.5 to a
        // keypad: refused rather than guessed (one way loses a thousandfold).
        static const QRegularExpression ambiguo(QStringLiteral("^[-+]?[0-9]{1,3}\\.[0-9]{3}$"));
        if (ambiguo.match(t).hasMatch()) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    try {
        (void)Money::fromDouble(v); // out of the range an amount can hold
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return v;
}

bool GravaFechamentoCaixaDiario(TDmTramix& dm, double outros, double cheque, double cartao, double dinheiro,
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
        // The day's movements of this till, read in the transaction that may
        // already hold the closing withdrawal. Another terminal's till of the
        // same day, in a shared database, is not part of this balance.
        TotaisCaixaDia(data, dm.CdsCaixa.integer(QStringLiteral("ID")), *tx);

        dm.CdsCaixa.edit();
        dm.CdsCaixa.setField(QStringLiteral("DATA_FECHAMENTO"), DataAtualRegistro());
        dm.CdsCaixa.setField(QStringLiteral("HORA_FECHAMENTO"), HoraAtualRegistro());
        dm.CdsCaixa.setField(QStringLiteral("VALOR_FECHAMENTO"),
                             (gTotaisCaixaDia.credito - gTotaisCaixaDia.debito).toDouble());
        dm.CdsCaixa.setField(QStringLiteral("VALOR_DINHEIRO"), dinheiro);
        dm.CdsCaixa.setField(QStringLiteral("VALOR_CARTAO"), cartao);
        dm.CdsCaixa.setField(QStringLiteral("VALOR_CHEQUE"), cheque);
        dm.CdsCaixa.setField(QStringLiteral("VALOR_OUTROS"), outros);
        dm.CdsCaixa.setField(QStringLiteral("FECHADO"), S);
        dm.CdsCaixa.post();
        dm.CdsCaixa.applyUpdates(*tx);
        if (propria) {
            propria->commit();
            dm.CdsCaixa.mergeChangeLog();
        }
        return true;
    } catch (const std::exception&) {
        descarta(dm.CdsCaixa);
        operador().warn(QStringLiteral("Erro ao efetuar fechamento!!!"));
        return false;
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
    m_dm.CdsCaixa.setField(QStringLiteral("CAIXA"), paf.gCaixa);
    m_dm.CdsCaixa.setField(QStringLiteral("NUMSERIEFAB"), paf.gSerial);
    m_dm.CdsCaixa.setField(QStringLiteral("IDOPERADOR"), paf.gIDOperador);
    sValor = 0.0;
    confirmado = false;
}

TAbreCaixa::Resultado TAbreCaixa::confirmar(int idFuncionario, const QString& valor)
{
    if (idFuncionario <= 0) {
        operador().warn(QStringLiteral("É necessário selefionar o funcinário!!!"));
        return Resultado::Fica;
    }
    const auto lido = LeValorDigitado(valor.isEmpty() ? QStringLiteral("0") : valor);
    if (!lido) {
        operador().warn(kValorInvalido);
        return Resultado::Fica;
    }
    const double v = arredonda2(*lido);
    m_dm.CdsCaixa.setField(QStringLiteral("IDFUNC"), idFuncionario);
    m_dm.CdsCaixa.setField(QStringLiteral("VALOR_ABERTURA"), v);
    m_dm.CdsCaixa.post();
    // Written by the caller together with the float's movement.
    sValor = v;
    confirmado = true;
    return Resultado::Fecha;
}

void TAbreCaixa::cancelar()
{
    descarta(m_dm.CdsCaixa);
    sValor = 0.0;
    confirmado = false;
}

TFechaCaixa::Resultado TFechaCaixa::confirmar(const QString& dinheiro, const QString& cartao, const QString& cheque,
                                              const QString& outros)
{
    const QString textos[4] = {dinheiro, cartao, cheque, outros};
    double valores[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto v = LeValorDigitado(textos[i].isEmpty() ? QStringLiteral("0") : textos[i]);
        if (!v) {
            campoInvalido = i;
            operador().warn(kValorInvalido);
            return Resultado::Fica;
        }
        valores[i] = arredonda2(*v);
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
    sDinheiro = sCartao = sCheque = sOutros = 0.0;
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
        operador().inform(QStringLiteral("O caixa esta aberto para ") + aberto.operador + QStringLiteral(" na data ") +
                          aberto.data.toString(kFormatoData) + QStringLiteral(". Proceda o fechamento!"));
        return;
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
    const int idCaixa = m_dm.CdsCaixa.integer(QStringLiteral("ID"));
    try {
        if (janela.sValor > 0) {
            anexaMovimento(m_dm, kHistSuprimento, QStringLiteral("C"), janela.sValor);
        }
        db::Transaction tx(conn());
        m_dm.CdsCaixa.applyUpdates(tx);
        if (janela.sValor > 0) {
            m_dm.CdsCaixaMov.applyUpdates(tx);
        }
        tx.commit();
    } catch (const std::exception& e) {
        descarta(m_dm.CdsCaixaMov);
        descarta(m_dm.CdsCaixa);
        operador().error(QString::fromUtf8(e.what()));
        return;
    }
    m_dm.CdsCaixa.mergeChangeLog();
    m_dm.CdsCaixaMov.mergeChangeLog();
    m_dm.CdsCaixa.locate(QStringLiteral("ID"), idCaixa);
}

void Caixa::RegistrarSuprimento() { movimento(true); }
void Caixa::RegistrarSangria() { movimento(false); }

void Caixa::movimento(bool suprimento)
{
    const CaixaAberto aberto = VerificaCaixaAberto(m_paf.gCaixa);
    if (!aberto.encontrado) {
        operador().inform(QStringLiteral("Não há caixa aberto para realização do procedimento!"));
        return;
    }
    if (!operadorDoCaixa(aberto)) {
        operador().warn(QStringLiteral("Operador atual difere do operador do caixa aberto!"));
        return;
    }
    if (!posicionaCaixaDoTerminal(m_dm, m_paf.gCaixa, aberto.data)) {
        return;
    }
    const auto resposta = operador().askValue(QStringLiteral("Valor"),
                                              suprimento ? QStringLiteral("Suprimento no ECF")
                                                         : QStringLiteral("Sangria no ECF"),
                                              QStringLiteral("0"));
    if (!resposta.has_value()) {
        return;
    }
    const auto lido = LeValorDigitado(*resposta);
    if (!lido) {
        operador().warn(kValorInvalido);
        return;
    }
    const double valor = arredonda2(*lido);

    // The slip shows the amount as typed. The money has moved whether or
    // not the slip came out, so a printing failure is reported and the
    // movement is still recorded.
    try {
        const QDateTime momento(DataAtual(), HoraAtual());
        if (suprimento) {
            m_paf.EmiteGerencialSSuprimentoNFCe(m_paf.gCaixa, m_paf.gOperador, *lido, momento);
        } else {
            m_paf.EmiteGerencialSangriaNFCe(m_paf.gCaixa, m_paf.gOperador, *lido, momento);
        }
    } catch (const std::exception& e) {
        operador().error(QStringLiteral("Erro ao imprimir o comprovante: ") + QString::fromUtf8(e.what()));
    }

    // The open till found above (also when it was opened on an earlier day:
    // the movement must not be lost because the date changed).
    try {
        anexaMovimento(m_dm, suprimento ? kHistSuprimento : kHistSangria, suprimento ? QStringLiteral("C")
                                                                                     : QStringLiteral("D"),
                       valor);
    } catch (const std::exception& e) {
        descarta(m_dm.CdsCaixaMov);
        operador().error(QString::fromUtf8(e.what()));
        return;
    }
    if (!GravaDados(m_dm.CdsCaixaMov)) {
        descarta(m_dm.CdsCaixaMov); // never saved later by someone else's save
    }
}

void Caixa::FecharCaixa()
{
    const CaixaAberto aberto = VerificaCaixaAberto(m_paf.gCaixa);
    if (!aberto.encontrado) {
        operador().inform(QStringLiteral("Não há caixa aberto para o fechamento!"));
        return;
    }
    if (!operadorDoCaixa(aberto) &&
        !operador().confirm(QStringLiteral("Operador atual difere do operador do caixa aberto. Prosseguir mesmo assim?"))) {
        return;
    }
    if (!posicionaCaixaDoTerminal(m_dm, m_paf.gCaixa, aberto.data)) {
        return;
    }
    if (!liberacao || !liberacao()) {
        return;
    }
    TFechaCaixa contagem;
    if (mostraFechaCaixa) {
        mostraFechaCaixa(contagem);
    }
    const Money total = soma({contagem.sDinheiro, contagem.sCartao, contagem.sCheque, contagem.sOutros});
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
        anexaMovimento(m_dm, kHistSangria, QStringLiteral("D"), total.toDouble());
    } catch (const std::exception& e) {
        descarta(m_dm.CdsCaixaMov);
        operador().error(QString::fromUtf8(e.what()));
        return;
    }
    db::Transaction tx(conn());
    try {
        m_dm.CdsCaixaMov.applyUpdates(tx);
    } catch (const std::exception& e) {
        descarta(m_dm.CdsCaixaMov);
        operador().error(QString::fromUtf8(e.what()));
        return;
    }
    if (!GravaFechamentoCaixaDiario(m_dm, contagem.sOutros, contagem.sCheque, contagem.sCartao, contagem.sDinheiro,
                                    aberto.data, &tx)) {
        descarta(m_dm.CdsCaixaMov);
        return;
    }
    try {
        tx.commit();
    } catch (const std::exception&) {
        descarta(m_dm.CdsCaixaMov);
        descarta(m_dm.CdsCaixa);
        operador().warn(QStringLiteral("Erro ao efetuar fechamento!!!"));
        return;
    }
    m_dm.CdsCaixaMov.mergeChangeLog();
    m_dm.CdsCaixa.mergeChangeLog();
}

} // namespace pdv::till
