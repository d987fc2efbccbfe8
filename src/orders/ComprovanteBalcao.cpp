// The order receipt of the order-list mode: the whole sale as raw text on the
// printer named in cupom.ini [IMPRESSORA] NOME.
//
// The sale is read with queries of its own: the receipt is printed in the
// middle of the closing, while the module's data sets may hold changes that
// are not saved yet, and reloading them would throw those changes away.
//
// Numbers use the decimal comma of a Brazilian Windows ("12,50"), whatever
// the locale of this machine, padded on the left to their column.

#include "orders/ComprovanteBalcao.h"

#include "common/Globals.h"
#include "common/Impressora.h"
#include "common/Library.h"
#include "common/Money.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "sales/Colunas.h"
#include "sales/DmTramix.h"

#include <QByteArray>
#include <QDateTime>

namespace pdv {

namespace {

// Every receipt line ends with CR LF, since the lines go to the printer as raw text.
const QString kFimDeLinha = QStringLiteral("\r\n");
// The ESC byte, put before the control letters sent around the company name in the first header
// line.
const QString kEsc = QStringLiteral("\x1B");
// The 42-dash rule that separates the header, the items and the totals.
const QString kTracos = QString(42, QLatin1Char('-'));

namespace cp = colunas::pedido;
namespace cpi = colunas::pedido_itens;
namespace cfp = colunas::pedido_formapag;

QString texto(const db::Row& r, QLatin1String coluna) { return r.text(coluna); }
double numero(const db::Row& r, QLatin1String coluna) { return r.real(coluna); }

// A null value gives an empty string, so a sale without a delivery date or time leaves that spot
// blank in the city line. Otherwise only the date part is printed, as day/month/four-digit year.
QString data(const QVariant& v)
{
    return v.isNull() ? QString() : v.toDateTime().date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString hora(const QVariant& v) { return v.isNull() ? QString() : v.toDateTime().time().toString(QStringLiteral("hh:mm:ss")); }

// Tells whether the text has at least one ASCII digit. A CNPJCPF field holding only spaces or
// punctuation therefore counts as absent, and no customer line is printed.
bool temDigito(const QString& s)
{
    for (const QChar c : s) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            return true;
        }
    }
    return false;
}

// The receipt's lines, each with its CR LF.
QStringList linhasComprovante(const db::Row* empresa, const db::Row& pedido, const std::vector<db::Row>& itens,
                              const std::vector<db::Row>& pagamentos)
{
    QStringList l;
    // With no company row, every company field is empty, but the header lines still print with
    // only their fixed separators.
    const auto campoEmpresa = [&](const char* c) { return empresa ? texto(*empresa, QLatin1String(c)) : QString(); };

    l << kEsc + QStringLiteral("E ") + campoEmpresa("RAZAO_SOCIAL") + kEsc + QStringLiteral("F") + kEsc
             + QStringLiteral("5") + kFimDeLinha;
    l << QStringLiteral("CNPJ: ") + campoEmpresa("CNPJ_CPF").trimmed() + QStringLiteral(" - IE: ")
             + campoEmpresa("INSCRICAO_RG").trimmed() + kFimDeLinha;
    l << campoEmpresa("ENDERECO").trimmed() + QStringLiteral(", ") + campoEmpresa("NUMERO").trimmed()
             + QStringLiteral(" - ") + campoEmpresa("BAIRRO").trimmed() + kFimDeLinha;
    l << campoEmpresa("CIDADE").trimmed() + QStringLiteral(" - ") + campoEmpresa("UF") + QLatin1Char(' ')
             + data(pedido.value(cp::DATA_ENTREGA)) + QLatin1Char(' ')
             + hora(pedido.value(cp::HORA_ENTREGA)) + kFimDeLinha;
    l << QStringLiteral("          PEDIDO NUM.: ") + texto(pedido, cp::PEDIDO_NUM) + kFimDeLinha;
    l << QStringLiteral("RELATORIO GERENCIAL - NAO POSSUI VALOR FISCAL  \r\n");
    l << kTracos + kFimDeLinha;
    l << QStringLiteral("Codigo       Descricao\r\n");
    l << QStringLiteral("         Qtde       Un Val.Unit Val.Total\r\n");

    // Counts only the items whose CANCELADO is exactly "N". Any other value, an empty one
    // included, skips the item, so the item total can be lower than the number of rows.
    int impressos = 0;
    for (const db::Row& item : itens) {
        if (texto(item, cpi::CANCELADO) != QLatin1String("N")) {
            continue;
        }
        ++impressos;
        // The description loses its accents and is cut to 28 characters, so it fits after the code
        // on one line.
        l << texto(item, cpi::EAN13) + QLatin1Char(' ') + RemoveAcentos(texto(item, cpi::DESCRICAO)).left(28)
                 + kFimDeLinha;
        // The quantity is formatted with three decimals and the unit price and line total with
        // two, each padded to eight columns.
        l << QStringLiteral("     ") + FormataValorColuna(8, 3, numero(item, cpi::QUANTIDADE)) + QLatin1Char(' ')
                 + texto(item, cpi::UNIDADE) + QStringLiteral("         ") + FormataValorColuna(8, 2, numero(item, cpi::VALOR))
                 + QStringLiteral("  ") + FormataValorColuna(8, 2, numero(item, cpi::VALOR_TOTAL)) + kFimDeLinha;
    }

    l << kTracos + kFimDeLinha;
    l << QStringLiteral("QTD. Total de itens:  ") + QString::number(impressos) + kFimDeLinha;
    l << QStringLiteral("Valor dos produtos.:           ") + FormataValorColuna(10, 2, numero(pedido, cp::VALOR)) + kFimDeLinha;
    l << QStringLiteral("Valor Desconto.....:           ") + FormataValorColuna(10, 2, numero(pedido, cp::DESCONTO))
             + kFimDeLinha;
    l << QStringLiteral("Valor Acrescimos...:           ") + FormataValorColuna(10, 2, numero(pedido, cp::ACRESCIMO))
             + kFimDeLinha;
    l << QStringLiteral("Valor total Pedido :           ") + FormataValorColuna(10, 2, numero(pedido, cp::VALOR_TOTAL))
             + kFimDeLinha;

    // Only the last payment row is named; the change of every row counts.
    QString forma;
    // With no payment rows, the payment line still prints, with an empty name and a zero value.
    double valorForma = 0;
    Money troco;
    for (const db::Row& p : pagamentos) {
        forma = texto(p, cfp::DESCRICAO);
        valorForma = numero(p, cfp::VALOR);
        troco += Money::fromDouble(numero(p, cfp::TROCO));
    }
    // The name is padded or cut to exactly 11 characters, so the amount after it always starts in
    // the same column.
    l << QStringLiteral("FORMA DE PAGAMENTO :") + forma.leftJustified(11, QLatin1Char(' '), true)
             + FormataValorColuna(10, 2, valorForma) + kFimDeLinha;
    // The change line appears only when the summed change is above zero.
    if (troco > Money()) {
        l << QStringLiteral("Valor do troco...:             ") + FormataValorColuna(10, 2, troco) + kFimDeLinha;
    }
    l << QStringLiteral("LISTA DE PEDIDOS SEM VALOR FISCAL.\r\n");
    const QString documento = texto(pedido, cp::CNPJCPF);
    if (temDigito(documento)) {
        l << QStringLiteral("CLIENTE:") + documento + texto(pedido, cp::CLIENTE) + kFimDeLinha;
    }
    return l;
}

} // namespace

