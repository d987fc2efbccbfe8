#pragma once
// The central sales store: owns the settings holder PAFECF and the cached
// data sets of the sales tables.

#include "common/FuncoesPAF.h"
#include "common/db/DataSet.h"

#include <QString>
#include <memory>
#include <vector>

namespace pdv {

// One row of the totaliser table: the nozzle readings of a sale's fuel items.
struct TEncerrante {
    int TANQUE = 0;
    int BOMBA = 0;
    QString BICO; // 2 characters
    double EI = 0;
    double EF = 0;
    QString AUTO; // 1 character
};

class TDmTramix {
public:
    TDmTramix();
    // Reads cupom.ini, creates PAFECF and reads the terminal settings, opens
    // the fiscal control and technical-data sets.
    void DataModuleCreate(db::Connection& conn);

    std::unique_ptr<TFuncoesPAF> PAFECF;
    QString sNomeImpressora;                   // cupom.ini [IMPRESSORA] NOME
    std::vector<TEncerrante> TabelaEncerrantes; // in-memory, starts empty
    bool xAtMD5 = false;
    bool xSolucaoPendentes = false;
    QString sNomeExecutavel; // the program's file name without extension
    int sNumItem = 0;

    db::DataSet CdsControleDoc{QStringLiteral("CONTROLEDOCECF")};
    db::DataSet CdsDadosTecnicos{QStringLiteral("DADOS_TECNICOS")};

    // Display formats of the module's fields.
    static constexpr const char* kFormatoData = "dd/MM/yyyy";
    static constexpr const char* kFormatoHora = "hh:mm";
    QString mascaraValor() const { return PAFECF ? PAFECF->gMascaraDec : QString(); }
};

} // namespace pdv
