-- Products: stock rows created by a plain insert, and product cloning.
--
-- The product tables of 0001 keep their columns, order and types (the
-- product digest depends on them).

-- A stock row created for a product in a company names only its key,
-- company, product and quantity; the day's snapshot starts at 0. The column
-- stays required.
ALTER TABLE ESTOQUE ALTER COLUMN ESTOQUE_DIA SET DEFAULT 0;

-- proc_clonar_produto (product, colour, size): one row whose O_ID is the new
-- product's ID, or 0 when the product, the colour or the size does not exist.
--
-- The clone is a copy of the product that carries the given colour and size:
--   ID            next value of PRODUTOS_ID;
--   EAN13         the new ID with leading zeros to 13 characters, the code a
--                 saved product without a bar code gets: the original's bar
--                 code identifies the original item, and two products with
--                 one bar code would make the sale's lookup by code ambiguous;
--   DUN14         empty, for the same reason;
--   ESTOQUE       0 and no stock date: a new item has no stock yet (its
--                 per-company stock rows are created as for any product);
--   PATH_IMAGEM   empty: the picture shows the original's colour;
--   SINCRONIZADO  "N", so the back office receives it;
--   MD5REGISTRO   empty: the digest is computed by the program, which saves
--                 the clone through the product rules right after this call.
-- Every other column is copied, and so are the product's rates per state
-- (produto_aliquota, with new IDs): a colour or size does not change taxes.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE PROC_CLONAR_PRODUTO (
    I_ID INTEGER,
    I_ID_COR INTEGER,
    I_ID_TAMANHO INTEGER)
RETURNS (
    O_ID INTEGER)
AS
DECLARE VARIABLE V_ID INTEGER;
BEGIN
    O_ID = 0;
    IF (NOT EXISTS (SELECT 1 FROM PRODUTOS P WHERE P.ID = :I_ID)
        OR NOT EXISTS (SELECT 1 FROM PRODUTO_CORES C WHERE C.ID = :I_ID_COR)
        OR NOT EXISTS (SELECT 1 FROM PRODUTO_TAMANHO T WHERE T.ID = :I_ID_TAMANHO)) THEN
    BEGIN
        SUSPEND;
        EXIT;
    END

    V_ID = GEN_ID(PRODUTOS_ID, 1);
    INSERT INTO PRODUTOS (ID, DESCRICAO, REFERENCIA, EAN13, DUN14, GRUPO, SUBGRUPO, UNIDADE, QUANT_CAIXA,
        ALIQUOTA_ICMS, ALIQUOTA_IPI, ALIQUOTA_PIS, ALIQUOTA_COFINS, MVA, REDUCAO_BASE, ESTOQUE, PRECO_COMPRA,
        PRECO_VENDA, TIPOPROD, PERC_DESC, PERC_COM, ATIVO, TIPO_PRODUTO, MARGEM_LUCRO, CONTROLAR_ESTOQUE,
        TRIBUTACAO, FRACIONADO, CODIGO_NCM, EXCECAO_NCM, EDITA_DESC_PED, MD5REGISTRO, GARANTIA, GARANTIA_MESES,
        DATA_ESTOQUE, HORA_ESTOQUE, COMBUSTIVEL, IPPT, IAT, SINCRONIZADO, INDICEA, CST_INTERNO, CFOP_INTERNO,
        CSOSN_INTERNO, BENS_CONSUMO, PROD_COMPONENTE, IDPRODPRINCIPAL, PROD_FINALIDADE, VIDAUTIL_MESES, COD_CEST,
        PESAVEL, CST_PIS, CST_COFINS, DT_INI_PROMO, DT_FIM_PROMO, PRECO_PROMOCAO, ID_COR, ID_TAMANHO, PATH_IMAGEM,
        FRETE, CUSTO_OPER, OUTRAS_DESP, ALIQ_SSIMPLES)
    SELECT :V_ID, P.DESCRICAO, P.REFERENCIA, LPAD(CAST(:V_ID AS VARCHAR(13)), 13, '0'), NULL, P.GRUPO,
        P.SUBGRUPO, P.UNIDADE, P.QUANT_CAIXA, P.ALIQUOTA_ICMS, P.ALIQUOTA_IPI, P.ALIQUOTA_PIS, P.ALIQUOTA_COFINS,
        P.MVA, P.REDUCAO_BASE, 0, P.PRECO_COMPRA, P.PRECO_VENDA, P.TIPOPROD, P.PERC_DESC, P.PERC_COM, P.ATIVO,
        P.TIPO_PRODUTO, P.MARGEM_LUCRO, P.CONTROLAR_ESTOQUE, P.TRIBUTACAO, P.FRACIONADO, P.CODIGO_NCM,
        P.EXCECAO_NCM, P.EDITA_DESC_PED, NULL, P.GARANTIA, P.GARANTIA_MESES, NULL, NULL, P.COMBUSTIVEL, P.IPPT,
        P.IAT, 'N', P.INDICEA, P.CST_INTERNO, P.CFOP_INTERNO, P.CSOSN_INTERNO, P.BENS_CONSUMO, P.PROD_COMPONENTE,
        P.IDPRODPRINCIPAL, P.PROD_FINALIDADE, P.VIDAUTIL_MESES, P.COD_CEST, P.PESAVEL, P.CST_PIS, P.CST_COFINS,
        P.DT_INI_PROMO, P.DT_FIM_PROMO, P.PRECO_PROMOCAO, :I_ID_COR, :I_ID_TAMANHO, NULL, P.FRETE, P.CUSTO_OPER,
        P.OUTRAS_DESP, P.ALIQ_SSIMPLES
    FROM PRODUTOS P
    WHERE P.ID = :I_ID;

    INSERT INTO PRODUTO_ALIQUOTA (ID, IDPRODUTO, UF, CST, CFOP, ALIQUOTA, REDUCAO_BASE, CSOSN)
    SELECT GEN_ID(PRODUTO_ALIQUOTA_ID, 1), :V_ID, A.UF, A.CST, A.CFOP, A.ALIQUOTA, A.REDUCAO_BASE, A.CSOSN
    FROM PRODUTO_ALIQUOTA A
    WHERE A.IDPRODUTO = :I_ID;

    O_ID = V_ID;
    SUSPEND;
END^

SET TERM ; ^
