-- Demo data: the company's sales records and a document repository using them.
-- Written for every database kind: it runs after the kind's demo/<kind>/tables.sql and
-- before its demo/<kind>/sequences.sql. One statement per ";" at the end of a line.

-- Sales records of the management system

INSERT INTO ZEKTA.CIDADE (ID_CIDADE, NOME, UF) VALUES
  (1, 'São Paulo', 'SP'),
  (2, 'Campinas', 'SP'),
  (3, 'Santos', 'SP'),
  (4, 'Rio de Janeiro', 'RJ'),
  (5, 'Niterói', 'RJ'),
  (6, 'Belo Horizonte', 'MG'),
  (7, 'Curitiba', 'PR'),
  (8, 'Porto Alegre', 'RS');

INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ENDERECO, ID_CIDADE, DATA_CADASTRO, LIMITE_CREDITO) VALUES
  (1, 'José da Silva Araújo', '529.982.247-25', 'Rua Augusta, 1520 - apto 42', 1, '2023-05-17 00:00:00', 5000.00),
  (2, 'Comércio de Alimentos Bom Preço Ltda', '11.444.777/0001-61', 'Av. Francisco Glicério, 870', 2, '2022-11-03 00:00:00', 25000.00),
  (3, 'Maria da Conceição Gonçalves', '318.476.205-07', 'Rua Voluntários da Pátria, 215', 4, '2024-02-08 00:00:00', 3000.00),
  (4, 'Construtora Horizonte S.A.', '45.823.196/0001-52', 'Av. Afonso Pena, 3100 - 8º andar', 6, '2021-07-21 00:00:00', 80000.00),
  (5, 'João Pedro Müller', '704.216.953-07', 'Rua XV de Novembro, 640', 7, '2024-09-30 00:00:00', 2500.00),
  (6, 'Distribuidora Gaúcha de Bebidas Ltda', '07.352.188/0001-86', 'Av. Assis Brasil, 4550', 8, '2020-03-12 00:00:00', 40000.00),
  (7, 'Ana Luíza Fernandes', '156.842.937-19', 'Av. Conselheiro Nébias, 388', 3, '2025-01-15 00:00:00', 1500.00),
  (8, 'Papelaria Icaraí Ltda ME', '32.964.157/0001-23', 'Rua Gavião Peixoto, 92 - loja 3', 5, '2023-08-22 00:00:00', 12000.00),
  (9, 'Antônio Carlos Pereira', '283.719.406-96', 'Rua da Bahia, 1148', 6, '2025-06-02 00:00:00', 2000.00),
  (10, 'Farmácia São Bento Ltda', '26.187.403/0001-85', 'Rua São Bento, 365', 1, '2022-04-11 00:00:00', 18000.00);

INSERT INTO ZEKTA.PRODUTO (ID_PRODUTO, DESCRICAO, UNIDADE, PRECO) VALUES
  (1, 'Papel sulfite A4 75 g (resma com 500 folhas)', 'RES', 27.90),
  (2, 'Caneta esferográfica azul (caixa com 50)', 'CX', 42.50),
  (3, 'Cartucho de toner preto', 'UN', 289.00),
  (4, 'Grampeador de mesa 26/6', 'UN', 38.90),
  (5, 'Pasta suspensa marmorizada (caixa com 50)', 'CX', 96.00),
  (6, 'Café torrado e moído 500 g', 'PCT', 18.75),
  (7, 'Copo descartável 200 ml (pacote com 100)', 'PCT', 6.40),
  (8, 'Cadeira giratória de escritório', 'UN', 649.00);

INSERT INTO ZEKTA.PEDIDO (ID_PEDIDO, ID_CLIENTE, DATA_PEDIDO, SITUACAO, OBSERVACAO) VALUES
  (1, 1, '2026-01-08 09:15:00', 'FATURADO', NULL),
  (2, 2, '2026-01-14 10:40:00', 'FATURADO', 'Entrega pela transportadora.'),
  (3, 3, '2026-01-22 14:05:00', 'CANCELADO', 'Cliente desistiu da compra.'),
  (4, 4, '2026-02-03 08:30:00', 'FATURADO', 'Faturar para o escritório central.'),
  (5, 6, '2026-02-11 16:20:00', 'FATURADO', NULL),
  (6, 1, '2026-02-19 11:00:00', 'FATURADO', NULL),
  (7, 5, '2026-03-02 15:45:00', 'FATURADO', NULL),
  (8, 7, '2026-03-10 09:50:00', 'CANCELADO', 'Produto sem estoque na data.'),
  (9, 10, '2026-03-18 13:10:00', 'FATURADO', NULL),
  (10, 2, '2026-04-01 10:25:00', 'ABERTO', 'Aguardando aprovação de crédito.'),
  (11, 8, '2026-04-09 17:00:00', 'ABERTO', NULL),
  (12, 1, '2026-04-15 08:45:00', 'ABERTO', 'Entregar no período da manhã.'),
  (13, 3, '2026-04-22 14:30:00', 'ABERTO', NULL),
  (14, 6, '2026-05-05 09:05:00', 'ABERTO', 'Pagamento em 30/60 dias.'),
  (15, 10, '2026-05-12 16:35:00', 'ABERTO', NULL);

