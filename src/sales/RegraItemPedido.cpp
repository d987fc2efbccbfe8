#include "sales/RegraItemPedido.h"

#include "common/Rotinas.h"
#include "common/ValorDigitado.h"
#include "sales/ConfigEmpresa.h"
#include "sales/DmTramix.h"
#include "sales/RegistroMD5.h"

#include <stdexcept>

namespace pdv {

namespace {

// An exact amount in units of 10^-12: wide enough for a unit price times a
// quantity (eight decimals) times a rate (four more) without cutting, so a
// value the rule stores "not cut" keeps every decimal it has.
using Exato = __int128;
constexpr qint64 kPorMoney = 100'000'000; // 10^-4 -> 10^-12
constexpr Exato kUm = Exato(kPorMoney) * Money::kUnitsPerOne;

// A product that leaves the range fails instead of wrapping (only absurd
// stored values get there).
Exato vezes(Exato a, Exato b)
{
    Exato r;
    if (__builtin_mul_overflow(a, b, &r)) {
        throw std::overflow_error("item: valor fora do intervalo");
    }
    return r;
}

Exato exato(Money m) { return Exato(m.units()) * kPorMoney; }

// a x taxa / 100, cut toward zero at the twelfth decimal.
template <class Tag>
Exato aplica(Exato a, FixedPoint4<Tag> taxa)
{
    return vezes(a, taxa.units()) / (Money::kUnitsPerOne * 100);
}

// Cut toward zero to two decimals (integer division truncates toward zero).
Exato cortaDuas(Exato a)
{
    constexpr Exato passo = kUm / 100;
    return a / passo * passo;
}

// Only for values already cut to at most four decimals.
Money money(Exato a) { return Money::fromUnits(qint64(a / kPorMoney)); }

// The double nearest to the exact value: the trailing zeros go first, so a
// value such as 1,32867 becomes 132867 / 10^5, one correctly rounded division.
double paraDouble(Exato a)
{
    static constexpr double potencias[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    int escala = 12;
    while (escala > 0 && a % 10 == 0) {
        a /= 10;
        --escala;
    }
    constexpr Exato limite = Exato(1) << 53;
    if (a < limite && a > -limite) {
        return double(qint64(a)) / potencias[escala];
    }
    return double(static_cast<long double>(a) / potencias[escala]);
}

Money moneyDe(const QVariant& v) { return Money::fromDouble(v.toDouble()); }
Percentual taxaDe(const QVariant& v) { return Percentual::fromDouble(v.toDouble()); }
Quantidade quantidadeDe(const QVariant& v) { return Quantidade::fromDouble(v.toDouble()); }

// The sale header the line belongs to: the open one in CdsPedidos when it is
// that sale, else the stored row. A line is never given another sale's
// counters.
struct Cabecalho {
    bool achado = false;
    int tipoPedido = 0;
    QString modelo;
    QString uf;
    QVariant coo, ccf, gnf, numSerie;
};

Cabecalho cabecalhoDoItem(const TDmTramix& dm, const QVariant& idPedido)
{
    Cabecalho c;
    const db::DataSet& p = dm.CdsPedidos;
    auto copia = [&c](auto&& valor) {
        c.achado = true;
        c.tipoPedido = valor(QStringLiteral("TIPO_PEDIDO")).toInt();
        c.modelo = valor(QStringLiteral("MODELO")).toString();
        c.uf = valor(QStringLiteral("UF_END_ENTREGA")).toString();
        c.coo = valor(QStringLiteral("COO"));
        c.ccf = valor(QStringLiteral("CCF"));
        c.gnf = valor(QStringLiteral("GNF"));
        c.numSerie = valor(QStringLiteral("NUMSERIEECF"));
    };
    if (p.isOpen() && (p.editing() || !p.isEmpty()) && p.field(QStringLiteral("ID")) == idPedido) {
        copia([&p](const QString& n) { return p.field(n); });
        return c;
    }
    const auto linhas = db::conexaoPadrao().query(QStringLiteral("select * from pedido where pedido.id = :pID"),
                                                  {{QStringLiteral("pID"), idPedido}});
    if (!linhas.empty()) {
        const db::Row& r = linhas.front();
        copia([&r](const QString& n) { return r.value(n); });
    }
    return c;
}

void regraItem(TDmTramix& dm, db::DataSet& d)
{
    if (dm.xAtMD5) {
        return; // only the digest, stored by the step that follows
    }
    const Money valor = moneyDe(d.field(QStringLiteral("VALOR")));
    const Quantidade quantidade = quantidadeDe(d.field(QStringLiteral("QUANTIDADE")));
    const Money desconto = moneyDe(d.field(QStringLiteral("DESCONTO")));
    const Money acrescimo = moneyDe(d.field(QStringLiteral("ACRESCIMO")));
    if (desconto < Money() || acrescimo < Money() || valor <= Money() || quantidade <= Quantidade()) {
        throw db::Abort(QString::fromUtf8(kMsgItemValoresNegativos));
    }

    // A live line past the largest amount the program takes, or one that
    // takes its sale past it, could never be paid nor put on a document (a
    // line already there can still be cancelled).
    if (d.text(QStringLiteral("CANCELADO")) != QLatin1String("S")) {
        const Exato limite = exato(kLimiteValor);
        const Exato totalLinha =
            vezes(vezes(valor.units(), quantidade.units()), Money::kUnitsPerOne) - exato(desconto) + exato(acrescimo);
        if (totalLinha > limite) {
            throw db::Abort(QString::fromUtf8(kMsgItemValorInvalido));
        }
        const QVariant outras = db::conexaoPadrao().scalar(
            QStringLiteral("select sum(i.valor_total) from pedido_itens i where i.idpedido = :pPedido "
                           "and i.id <> :pID and coalesce(i.cancelado, 'N') <> 'S'"),
            {{QStringLiteral("pPedido"), d.field(QStringLiteral("IDPEDIDO"))}, {QStringLiteral("pID"), d.field(QStringLiteral("ID"))}});
        const double soma = outras.isNull() ? 0.0 : outras.toDouble();
        if (soma > kLimiteValor.toDouble() || exato(Money::fromDouble(soma)) + totalLinha > limite) {
            throw db::Abort(QString::fromUtf8(kMsgItemValorInvalido));
        }
    }

    const int idProduto = d.field(QStringLiteral("IDPRODUTO")).toInt();
    // Only this line's quantity is compared with the stock, as the rule
    // always did; the lines already in the sale are not added to it.
    if (gConfigEmpresa.ESTOQUE_NEGATICO == QLatin1String("N") && !dm.xSolucaoPendentes
        && !EstoqueSuficiente(idProduto, quantidade)) {
        throw db::Abort(QString::fromUtf8(kMsgItemEstoqueNegativo));
    }
    if (idProduto == 0) {
        throw db::Abort(QString::fromUtf8(kMsgItemSemProduto));
    }

    auto& conn = db::conexaoPadrao();
    const Cabecalho venda = cabecalhoDoItem(dm, d.field(QStringLiteral("IDPEDIDO")));
    const bool porEstado = venda.tipoPedido == 0 && venda.modelo.trimmed() == QLatin1String("55");
    db::Row estado;
    if (porEstado) {
        const auto linhas = conn.query(QStringLiteral("select * from produto_aliquota "
                                                      "where produto_aliquota.idproduto = :pID "
                                                      "and produto_aliquota.uf = :pUF"),
                                       {{QStringLiteral("pID"), idProduto}, {QStringLiteral("pUF"), venda.uf}});
        if (linhas.empty()) {
            throw db::Abort(QString::fromUtf8(kMsgItemSemAliquotaUF));
        }
        estado = linhas.front();
    }

    const auto produtos = conn.query(QStringLiteral("select * from produtos where produtos.id = :pID"),
                                     {{QStringLiteral("pID"), idProduto}});
    const db::Row produto = produtos.empty() ? db::Row() : produtos.front();
    auto doProduto = [&produto](const char* coluna) {
        const QString nome = QString::fromLatin1(coluna);
        return produto.indexOf(nome) >= 0 ? produto.value(nome) : QVariant();
    };
    const Money custo = moneyDe(doProduto("PRECO_COMPRA"));
    if (gConfigEmpresa.PERMITIRVALORNEGATIVO == QLatin1String("N") && custo > valor) {
        throw db::Abort(QString::fromUtf8(kMsgItemAbaixoDoCusto));
    }

    // Every check passed: compute the whole line before touching a field.
    const Percentual margem = moneyDe(d.field(QStringLiteral("VALOR_REAL"))) != valor
        ? MargemItem(valor, custo)
        : taxaDe(doProduto("MARGEM_LUCRO")).truncated(2);

    auto codigo = [&](const char* campoItem, const char* colunaEstado, const char* colunaProduto) {
        const QString atual = d.text(QString::fromLatin1(campoItem));
        if (!atual.trimmed().isEmpty()) {
            return atual;
        }
        return porEstado ? estado.text(QString::fromLatin1(colunaEstado)) : doProduto(colunaProduto).toString();
    };
    const QString cst = codigo("CST", "CST", "CST_INTERNO");
    const QString csosn = codigo("CSOSN", "CSOSN", "CSOSN_INTERNO");
    const QString cfop = codigo("CFOP", "CFOP", "CFOP_INTERNO");

    EntradaImpostosItem e;
    e.valor = valor;
    e.quantidade = quantidade;
    e.desconto = desconto;
    e.acrescimo = acrescimo;
    e.reducaoBase = porEstado ? taxaDe(estado.value(QStringLiteral("REDUCAO_BASE"))) : taxaDe(doProduto("REDUCAO_BASE"));
    e.mva = taxaDe(doProduto("MVA"));
    e.aliquotaIcms = porEstado ? taxaDe(estado.value(QStringLiteral("ALIQUOTA"))) : taxaDe(doProduto("ALIQUOTA_ICMS"));
    e.cstReferencia = porEstado ? estado.text(QStringLiteral("CST")) : doProduto("CST_INTERNO").toString();
    e.aliquotaPis = taxaDe(doProduto("ALIQUOTA_PIS"));
    e.aliquotaCofins = taxaDe(doProduto("ALIQUOTA_COFINS"));
    e.aliquotaIpi = taxaDe(doProduto("ALIQUOTA_IPI"));
    const ImpostosItem t = CalculaImpostosItem(e);

    if (gConfigEmpresa.ATUALIZAR_PRECO == QLatin1String("S")) {
        const Money diferenca = valor - moneyDe(doProduto("PRECO_VENDA"));
        const Money umCentavo = Money::fromUnits(100);
        if (diferenca > umCentavo || diferenca < -umCentavo) {
            AtualizaPrecoProduto(idProduto, 1, valor);
        }
    }

    d.setField(QStringLiteral("MARGEM"), margem.toDouble());
    d.setField(QStringLiteral("VALOR_TOTAL"), t.valorTotal);
    d.setField(QStringLiteral("CST"), cst);
    d.setField(QStringLiteral("CSOSN"), csosn);
    d.setField(QStringLiteral("CFOP"), cfop);
    d.setField(QStringLiteral("REDUCAO_BASE"), e.reducaoBase.toDouble());
    d.setField(QStringLiteral("MVA"), e.mva.toDouble());
    d.setField(QStringLiteral("CST_PIS"), doProduto("CST_PIS"));
    d.setField(QStringLiteral("BASE_PIS"), t.base);
    d.setField(QStringLiteral("ALIQ_PIS"), e.aliquotaPis.toDouble());
    d.setField(QStringLiteral("VALOR_PIS"), t.valorPis.toDouble());
    d.setField(QStringLiteral("CST_COFINS"), doProduto("CST_COFINS"));
    d.setField(QStringLiteral("BASE_COFINS"), t.base);
    d.setField(QStringLiteral("ALIQ_COFINS"), e.aliquotaCofins.toDouble());
    d.setField(QStringLiteral("VALOR_COFINS"), t.valorCofins.toDouble());
    d.setField(QStringLiteral("BASE_IPI"), t.base);
    d.setField(QStringLiteral("ALIQ_IPI"), e.aliquotaIpi.toDouble());
    d.setField(QStringLiteral("VALOR_IPI"), t.valorIpi.toDouble());
    d.setField(QStringLiteral("BASE_ICMS"), t.baseIcms);
    d.setField(QStringLiteral("ALIQ_ICMS"), t.aliquotaIcms.toDouble());
    d.setField(QStringLiteral("VALOR_ICMS"), t.valorIcms.toDouble());
    d.setField(QStringLiteral("BASE_ICMS_ST"), t.baseIcmsSt);
    d.setField(QStringLiteral("ALIQ_ICMS_ST"), t.aliquotaIcmsSt.toDouble());
    d.setField(QStringLiteral("VALOR_ICMS_ST"), t.valorIcmsSt.toDouble());
    if (venda.achado) {
        d.setField(QStringLiteral("COO"), venda.coo);
        d.setField(QStringLiteral("CCF"), venda.ccf);
        d.setField(QStringLiteral("GNF"), venda.gnf);
        d.setField(QStringLiteral("NUMSERIEECF"), venda.numSerie);
    }
}

} // namespace

Percentual MargemItem(Money valor, Money custo)
{
    // In hundredths of a percent: (valor - custo) / valor x 100 x 100, the
    // division cutting toward zero.
    if (valor.isZero()) {
        throw std::invalid_argument("MargemItem: valor zero");
    }
    const Exato centesimos = Exato((valor - custo).units()) * 10000 / valor.units();
    return Percentual::fromUnits(qint64(centesimos * 100));
}

ImpostosItem CalculaImpostosItem(const EntradaImpostosItem& e)
{
    ImpostosItem t;
    const Exato total = vezes(vezes(e.valor.units(), e.quantidade.units()), Money::kUnitsPerOne)
        - exato(e.desconto) + exato(e.acrescimo);
    t.valorTotal = paraDouble(total);

    Exato base = total;
    if (e.reducaoBase > Percentual()) {
        const Percentual resto = Percentual::fromUnits(100 * Money::kUnitsPerOne) - e.reducaoBase;
        base = cortaDuas(aplica(base, resto));
    }
    t.base = paraDouble(base);
    t.valorPis = money(cortaDuas(aplica(base, e.aliquotaPis)));
    t.valorCofins = money(cortaDuas(aplica(base, e.aliquotaCofins)));
    t.valorIpi = money(cortaDuas(aplica(base, e.aliquotaIpi)));

    // The situation is the second and third characters of the code: "060" is "60".
    const QString situacao = e.cstReferencia.mid(1, 2);
    if (situacao == QLatin1String("00") || situacao == QLatin1String("10") || situacao == QLatin1String("20")) {
        t.baseIcms = paraDouble(base);
        t.aliquotaIcms = e.aliquotaIcms;
        t.valorIcms = money(cortaDuas(aplica(base, e.aliquotaIcms)));
    }
    if (situacao == QLatin1String("10") || situacao == QLatin1String("60") || situacao == QLatin1String("70")) {
        const Exato baseSt = base + aplica(base, e.mva);
        t.baseIcmsSt = paraDouble(baseSt);
        t.aliquotaIcmsSt = e.aliquotaIcms;
        t.valorIcmsSt = money(cortaDuas(aplica(baseSt, e.aliquotaIcms)));
    }
    return t;
}

void instalaRegraItemPedido(TDmTramix& dm)
{
    encadeiaAntesDoMD5(dm.CdsPedidoItens, [&dm](db::DataSet& d) { regraItem(dm, d); });
}

} // namespace pdv
