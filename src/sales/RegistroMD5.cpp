#include "sales/RegistroMD5.h"

#include "common/Library.h"
#include "common/Rotinas.h"
#include "sales/DmTramix.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace pdv {

namespace {

using db::SqlType;

const QString kCampoMD5 = QStringLiteral("MD5REGISTRO");

// The zero date: a time column and a missing date are written on it.
const QDate kDataZero(1899, 12, 30);

bool nulo(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Leading and trailing characters up to the blank go; everything else,
// non-breaking spaces included, stays.
QString apara(const QString& s)
{
    qsizetype ini = 0;
    qsizetype fim = s.size();
    while (ini < fim && s.at(ini).unicode() <= 0x20) {
        ++ini;
    }
    while (fim > ini && s.at(fim - 1).unicode() <= 0x20) {
        --fim;
    }
    return s.mid(ini, fim - ini);
}

// Numbers as the database will hold them: a value set on a scaled column
// is stored rounded to its decimals and a FLOAT column keeps single
// precision, so the digest computed while saving must see the same value
// the check will read back.
QString textoDecimal(const db::Column& c, const QVariant& v)
{
    if (nulo(v)) {
        return QStringLiteral("0");
    }
    double x = v.toDouble();
    if (std::isfinite(x)) {
        if (c.type == SqlType::Float) {
            x = double(float(x));
        } else if (c.scale < 0) {
            const double fator = std::pow(10.0, -c.scale);
            x = double(std::llround(x * fator)) / fator;
        }
    }
    return FloatToStrGeneral(x, QLatin1Char(','));
}

// Date and time of a value, the way the column stores it: a DATE keeps the
// day only, a TIME the time of day only (on the zero date), a time of day
// set on a TIMESTAMP sits on the zero date, a date set on it at midnight.
QString textoDataHora(const db::Column& c, const QVariant& v)
{
    QDate data = kDataZero;
    QTime hora(0, 0);
    if (!nulo(v)) {
        switch (v.typeId()) {
        case QMetaType::QDate:
            data = v.toDate();
            break;
        case QMetaType::QTime:
            hora = v.toTime();
            break;
        default: {
            const QDateTime dt = v.toDateTime();
            data = dt.date();
            hora = dt.time();
            break;
        }
        }
    }
    if (c.type == SqlType::Date) {
        hora = QTime(0, 0);
    } else if (c.type == SqlType::Time) {
        data = kDataZero;
    }
    if (!data.isValid()) {
        data = kDataZero;
    }
    QString s = data.toString(QStringLiteral("dd/MM/yyyy"));
    if (hora.isValid() && hora.msecsSinceStartOfDay() != 0) {
        s += QLatin1Char(' ') + hora.toString(QStringLiteral("HH:mm:ss"));
    }
    return s;
}

// What one column adds to the text (see the table in the header).
QString parte(const db::Column& c, const QVariant& v)
{
    switch (c.type) {
    case SqlType::Varying:
        return nulo(v) ? QString() : apara(v.toString());
    case SqlType::Long:
        if (c.scale == 0) {
            return nulo(v) ? QStringLiteral("0") : QString::number(v.toLongLong());
        }
        return textoDecimal(c, v);
    case SqlType::Short:
    case SqlType::Int64:
        return c.scale < 0 ? textoDecimal(c, v) : QString();
    case SqlType::Float:
    case SqlType::Double:
        return textoDecimal(c, v);
    case SqlType::Timestamp:
    case SqlType::Date:
    case SqlType::Time:
        return textoDataHora(c, v);
    default:
        return {};
    }
}

// Names are those the data sets give their fields (db::uniqueFieldNames), so
// a row read with the items' join skips the same columns.
bool campoIgnorado(const QString& nome)
{
    return nome == kCampoMD5 || nome == QLatin1String("COO_1") || nome == QLatin1String("CCF_1");
}

// ---- the digest step of a data set's save handler

using Regra = std::function<void(db::DataSet&)>;

// A named type so that a rule added later can find the step in the
// handler and go before the digest.
struct PassoMD5 {
    std::shared_ptr<std::vector<Regra>> regras = std::make_shared<std::vector<Regra>>();
    std::function<bool()> pularRegras;

    void operator()(db::DataSet& d) const
    {
        if (!(pularRegras && pularRegras())) {
            // By index: a rule may add another one.
            for (size_t i = 0; i < regras->size(); ++i) {
                const Regra regra = (*regras)[i];
                regra(d);
            }
        }
        d.setField(kCampoMD5, CalculaMD5Registro(d));
    }
};

// True when the step was installed now (false when it was already there).
bool instalaPasso(db::DataSet& ds, std::function<bool()> pularRegras)
{
    if (auto* passo = ds.beforePost.target<PassoMD5>()) {
        if (pularRegras) {
            passo->pularRegras = std::move(pularRegras);
        }
        return false;
    }
    PassoMD5 passo;
    if (ds.beforePost) {
        passo.regras->push_back(std::move(ds.beforePost));
    }
    passo.pularRegras = std::move(pularRegras);
    ds.beforePost = std::move(passo);
    return true;
}

// ---- the check

struct ConsultaMD5 {
    QString tabela;  // to tell a missing table from other failures
    QString sql;
    bool porId2;     // the compared row is the one whose ID is the second id
};

bool consultaDoTipo(int tipo, ConsultaMD5& q)
{
    switch (tipo) {
    case 0:
        q = {QStringLiteral("PEDIDO"), QStringLiteral("select * from pedido where pedido.id = :pID"), false};
        return true;
    case 1:
        q = {QStringLiteral("PEDIDO_ITENS"),
             QStringLiteral("select * from pedido_itens where pedido_itens.idpedido = :pID"), true};
        return true;
    case 2:
    case 3:
        q = {QStringLiteral("PRODUTOS"), QStringLiteral("select * from produtos where produtos.id = :pID"), false};
        return true;
    case 5:
        q = {QStringLiteral("REGISTRO60M"), QStringLiteral("select * from registro60m where registro60m.id = :pID"),
             false};
        return true;
    case 6:
        q = {QStringLiteral("REGISTRO60A"),
             QStringLiteral("select * from registro60a where registro60a.id_reg60m = :pID"), true};
        return true;
    case 7:
        q = {QStringLiteral("CONTROLEDOCECF"),
             QStringLiteral("select * from controledocecf where controledocecf.id = :pID"), false};
        return true;
    case 8:
        q = {QStringLiteral("PEDIDO_FORMAPAG"),
             QStringLiteral("select * from pedido_formapag where pedido_formapag.idpedido = :pID"), true};
        return true;
    case 9:
        q = {QStringLiteral("ABASTECIMENTOS"),
             QStringLiteral("select * from abastecimentos where abastecimentos.id = :pID"), false};
        return true;
    case 10:
        q = {QStringLiteral("PAF_REGISTRO_A2"), QStringLiteral("select * from paf_registro_a2 a where a.id = :pid"),
             false};
        return true;
    default:
        return false;
    }
}

bool confere(const QString& gravado, const QString& calculado) { return gravado.trimmed() == calculado.trimmed(); }

} // namespace

QString TextoMD5Registro(const db::Columns& cols, const std::vector<QVariant>& values)
{
    if (cols.size() != values.size()) {
        throw std::invalid_argument("TextoMD5Registro: number of values differs from the number of columns");
    }
    const std::vector<QString> nomes = db::uniqueFieldNames(cols);
    QString texto;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (!campoIgnorado(nomes[i])) {
            texto += parte(cols[i], values[i]);
        }
    }
    return texto;
}

