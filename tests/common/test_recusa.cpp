// The edge of a command: a refusal shown once, in its box, with its title;
// other failures in an error box; and the refusal types the program raises
// keep the box their message was always shown in.

#include "ScriptedOperator.h"
#include "common/IniFile.h"
#include "common/Money.h"
#include "common/Recusa.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "fiscal/Balanca.h"
#include "registration/TabelaIBPT.h"
#include "till/Caixa.h"

#include <gtest/gtest.h>

namespace pdv {
namespace {

// Opaque to the optimiser, as a call into another library is.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noipa))
#else
__attribute__((noinline))
#endif
Money valorOuRecusa(bool recusa)
{
    if (recusa)
        throw Recusa(QStringLiteral("Recusado."));
    return Money::fromUnits(12345);
}

// A value assigned inside the command keeps what it had when the command is
// refused: the edge's callers read it afterwards (weights, amounts). Some
// compilers have dropped the first value of such a variable.
Money valorNaBorda(IOperator& op, bool recusa)
{
    Money valor = Money::fromUnits(777);
    naBorda(op, [&] { valor = valorOuRecusa(recusa); });
    return valor;
}

TEST(BordaDoComando, AValueAssignedByARefusedCommandKeepsItsFormerValue)
{
    test::ScriptedOperator op;
    EXPECT_EQ(valorNaBorda(op, true), Money::fromUnits(777));
    EXPECT_EQ(valorNaBorda(op, false), Money::fromUnits(12345));
    EXPECT_EQ(op.texts("warn"), QStringList{"Recusado."});
}

TEST(BordaDoComando, ARefusalIsShownOnceInItsBoxWithItsTitle)
{
    const struct {
        TipoMensagem tipo;
        const char* caixa; // what the scripted operator records
        const char* titulo;
    } casos[] = {
        {TipoMensagem::Informacao, "inform", "Informação"},
        {TipoMensagem::Aviso, "warn", "Atenção"},
        {TipoMensagem::Erro, "error", "Erro"},
        {TipoMensagem::AvisoVermelho, "red", ""}, // the red notice has no title
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caixa);
        test::ScriptedOperator op;
        EXPECT_FALSE(naBorda(op, [&] {
            throw Recusa(QStringLiteral("Não pode."), caso.tipo, QString::fromUtf8(caso.titulo));
        }));
        ASSERT_EQ(op.log.size(), 1u);
        EXPECT_EQ(op.log[0].kind, caso.caixa);
        EXPECT_EQ(op.log[0].text, "Não pode.");
        EXPECT_EQ(op.log[0].title, QString::fromUtf8(caso.titulo));
    }
}

TEST(BordaDoComando, OtherFailuresSilentRefusalsAndSuccess)
{
    test::ScriptedOperator op;

    // The driver's text, in an error box.
    EXPECT_FALSE(naBorda(op, [] { throw db::Error(QStringLiteral("violation of PRIMARY key")); }));
    ASSERT_EQ(op.log.size(), 1u);
    EXPECT_EQ(op.log[0].kind, "error");
    EXPECT_EQ(op.log[0].text, "violation of PRIMARY key");

    // A rule that has already told the operator: nothing more.
    op.clear();
    EXPECT_FALSE(naBorda(op, [] { throw db::Abort(); }));
    EXPECT_TRUE(op.log.empty());

    op.clear();
    int vezes = 0;
    EXPECT_TRUE(naBorda(op, [&] { ++vezes; }));
    EXPECT_EQ(vezes, 1);
    EXPECT_TRUE(op.log.empty());

    // A prefix goes before what a failure says, never before a refusal's
    // own text.
    op.clear();
    mostraFalha(op, std::runtime_error("sem conexão"), QStringLiteral("Erro: "));
    mostraFalha(op, Recusa(QStringLiteral("Recusado."), TipoMensagem::Erro), QStringLiteral("Erro: "));
    EXPECT_EQ(op.texts("error"), (QStringList{"Erro: sem conexão", "Recusado."}));
}

// Each type the program raises is a refusal with its text and the box its
// message has always been shown in; what() stays the same text for the
// callers that print it (pdvctl).
TEST(BordaDoComando, EachRefusalTypeKeepsItsTextAndBox)
{
    const till::ErroSaldoCaixa saldo;
    const ErroTabelaIBPT tabela(3, QStringLiteral("alíquota inválida"));
    const IniFileError ini(QStringLiteral("Não foi possível ler o arquivo x.ini"));
    const EBalancaError balanca(QStringLiteral("Modelo de balança não definido"));
    const db::Abort regra(QStringLiteral("Quantidade negativa não é permitida!"));
    const struct {
        const Recusa& recusa;
        const char* caixa;
        QString texto;
    } casos[] = {
        {saldo, "error", saldo.texto()},
        {tabela, "error", QStringLiteral("Linha 3 da tabela IBPTax: alíquota inválida")},
        {ini, "error", QStringLiteral("Não foi possível ler o arquivo x.ini")},
        {balanca, "error", QStringLiteral("Modelo de balança não definido")},
        {regra, "warn", QStringLiteral("Quantidade negativa não é permitida!")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto.toStdString());
        EXPECT_FALSE(caso.texto.isEmpty());
        EXPECT_EQ(QString::fromUtf8(caso.recusa.what()), caso.texto);
        test::ScriptedOperator op;
        mostraFalha(op, caso.recusa);
        ASSERT_EQ(op.log.size(), 1u);
        EXPECT_EQ(op.log[0].kind, caso.caixa);
        EXPECT_EQ(op.log[0].text, caso.texto);
    }
    EXPECT_TRUE(saldo.texto().startsWith("O saldo do caixa não pode ser calculado"));
}

} // namespace
} // namespace pdv