INSERT INTO ZEKTA.PEDIDO_ITEM (ID_PEDIDO_ITEM, ID_PEDIDO, ID_PRODUTO, QUANTIDADE, PRECO_UNITARIO) VALUES
  (1, 1, 1, 10, 27.90),
  (2, 1, 2, 2, 42.50),
  (3, 1, 4, 1, 38.90),
  (4, 2, 6, 40, 17.90),
  (5, 2, 7, 60, 6.10),
  (6, 3, 8, 1, 649.00),
  (7, 3, 1, 5, 27.90),
  (8, 4, 1, 120, 25.50),
  (9, 4, 3, 6, 279.00),
  (10, 4, 5, 10, 92.00),
  (11, 4, 8, 8, 615.00),
  (12, 4, 2, 12, 40.00),
  (13, 5, 6, 80, 17.50),
  (14, 5, 7, 150, 5.90),
  (15, 5, 1, 30, 26.90),
  (16, 6, 3, 1, 289.00),
  (17, 6, 1, 4, 27.90),
  (18, 7, 1, 3, 27.90),
  (19, 7, 4, 1, 38.90),
  (20, 7, 2, 1, 42.50),
  (21, 8, 8, 2, 649.00),
  (22, 8, 5, 1, 96.00),
  (23, 9, 7, 40, 6.20),
  (24, 9, 6, 25, 18.20),
  (25, 9, 1, 15, 27.50),
  (26, 9, 2, 3, 41.00),
  (27, 10, 6, 50, 17.90),
  (28, 10, 7, 80, 6.10),
  (29, 11, 1, 60, 26.50),
  (30, 11, 2, 20, 39.90),
  (31, 11, 4, 10, 36.00),
  (32, 11, 5, 6, 92.00),
  (33, 11, 3, 2, 285.00),
  (34, 12, 8, 1, 649.00),
  (35, 12, 1, 6, 27.90),
  (36, 12, 6, 3, 18.75),
  (37, 13, 1, 2, 27.90),
  (38, 13, 4, 1, 38.90),
  (39, 14, 6, 100, 17.20),
  (40, 14, 7, 200, 5.80),
  (41, 14, 3, 2, 279.00),
  (42, 15, 1, 20, 27.20),
  (43, 15, 7, 30, 6.20),
  (44, 15, 5, 2, 94.00);

-- Document groups, their members and folders

INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES
  (1, 'Comercial'),
  (2, 'Diretoria');

INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, ID_GRUPO_DOCUMENTO, USUARIO) VALUES
  (1, 1, 'GERENTE'),
  (2, 1, 'VENDEDOR'),
  (3, 2, 'GERENTE');

INSERT INTO ZEKTA.GRUPO_DOCUMENTO_PASTA (ID_GRUPO_DOCUMENTO_PASTA, ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES
  (1, 1, 'Correspondência'),
  (2, 1, 'Vendas'),
  (3, 2, 'Relatórios Gerenciais');

-- Document models (the template files of models 1 and 2 are loaded separately)

INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO, NOME_ARQUIVO) VALUES
  (1, 1, 'Carta ao Cliente', 'D', 'carta_cliente.odt'),
  (2, 2, 'Confirmação de Pedido', 'D', 'pedido.doc'),
  (3, 3, 'Pedidos por Situação', 'R', NULL);

