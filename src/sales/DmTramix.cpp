#include "sales/DmTramix.h"

#include "common/IniFile.h"
#include "common/Terminal.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pdv {

TDmTramix::TDmTramix() = default;

void TDmTramix::DataModuleCreate(db::Connection& conn)
{
    const IniFile cupom(caminhoTerminal(QStringLiteral("cupom.ini")));
    sNomeImpressora = QString::fromLatin1(cupom.readString(QStringLiteral("IMPRESSORA"), QStringLiteral("NOME"), " "));
    TabelaEncerrantes.clear();

    PAFECF = std::make_unique<TFuncoesPAF>();
    PAFECF->LeArquivoINI(conn);

    xAtMD5 = false;
    xSolucaoPendentes = false;

    PAFECF->sCdsControleDoc = &CdsControleDoc;
    PAFECF->sCdsDadosTecnico = &CdsDadosTecnicos;
    CdsControleDoc.setConnection(&conn);
    CdsDadosTecnicos.setConnection(&conn);
    CdsControleDoc.open(QStringLiteral("select * from controledocecf where controledocecf.id = :pID"),
                        {{QStringLiteral("pID"), 0}});
    CdsDadosTecnicos.open(QStringLiteral("select * from dados_tecnicos"));

    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    sNomeExecutavel = QFileInfo(exe).completeBaseName();
}

} // namespace pdv
