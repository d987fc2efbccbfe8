-- The answers of the SAT unit to accepted documents: one row per document,
-- keyed by its Id ("CFe" + 44 digits), with the operator who issued it and
-- the unit's whole answer text (the signed document travels inside it).
CREATE TABLE NFE_XML (
    CHAVE VARCHAR(100) NOT NULL,
    USUARIO VARCHAR(50),
    ARQUIVO BLOB SUB_TYPE TEXT,
    CONSTRAINT PK_NFE_XML PRIMARY KEY (CHAVE)
);

-- nfe_xml_iu (key, operator, answer): inserts the row of the key, or
-- replaces the operator and the answer of the row already there.
SET TERM ^ ;

CREATE OR ALTER PROCEDURE NFE_XML_IU (
    CHAVE VARCHAR(100),
    USUARIO VARCHAR(50),
    ARQUIVO BLOB SUB_TYPE TEXT)
AS
BEGIN
    UPDATE OR INSERT INTO NFE_XML (CHAVE, USUARIO, ARQUIVO)
    VALUES (:CHAVE, :USUARIO, :ARQUIVO)
    MATCHING (CHAVE);
END^

SET TERM ; ^