-- Model 1: customers by name and state
INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES
  (1, 1, 'CLIENTE', 0,
'SELECT C.ID_CLIENTE, C.NOME, C.ENDERECO, CI.NOME CIDADE, CI.UF,
       C.LIMITE_CREDITO, C.DATA_CADASTRO
  FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI
 WHERE CI.ID_CIDADE = C.ID_CIDADE
   AND CI.UF IN (SELECT CARACTER FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 2)
   AND UPPER(C.NOME) LIKE UPPER(:NOME_CLIENTE)
 ORDER BY C.NOME', NULL),
  (2, 1, 'UFS', 1,
'SELECT DISTINCT UF "UF",
       CASE UF WHEN ''SP'' THEN ''São Paulo'' WHEN ''RJ'' THEN ''Rio de Janeiro''
               WHEN ''MG'' THEN ''Minas Gerais'' WHEN ''PR'' THEN ''Paraná''
               WHEN ''RS'' THEN ''Rio Grande do Sul'' ELSE UF END "Estado"
  FROM ZEKTA.CIDADE
 ORDER BY 1', NULL);

-- Model 2: a customer's orders (master) and their items (detail)
INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES
  (3, 2, 'PEDIDO', 0,
'SELECT P.ID_PEDIDO, P.DATA_PEDIDO, P.SITUACAO,
       C.NOME NOME_CLIENTE, C.ENDERECO, CI.NOME CIDADE, CI.UF,
       (SELECT SUM(I.QUANTIDADE * I.PRECO_UNITARIO)
          FROM ZEKTA.PEDIDO_ITEM I
         WHERE I.ID_PEDIDO = P.ID_PEDIDO) VALOR_TOTAL
  FROM ZEKTA.PEDIDO P, ZEKTA.CLIENTE C, ZEKTA.CIDADE CI
 WHERE C.ID_CLIENTE = P.ID_CLIENTE
   AND CI.ID_CIDADE = C.ID_CIDADE
   AND P.ID_CLIENTE = :ID_CLIENTE
   AND P.DATA_PEDIDO >= :DATA_INICIAL
 ORDER BY P.ID_PEDIDO', NULL),
  (4, 2, 'ITENS', 0,
'SELECT I.ID_PEDIDO_ITEM, PR.DESCRICAO, PR.UNIDADE, I.QUANTIDADE,
       I.PRECO_UNITARIO, I.QUANTIDADE * I.PRECO_UNITARIO VALOR_ITEM
  FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PRODUTO PR
 WHERE PR.ID_PRODUTO = I.ID_PRODUTO
   AND I.ID_PEDIDO = :ID_PEDIDO
 ORDER BY I.ID_PEDIDO_ITEM', 3),
  (5, 2, 'CLIENTES', 1,
'SELECT ID_CLIENTE, NOME FROM ZEKTA.CLIENTE ORDER BY NOME', NULL);

-- Model 3: orders by situation
INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES
  (6, 3, 'PEDIDOS', 0,
'SELECT P.ID_PEDIDO, P.DATA_PEDIDO, P.SITUACAO, C.NOME NOME_CLIENTE,
       (SELECT SUM(I.QUANTIDADE * I.PRECO_UNITARIO)
          FROM ZEKTA.PEDIDO_ITEM I
         WHERE I.ID_PEDIDO = P.ID_PEDIDO) VALOR_TOTAL
  FROM ZEKTA.PEDIDO P, ZEKTA.CLIENTE C
 WHERE C.ID_CLIENTE = P.ID_CLIENTE
   AND P.SITUACAO IN (SELECT CARACTER FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 1)
 ORDER BY P.SITUACAO, P.ID_PEDIDO', NULL);

INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, ID_MODELO_DOCUMENTO_QUERY,
    NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, PESQUISA_DESCRICAO) VALUES
  (1, 1, NULL, 'NOME_CLIENTE', 'Caracter', '%', 'Nome do Cliente', 1, 200, 0, 0),
  (2, 1, 2, 'UF', 'Lista de Valores', 'SP', 'Estados (UF)', 2, 80, 0, 1),
  (3, 2, 5, 'ID_CLIENTE', 'Numérico', '1', 'Cliente', 1, 60, 0, 1),
  (4, 2, NULL, 'DATA_INICIAL', 'Data', '01/01/2026', 'Pedidos desde', 2, 90, 0, 0),
  (5, 2, NULL, 'ID_PEDIDO', 'Numérico', NULL, 'Pedido', 3, 50, 1, 0),
  (6, 3, NULL, 'SITUACAO', 'Lista de Valores', 'ABERTO', 'Situações', 1, 120, 0, 0);

-- VENDEDOR may not delete through the list windows

INSERT INTO ZEKTA.ZK_PERMISSAO (USUARIO, NO_INSERT, NO_UPDATE, NO_DELETE) VALUES ('VENDEDOR', 0, 0, 1);
