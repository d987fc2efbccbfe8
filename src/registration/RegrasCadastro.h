#pragma once
// The checks and commands of customer and product registration that the
// windows and pdvctl share: document, CEP and IBGE code checks, confirming
// a customer or a product (every save through its data set, so the digest
// is computed last), deleting only what nothing refers to, the unit list
// file, the tax defaults file and the manual stock fix.
//
// Refusals are Recusa with the operator's text; nothing is shown here.

#include "common/Money.h"
#include "common/db/DataSet.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace pdv {

class TDmClientes;
class TDmProdutos;
class TDmTramix;

inline constexpr char kMsgDocumentoInvalido[] = "O Documento informado é inválido. Verifique!!!";
inline constexpr char kMsgCEPInvalido[] = "No CEP deve ser informado apenas numeros!!!";
inline constexpr char kMsgCodCidadeInvalido[] = "O código da cidade informado é inválido. Verifique!!!";
inline constexpr char kMsgValidarDocumento[] = "É necessário validar o CNPJ ou CPF do cliente!";
inline constexpr char kMsgValidarMunicipio[] = "É necessário validar o codigo do município do cliente!";
inline constexpr char kMsgPrecoCompra[] = "É necessário informar um valor para o preço de compra";
inline constexpr char kMsgSelecionarProduto[] = "É necessário selecionar um produto para atualizar os dados!";
inline constexpr char kMsgErroComando[] = "Erro ao executar comando!!!";
inline constexpr char kMsgSemEstoqueFilial[] =
    "O produto não possui informação de estoque nesta filial. Deseja executar \"Gerar Dados do Estoque\" agora?";
inline constexpr char kMsgAliquotaRepetida[] = "Já existe uma aliquota deste produto para a UF %1. Verifique!!!";
inline constexpr char kMsgAliquotaSemUF[] = "É necessário informar a UF da aliquota!";
inline constexpr char kMsgCompostoContemSi[] = "Um produto composto não pode conter ele mesmo. Verifique!!!";
inline constexpr char kMsgContatoReferenciado[] =
    "O cliente não pode ser excluído: %1 se referem a ele. Desmarque \"Ativo\" para desativá-lo.";
inline constexpr char kMsgProdutoReferenciado[] =
    "O produto não pode ser excluído: %1 se referem a ele. Desmarque \"Ativo\" para desativá-lo.";
inline constexpr char kMsgTributosSemArquivo[] = "O arquivo %1 não foi encontrado. Nada foi alterado.";
inline constexpr char kMsgTributosSemUF[] =
    "O arquivo %1 não informa a chave \"AliquotaUF\" da seção TRIBUTOS. Nada foi alterado.";

// ---- checks

// The digits of a CPF (11) or CNPJ (14) with their check digits right;
// dots, dashes and slashes are ignored. Anything else is refused
// (kMsgDocumentoInvalido). An empty text passes (nothing typed yet).
void ValidaDocumento(const QString& documento);
// The CEP as stored: its 8 digits ("01001-000" gives "01001000"); an empty
// text gives an empty one. Letters, fewer or more digits: kMsgCEPInvalido.
QString NormalizaCEP(const QString& cep);
// A filled IBGE code must name an existing municipality by its state code
// and municipality code (kMsgCodCidadeInvalido).
void ValidaCodCidade(TDmClientes& dm, const QString& codigo);

// ---- customers

// The checks of leaving each field, run again on the row being edited,
// then the required document and municipality, then the save (the
// contact's save rule fills the delivery address and the address book) and
// every terminal marked as not synchronised. The row stays in edit when
// refused. Returns the contact's ID.
int ConfirmaCliente(TDmClientes& dm, TDmTramix& tramix);
// What still refers to the contact ("2 vendas", "o cliente padrão da
// configuração"...); empty when nothing does.
QStringList ReferenciasContato(db::Connection& conn, int id);
// Deletes the contact and its extra contacts in one transaction, refused
// (kMsgContatoReferenciado) while anything refers to it.
void ExcluiContato(db::Connection& conn, int id);

// ---- products

// The product being edited: purchase price required, the product rules
// (digest last), every terminal not synchronised, and a stock row of the
// current company created when it has none. Returns the product's ID.
int ConfirmaProduto(TDmProdutos& dm, TDmTramix& tramix);
// What still refers to the product; a stock row at quantity 0 does not
// count (the product's own, created with it).
QStringList ReferenciasProduto(db::Connection& conn, int id);
// Deletes the product with its rates per state, commission ranges,
// composition and empty stock rows in one transaction, refused
// (kMsgProdutoReferenciado) while anything refers to it.
void ExcluiProduto(db::Connection& conn, int id);

// "Calcular Valores" on the product being edited: with C the purchase
// price, base = C + C x MARGEM_LUCRO/100, costs = 1 + (OUTRAS_DESP + FRETE
// + CUSTO_OPER)/100, the sale price is base x costs plus ALIQ_SSIMPLES % of
// it, with three decimals (10 / 30 / 5 / 0 / 0 / 4 gives 14.196). Empty
// percentages become 0; an empty purchase price is refused
// (kMsgPrecoCompra). Returns the price written into PRECO_VENDA.
Money CalcularValores(db::DataSet& produto);

// The unit list: one unit per line of `arquivo`; a missing file is created
// first with the fifteen standard units ("UN" first). Blank lines and
// lines longer than the unit column (3) are skipped.
QStringList LeUnidades(const QString& arquivo);

// "Isentar Trib/Aliq Simples": the product being shown takes the tax
// defaults of section TRIBUTOS of `arquivo` (it stays in edit for the
// form's confirm), and its rate row of the state "AliquotaUF" is updated or
// appended and saved. A missing file or a missing "AliquotaUF" is refused
// naming it, and nothing changes.
void IsentarTributos(TDmProdutos& dm, const QString& arquivo);

// "Acertar Estoque Manual" with the typed value: above 0 it becomes the
// quantity of the product's stock row in the current company; 0 or
// negative changes nothing (false). Without a saved product:
// kMsgSelecionarProduto; an unreadable value: kMsgErroComando. Without a
// stock row the operator is asked whether to generate it
// (kMsgSemEstoqueFilial); No changes nothing.
bool AcertaEstoqueManual(TDmProdutos& dm, const QString& valor);

// ---- searches of the lists

inline constexpr char kMsgCodigoNaoNumerico[] = "O código informado deve ser um número. Verifique!!!";

// The customer list: by code (the text must be a whole number, otherwise
// kMsgCodigoNaoNumerico) or by the beginning of the name (STARTING WITH:
// a "%" typed is a character, not a wildcard). Columns ID, NOME,
// CNPJ_CPF, CIDADE_END, UF_END, TELEFONE, ATIVO, TIPO_CONTATO.
bool PesquisaClientes(db::DataSet& ds, bool porCodigo, const QString& texto);

// The product search: active products, fuels only when `permitirCombustivel`,
// by code (a whole number, otherwise kMsgCodigoNaoNumerico) or by the
// beginning of the upper-cased description, with the stock of `empresa`,
// the colour name and the size.
bool PesquisaProdutos(db::DataSet& ds, bool porCodigo, const QString& texto, bool permitirCombustivel, int empresa);

// ---- fields by column name (pdvctl)

// Sets each (column, text) pair on the row being edited, converted by the
// column's type; a name that is not a column of the data set, a column
// the rules own (ID, MD5REGISTRO, SINCRONIZADO) or a value that does not fit
// is refused before anything is set.
void AplicaCampos(db::DataSet& ds, const QList<QPair<QString, QString>>& campos);

} // namespace pdv
