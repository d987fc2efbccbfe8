-- Indexes for a shop's history: the lookups the program makes on the sales,
-- their items and payments and the till movements, which otherwise read the
-- whole table (a year of sales is a million rows).
--
-- The highest sale (of the shop, of a terminal, of a terminal with a SAT
-- key): Firebird finds a maximum through a descending index only; the
-- ascending primary key finds the minimum.
CREATE DESCENDING INDEX IX_PEDIDO_ID_DESC ON PEDIDO (ID);
-- A terminal's sales not yet confirmed: its open sale, the sales with a key
-- to conclude and the SAT sessions to ask the unit for at start-up (few
-- rows of a terminal's history are not confirmed).
CREATE INDEX IX_PEDIDO_CAIXA_CONFIRMADA ON PEDIDO (CAIXA, CONFIRMADA, CANCELADO);
-- A sale by its document counter (a card transaction's sale, the receipt).
CREATE INDEX IX_PEDIDO_COO ON PEDIDO (COO);
-- The sales of a period (lists and legal files).
CREATE INDEX IX_PEDIDO_DATA_ENTREGA ON PEDIDO (DATA_ENTREGA);
-- An order number or a hand-written note's number already used.
CREATE INDEX IX_PEDIDO_PEDIDO_NUM ON PEDIDO (PEDIDO_NUM);
CREATE INDEX IX_PEDIDO_NUMERO_DOC ON PEDIDO (NUMERO_DOC);
-- The lines and payments of one sale.
CREATE INDEX IX_PEDIDO_ITENS_IDPEDIDO ON PEDIDO_ITENS (IDPEDIDO);
CREATE INDEX IX_PEDIDO_FORMAPAG_IDPEDIDO ON PEDIDO_FORMAPAG (IDPEDIDO);
-- The movements of one till (its balance at the sale screen's gate).
CREATE INDEX IX_CAIXA_MOV_ID_CAIXA ON CAIXA_MOV (ID_CAIXA);
-- A product by its bar code, at every scanned item (a shop's register holds
-- 100,000 products).
CREATE INDEX IX_PRODUTOS_EAN13 ON PRODUTOS (EAN13);
