// The payment window's rules on a real sale: payments, change, discount and
// surcharge, the automatic and manual confirmation, removal.

#include "LojaTeste.h"
#include "Recusas.h"
#include "common/FuncoesPAF.h"
#include "common/Recusa.h"
#include "common/Rotinas.h"
#include "pos/FecharCupom.h"
#include "sales/DmTramix.h"

#include <deque>

using namespace pdv;
using namespace pdv::pos;

namespace {

// Wraps Money::fromDouble so expectations compare Money values, not raw doubles.
Money R(double v) { return Money::fromDouble(v); }

// Customer id that SetUp makes the company's default customer; the credit cases treat it as the
// anonymous consumer.
constexpr int kConsumidor = 7;
// Any customer other than the default; a credit sale needs one.
constexpr int kCliente = 8;
// These three ids match the forma_pagto rows SetUp inserts: 1 cash, 2 card, 3 credit.
constexpr int kDinheiro = 1;
constexpr int kCartao = 2;
constexpr int kPrazo = 3;

class FecharCupomTest : public test::LojaTeste {
protected:
    void SetUp() override
    {
        // The base setup runs first, because the company row and the data module below need its
        // database connection.
        LojaTeste::SetUp();
        insereEmpresa({{"cliente_padrao", kConsumidor}});
        gConfigEmpresa.CLIENTE_PADRAO = kConsumidor;
        dm.DataModuleCreate(banco.conn());
        dm.PAFECF->gDecimais = 2;
        // Limit of linked card transactions; the third linked card in
        // LinkedCardStoresTheOperatorsCnpjAndCountsTowardsTheLimit goes over it.
        dm.PAFECF->gCartoes = 2;
        dm.PAFECF->sTipoTef = 0;
        c().execute("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto, cnpj_operadora) values "
                    "(1, 'DINHEIRO', 0, 'T', 'A VISTA', null)");
        c().execute("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto, cnpj_operadora) values "
                    "(2, 'CARTAO', 2, 'T', 'A VISTA', '12345678000195')");
        c().execute("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto, cnpj_operadora) values "
                    "(3, 'PRAZO', 3, 'T', '30', null)");
    }

    // A sale whose items add up to `itens`, current in CdsPedidos, paid
    // with method `forma` and sold to `cliente`; the window shown on it.
    void abreVenda(double itens, int cliente = kConsumidor, int forma = kDinheiro)
    {
        // Opening with id 0 and then appending gives a new header whose ID is read back as the
        // sale under test.
        dm.Dados_Pedido(0, 0);
        dm.CdsPedidos.append();
        venda = dm.CdsPedidos.integer("ID");
        dm.CdsPedidos.setField("TIPO_PEDIDO", 0);
        dm.CdsPedidos.setField("MODELO", "59");
        dm.CdsPedidos.setField("IDCLIENTE", cliente);
        dm.CdsPedidos.setField("ID_FORMAPAG", forma);
        // The header must be saved before the item row, which refers to it by idpedido.
        ASSERT_TRUE(GravaDados(dm.CdsPedidos));
        // Quantity is 1 and :v fills both valor and valor_total, so the items total equals
        // `itens`.
        c().execute("insert into pedido_itens (id, idpedido, idproduto, num_item, valor, quantidade, valor_total, "
                    "cancelado) values (gen_id(pedido_itens_id, 1), :p, 1, 1, :v, 1, :v, 'N')",
                    {{"p", venda}, {"v", itens}});
        // Reloading after the raw insert lets FormShow read the item; FormShow then writes the
        // header totals checked in ShowWritesTheTotalsOnTheHeader.
        dm.Dados_Pedido(venda, 0);
        janela.FormShow();
    }

    // Answers each value prompt from the window. It records the prompt's title and suggested
    // value, then pops the next queued answer. An empty queue answers nullopt, which the window
    // treats as a cancelled prompt.
    std::optional<Money> proximoValor(const QString& titulo, Money sugerido)
    {
        titulos.push_back(titulo);
        sugeridos.push_back(sugerido);
        if (valores.empty()) {
            return std::nullopt;
        }
        const std::optional<Money> v = valores.front();
        valores.pop_front();
        return v;
    }

