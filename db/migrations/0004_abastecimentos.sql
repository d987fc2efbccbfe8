-- Fuel dispensings: one row per dispensing read from the pump concentrator.
-- An item that bills a dispensing marks its row as sold (status 4) with the
-- document's counter and issue date and time in the same transaction as the
-- item, so a dispensing is never sold twice nor lost.
--
-- The columns keep this order and these types: the row carries a record
-- digest (MD5REGISTRO) computed over them in this order.
CREATE TABLE ABASTECIMENTOS (
    ID INTEGER NOT NULL,
    NUM_BICO VARCHAR(2),
    DATA TIMESTAMP,
    HORA TIMESTAMP,
    ENCERRANTE NUMERIC(15,3),
    LITROS NUMERIC(15,3),
    PRECO_UNIT DOUBLE PRECISION,
    VALOR_TOTAL DOUBLE PRECISION,
    STATUS_ABASTEC INTEGER,
    COO_CUPOM INTEGER,
    NOTAFISCAL_NUM VARCHAR(10),
    MD5REGISTRO VARCHAR(32),
    DESCRICAO VARCHAR(50),
    IDPRODUTO INTEGER,
    NUMSERIEECF VARCHAR(30),
    DATA_EMISSAO TIMESTAMP,
    HORA_EMISSAO TIMESTAMP,
    DATA_ABAST TIMESTAMP,
    HORA_ABASTEC TIMESTAMP,
    REMANECENTE CHAR(1) NOT NULL,
    AUTOMATICO CHAR(1),
    CONSTRAINT PK_ABASTECIMENTOS PRIMARY KEY (ID)
);

CREATE GENERATOR ABASTECIMENTOS_ID;
