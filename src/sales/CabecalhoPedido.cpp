// The sale header: opening it, the rule every save of it runs, and the
// totals of its items and payments.

#include "sales/DmTramix.h"

#include "common/ClienteCupom.h"
#include "common/Library.h"
#include "common/Rotinas.h"
#include "sales/Colunas.h"
#include "sales/RegistroMD5.h"

#include <algorithm>
#include <stdexcept>

namespace pdv {

namespace {

namespace cp = colunas::pedido;
namespace ccl = colunas::classificacao;

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

// Classification kinds that number the document.
constexpr int kTipoPreVenda = 2;
constexpr int kTipoDAV = 3;
constexpr int kTipoDAVOS = 4;

// The settings are read where the new-row defaults read them, so that the
// default customer the rule refuses on a DAV is the one the row was given.
QVariant configuracao(const db::DataSet& config, const QString& coluna)
{
    if (!config.isOpen() || config.isEmpty() || !config.hasField(coluna)) {
        return {};
    }
    return config.field(coluna);
}

bool vazio(const db::DataSet& d, const QString& campo) { return d.isNull(campo) || d.text(campo).trimmed().isEmpty(); }

const TFuncoesPAF& paf(const TDmTramix& dm)
{
    if (!dm.PAFECF) {
        throw std::logic_error("the sales module was not created (no PAFECF)");
    }
    return *dm.PAFECF;
}

// Next value of the generator `prefixo`_ID on the header's own database,
// ten digits with leading zeros. Generators hand a value out once, whatever
// the transactions do, so two terminals saving at once never share it.
QString proximoNumero(db::DataSet& d, const QString& prefixo)
{
    return ZerosEsquerda(QString::number(d.connection().nextId(prefixo)), 10);
}

bool contatoExiste(db::Connection& conn, int id)
{
    return !conn.query(QStringLiteral("select contato.id from contato where contato.id = :pID"),
                       {{QStringLiteral("pID"), id}})
                .empty();
}

// The tax totals over the sale's live item rows as stored: a cancelled line
// is not sold and carries no tax. The header keeps the database's plain
// sums, so that it always equals the sum of its live lines as the back
// office and the legal files add them; a sale without live lines gets
// nulls, as the sums come back.
void totalizaImpostos(db::DataSet& d, int /*decimais*/)
{
    QString sql = QStringLiteral("select ");
    for (size_t i = 0; i < cp::totaisImpostos.size(); ++i) {
        const QString coluna = QString(cp::totaisImpostos[i]).toLower();
        sql += (i ? QStringLiteral(", sum(i.") : QStringLiteral("sum(i.")) + coluna + QStringLiteral(") as ") + coluna;
    }
    sql += QStringLiteral(" from pedido_itens i where i.idpedido = :pID and coalesce(i.cancelado, 'N') <> 'S'");
    const auto linhas = d.connection().query(sql, {{QStringLiteral("pID"), d.field(cp::ID)}});
    if (linhas.empty()) {
        return;
    }
    for (size_t i = 0; i < cp::totaisImpostos.size(); ++i) {
        d.setField(cp::totaisImpostos[i], linhas.front().at(int(i)));
    }
}

// The header save rule, in its order. A refusal raises db::Abort with the
// operator's text; the row then stays in edit with its values.
void regraCabecalho(TDmTramix& dm, db::DataSet& d)
{
    if (dm.xAtMD5) {
        return; // only the digest is refreshed
    }

    for (const QLatin1String campo : {cp::DESCONTO, cp::ACRESCIMO, cp::VALOR}) {
        if (Money::fromDouble(d.real(campo)) < Money()) {
            throw db::Abort(QStringLiteral("Não é permitido valores negativos!!!"));
        }
    }

    db::DataSet& classificacao = dm.CdsClassificacao;
    if (!classificacao.isOpen()) {
        dm.Dados_PedidoClassificacao(1, 0, false);
    }
    const bool achou =
        !d.isNull(cp::ID_CLASSIFICACAO) && classificacao.locate(ccl::ID, d.field(cp::ID_CLASSIFICACAO));
    if (achou) {
        d.setField(cp::NATOP, classificacao.field(ccl::NATOP));
        d.setField(cp::MODELO, classificacao.field(ccl::MODELO));
        d.setField(cp::TIPO_PEDIDO, classificacao.field(ccl::TIPO));
    } else {
        d.setField(cp::NATOP, QStringLiteral("VENDA DE MERCADORIAS"));
    }
    // Not found, the classification the data set is on still decides the
    // rules below (the default one the open routine loaded).
    const bool temClassificacao = !classificacao.isEmpty();
    const int tipo = temClassificacao ? classificacao.integer(ccl::TIPO) : 0;
    const QString devolucao = temClassificacao ? classificacao.text(ccl::DEVOLUCAO) : QString();

    if (!devolucao.trimmed().isEmpty()) {
        d.setField(cp::DEVOLUCAO, devolucao);
    }

    if (tipo == kTipoDAV
        && d.integer(cp::IDCLIENTE) == configuracao(dm.CdsConfig, QStringLiteral("CLIENTE_PADRAO")).toInt()) {
        throw db::Abort(QStringLiteral("Não é permitido DAV com cliente padrão!!!"));
    }
    if (d.isNull(cp::IDCLIENTE) || d.integer(cp::IDCLIENTE) < 0) {
        throw db::Abort(QStringLiteral("É necessário informar o cliente!!!"));
    }

    totalizaImpostos(d, paf(dm).gDecimais);

    // Numbers are given only to a document still open: not confirmed and
    // without a fiscal counter.
    const bool aberto = d.text(cp::CONFIRMADA) == N && d.integer(cp::COO) == 0;
    if (tipo != kTipoPreVenda) {
        if (!vazio(d, cp::NUMPV) && aberto) {
            d.setField(cp::NUMPV, QVariant());
        }
    } else if (vazio(d, cp::NUMPV) && aberto) {
        d.setField(cp::NUMPV, proximoNumero(d, QStringLiteral("NUMPV")));
    }

    if (tipo != kTipoDAV && tipo != kTipoDAVOS) {
        if (d.text(cp::DAV) == S && aberto) {
            d.setField(cp::DAV, N);
            d.setField(cp::NUMDAV, QVariant());
        }
    } else if (d.text(cp::DAV) == N && aberto) {
        d.setField(cp::DAV, S);
        // A DAV keeps the number it was given: opening it again stamps DAV
        // "N" when the flag is not passed, and a second number would leave
        // the first one issued to no document.
        if (vazio(d, cp::NUMDAV)) {
            d.setField(cp::NUMDAV, proximoNumero(d, QStringLiteral("NUMDAV")));
        }
    }

    d.setField(cp::SINCRONIZADO, N);
    // The digest step follows (sales/RegistroMD5), over these final values.
}

} // namespace

void TDmTramix::instalaRegraCabecalho()
{
    encadeiaAntesDoMD5(CdsPedidos, [this](db::DataSet& d) { regraCabecalho(*this, d); });
}

bool TDmTramix::IncluirCupomExecute(QString& mensagem, bool dav, bool preVenda)
{
    mensagem.clear();
    try {
        db::DataSet& p = CdsPedidos;
        const bool carregado = p.isOpen() && (p.editing() || !p.isEmpty());
        if (!dav && !preVenda && carregado && p.integer(cp::ID_MESA) < 1 && p.text(cp::ABASTECIMENTO) == S) {
            return true; // a fuel sale opened by the dispensing screen stays as it is
        }

        paf(*this);
        TFuncoesPAF& holder = *PAFECF;
        holder.gCDC = holder.gCOO = holder.gGNF = holder.gGRG = holder.gCCF = holder.gCRZ = holder.gCRO = 0;

        CdsClassificacao.open(QStringLiteral("select * from classificacao where classificacao.id = :pID "
                                             "order by classificacao.descricao"),
                              {{QStringLiteral("pID"),
                                configuracao(CdsConfig, QStringLiteral("CLASSIFICA_PADRAO")).toInt()}});

        if (carregado) {
            if (!p.editing()) {
                p.edit();
            }
        } else {
            if (!p.isOpen()) {
                Dados_Pedido(0, 0); // no rows: the columns to append to
            }
            p.append();
        }

        p.setField(cp::COO, holder.gCOO);
        p.setField(cp::CCF, holder.gCCF);
        p.setField(cp::GNF, holder.gGNF);
        p.setField(cp::CAIXA, holder.gCaixa);
        // The serial the fiscal printer reports; no printer model is set, so
        // it reports none.
        p.setField(cp::NUMSERIEECF, QStringLiteral(""));
        p.setField(cp::DATA_ENTREGA, DataAtualRegistro());
        p.setField(cp::HORA_ENTREGA, HoraAtualRegistro());
        p.setField(cp::DAV, dav ? S : N);

        const TClienteCupom& cliente = gClienteCupom;
        if (cliente.ID != 0 && contatoExiste(p.connection(), cliente.ID)) {
            p.setField(cp::IDCLIENTE, cliente.ID);
            p.setField(cp::CLIENTE, cliente.Cliente);
            p.setField(cp::END_ENTREGA, cliente.Endereco);
            p.setField(cp::NUM_END_ENTREGA, cliente.Numero);
            p.setField(cp::COMPL_END_ENTREGA, cliente.Complemento);
            p.setField(cp::BAIRRO_END_ENTREGA, cliente.Bairro);
            p.setField(cp::CID_END_ENTREGA, cliente.Cidade);
            p.setField(cp::UF_END_ENTREGA, cliente.UF);
            p.setField(cp::CEP_END_ENTREGA, cliente.Cep);
            p.setField(cp::CNPJCPF, cliente.CPF);
            p.setField(cp::INSCEST, cliente.Identidade);
            p.setField(cp::PLACA_VEIC, cliente.Placa);
            p.setField(cp::ODOMETRO, cliente.Odometro);
        }

        GravaDadosOuFalha(p);
        return true;
    } catch (const Recusa& recusa) {
        mensagem = recusa.texto();
        throw;
    } catch (const std::exception& falha) {
        mensagem = QString::fromUtf8(falha.what());
        throw;
    }
}

int TDmTramix::decimaisPagamento() const { return std::min(paf(*this).gDecimais, 2); }

Money TDmTramix::RetornaTotalCupom(int idPedido)
{
    const int decimais = decimaisPagamento();
    const auto linhas = CdsPedidos.connection().query(
        QStringLiteral("select pedido_itens.valor_total as valor from pedido_itens "
                       "where pedido_itens.idpedido = :pID and pedido_itens.cancelado = :pCancelado"),
        {{QStringLiteral("pID"), idPedido}, {QStringLiteral("pCancelado"), N}});
    SomaTruncada soma(decimais);
    for (const db::Row& linha : linhas) {
        soma += TruncaValor(decimais, linha.real(QStringLiteral("VALOR")));
    }
    return soma.total();
}

Money TDmTramix::RetornaTotalFormaPafCupom(int idPedido)
{
    const int decimais = decimaisPagamento();
    const QVariant total =
        CdsPedidos.connection().scalar(QStringLiteral("select sum(fp.valor) as total from pedido_formapag fp "
                                                      "where fp.idpedido = :pID"),
                                       {{QStringLiteral("pID"), idPedido}});
    return TruncaValor(decimais, total.toDouble());
}

} // namespace pdv