    // Presses the kind's key with the value the prompt answers (a value a
    // refused key never asked for is not left for the next key).
    bool paga(int tipo, std::optional<Money> valor)
    {
        // Exactly one answer is queued per key press.
        valores = {valor};
        // The destructor clears the queue even when TeclaForma throws a Recusa, so an unasked
        // value never answers a later prompt.
        struct Limpa {
            std::deque<std::optional<Money>>& v;
            ~Limpa() { v.clear(); }
        } limpa{valores};
        // The tests read true as "the sale confirmed itself" and false as "the window stays open".
        return janela.TeclaForma(tipo);
    }

    // Reads one header column of the current sale as Money. The column name is spliced into the
    // query text, and the id is bound.
    Money cab(const char* campo)
    {
        return Money::fromDouble(c().scalar(QStringLiteral("select %1 from pedido where id = :id").arg(QLatin1String(campo)),
                                            {{"id", venda}})
                                     .toDouble());
    }
    std::vector<db::Row> pagamentos()
    {
        // Ordered by id so rows[0] is the first payment saved.
        return c().query("select * from pedido_formapag where idpedido = :id order by id", {{"id", venda}});
    }

    // Declared before janela, because members are built in declaration order and janela takes dm
    // in its constructor.
    TDmTramix dm;
    // Queue of answers for the next prompts; nullopt is a cancelled prompt.
    std::deque<std::optional<Money>> valores;
    QStringList titulos;
    std::vector<Money> sugeridos;
    // Every value prompt from the window goes through proximoValor.
    TFecharCupom janela{dm, [this](const QString& t, Money s) { return proximoValor(t, s); }};
    int venda = 0;
};

TEST_F(FecharCupomTest, ShowWritesTheTotalsOnTheHeader)
{
    abreVenda(100);
    // Nothing paid yet, so the remainder is the whole 100.
    EXPECT_EQ(janela.TATALPAGO, Money());
    EXPECT_EQ(janela.RESTANTE, R(100));
    EXPECT_EQ(cab("valor"), R(100));
    EXPECT_EQ(cab("valor_total"), R(100));
    EXPECT_EQ(cab("valor_troco"), Money());
}

TEST_F(FecharCupomTest, ConfirmWithoutPaymentRecordsTheRemainderInCash)
{
    abreVenda(37.45);
    // F10 with no payments writes the whole remainder as one cash row under method 1.
    EXPECT_TRUE(janela.Confirmar());
    EXPECT_TRUE(janela.sOK);
    const auto rows = pagamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("TIPO_DOCUMENTO").toInt(), 0);
    EXPECT_EQ(R(rows[0].value("VALOR").toDouble()), R(37.45));
    EXPECT_EQ(rows[0].value("DESCRICAO").toString(), QStringLiteral("Dinheiro"));
    EXPECT_EQ(rows[0].value("VINCULAR").toString(), QStringLiteral("N"));
    EXPECT_EQ(rows[0].value("ID_FORMAPAG_CUPOM").toInt(), kDinheiro);
}

TEST_F(FecharCupomTest, TwoCashPaymentsBecomeOneRowWithChangeAndConfirmThemselves)
{
    abreVenda(100);
    // 50 of 100 leaves 50 and does not confirm. The prompt suggested the remainder, 100.
    EXPECT_FALSE(paga(0, R(50)));
    EXPECT_EQ(janela.RESTANTE, R(50));
    EXPECT_EQ(sugeridos.back(), R(100));
    // 60 on a remainder of 50 pays over by 10. The sale confirms itself, and the two cash payments
    // merge into one row of 110 with change 10.
    EXPECT_TRUE(paga(0, R(60)));
    EXPECT_EQ(sugeridos.back(), R(50));
    EXPECT_TRUE(janela.sOK);
    EXPECT_EQ(janela.sTroco, R(10));
    const auto rows = pagamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(R(rows[0].value("VALOR").toDouble()), R(110));
    EXPECT_EQ(R(rows[0].value("TROCO").toDouble()), R(10));
    EXPECT_EQ(cab("valor_troco"), R(10));
    EXPECT_EQ(titulos, QStringList({"Dinheiro", "Dinheiro"}));
}

