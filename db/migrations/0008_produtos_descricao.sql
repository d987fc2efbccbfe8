-- The product search looks products up by the beginning of their
-- description (STARTING WITH): with this index it reads the matching rows
-- instead of the whole register.
CREATE INDEX IX_PRODUTOS_DESCRICAO ON PRODUTOS (DESCRICAO);
