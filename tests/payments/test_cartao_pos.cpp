// A card paid on a stand-alone card machine: the data the operator types
// (credit or debit, brand, transaction number) checked and written to the
// payment row, confirmed; Esc stops the closing with nothing written.

#include "LojaTeste.h"
#include "Recusas.h"
#include "common/db/DataSet.h"
#include "payments/CartaoPos.h"

#include <gtest/gtest.h>

using namespace pdv;

namespace {

class CartaoPos : public test::LojaTeste {
protected:
    void SetUp() override
    {
        LojaTeste::SetUp();
        // The third name is longer than 20 characters, so the accepted-data test can check that it
        // is cut to the width of the NOME_REDE column; codes 1 and 2 give the ordinary cases, and
        // no brand has code 0 or 99.
        for (const auto& [codigo, nome] : {std::pair{1, "VISA"}, std::pair{2, "MASTERCARD"},
                                           std::pair{3, "BANDEIRA COM NOME BEM COMPRIDO"}}) {
            c().execute("insert into bandeiras_tef (codigo, descricao) values (:c, :d)", {{"c", codigo}, {"d", nome}});
        }
        c().execute("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada) "
                    "values (10, 1, 1, 1, 1, '001', 'N')");
        // TROCO 1.5 and DESCONTO 2 are nonzero so the tests can tell a written row (both set to 0)
        // from an untouched one (TROCO still 1.5); CONFIRMADO starts as 'N' for the same reason.
        c().execute("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, tipo_documento, confirmado, "
                    "vincular, troco, desconto) values (20, 10, 1, 80, 2, 'N', 'N', 1.5, 2)");
        // The step writes through this dataset, while gravada reads the row again from the
        // database, so what the tests check is what was stored and not what sits in the dataset's
        // buffer.
        linha.open("select * from pedido_formapag where id = 20");
    }

    // front() relies on row 20 existing, which SetUp guarantees.
    db::Row gravada() { return c().query("select * from pedido_formapag where id = 20").front(); }

    db::DataSet linha{QStringLiteral("PEDIDO_FORMAPAG")};
};

TEST_F(CartaoPos, TheBrandsComeInTheOrderOfTheirNames)
{
    // Sorted by description, "BANDEIRA COM..." comes before "MASTERCARD", which comes before
    // "VISA", so the codes come out as 3, 2, 1.
    const auto b = BandeirasTef(c());
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0].second, "BANDEIRA COM NOME BEM COMPRIDO");
    EXPECT_EQ(b[1], (QPair<int, QString>{2, "MASTERCARD"}));
    EXPECT_EQ(b[2].first, 1);
}

TEST_F(CartaoPos, AcceptedDataAreWrittenConfirmed)
{
    struct Caso {
        DadosCartaoPos dados;
        const char* tipo;
        const char* rede;
        const char* nsu;
    };
    // The first case shows that the spaces around " 123456 " are trimmed; the third shows cutting:
    // the 14 digits become "1234567890" and the 30-character brand becomes "BANDEIRA COM NOME BE".
    const Caso casos[] = {
        {{true, 1, " 123456 "}, "CREDITO", "VISA", "123456"},
        {{false, 2, "98765"}, "DEBITO", "MASTERCARD", "98765"},
        // Cut to the columns: NOME_REDE 20, NSU_DOC 10.
        {{true, 3, "12345678901234"}, "CREDITO", "BANDEIRA COM NOME BE", "1234567890"},
    };
    // Every case writes the same row over the one before, so each case must itself set every
    // column it checks.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.rede);
        EtapaCartaoPos(linha, [&] { return std::optional<DadosCartaoPos>(k.dados); });
        const db::Row r = gravada();
        EXPECT_EQ(r.text("TIPO_TEF"), k.tipo);
        EXPECT_EQ(r.text("NOME_REDE"), k.rede);
        EXPECT_EQ(r.text("NSU_DOC"), k.nsu);
        EXPECT_EQ(r.text("CONFIRMADO"), "S");
        EXPECT_EQ(r.real("TROCO"), 0.0);
        EXPECT_EQ(r.real("DESCONTO"), 0.0);
        // Nothing is left pending in the dataset: the step posted its edits.
        EXPECT_FALSE(linha.hasChanges());
    }
}

TEST_F(CartaoPos, MissingDataOrEscWriteNothing)
{
    struct Caso {
        const char* nome;
        std::optional<DadosCartaoPos> dados;
        const char* texto;
    };
    // Brand 0, brand 99 (not in bandeiras_tef) and a number of blanks only all give the same
    // refusal; nullopt stands for the operator pressing Esc.
    const Caso casos[] = {
        {"no brand", DadosCartaoPos{true, 0, "123"}, kMsgInformeBandeiraETransacao},
        {"no number", DadosCartaoPos{true, 1, "   "}, kMsgInformeBandeiraETransacao},
        {"brand gone", DadosCartaoPos{true, 99, "123"}, kMsgInformeBandeiraETransacao},
        {"Esc", std::nullopt, kMsgAbortadoPeloUsuario},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // recusaDe returns a value only when the step was refused.
        const auto r = test::recusaDe([&] { EtapaCartaoPos(linha, [&] { return k.dados; }); });
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->texto(), QString::fromUtf8(k.texto));
        const db::Row g = gravada();
        EXPECT_EQ(g.text("CONFIRMADO"), "N");
        EXPECT_TRUE(g.text("TIPO_TEF").isEmpty());
        EXPECT_EQ(g.real("TROCO"), 1.5);
    }
}

} // namespace