// Change is cash only; a card needs a card method; credit needs a customer.
TEST_F(FecharCupomTest, RefusalsOfTheKindKeysLeaveNothingWritten)
{
    struct Caso {
        const char* nome;
        int tipo;
        int cliente;
        int forma;
        double valor;
        std::vector<bool> respostas;
        const char* mensagem;
    };
    // tipo is the kind key passed to TeclaForma. respostas are answers queued for the window's
    // yes/no questions; the card above the remainder declines linking once before it is refused.
    const Caso casos[] = {
        {"card above the remainder", 2, kConsumidor, kCartao, 100.01, {false}, kMsgTrocoSoDinheiro},
        {"card on a cash method", 2, kConsumidor, kDinheiro, 10, {}, kMsgFormaNaoCartao},
        {"credit to the anonymous consumer", 3, kConsumidor, kPrazo, 10, {}, kMsgPrazoConsumidor},
        {"credit with nobody identified", 3, 0, kPrazo, 10, {}, kMsgPrazoConsumidor},
        {"other above the remainder", 6, kCliente, kDinheiro, 150, {}, kMsgTrocoSoDinheiro},
        {"a zero value", 0, kConsumidor, kDinheiro, 0, {}, kMsgInformeValor},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Each case opens a fresh sale on the same window, so a refusal must leave that sale with
        // no payment rows.
        abreVenda(100, k.cliente, k.forma);
        for (bool r : k.respostas) {
            op.confirmations.push_back(r);
        }
        // recusaDe returns the Recusa thrown inside the lambda, if any.
        const auto r = test::recusaDe<Recusa>([&] { paga(k.tipo, R(k.valor)); });
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->texto(), QString::fromUtf8(k.mensagem));
        EXPECT_TRUE(pagamentos().empty());
        EXPECT_FALSE(janela.sOK);
    }
}

TEST_F(FecharCupomTest, CreditToAnIdentifiedCustomerAsksWhetherToPrintTheVoucher)
{
    abreVenda(80, kCliente, kPrazo);
    // Answering yes makes the credit row VINCULAR = 'S'.
    op.confirmations.push_back(true);
    EXPECT_TRUE(paga(3, R(80)));
    const auto rows = pagamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("VINCULAR").toString(), QStringLiteral("S"));
    EXPECT_EQ(rows[0].value("DESCRICAO").toString(), QStringLiteral("A Prazo"));
    EXPECT_EQ(titulos, QStringList({"A Prazo"}));
}

