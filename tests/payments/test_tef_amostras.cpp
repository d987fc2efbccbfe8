// The sample answers of the TEF manager (tests/data/tef/respostas) read as
// their index says: by the reader alone, and through the terminal's wait
// for them in the manager's response folder (under the name the manager
// gives them), where an unreadable answer is no answer and only an approval
// leaves a saved copy.

#include "DadosTeste.h"
#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "TefTeste.h"
#include "common/FuncoesPAF.h"
#include "payments/RespostaTef.h"
#include "payments/Tef.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pdv;

namespace {

const QString kId = QStringLiteral("101500");

struct Amostra {
    QString arquivo;
    bool siTef = false;
    QString nome;
    QString resultado;
    QMap<QString, QString> campos;
};

QList<Amostra> indice()
{
    QList<Amostra> r;
    const QString texto = QString::fromUtf8(test::dadosTeste(QStringLiteral("tef/respostas/indice.txt")));
    for (const QString& l : texto.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList c = t.split(QRegularExpression(QStringLiteral("\\s+")));
        if (c.size() < 4) {
            ADD_FAILURE() << "index line: " << t.toStdString();
            continue;
        }
        Amostra a{c[0], c[1] == QStringLiteral("sitef"), c[2], c[3], {}};
        for (int i = 4; i < c.size(); ++i) {
            const qsizetype eq = c[i].indexOf(QLatin1Char('='));
            a.campos.insert(c[i].left(eq), c[i].mid(eq + 1));
        }
        r << a;
    }
    return r;
}

QString valorDe(const RespostaTef& r, const QString& campo)
{
    if (campo == QStringLiteral("original")) return r.valorOriginal.toString(2);
    if (campo == QStringLiteral("saque")) return r.saque.toString(2);
    if (campo == QStringLiteral("desconto")) return r.desconto.toString(2);
    if (campo == QStringLiteral("nsu")) return r.nsu;
    if (campo == QStringLiteral("parcelas")) return QString::number(r.parcelas);
    if (campo == QStringLiteral("linhas")) return QString::number(r.quantLinhas);
    ADD_FAILURE() << "unknown field " << campo.toStdString();
    return {};
}

TEST(TefAmostras, EverySampleIsListedInTheIndex)
{
    QStringList listados;
    for (const Amostra& a : indice()) {
        listados << a.arquivo;
    }
    ASSERT_FALSE(listados.isEmpty());
    for (const QString& f : QDir(test::pastaDados(QStringLiteral("tef/respostas"))).entryList(QDir::Files)) {
        if (f != QStringLiteral("indice.txt")) {
            EXPECT_TRUE(listados.contains(f)) << f.toStdString() << " is not in the index";
        }
    }
}

TEST(TefAmostras, TheReaderMakesOfEachSampleWhatTheIndexSays)
{
    for (const Amostra& a : indice()) {
        SCOPED_TRACE(a.arquivo.toStdString());
        const RespostaTef r = InterpretaRespostaTef(test::dadosTeste("tef/respostas/" + a.arquivo), a.siTef);
        if (a.resultado.startsWith(QStringLiteral("status"))) {
            EXPECT_EQ(r.legivel, a.resultado != QStringLiteral("status-incompleto")) << r.motivo.toStdString();
            if (r.legivel) {
                EXPECT_EQ(r.identificacao == kId, a.resultado == QStringLiteral("status"));
            }
            continue;
        }
        if (a.resultado == QStringLiteral("ilegivel")) {
            EXPECT_FALSE(r.legivel);
            EXPECT_FALSE(r.aprovado);
            EXPECT_TRUE(r.valorOriginal.isZero() && r.saque.isZero() && r.desconto.isZero());
            continue;
        }
        ASSERT_TRUE(r.legivel) << r.motivo.toStdString();
        EXPECT_EQ(respostaDe(r, kId), a.resultado != QStringLiteral("outra"));
        if (a.resultado != QStringLiteral("outra")) {
            EXPECT_EQ(r.aprovado, a.resultado == QStringLiteral("aprovado"));
        }
        for (auto it = a.campos.cbegin(); it != a.campos.cend(); ++it) {
            EXPECT_EQ(valorDe(r, it.key()), it.value()) << it.key().toStdString();
        }
    }
}

// Each response in the manager's folder, under its name, as the sale
// request's answer: approved leaves its saved copy; declined, unreadable
// and another request's leave none, and an unreadable one tells the
// operator.
TEST(TefAmostras, TheTerminalTakesOnlyAReadableAnswerToItsRequest)
{
    for (const Amostra& a : indice()) {
        SCOPED_TRACE(a.arquivo.toStdString());
        QTemporaryDir dir(test::testTempRoot() + "/tefamostras-XXXXXX");
        TFuncoesPAF paf(dir.path() + "/terminal/ArqVerifica.ini");
        test::preparaTerminalTef(paf, dir.path());
        paf.sTipoTef = a.siTef ? 1 : 0;
        paf.gTempoRespostaTEF = 1;
        test::ScriptedOperator op;
        test::EsperaTeste espera;
        TTransacaoCartao t;
        TTef tef(paf, t, espera);
        tef.prazos.statusAtivoMs = 0;
        QDir().mkpath(dir.path() + "/gp/Resp");
        QFile f(dir.path() + "/gp/Resp/" + a.nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::dadosTeste("tef/respostas/" + a.arquivo));
        f.close();
        t.gIdentifica = kId;
        if (a.resultado.startsWith(QStringLiteral("status"))) {
            EXPECT_EQ(tef.VerificaArquivoSTS(), a.resultado == QStringLiteral("status"));
            // Another request's status is removed; a half-written one is
            // left for the manager to finish.
            EXPECT_EQ(QFile::exists(f.fileName()), a.resultado == QStringLiteral("status-incompleto"));
            continue;
        }
        const RetornoTef r = tef.AnalizaArquivoRetorno(QString(), 1, true);
        const bool aprovado = a.resultado == QStringLiteral("aprovado");
        EXPECT_EQ(r.aprovado, aprovado);
        EXPECT_EQ(r.respondeu, aprovado || a.resultado == QStringLiteral("recusado"));
        // Only an approval is kept to be confirmed; an unreadable answer that
        // may be one is kept marked, to be undone.
        EXPECT_EQ(QFile::exists(TTef::arquivoCopia(1)) && !TTef::leDadosCopia(1).ilegivel, aprovado);
        if (a.resultado == QStringLiteral("ilegivel")) {
            EXPECT_EQ(op.texts("warn").size(), 1) << op.allTexts().join('|').toStdString();
        }
    }
}

} // namespace