void ImprimirComprovanteBalcano(TDmTramix& dm, int fID)
{
    // The printer is opened before any query, so a missing printer is refused before the sale is
    // read.
    const std::unique_ptr<IImpressoraRaw> impressora = abreImpressoraRaw(dm.sNomeImpressora);
    if (!impressora) {
        throw Recusa(QStringLiteral("Impressora não encontrada. Defina em Configuraçòes de cupom"));
    }

    db::Connection& c = db::conexaoPadrao();
    const QVariantMap pID{{QStringLiteral("pID"), fID}};
    const auto pedidos = c.query(QStringLiteral("select * from pedido where pedido.id = :pID"), pID);
    // An unknown sale returns without writing to the already opened printer.
    if (pedidos.empty()) {
        return;
    }
    const auto itens =
        c.query(QStringLiteral("select * from pedido_itens i where i.idpedido = :pID order by i.id"), pID);
    const auto pagamentos =
        c.query(QStringLiteral("select * from pedido_formapag f where f.idpedido = :pID order by f.id"), pID);
    // The company row is chosen by IDEmpresaAtual, not by the sale, and reuses the same parameter
    // name.
    const auto empresas = c.query(QStringLiteral("select * from empresa where empresa.id = :pID"),
                                  {{QStringLiteral("pID"), IDEmpresaAtual}});

    const QStringList linhas =
        linhasComprovante(empresas.empty() ? nullptr : &empresas.front(), pedidos.front(), itens, pagamentos);

    // If the printer will not start a document, nothing is written and the call returns quietly.
    if (!impressora->iniciaDocumento(QString())) {
        return;
    }
    for (const QString& linha : linhas) {
        // Each line is turned into printer bytes by textoImpressora and written in receipt order.
        const QByteArray bytes = textoImpressora(linha);
        impressora->escreve(bytes.constData(), bytes.size());
    }
    impressora->terminaDocumento();
}

} // namespace pdv
