/*
 * Defines, per table, one constexpr QLatin1String for each column the program names, so no column
 * name is built at run time. The same text sits in several namespaces (ID, VALOR, DESCONTO,
 * DEVOLUCAO, NATOP and others), and only the namespace tells which table is meant. Code therefore
 * reaches these through aliases such as cp or cpi and writes cp::ID. The pedido namespace is
 * opened twice: the second block groups its header and tax columns in cabecalho and
 * totaisImpostos, not in todas. Each std::array takes its element type and length from its
 * initialiser, so adding a name to a list needs no size change.
 */
#pragma once
// Column names of the sale, till and receivables tables, each written once. Data sets and
// rows of these tables name their fields through these constants, so that a
// misspelt column does not compile instead of reading as null. Each table's
// `todas` lists its constants (the columns the program names, not every
// column of the table), for checking them against the schema.

#include <QLatin1String>

#include <array>

namespace pdv::colunas {

namespace pedido {
// The text must match the column character for character. pedido::ID is the value that items,
// payment lines and cheques copy as their link to the header.
inline constexpr QLatin1String ID{"ID"};
inline constexpr QLatin1String IDEMPRESA{"IDEMPRESA"};
// The new-header rule fills this either with the ID through ZerosEsquerda to 10, or with the typed
// number through ZerosEsquerda to 6.
inline constexpr QLatin1String PEDIDO_NUM{"PEDIDO_NUM"};
inline constexpr QLatin1String DATA_PEDIDO{"DATA_PEDIDO"};
inline constexpr QLatin1String HORA_PEDIDO{"HORA_PEDIDO"};
inline constexpr QLatin1String VALOR{"VALOR"};
inline constexpr QLatin1String VALOR_REAL{"VALOR_REAL"};
inline constexpr QLatin1String DESCONTO{"DESCONTO"};
inline constexpr QLatin1String ACRESCIMO{"ACRESCIMO"};
inline constexpr QLatin1String OUTRAS_DESPESAS{"OUTRAS_DESPESAS"};
inline constexpr QLatin1String VALOR_TOTAL{"VALOR_TOTAL"};
inline constexpr QLatin1String MARGEM_VENDA{"MARGEM_VENDA"};
inline constexpr QLatin1String VALOR_CARGA_TRIB{"VALOR_CARGA_TRIB"};
inline constexpr QLatin1String TIPODOC{"TIPODOC"};
inline constexpr QLatin1String IDCLIENTE{"IDCLIENTE"};
inline constexpr QLatin1String ID_VENDEDOR{"ID_VENDEDOR"};
inline constexpr QLatin1String ID_FORMAPAG{"ID_FORMAPAG"};
inline constexpr QLatin1String ID_CLASSIFICACAO{"ID_CLASSIFICACAO"};
inline constexpr QLatin1String CONFIRMADA{"CONFIRMADA"};
inline constexpr QLatin1String ENTREGUE{"ENTREGUE"};
// Flag columns such as this hold "S" or "N". A new header starts with all seven of CONFIRMADA
// through NOTAMANUAL set to "N".
inline constexpr QLatin1String CANCELADO{"CANCELADO"};
inline constexpr QLatin1String DAV{"DAV"};
inline constexpr QLatin1String ABASTECIMENTO{"ABASTECIMENTO"};
inline constexpr QLatin1String DEVOLUCAO{"DEVOLUCAO"};
inline constexpr QLatin1String NOTAMANUAL{"NOTAMANUAL"};
inline constexpr QLatin1String DAV_IMPRESSO{"DAV_IMPRESSO"};
inline constexpr QLatin1String ID_MESA{"ID_MESA"};
inline constexpr QLatin1String CER{"CER"};
inline constexpr QLatin1String STATUS_ABASTEC{"STATUS_ABASTEC"};
// A new header sets COO, CCF and GNF to 0. When no type is given, the period loaders keep only
// headers whose COO is above 0.
inline constexpr QLatin1String COO{"COO"};
inline constexpr QLatin1String CCF{"CCF"};
inline constexpr QLatin1String GNF{"GNF"};
inline constexpr QLatin1String DATA_ENTREGA{"DATA_ENTREGA"};
inline constexpr QLatin1String HORA_ENTREGA{"HORA_ENTREGA"};
inline constexpr QLatin1String CNPJCPF{"CNPJCPF"};
inline constexpr QLatin1String CLIENTE{"CLIENTE"};
// Holds 36 entries, matching the 36 constants above. The columns added in the second pedido block
// are not in it, so a check over todas alone passes them by.
inline constexpr std::array todas{ID, IDEMPRESA, PEDIDO_NUM, DATA_PEDIDO, HORA_PEDIDO, VALOR, VALOR_REAL, DESCONTO,
                                  ACRESCIMO, OUTRAS_DESPESAS, VALOR_TOTAL, MARGEM_VENDA, VALOR_CARGA_TRIB, TIPODOC,
                                  IDCLIENTE, ID_VENDEDOR, ID_FORMAPAG, ID_CLASSIFICACAO, CONFIRMADA, ENTREGUE,
                                  CANCELADO, DAV, ABASTECIMENTO, DEVOLUCAO, NOTAMANUAL, DAV_IMPRESSO, ID_MESA, CER,
                                  STATUS_ABASTEC, COO, CCF, GNF, DATA_ENTREGA, HORA_ENTREGA, CNPJCPF, CLIENTE};
} // namespace pedido

namespace pedido_itens {
inline constexpr QLatin1String ID{"ID"};
// Links the item to pedido::ID of its header. The item rule copies it from the header row that is
// current when the item is created.
inline constexpr QLatin1String IDPEDIDO{"IDPEDIDO"};
// The item rule numbers items per order, starting at 1.
inline constexpr QLatin1String NUM_ITEM{"NUM_ITEM"};
inline constexpr QLatin1String VALOR{"VALOR"};
inline constexpr QLatin1String VALOR_REAL{"VALOR_REAL"};
inline constexpr QLatin1String DESCONTO{"DESCONTO"};
inline constexpr QLatin1String ACRESCIMO{"ACRESCIMO"};
inline constexpr QLatin1String VALOR_TOTAL{"VALOR_TOTAL"};
inline constexpr QLatin1String VALOR_REENBOLSO{"VALOR_REENBOLSO"};
inline constexpr QLatin1String VALOR_SUBSIDIO{"VALOR_SUBSIDIO"};
inline constexpr QLatin1String CANCELADO{"CANCELADO"};
inline constexpr QLatin1String EAN13{"EAN13"};
inline constexpr QLatin1String DESCRICAO{"DESCRICAO"};
inline constexpr QLatin1String QUANTIDADE{"QUANTIDADE"};
inline constexpr QLatin1String UNIDADE{"UNIDADE"};
// Holds 15 entries, one for each constant of this table.
inline constexpr std::array todas{ID, IDPEDIDO, NUM_ITEM, VALOR, VALOR_REAL, DESCONTO, ACRESCIMO, VALOR_TOTAL,
                                  VALOR_REENBOLSO, VALOR_SUBSIDIO, CANCELADO, EAN13, DESCRICAO, QUANTIDADE,
                                  UNIDADE};
} // namespace pedido_itens

namespace pedido_formapag {
inline constexpr QLatin1String ID{"ID"};
inline constexpr QLatin1String IDPEDIDO{"IDPEDIDO"};
inline constexpr QLatin1String VALOR{"VALOR"};
inline constexpr QLatin1String TROCO{"TROCO"};
inline constexpr QLatin1String DESCONTO{"DESCONTO"};
inline constexpr QLatin1String CONFIRMADO{"CONFIRMADO"};
// Set to "N" on a new payment line. The linked-lines loader keeps only "S" rows and sorts them by
// CONFIRMADO.
inline constexpr QLatin1String VINCULAR{"VINCULAR"};
inline constexpr QLatin1String DESCRICAO{"DESCRICAO"};
// Holds 8 entries, one for each constant of this table.
inline constexpr std::array todas{ID, IDPEDIDO, VALOR, TROCO, DESCONTO, CONFIRMADO, VINCULAR, DESCRICAO};
} // namespace pedido_formapag

namespace caixa {
inline constexpr QLatin1String ID{"ID"};
inline constexpr QLatin1String IDEMPRESA{"IDEMPRESA"};
inline constexpr QLatin1String CAIXA{"CAIXA"};
inline constexpr QLatin1String NUMSERIEFAB{"NUMSERIEFAB"};
inline constexpr QLatin1String IDOPERADOR{"IDOPERADOR"};
inline constexpr QLatin1String IDFUNC{"IDFUNC"};
inline constexpr QLatin1String DATA_ABERTURA{"DATA_ABERTURA"};
inline constexpr QLatin1String HORA_ABERTURA{"HORA_ABERTURA"};
inline constexpr QLatin1String VALOR_ABERTURA{"VALOR_ABERTURA"};
inline constexpr QLatin1String DATA_FECHAMENTO{"DATA_FECHAMENTO"};
inline constexpr QLatin1String HORA_FECHAMENTO{"HORA_FECHAMENTO"};
inline constexpr QLatin1String VALOR_FECHAMENTO{"VALOR_FECHAMENTO"};
inline constexpr QLatin1String VALOR_DINHEIRO{"VALOR_DINHEIRO"};
inline constexpr QLatin1String VALOR_CARTAO{"VALOR_CARTAO"};
inline constexpr QLatin1String VALOR_CHEQUE{"VALOR_CHEQUE"};
inline constexpr QLatin1String VALOR_OUTROS{"VALOR_OUTROS"};
inline constexpr QLatin1String FECHADO{"FECHADO"};
// Holds 17 entries. VALOR_DINHEIRO through VALOR_OUTROS are listed here, though the new-till rule
// sets none of them.
inline constexpr std::array todas{ID, IDEMPRESA, CAIXA, NUMSERIEFAB, IDOPERADOR, IDFUNC, DATA_ABERTURA,
                                  HORA_ABERTURA, VALOR_ABERTURA, DATA_FECHAMENTO, HORA_FECHAMENTO, VALOR_FECHAMENTO,
                                  VALOR_DINHEIRO, VALOR_CARTAO, VALOR_CHEQUE, VALOR_OUTROS, FECHADO};
} // namespace caixa

namespace caixa_mov {
inline constexpr QLatin1String ID{"ID"};
// Copied, together with IDFUNC, from the till row that is current when the movement is created.
inline constexpr QLatin1String ID_CAIXA{"ID_CAIXA"};
inline constexpr QLatin1String IDFUNC{"IDFUNC"};
inline constexpr QLatin1String DATA_MOV{"DATA_MOV"};
inline constexpr QLatin1String HISTORICO{"HISTORICO"};
inline constexpr QLatin1String ORIGEM{"ORIGEM"};
inline constexpr QLatin1String DC{"DC"};
inline constexpr QLatin1String VALOR{"VALOR"};
// Holds 8 entries, one for each constant of this table.
inline constexpr std::array todas{ID, ID_CAIXA, IDFUNC, DATA_MOV, HISTORICO, ORIGEM, DC, VALOR};
} // namespace caixa_mov

namespace contas {
inline constexpr QLatin1String ID{"ID"};
inline constexpr QLatin1String IDEMPRESA{"IDEMPRESA"};
inline constexpr QLatin1String DATA_LANC{"DATA_LANC"};
inline constexpr QLatin1String STATUS{"STATUS"};
inline constexpr QLatin1String TIPO{"TIPO"};
inline constexpr QLatin1String VALOR_CONTA{"VALOR_CONTA"};
inline constexpr QLatin1String VALOR_DESCONTO{"VALOR_DESCONTO"};
inline constexpr QLatin1String VALOR_ACRESCIMO{"VALOR_ACRESCIMO"};
inline constexpr QLatin1String JUROS{"JUROS"};
inline constexpr QLatin1String MULTA{"MULTA"};
// A new receivable sets this to 0.0, together with the five other amount columns.
inline constexpr QLatin1String VALOR_QUITATO{"VALOR_QUITATO"};
// Holds 11 entries, one for each constant of this table.
inline constexpr std::array todas{ID, IDEMPRESA, DATA_LANC, STATUS, TIPO, VALOR_CONTA, VALOR_DESCONTO,
                                  VALOR_ACRESCIMO, JUROS, MULTA, VALOR_QUITATO};
} // namespace contas

// ---- the sale header's open routine and save rule (sales/CabecalhoPedido.cpp)

namespace pedido {
// Reopening pedido adds to the same namespace, so cp::CAIXA sits beside cp::ID. Redeclaring a name
// already defined in the first block would not compile. The period loaders filter on this column
// when a till is given.
inline constexpr QLatin1String CAIXA{"CAIXA"};
inline constexpr QLatin1String NUMSERIEECF{"NUMSERIEECF"};
inline constexpr QLatin1String END_ENTREGA{"END_ENTREGA"};
inline constexpr QLatin1String NUM_END_ENTREGA{"NUM_END_ENTREGA"};
inline constexpr QLatin1String COMPL_END_ENTREGA{"COMPL_END_ENTREGA"};
inline constexpr QLatin1String BAIRRO_END_ENTREGA{"BAIRRO_END_ENTREGA"};
inline constexpr QLatin1String CID_END_ENTREGA{"CID_END_ENTREGA"};
inline constexpr QLatin1String UF_END_ENTREGA{"UF_END_ENTREGA"};
inline constexpr QLatin1String CEP_END_ENTREGA{"CEP_END_ENTREGA"};
inline constexpr QLatin1String INSCEST{"INSCEST"};
inline constexpr QLatin1String PLACA_VEIC{"PLACA_VEIC"};
inline constexpr QLatin1String ODOMETRO{"ODOMETRO"};
inline constexpr QLatin1String NATOP{"NATOP"};
inline constexpr QLatin1String MODELO{"MODELO"};
inline constexpr QLatin1String TIPO_PEDIDO{"TIPO_PEDIDO"};
inline constexpr QLatin1String NUMPV{"NUMPV"};
inline constexpr QLatin1String NUMDAV{"NUMDAV"};
inline constexpr QLatin1String SINCRONIZADO{"SINCRONIZADO"};
// The tax totals, named alike in the header and in its items.
inline constexpr QLatin1String BASE_ICMS{"BASE_ICMS"};
inline constexpr QLatin1String VALOR_ICMS{"VALOR_ICMS"};
inline constexpr QLatin1String BASE_ICMS_ST{"BASE_ICMS_ST"};
inline constexpr QLatin1String VALOR_ICMS_ST{"VALOR_ICMS_ST"};
inline constexpr QLatin1String BASE_PIS{"BASE_PIS"};
inline constexpr QLatin1String VALOR_PIS{"VALOR_PIS"};
inline constexpr QLatin1String BASE_COFINS{"BASE_COFINS"};
inline constexpr QLatin1String VALOR_COFINS{"VALOR_COFINS"};
inline constexpr QLatin1String BASE_IPI{"BASE_IPI"};
inline constexpr QLatin1String VALOR_IPI{"VALOR_IPI"};
inline constexpr QLatin1String BASE_ISS{"BASE_ISS"};
inline constexpr QLatin1String VALOR_ISS{"VALOR_ISS"};
// Holds 12 entries as base/value pairs. The two ICMS_ST columns come last here, though they are
// declared right after VALOR_ICMS.
inline constexpr std::array totaisImpostos{BASE_ICMS,    VALOR_ICMS, BASE_PIS,  VALOR_PIS, BASE_COFINS,
                                           VALOR_COFINS, BASE_IPI,   VALOR_IPI, BASE_ISS,  VALOR_ISS,
                                           BASE_ICMS_ST, VALOR_ICMS_ST};
// Holds 18 entries: exactly the constants of this second block that come before the tax totals.
inline constexpr std::array cabecalho{CAIXA, NUMSERIEECF, END_ENTREGA, NUM_END_ENTREGA, COMPL_END_ENTREGA,
                                      BAIRRO_END_ENTREGA, CID_END_ENTREGA, UF_END_ENTREGA, CEP_END_ENTREGA,
                                      INSCEST, PLACA_VEIC, ODOMETRO, NATOP, MODELO, TIPO_PEDIDO, NUMPV, NUMDAV,
                                      SINCRONIZADO};
} // namespace pedido

namespace classificacao {
// MODELO, DEVOLUCAO and NATOP share their text with columns of pedido, but each namespace keeps
// its own constant.
inline constexpr QLatin1String ID{"ID"};
inline constexpr QLatin1String TIPO{"TIPO"};
inline constexpr QLatin1String MODELO{"MODELO"};
inline constexpr QLatin1String DEVOLUCAO{"DEVOLUCAO"};
inline constexpr QLatin1String NATOP{"NATOP"};
// Holds 5 entries, one for each constant of this table.
inline constexpr std::array todas{ID, TIPO, MODELO, DEVOLUCAO, NATOP};
} // namespace classificacao

} // namespace pdv::colunas