TEST_F(FecharCupomTest, LinkedCardStoresTheOperatorsCnpjAndCountsTowardsTheLimit)
{
    abreVenda(100, kConsumidor, kCartao);
    // Yes links each card, and each linked card counts toward gCartoes.
    op.confirmations.push_back(true);
    EXPECT_FALSE(paga(2, R(30)));
    op.confirmations.push_back(true);
    EXPECT_FALSE(paga(2, R(30)));
    // Two cards are rows of their own, both paid.
    EXPECT_EQ(janela.TATALPAGO, R(60));
    const auto rows = pagamentos();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].value("CNPJ_OPERADORA").toString(), QStringLiteral("12345678000195"));
    // A third linked card is over gCartoes = 2; cheque consultation too.
    auto r = test::recusaDe<Recusa>([&] { paga(2, R(10)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgLimiteTransacoes));
    op.confirmations.push_back(true);
    // Kind 1 is refused with the same limit message once two linked transactions exist.
    r = test::recusaDe<Recusa>([&] { paga(1, R(10)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgLimiteTransacoes));
    // With linked cards and the TEF Discado manager the cash part may not
    // cover the whole sale.
    r = test::recusaDe<Recusa>([&] { paga(0, R(100)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgRestanteMaiorTotal));
    EXPECT_TRUE(paga(0, R(40)));
    EXPECT_EQ(pagamentos().size(), 3u);
}

// The second card counts with the first: 60 + 60 on 100 is change on a card.
TEST_F(FecharCupomTest, ASecondCardOverTheTotalIsRefused)
{
    abreVenda(100, kConsumidor, kCartao);
    // Unlinked cards: only the sum 60 + 60 = 120 over 100 refuses the second one.
    op.confirmations.push_back(false);
    EXPECT_FALSE(paga(2, R(60)));
    op.confirmations.push_back(false);
    const auto r = test::recusaDe<Recusa>([&] { paga(2, R(60)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgTrocoSoDinheiro));
    EXPECT_EQ(pagamentos().size(), 1u);
}

TEST_F(FecharCupomTest, DiscountKeepsTheWindowOpenUntilF10)
{
    abreVenda(100);
    // A discount of 10 brings the remainder from 100 to 90.
    janela.SaiDesconto(R(10));
    EXPECT_EQ(janela.RESTANTE, R(90));
    // The automatic confirmation compares with the items total.
    EXPECT_FALSE(paga(0, R(90)));
    EXPECT_FALSE(janela.sOK);
    EXPECT_TRUE(janela.Confirmar());
    EXPECT_EQ(cab("desconto"), R(10));
    EXPECT_EQ(cab("valor_total"), R(90));
    EXPECT_EQ(janela.sTroco, Money());
}

TEST_F(FecharCupomTest, DiscountAndSurchargeExcludeEachOtherAndRefuseNegatives)
{
    abreVenda(100);
    // Surcharge 5 gives 105. The following discount of 10 zeroes the surcharge, so the remainder
    // is 90, not 95.
    janela.SaiAcrescimo(R(5));
    EXPECT_EQ(janela.RESTANTE, R(105));
    janela.SaiDesconto(R(10));
    EXPECT_EQ(Money::fromDouble(dm.CdsPedidos.real("ACRESCIMO")), Money());
    EXPECT_EQ(janela.RESTANTE, R(90));
    // A negative discount is refused and also leaves DESCONTO at zero, putting the remainder back
    // to 100.
    auto r = test::recusaDe<Recusa>([&] { janela.SaiDesconto(R(-1)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgDescontoNegativo));
    EXPECT_EQ(Money::fromDouble(dm.CdsPedidos.real("DESCONTO")), Money());
    EXPECT_EQ(janela.RESTANTE, R(100));
    r = test::recusaDe<Recusa>([&] { janela.SaiAcrescimo(R(-2)); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgAcrescimoNegativo));
    // Once a payment exists the fields are closed.
    EXPECT_FALSE(paga(0, R(20)));
    EXPECT_FALSE(janela.podeAlterarDescontoAcrescimo());
    janela.SaiDesconto(R(50));
    EXPECT_EQ(janela.RESTANTE, R(80));
}

TEST_F(FecharCupomTest, ShortPaymentIsRefusedAtF10AndCancelKeepsSavedPayments)
{
    abreVenda(100);
    EXPECT_FALSE(paga(0, R(30)));
    // 30 of 100 is refused at F10 with kMsgPagamentoMenor.
    const auto r = test::recusaDe<Recusa>([&] { janela.Confirmar(); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgPagamentoMenor));
    janela.SaiDesconto(R(5)); // closed: a payment exists
    janela.Cancelar();
    EXPECT_FALSE(janela.sOK);
    // The next attempt finds the payment as paid.
    TFecharCupom outra(dm, [](const QString&, Money) { return std::optional<Money>(); });
    outra.FormShow();
    EXPECT_EQ(outra.TATALPAGO, R(30));
    EXPECT_EQ(outra.RESTANTE, R(70));
}

TEST_F(FecharCupomTest, CancelledPromptAddsNothing)
{
    abreVenda(100);
    // A cancelled prompt writes no row and does not confirm.
    EXPECT_FALSE(paga(0, std::nullopt));
    EXPECT_TRUE(pagamentos().empty());
}

TEST_F(FecharCupomTest, RemovingAPaymentAsksAndSparesConfirmedRows)
{
    abreVenda(100, kConsumidor, kCartao);
    // The card of 40 is not linked; the cash 10 follows it, giving two rows.
    op.confirmations.push_back(false);
    EXPECT_FALSE(paga(2, R(40)));
    EXPECT_FALSE(paga(0, R(10)));
    // Declined: nothing removed.
    op.confirmations.push_back(false);
    // ExcluiPagamento works on the current CdsPedidoFP row and returns false when the question is
    // declined.
    EXPECT_FALSE(janela.ExcluiPagamento());
    EXPECT_EQ(pagamentos().size(), 2u);
    // A confirmed card row stays.
    c().execute("update pedido_formapag set confirmado = 'S' where tipo_documento = 2");
    dm.Dados_PedidoFP(venda, false);
    ASSERT_TRUE(dm.CdsPedidoFP.locate("TIPO_DOCUMENTO", 2));
    op.confirmations.push_back(true);
    // Even with yes answered, a confirmed row is refused with kMsgFormaConfirmada.
    const auto r = test::recusaDe<Recusa>([&] { janela.ExcluiPagamento(); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->texto(), QString::fromUtf8(kMsgFormaConfirmada));
    ASSERT_TRUE(dm.CdsPedidoFP.locate("TIPO_DOCUMENTO", 0));
    op.confirmations.push_back(true);
    // Removing the cash row leaves the card's 40 paid and 60 remaining.
    EXPECT_TRUE(janela.ExcluiPagamento());
    EXPECT_EQ(pagamentos().size(), 1u);
    EXPECT_EQ(janela.TATALPAGO, R(40));
    EXPECT_EQ(janela.RESTANTE, R(60));
}

} // namespace

namespace {

// The change is worked out at F10 from the total and the payments as they
// stand: a payment saved when the sale was larger gives its change then,
// in cash only.
TEST_F(FecharCupomTest, ChangeIsWorkedOutAtConfirmationFromWhatStands)
{
    struct Caso {
        const char* nome;
        int tipo;
        int forma;
        double pago, totalDepois;
        // For a cash case, the expected change is pago minus totalDepois: 50 - 40 = 10, and 50 -
        // 49.99 = 0.01.
        const char* recusa; // nullptr: confirmed with change pago - totalDepois
    };
    const Caso casos[] = {
        {"cash saved on 100, items now 40", 0, kDinheiro, 50, 40, nullptr},
        {"cash saved on 100, items still 100 less 50,01", 0, kDinheiro, 50, 49.99, nullptr},
        {"card saved on 100, items now 40", 2, kCartao, 50, 40, kMsgTrocoSoDinheiro},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        abreVenda(100, kConsumidor, k.forma);
        if (k.tipo == 2) {
            // An unlinked card keeps linking and its limit out of the case.
            op.confirmations.push_back(false); // a card not linked
        }
        EXPECT_FALSE(paga(k.tipo, R(k.pago)));
        // The items are changed after the payment is saved, so the reopened window sees a smaller
        // total than the payment.
        c().execute("update pedido_itens set valor = :v, valor_total = :v where idpedido = :p",
                    {{"v", k.totalDepois}, {"p", venda}});
        TFecharCupom outra(dm, [](const QString&, Money) { return std::optional<Money>(); });
        // Reloading the header before FormShow makes the new window read the changed items.
        dm.Dados_Pedido(venda, 0);
        outra.FormShow();
        const auto r = test::recusaDe<Recusa>([&] { outra.Confirmar(); });
        if (k.recusa) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->texto(), QString::fromUtf8(k.recusa));
            EXPECT_FALSE(outra.sOK);
            continue;
        }
        // The message is streamed only when the assertion fails, and then r holds a value.
        ASSERT_FALSE(r.has_value()) << r->texto().toStdString();
        // The change is worked out from the values as they stand at F10. The card case never
        // reaches this line, because change on a card is refused.
        const Money troco = R(k.pago) - R(k.totalDepois);
        EXPECT_EQ(outra.sTroco, troco);
        EXPECT_EQ(cab("valor_troco"), troco);
        const auto rows = pagamentos();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(R(rows[0].value("TROCO").toDouble()), troco);
    }
}

} // namespace
