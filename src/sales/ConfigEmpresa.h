#pragma once
// Settings of the open company that the sale rules read, copied from its
// settings row (config) by TDmTramixEmpresa::CarregaDadosEmpresa. Members are
// named after their columns because the rules that read them do so.
//
// A company without a settings row leaves every value empty or 0, so no rule
// that waits for a letter ("S", "N") applies.

#include "common/Quantidade.h"

#include <QString>

namespace pdv {

struct TConfigEmpresa {
    int TIPO_EMPRESA = 0;
    // Indices whose unit no rule has given yet (neither an amount nor a
    // rate): they stay the stored double until the rule that reads them.
    double INDICE_TIJOLO = 0;
    double INDICE_ISOPOR = 0;
    double INDICE_OUTROS = 0;
    int GRUPO_PADRAO = 0;
    int TIPO_COMISSAO = 0;
    Percentual MARGEM_LUCRO;
    int TIPO_CALC_PERC = 0;
    QString PED_EDITAR_CLI;
    QString RAZAO_SOCIAL;          // empresa.RAZAO_SOCIAL of the open company
    QString ESTOQUE_NEGATICO;      // "N": stock may not go below zero
    QString CONF_LANC_CAIXA;
    QString PERMITIRVALORNEGATIVO; // "N": no sale below cost
    QString NUMPED_SEQ;            // "S": the operator types the order number
    QString ATUALIZAR_PRECO;
    QString CONTROLAR_ESTCOMP;
    int DIAS_AGENDA = 0;
    int MODELO_PEDIDO = 0;
    QString COD_RECEITA;
    QString VERIFICA_GTIN;
    QString GERAR_GTIN;

    // Defaults of a new sale.
    int CLIENTE_PADRAO = 0;
    int VENDEDOR_PADRAO = 0;
    int CLASSIFICA_PADRAO = 0;
    int FORMAPAG_PADRAO = 0;
    int CLASSIFICA_NFCE = 0;
    int TIPODOC_PADRAO = 0;

    // Full commission on that weekday: true unless the column is "F".
    bool COMISSAO_INTEGRAL_SEG = false;
    bool COMISSAO_INTEGRAL_TER = false;
    bool COMISSAO_INTEGRAL_QUA = false;
    bool COMISSAO_INTEGRAL_QUI = false;
    bool COMISSAO_INTEGRAL_SEX = false;
    bool COMISSAO_INTEGRAL_SAB = false;
    bool COMISSAO_INTEGRAL_DOM = false;
};

// The settings of the company the terminal works for.
extern TConfigEmpresa gConfigEmpresa;

} // namespace pdv
