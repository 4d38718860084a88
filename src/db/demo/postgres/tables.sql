-- Demo: the company's sales tables on a PostgreSQL server, after schema/postgres/zekta.sql and
-- before demo.sql. Run as the schema owner "ZEKTA". One statement per ";" at the end of a line.
-- Oracle DATE columns hold a time too: timestamp(0) here.

CREATE TABLE zekta.cidade (
  id_cidade numeric NOT NULL PRIMARY KEY,
  nome varchar(60),
  uf varchar(2)
);

CREATE TABLE zekta.cliente (
  id_cliente numeric NOT NULL PRIMARY KEY,
  nome varchar(60),
  cpf_cnpj varchar(18),
  endereco varchar(80),
  id_cidade numeric REFERENCES zekta.cidade (id_cidade),
  data_cadastro timestamp(0),
  limite_credito numeric(12,2)
);

CREATE TABLE zekta.produto (
  id_produto numeric NOT NULL PRIMARY KEY,
  descricao varchar(60),
  unidade varchar(3),
  preco numeric(12,2)
);

CREATE TABLE zekta.pedido (
  id_pedido numeric NOT NULL PRIMARY KEY,
  id_cliente numeric REFERENCES zekta.cliente (id_cliente),
  data_pedido timestamp(0),
  situacao varchar(20) CHECK (situacao IN ('ABERTO', 'FATURADO', 'CANCELADO')),
  observacao varchar(200)
);

CREATE TABLE zekta.pedido_item (
  id_pedido_item numeric NOT NULL PRIMARY KEY,
  id_pedido numeric REFERENCES zekta.pedido (id_pedido),
  id_produto numeric REFERENCES zekta.produto (id_produto),
  quantidade numeric(12,3),
  preco_unitario numeric(12,2)
);

-- The model queries read them with ZEKTA_USER enabled.
SELECT zekta.zk_protege_tabela('zekta.cidade');
SELECT zekta.zk_protege_tabela('zekta.cliente');
SELECT zekta.zk_protege_tabela('zekta.produto');
SELECT zekta.zk_protege_tabela('zekta.pedido');
SELECT zekta.zk_protege_tabela('zekta.pedido_item');

GRANT SELECT ON zekta.cidade, zekta.cliente, zekta.produto, zekta.pedido, zekta.pedido_item
  TO "ZEKTA_USER";
