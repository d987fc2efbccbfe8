// The management slips of the till and of store-credit sales, printed as raw
// text on the terminal's default receipt printer.
//
// Amounts are printed as a Brazilian Windows prints "0.00": two decimals with
// a decimal comma ("150,50"), whatever the locale of this machine. A slip
// that does not print throws ErroImpressao (common/Impressora.h).

#include "fiscal/Comprovantes.h"

#include "common/Impressora.h"
#include "common/Library.h"

#include <QStringList>

namespace pdv {

namespace {

const QString kReset = QStringLiteral("\x1B\x40");
const QString kFimDeLinha = QStringLiteral("\r\n");
const QString kAvancoPagina = QStringLiteral("\x0C");
// A blank line of the 44-column slip.
const QString kBranco = QString(44, QLatin1Char(' ')) + kFimDeLinha;

QString valor(Money v) { return FormataValorColuna(0, 2, v); }
QString data(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// One slip: reset, the pieces in order, form feed, as one job. A slip that
// did not print whole throws ErroImpressao with the reason: the caller
// decides what the operator hears.
void imprimeComprovante(const QStringList& partes)
{
    TCharPrinter impressora;
    impressora.OpenDoc(QString());
    impressora.SendData(kReset);
    for (const QString& parte : partes) {
        impressora.SendData(parte);
    }
    impressora.SendData(kAvancoPagina);
    impressora.CloseDoc();
    if (!impressora.erro().isEmpty()) {
        throw ErroImpressao(impressora.erro());
    }
}

// The body shared by withdrawals and supplies, after the title and its blank line.
QStringList corpoMovimentoCaixa(const QString& pCaixa, const QString& pOperador, Money pValor, const QDateTime& pData)
{
    return {QStringLiteral("CAIXA: ") + pCaixa + kFimDeLinha,
            QStringLiteral("OPERADOR: ") + pOperador + kFimDeLinha,
            QStringLiteral("DATA: ") + data(pData.date()) + kFimDeLinha,
            QStringLiteral("VALOR: ") + valor(pValor) + kFimDeLinha,
            kBranco,
            kBranco};
}

} // namespace

void EmiteGerencialSangriaNFCe(const QString& pCaixa, const QString& pOperador, Money pValor, const QDateTime& pData)
{
    imprimeComprovante(QStringList{QStringLiteral("              SANGRIA DE CAIXA              "), kBranco}
                       + corpoMovimentoCaixa(pCaixa, pOperador, pValor, pData));
}

void EmiteGerencialSSuprimentoNFCe(const QString& pCaixa, const QString& pOperador, Money pValor,
                                   const QDateTime& pData)
{
    imprimeComprovante(QStringList{QStringLiteral("           SUPRIMENTO DE CAIXA              "), kBranco}
                       + corpoMovimentoCaixa(pCaixa, pOperador, pValor, pData));
}

void EmiteGerencialVendaPrazoNFCe(const QString& pCliente, Money pValor, const QDate& pData)
{
    imprimeComprovante({QStringLiteral("              VENDA A PRAZO                 "),
                        QStringLiteral("DATA: ") + data(pData) + kFimDeLinha,
                        QStringLiteral("VALOR DO COMPRA: ") + valor(pValor) + kFimDeLinha,
                        QStringLiteral("CLIENTE: ") + pCliente.left(33) + kFimDeLinha,
                        kBranco,
                        kBranco,
                        kBranco,
                        QStringLiteral("   --------------------------------------   \r\n"),
                        QStringLiteral("           ASSINATURA DO CLIENTE            \r\n"),
                        kBranco,
                        QStringLiteral("     RECONHEÇO E PAGAREI A DIVIDA ACIMA     \r\n"),
                        kBranco});
}

} // namespace pdv