QString CalculaMD5Registro(const db::Columns& cols, const std::vector<QVariant>& values)
{
    return MD5Texto(TextoMD5Registro(cols, values));
}

QString CalculaMD5Registro(const db::DataSet& ds) { return CalculaMD5Registro(ds.columns(), ds.currentValues()); }

QString CalculaMD5Registro(const db::Row& row) { return CalculaMD5Registro(row.columns(), row.values()); }

bool VerificaMD5Registro(TDmTramix& dm, int tipo, int id, int id2)
{
    if (tipo == 4) {
        const db::DataSet& dt = dm.CdsDadosTecnicos;
        if (!dt.isOpen() || dt.isEmpty() || !dt.hasField(kCampoMD5)) {
            return false;
        }
        return confere(dt.text(kCampoMD5), CalculaMD5Registro(dt));
    }

    ConsultaMD5 q;
    if (!consultaDoTipo(tipo, q)) {
        return false;
    }
    db::Connection& conn = dm.CdsPedidos.connection();
    std::vector<db::Row> linhas;
    try {
        linhas = conn.query(q.sql, {{QStringLiteral("pID"), id}});
    } catch (const db::Error&) {
        // Tables of modules this database does not have yet hold no rows to
        // vouch for; any other failure is not a verdict on the row.
        if (conn.tableExists(q.tabela)) {
            throw;
        }
        return false;
    }

    for (const db::Row& linha : linhas) {
        if (q.porId2 && linha.value(QStringLiteral("ID")).toInt() != id2) {
            continue;
        }
        const int i = linha.indexOf(kCampoMD5);
        const QString gravado = i < 0 || nulo(linha.at(i)) ? QString() : linha.at(i).toString();
        return confere(gravado, CalculaMD5Registro(linha));
    }
    return false; // not found: an empty stored digest never matches
}

