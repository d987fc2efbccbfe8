// The fiscal printer has no model in this program: the presence check
// answers false quietly and the management-report operations tell the
// operator that the printer could not be reached.

#include "common/FuncoesPAF.h"
#include "fiscal/DmAcBr.h"
#include "fiscal/Dispositivos.h"
#include "fiscal/Ecf.h"

#include "Recusas.h"
#include "ScriptedOperator.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pdv {
namespace {

const QString kErro = QStringLiteral("Erro ao comunicar com a impressora!!!");

TEST(TECF, RefusesActivationAndEveryReportRequestWithItsOwnReason)
{
    TECF ecf;
    const auto reason = [](auto&& chamada) -> QString {
        try {
            chamada();
        } catch (const EECFError& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    };
    const QString semModelo = QStringLiteral("Modelo de impressora fiscal não definido");
    EXPECT_EQ(reason([&] { ecf.Ativar(); }), semModelo);
    EXPECT_EQ(reason([&] { ecf.AbreRelatorioGerencial(2); }), semModelo);
    EXPECT_EQ(reason([&] { ecf.LinhaRelatorioGerencial(QStringLiteral("linha")); }), semModelo);
    EXPECT_EQ(reason([&] { ecf.FechaRelatorio(); }), semModelo);
    EXPECT_FALSE(ecf.Ativo());
    EXPECT_NO_THROW(ecf.Desativar());
}

class ImpressoraFiscal : public ::testing::Test {
protected:
    TDmAcBr dm;
    TFuncoesPAF paf{QStringLiteral("/nonexistent/ArqVerifica.ini")};
    test::ScriptedOperator op;
};

TEST_F(ImpressoraFiscal, PresenceCheckAnswersFalseWithoutTellingTheOperator)
{
    EXPECT_FALSE(VerificaImpressoraLigada());
    // Asking again gives the same answer (deactivate / re-activate each time).
    EXPECT_FALSE(VerificaImpressoraLigada());
    EXPECT_NO_THROW(FechaPortaSerial());
    EXPECT_FALSE(dm.ACBrECF1.Ativo());
    EXPECT_TRUE(op.log.empty());
}

TEST_F(ImpressoraFiscal, OpeningAManagementReportFailsWithTheMessage)
{
    for (const int indice : {0, -1, 3}) {
        SCOPED_TRACE(indice);
        op.clear();
        const auto recusa = test::recusaDe<RecusaDispositivo>([&] { Abre_RelatorioGerencial(indice); });
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->texto(), kErro);
        EXPECT_EQ(recusa->tipo(), TipoMensagem::Erro);
        EXPECT_TRUE(op.log.empty());
    }
}

TEST_F(ImpressoraFiscal, PrintingAndClosingTheReportShowTheMessageEachTime)
{
    ImprimeRelatorioGerencial(QStringLiteral("TOTAL DO CAIXA: 10,00"));
    FechaRelatorioGerencial(1);
    EXPECT_EQ(op.texts(QStringLiteral("error")), (QStringList{kErro, kErro}));
    EXPECT_EQ(op.log.size(), 2u);
}

TEST(DispositivosSemModulo, EveryDeviceOperationNeedsTheModule)
{
    test::ScriptedOperator op;
    TFuncoesPAF paf{QStringLiteral("/nonexistent/ArqVerifica.ini")};
    EXPECT_THROW(VerificaImpressoraLigada(), std::logic_error);
    EXPECT_THROW(FechaPortaSerial(), std::logic_error);
    EXPECT_THROW(Abre_RelatorioGerencial(0), std::logic_error);
    EXPECT_THROW(ImprimeRelatorioGerencial(QStringLiteral("x")), std::logic_error);
    EXPECT_THROW(FechaRelatorioGerencial(0), std::logic_error);
    EXPECT_THROW(AtivarBalancaCaixa(paf), std::logic_error);
    EXPECT_THROW(CapturarPesoBalanca(), std::logic_error);
    EXPECT_THROW(FinalizaLeitura(), std::logic_error);
    // A programming error is not an offline printer: nothing was shown.
    EXPECT_TRUE(op.log.empty());
}

} // namespace
} // namespace pdv
