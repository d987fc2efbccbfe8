-- Prepaid phone recharges sold through the TEF manager: one row per approved
-- recharge, for the terminal (CAIXA) and day. CELULAR keeps the number as
-- typed, with the hyphen of its mask; VALOR, NSU and NOME_REDE come from the
-- manager's response.
CREATE TABLE RECARGAS (
    ID INTEGER NOT NULL,
    DATA DATE,
    HORA TIME,
    DDD VARCHAR(2),
    CELULAR VARCHAR(10),
    VALOR DOUBLE PRECISION,
    NSU VARCHAR(10),
    NOME_REDE VARCHAR(50),
    CAIXA VARCHAR(3),
    TIPO_DOCUMENTO INTEGER,
    CONSTRAINT PK_RECARGAS PRIMARY KEY (ID)
);

CREATE GENERATOR RECARGAS_ID;