bool AjustarMD5Pedido(TDmTramix& dm, int idPedido)
{
    struct Restaura {
        bool& flag;
        ~Restaura() { flag = false; }
    } restaura{dm.xAtMD5};
    dm.xAtMD5 = true;

    if (!dm.Dados_Pedido(idPedido, 0)) {
        return true;
    }
    dm.CdsPedidos.edit();
    if (!GravaDados(dm.CdsPedidos)) {
        dm.CdsPedidos.cancelUpdates();
        return false;
    }

    // Stop at the first save that fails: its change would otherwise ride
    // along with every later save and fail each of them again.
    db::DataSet& itens = dm.CdsPedidoItens;
    dm.Dados_PedidoItens(idPedido);
    itens.first();
    while (!itens.eof()) {
        itens.edit();
        if (!GravaDados(itens)) {
            itens.cancelUpdates();
            return false;
        }
        itens.next();
    }
    return true;
}

void instalaMD5(db::DataSet& ds, std::function<bool()> pularRegras) { instalaPasso(ds, std::move(pularRegras)); }

void encadeiaAntesDoMD5(db::DataSet& ds, std::function<void(db::DataSet&)> regra)
{
    if (!regra) {
        return;
    }
    if (auto* passo = ds.beforePost.target<PassoMD5>()) {
        passo->regras->push_back(std::move(regra));
        return;
    }
    if (!ds.beforePost) {
        ds.beforePost = std::move(regra);
        return;
    }
    ds.beforePost = [anterior = std::move(ds.beforePost), regra = std::move(regra)](db::DataSet& d) {
        anterior(d);
        regra(d);
    };
}

void instalaRegrasMD5(TDmTramix& dm)
{
    auto emAjuste = [&dm] { return dm.xAtMD5; };
    instalaMD5(dm.CdsPedidos, emAjuste);
    instalaMD5(dm.CdsPedidoItens, emAjuste);

    if (instalaPasso(dm.CdsPedidoFP, {})) {
        // The payment carries the counters of the document it paid.
        encadeiaAntesDoMD5(dm.CdsPedidoFP, [&dm](db::DataSet& fp) {
            const db::DataSet& pedido = dm.CdsPedidos;
            if (!pedido.isOpen() || pedido.isEmpty()) {
                return;
            }
            for (const char* campo : {"COO", "CCF", "GNF", "NUMSERIEECF"}) {
                const QString nome = QString::fromLatin1(campo);
                fp.setField(nome, pedido.field(nome));
            }
        });
    }

    instalaMD5(dm.CdsControleDoc);
    instalaMD5(dm.CdsDadosTecnicos);
}

} // namespace pdv
