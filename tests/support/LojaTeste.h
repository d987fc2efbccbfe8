#pragma once
// The sales store as its tests find it: a scratch database with the schema,
// a terminal folder of its own, a scripted operator, the clock stopped at
// 15/03/2026 10:20:30, and the process-wide state a sale reads (company,
// its settings, the identified customer, the dispensing being billed)
// reset before and after each test.

#include "ScratchDatabase.h"
#include "ScriptedOperator.h"
#include "common/ClienteCupom.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Terminal.h"
#include "common/db/DataSet.h"
#include "common/db/Firebird.h"
#include "sales/Abastecimento.h"
#include "sales/ConfigEmpresa.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pdv::test {

class LojaTeste : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPastaTerminal(pasta.path());
        db::setConexaoPadrao(&banco.conn());
        limpaEstado();
    }
    void TearDown() override
    {
        limpaEstado();
        db::setConexaoPadrao(nullptr);
    }

    db::Connection& c() { return banco.conn(); }

    // Company 1 and its settings row, with every column the schema
    // requires; `config` adds columns to the settings row or replaces
    // their values (names in lower case).
    void insereEmpresa(const QVariantMap& config = {})
    {
        c().execute("insert into empresa (id, razao_social, crt, cod_assin, perfil_pafecf) "
                    "values (1, 'LOJA', 0, 0, 'N')");
        QVariantMap colunas{{"id_empresa", 1},
                            {"cadastrar_cheques", "N"},
                            {"comissao_integral_seg", "F"},
                            {"comissao_integral_ter", "F"},
                            {"comissao_integral_qua", "F"},
                            {"comissao_integral_qui", "F"},
                            {"comissao_integral_sex", "F"},
                            {"comissao_integral_sab", "F"},
                            {"comissao_integral_dom", "F"},
                            {"controlar_estcomp", "N"},
                            {"ped_editar_cli", "S"},
                            {"blq_atv", 0},
                            {"nfe_versaodf", 0},
                            {"ecfnumserie", ""}};
        colunas.insert(config);
        // The column names are this fixture's and its callers' literals;
        // the values are bound.
        QStringList nomes;
        QStringList marcas;
        for (auto it = colunas.cbegin(); it != colunas.cend(); ++it) {
            nomes << it.key();
            marcas << ':' + it.key();
        }
        c().execute("insert into config (" + nomes.join(", ") + ") values (" + marcas.join(", ") + ")", colunas);
    }

    QTemporaryDir pasta{testTempRoot() + "/loja-XXXXXX"};
    ScratchDatabase banco;
    ScriptedOperator op;
    FixedClock relogio{QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30))};
    ScopedClock usaRelogio{relogio};

private:
    static void limpaEstado()
    {
        IDEmpresaAtual = 1;
        gConfigEmpresa = TConfigEmpresa{};
        gClienteCupom = {};
        LimpaAbastecimento(gAbastecimento);
    }
};

} // namespace pdv::test
