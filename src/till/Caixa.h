#pragma once
// The till of this terminal: one `caixa` row per till period, open while its
// data_fechamento is null, and one `caixa_mov` row per money movement
// (credit "C", debit "D"). Opening, supplies, withdrawals and closing are
// driven from the main window; the windows only collect the typed values.
//
// Every command checks first and writes last: a refusal, a cancelled window
// or a failed save leaves the database as it was. The rows a command writes
// (a till and its float, a closing withdrawal and the closed till) go in one
// transaction.
//
// Amounts: every typed amount is read by LeValorDigitado (one rule for every
// field) and no movement may take the till's balance past kLimiteValor in
// either direction. A supply or withdrawal is recorded first and its slip
// printed after; a slip that does not print is reported once and the
// movement stays.

#include "common/Money.h"
#include "common/Recusa.h"
#include "common/ValorDigitado.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace pdv {
class TDmTramix;
class TDmClientes;
class TFuncoesPAF;
namespace db {
class Transaction;
}
} // namespace pdv

namespace pdv::till {

// The open till of a terminal, as VerificaCaixaAberto finds it.
struct CaixaAberto {
    bool encontrado = false;
    QString operador; // usuarios.USUARIO of who opened it
    QDate data;       // opening date; null when none was found
};

// The open till of terminal `caixa` (the first row when, against the rule,
// there are several).
CaixaAberto VerificaCaixaAberto(const QString& caixa);

// Thrown when a till's balance cannot be worked out because its recorded
// movements add up past what an amount can hold (rows written by an old
// version or by hand). texto() is the operator's text, shown as an error.
class ErroSaldoCaixa : public Recusa {
public:
    ErroSaldoCaixa();
};

// The balance of till `idCaixa` (caixa.ID): credits minus debits of all its
// movements, whatever their dates (a till closed the day after it was
// opened counts its movements after midnight too), summed in fixed point.
// The one balance of a till: the sale gate and the closing both use it.
// Throws ErroSaldoCaixa when the movements leave Money's range.
Money SaldoCaixa(int idCaixa);
// The same, read in `tx` (a movement not yet committed there counts).
Money SaldoCaixa(int idCaixa, db::Transaction& tx);

// The balance (SaldoCaixa) of the first open till of terminal `pCaixa`
// opened on `pData`; 0 when there is none or it has no movements. Throws
// ErroSaldoCaixa as SaldoCaixa does.
Money RetornaSaldoCaixa(const QString& pCaixa, const QDate& pData);

// Closes the first open till of `data` (a null date means today): closing
// date and time, the till's balance (SaldoCaixa, read in the transaction
// that holds the closing withdrawal, so it is included), the four counted
// amounts and FECHADO "S". Any failure leaves the till open and raises the
// refusal "Erro ao efetuar fechamento!!!" (a warning); false when there is
// no open till of that date, true when it was closed.
// With `tx` the closing is written in that transaction (the caller commits).
bool GravaFechamentoCaixaDiario(TDmTramix& dm, Money outros, Money cheque, Money cartao, Money dinheiro,
                                QDate data, db::Transaction* tx = nullptr);

// The logic of the "Abre caixa" window. aoMostrar appends the new till row;
// the window binds the employee and the float to it.
class TAbreCaixa {
public:
    enum class Resultado { Fica, Fecha };

    TAbreCaixa(TDmTramix& dm, TDmClientes& clientes) : m_dm(dm), m_clientes(clientes) {}

    Money sValor; // the float confirmed (rounded to the cent), 0 otherwise
    bool confirmado = false;

    // Employees to choose from (ID, NOME), loaded by aoMostrar.
    QList<QPair<int, QString>> funcionarios;

    // When the window is shown: a new till row with the terminal, the fiscal
    // device serial and the logged-in operator.
    void aoMostrar();
    // "Confirmar" with the chosen employee (0 = none) and the typed float
    // text (LeValorDigitado; empty is 0). Refusals keep the window open.
    Resultado confirmar(int idFuncionario, const QString& valor);
    // "Cancelar": the new row is discarded.
    void cancelar();

private:
    TDmTramix& m_dm;
    TDmClientes& m_clientes;
};

// The logic of the "Fechamento de Caixa" window: four counted amounts, all
// 0 until confirmed.
class TFechaCaixa {
public:
    enum class Resultado { Fica, Fecha };

    Money sDinheiro;
    Money sCartao;
    Money sCheque;
    Money sOutros;

    // The till's balance before the closing withdrawal (set by the caller).
    Money saldoAntes;

    // "Confirmar" with the four typed texts (cash, card, cheque, other),
    // each read by LeValorDigitado (empty is 0). A text it refuses, or a
    // total whose withdrawal would take the balance past kLimiteValor:
    // "O Valor informado é inválido!", the window stays and `campoInvalido`
    // tells which field (0..3) to correct.
    Resultado confirmar(const QString& dinheiro, const QString& cartao, const QString& cheque, const QString& outros);
    // "Cancelar": four zeros.
    void cancelar();
    int campoInvalido = -1;
};

// The main window's till commands. Their refusals are raised (Recusa, with
// the operator's text) for the command's edge to show; questions (the
// amount, the confirmations, the release) are asked on the way.
class Caixa {
public:
    Caixa(TDmTramix& dm, TDmClientes& clientes, TFuncoesPAF& paf) : m_dm(dm), m_clientes(clientes), m_paf(paf) {}

    // Shows the opening window modally (set by the window layer; tests
    // answer the logic directly).
    std::function<void(TAbreCaixa&)> mostraAbreCaixa;
    // Shows the counting window modally.
    std::function<void(TFechaCaixa&)> mostraFechaCaixa;
    // Asks an administrator or supervisor to release the action; true when
    // released.
    std::function<bool()> liberacao;

    void AbrirCaixa();
    void RegistrarSuprimento();
    void RegistrarSangria();
    void FecharCaixa();

private:
    TDmTramix& m_dm;
    TDmClientes& m_clientes;
    TFuncoesPAF& m_paf;

    void movimento(bool suprimento);
    bool operadorDoCaixa(const CaixaAberto& aberto) const;
    // SaldoCaixa of the positioned till (ErroSaldoCaixa when it cannot be
    // worked out).
    Money saldoAtual();
};

} // namespace pdv::till
