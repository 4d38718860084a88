-- ZEKTA document repository for a PostgreSQL server (15 or later).
--
-- zekta-admin create runs this script in one transaction, connected to the company database as
-- a superuser (or a role with CREATEROLE and CREATE on the database), and then sets the
-- password of ZEKTA_USER. To run it by hand instead:
--   psql -v ON_ERROR_STOP=1 -1 -d DATABASE -f zekta.sql
--   V=$(printf '%s\n' 'ROLE PASSWORD of zekta.ini' | zekta-admin role-verifier)
--   psql -d DATABASE -c "SELECT zekta.zk_define_senha_papel('ZEKTA_USER', '$V')"
-- Until that password is set, ZEKTA_USER cannot be enabled. No password ever reaches the server:
-- roles and accounts get SCRAM-SHA-256 verifiers computed by the client.
--
-- Objects:
--   role "ZEKTA"         owner of every object below; never logs in
--   roles "ZEKTA_USER", "ZEKTA_ADMIN"   granted to the users (server-wide, like every role)
--   schema zekta         repository tables, sequences, CLAUSULA_IN, server functions
--   schema sys           the catalogue views "user$" and "sysauth$"
--   public.dual, public.all_users      reachable without a schema, like Oracle's public synonyms
--   schema zekta_crypto  pgcrypto, for the check of the role password's key
--
-- ZEKTA_USER. The users hold ZEKTA_USER as an ordinary role, so USER (current_user) stays the
-- logged-in account. Its privileges only work in a session that has enabled it: every repository
-- table has a row-level security policy, and every function a check, that call zekta.zk_sessao(),
-- which fails unless zekta.set_role('ZEKTA_USER', key) has succeeded in this session. The key is
-- the SCRAM client key of the password (HMAC(PBKDF2(password, salt, iterations), 'Client Key'),
-- with the salt and iterations of zekta.zk_sal_papel), which the program derives: set_role
-- checks that its SHA-256 is the stored key of the role's verifier, and leaves a marker: an
-- empty temporary table owned by "ZEKTA", which only the definer function can create and which
-- ends with the session.
--
-- User accounts are created afterwards (zekta-admin add-user does the same, with a verifier its
-- client library computes, as psql's \password does):
--   CREATE ROLE "FULANO" LOGIN PASSWORD 'SCRAM-SHA-256$4096:...';
--   GRANT "ZEKTA_USER" TO "FULANO";
--   GRANT "ZEKTA_ADMIN" TO "FULANO";      -- administrators only
-- Account names are upper case: the program upper-cases the user name typed at login.

-- Roles, shared by every database of the server: created when missing.
DO $$
DECLARE
  r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['ZEKTA', 'ZEKTA_USER', 'ZEKTA_ADMIN'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
      BEGIN
        EXECUTE format('CREATE ROLE %I NOLOGIN', r);
      EXCEPTION WHEN duplicate_object OR unique_violation THEN
        NULL; -- created meanwhile by another session
      END;
    END IF;
  END LOOP;
  IF NOT pg_has_role('ZEKTA', 'MEMBER') THEN
    GRANT "ZEKTA" TO CURRENT_USER;
  END IF;
  -- The role marker is a temporary table created by "ZEKTA".
  EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO "ZEKTA"', current_database());
END $$;

CREATE SCHEMA zekta_crypto;
CREATE EXTENSION pgcrypto WITH SCHEMA zekta_crypto;
GRANT USAGE ON SCHEMA zekta_crypto TO "ZEKTA";

CREATE SCHEMA zekta AUTHORIZATION "ZEKTA";
CREATE SCHEMA sys AUTHORIZATION "ZEKTA";

CREATE VIEW public.dual AS
  SELECT 'X'::varchar(1) AS dummy;

CREATE VIEW public.all_users AS
  SELECT rolname::varchar(128) AS username, oid::bigint AS user_id
    FROM pg_catalog.pg_roles
   WHERE rolcanlogin;

GRANT SELECT ON public.dual, public.all_users TO PUBLIC;

-- NVL as the program's statements and the models' queries write it.
CREATE FUNCTION public.nvl(anycompatible, anycompatible) RETURNS anycompatible
  LANGUAGE sql IMMUTABLE AS 'SELECT COALESCE($1, $2)';

SET ROLE "ZEKTA";

-- The role marker and the passwords of the roles.

-- Role passwords: a SCRAM-SHA-256 verifier in PostgreSQL's form
-- ("SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", base64); null for a role without
-- password; '*' for one not set yet.
CREATE TABLE zekta.zk_papel (
  nome varchar(128) NOT NULL PRIMARY KEY,
  senha text
);

INSERT INTO zekta.zk_papel (nome, senha) VALUES ('ZEKTA_USER', '*'), ('ZEKTA_ADMIN', NULL);

-- The key of this session once ZEKTA_USER is enabled; fails otherwise.
CREATE FUNCTION zekta.zk_sessao() RETURNS oid
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  marca oid;
BEGIN
  SELECT c.oid INTO marca
    FROM pg_class c
   WHERE c.relnamespace = pg_my_temp_schema()
     AND c.relname = 'zk_papel_zekta_user'
     AND c.relowner = (SELECT r.oid FROM pg_roles r WHERE r.rolname = current_user);
  IF marca IS NULL THEN
    RAISE EXCEPTION 'ORA-01031: insufficient privileges (role ZEKTA_USER is not enabled in this session)'
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN marca;
END $$;

-- A SCRAM-SHA-256 verifier in PostgreSQL's form.
CREATE FUNCTION zekta.zk_verificador(p_texto text) RETURNS boolean
  LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(p_texto ~ '^SCRAM-SHA-256[$][0-9]+:[A-Za-z0-9+/]+=*[$][A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$', false)
$$;

-- The stored password of a role the session's user holds; raises for any other role.
CREATE FUNCTION zekta.zk_papel_guardado(papel text) RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  guardada text;
BEGIN
  SELECT p.senha INTO guardada FROM zekta.zk_papel p WHERE p.nome = papel;
  IF NOT FOUND OR NOT pg_has_role(session_user, papel, 'MEMBER') THEN
    RAISE EXCEPTION 'ORA-01924: role ''%'' not granted or does not exist', papel
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN guardada;
END $$;

-- The iterations and salt of a role's verifier, "<iterations>:<salt>" (null for a role without
-- password): what the client needs to derive the key that set_role checks.
CREATE FUNCTION zekta.zk_sal_papel(p_papel text) RETURNS text
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  papel text := upper(trim(p_papel));
  guardada text;
BEGIN
  guardada := zekta.zk_papel_guardado(papel);
  IF guardada IS NULL THEN
    RETURN NULL;
  END IF;
  IF NOT zekta.zk_verificador(guardada) THEN
    RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', papel
      USING ERRCODE = 'invalid_password';
  END IF;
  RETURN split_part(guardada, '$', 2);
END $$;

-- SET ROLE <role> IDENTIFIED BY <password>, with the password's SCRAM client key (base64) in
-- place of the password.
CREATE FUNCTION zekta.set_role(p_papel text, p_chave text) RETURNS void
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  papel text := upper(trim(p_papel));
  guardada text;
  valida boolean := false;
BEGIN
  guardada := zekta.zk_papel_guardado(papel);
  IF guardada IS NOT NULL THEN
    IF zekta.zk_verificador(guardada) AND coalesce(p_chave, '') ~ '^[A-Za-z0-9+/]{43}=$' THEN
      valida := zekta_crypto.digest(decode(p_chave, 'base64'), 'sha256')
                = decode(split_part(split_part(guardada, '$', 3), ':', 1), 'base64');
    END IF;
    IF NOT valida THEN
      RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', papel
        USING ERRCODE = 'invalid_password';
    END IF;
  END IF;
  IF papel = 'ZEKTA_USER' THEN
    IF EXISTS (SELECT 1 FROM pg_class c
                WHERE c.relnamespace = pg_my_temp_schema() AND c.relname = 'zk_papel_zekta_user'
                  AND c.relowner <> (SELECT r.oid FROM pg_roles r WHERE r.rolname = current_user)) THEN
      RAISE EXCEPTION 'a temporary table zk_papel_zekta_user of this session prevents enabling ZEKTA_USER'
        USING ERRCODE = 'duplicate_table';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_class c
                    WHERE c.relnamespace = pg_my_temp_schema() AND c.relname = 'zk_papel_zekta_user') THEN
      CREATE TEMPORARY TABLE zk_papel_zekta_user ();
    END IF;
    -- Value lists of sessions that have ended.
    DELETE FROM zekta.zk_clausula_in
     WHERE sessao NOT IN (SELECT c.oid FROM pg_class c
                           WHERE c.relname = 'zk_papel_zekta_user' AND c.relpersistence = 't');
  END IF;
END $$;

-- A secret (a role's key, an account's or a role's verifier) handed to the session outside any
-- statement text, so that a server that logs statements never logs it: the client sends it as
-- the data of
--   COPY zekta.zk_entrega_segredo (valor) FROM STDIN
-- (statement logs hold the COPY command, not its data), and the next statement reads it once
-- with zekta.zk_segredo().
CREATE FUNCTION zekta.zk_guarda_segredo() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM set_config('zekta.segredo', coalesce(NEW.valor, ''), false);
  RETURN NULL;
END $$;

CREATE VIEW zekta.zk_entrega_segredo AS
  SELECT NULL::text AS valor WHERE false;

CREATE TRIGGER zk_guarda_segredo INSTEAD OF INSERT ON zekta.zk_entrega_segredo
  FOR EACH ROW EXECUTE FUNCTION zekta.zk_guarda_segredo();

CREATE FUNCTION zekta.zk_segredo() RETURNS text
  LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  valor text := nullif(current_setting('zekta.segredo', true), '');
BEGIN
  PERFORM set_config('zekta.segredo', '', false);
  RETURN valor;
END $$;

-- Sets the password of a role from its SCRAM-SHA-256 verifier, computed by the client
-- (zekta-admin role-verifier); a password is refused (an administrator's tool; null: no password).
CREATE FUNCTION zekta.zk_define_senha_papel(p_papel text, p_verificador text) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  IF p_verificador IS NOT NULL AND NOT zekta.zk_verificador(p_verificador) THEN
    RAISE EXCEPTION 'the password of a role is set from its SCRAM-SHA-256 verifier (zekta-admin role-verifier), never from the password'
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
  UPDATE zekta.zk_papel SET senha = p_verificador WHERE nome = upper(p_papel);
  IF NOT FOUND THEN
    RAISE EXCEPTION 'role % is not a ZEKTA role', p_papel;
  END IF;
END $$;

-- Enables the ZEKTA_USER gate on a table: every row needs the role enabled in the session.
CREATE FUNCTION zekta.zk_protege_tabela(p_tabela regclass) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', p_tabela);
  EXECUTE format('CREATE POLICY zekta_user ON %s USING ((SELECT zekta.zk_sessao()) IS NOT NULL)', p_tabela);
END $$;

-- Creates a login account from the SCRAM-SHA-256 verifier of its password, computed by the
-- client; a password is refused (an administrator's tool). False when the account exists
-- already. A refusal never carries the statement, which holds the verifier.
CREATE FUNCTION zekta.zk_cria_usuario(p_nome text, p_verificador text) RETURNS boolean
  LANGUAGE plpgsql AS $$
BEGIN
  IF NOT zekta.zk_verificador(p_verificador) THEN
    RAISE EXCEPTION 'an account is created from the SCRAM-SHA-256 verifier of its password, never from the password'
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_nome) THEN
    RETURN false;
  END IF;
  BEGIN
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', p_nome, p_verificador);
  EXCEPTION
    WHEN duplicate_object OR unique_violation THEN
      RETURN false; -- created meanwhile by another session
    WHEN insufficient_privilege THEN
      RAISE EXCEPTION 'permission denied to create role "%"', p_nome
        USING ERRCODE = 'insufficient_privilege', HINT = 'The administrator needs CREATEROLE.';
  END;
  RETURN true;
END $$;

-- Grants a role directly to an account, unless it holds it already (an administrator's tool).
CREATE FUNCTION zekta.zk_concede_papel(p_papel text, p_usuario text) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_auth_members m
                  WHERE m.roleid = (SELECT oid FROM pg_roles WHERE rolname = p_papel)
                    AND m.member = (SELECT oid FROM pg_roles WHERE rolname = p_usuario)) THEN
    BEGIN
      EXECUTE format('GRANT %I TO %I', p_papel, p_usuario);
    EXCEPTION WHEN unique_violation THEN
      NULL; -- granted meanwhile by another session
    END;
  END IF;
END $$;

-- Tables

CREATE TABLE zekta.grupo_documento (
  id_grupo_documento numeric NOT NULL PRIMARY KEY,
  descricao varchar(40)
);

CREATE TABLE zekta.grupo_documento_pasta (
  id_grupo_documento_pasta numeric NOT NULL PRIMARY KEY,
  id_grupo_documento numeric REFERENCES zekta.grupo_documento (id_grupo_documento),
  descricao varchar(40)
);

CREATE TABLE zekta.grupo_documento_usuario (
  id_grupo_documento_usuario numeric NOT NULL PRIMARY KEY,
  id_grupo_documento numeric REFERENCES zekta.grupo_documento (id_grupo_documento),
  usuario varchar(30)
);

CREATE TABLE zekta.modelo_documento (
  id_modelo_documento numeric NOT NULL PRIMARY KEY,
  id_grupo_documento_pasta numeric REFERENCES zekta.grupo_documento_pasta (id_grupo_documento_pasta),
  descricao varchar(40),
  tipo varchar(1) DEFAULT 'D' CHECK (tipo IN ('D', 'R')),
  nome_arquivo varchar(100),
  modelo bytea
);

CREATE TABLE zekta.modelo_documento_query (
  id_modelo_documento_query numeric NOT NULL PRIMARY KEY,
  id_modelo_documento numeric REFERENCES zekta.modelo_documento (id_modelo_documento),
  nome varchar(40),
  pesquisa integer DEFAULT 0,
  comando_sql text,
  id_query_master numeric
);

CREATE TABLE zekta.modelo_documento_parametro (
  id_modelo_documento_parametro numeric NOT NULL PRIMARY KEY,
  id_modelo_documento numeric REFERENCES zekta.modelo_documento (id_modelo_documento),
  id_modelo_documento_query numeric REFERENCES zekta.modelo_documento_query (id_modelo_documento_query),
  nome varchar(30),
  tipo varchar(16),
  valor_default varchar(30),
  label varchar(40),
  ordem integer,
  tamanho numeric DEFAULT 50,
  parametro_interno integer DEFAULT 0 CHECK (parametro_interno IN (0, 1)),
  pesquisa_descricao integer DEFAULT 0 CHECK (pesquisa_descricao IN (0, 1))
);

-- Per-user permissions behind the get_NO_ functions (1: the user may not; no row or null: allowed).
CREATE TABLE zekta.zk_permissao (
  usuario varchar(30) NOT NULL PRIMARY KEY,
  no_insert integer,
  no_update integer,
  no_delete integer
);

-- Value lists of "Lista de Valores" parameters. Each session sees and writes only its own rows,
-- through the view CLAUSULA_IN, in the order they were written.
CREATE UNLOGGED TABLE zekta.zk_clausula_in (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  sessao oid NOT NULL DEFAULT zekta.zk_sessao(),
  chave integer,
  numero numeric,
  caracter varchar(4000),
  data timestamp(0)
);

CREATE INDEX zk_clausula_in_sessao ON zekta.zk_clausula_in (sessao, chave);

CREATE VIEW zekta.clausula_in AS
  SELECT chave, numero, caracter, data
    FROM zekta.zk_clausula_in
   WHERE sessao = zekta.zk_sessao()
   ORDER BY id
  WITH CASCADED CHECK OPTION;

SELECT zekta.zk_protege_tabela('zekta.grupo_documento');
SELECT zekta.zk_protege_tabela('zekta.grupo_documento_pasta');
SELECT zekta.zk_protege_tabela('zekta.grupo_documento_usuario');
SELECT zekta.zk_protege_tabela('zekta.modelo_documento');
SELECT zekta.zk_protege_tabela('zekta.modelo_documento_query');
SELECT zekta.zk_protege_tabela('zekta.modelo_documento_parametro');
SELECT zekta.zk_protege_tabela('zekta.zk_permissao');

-- A user who does not hold ZEKTA_ADMIN reaches only the models of the document groups he belongs
-- to (GRUPO_DOCUMENTO_USUARIO.USUARIO equal to his name, as the program's model search matches),
-- with their queries and parameters. Administrators keep every row, for the authoring windows.
CREATE POLICY zekta_grupo ON zekta.modelo_documento AS RESTRICTIVE
  USING (pg_has_role('ZEKTA_ADMIN', 'MEMBER')
         OR id_grupo_documento_pasta IN (
              SELECT p.id_grupo_documento_pasta
                FROM zekta.grupo_documento_pasta p
                JOIN zekta.grupo_documento_usuario u ON u.id_grupo_documento = p.id_grupo_documento
               WHERE u.usuario = trim(current_user::text)));
CREATE POLICY zekta_grupo ON zekta.modelo_documento_query AS RESTRICTIVE
  USING (pg_has_role('ZEKTA_ADMIN', 'MEMBER')
         OR id_modelo_documento IN (SELECT m.id_modelo_documento FROM zekta.modelo_documento m));
CREATE POLICY zekta_grupo ON zekta.modelo_documento_parametro AS RESTRICTIVE
  USING (pg_has_role('ZEKTA_ADMIN', 'MEMBER')
         OR id_modelo_documento IN (SELECT m.id_modelo_documento FROM zekta.modelo_documento m));

-- Nor does he change the membership or the folders of a group he is not in (he could otherwise
-- list himself in it, or move its folders into his own group).
CREATE FUNCTION zekta.zk_membro_grupo(p_grupo numeric, p_usuario text) RETURNS boolean
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  RETURN EXISTS (SELECT 1 FROM zekta.grupo_documento_usuario u
                  WHERE u.id_grupo_documento = p_grupo AND u.usuario = trim(p_usuario));
END $$;

DO $$
DECLARE
  t text;
  regra text := '(pg_has_role(''ZEKTA_ADMIN'', ''MEMBER'') OR zekta.zk_membro_grupo(id_grupo_documento, current_user::text))';
BEGIN
  FOREACH t IN ARRAY ARRAY['zekta.grupo_documento_pasta', 'zekta.grupo_documento_usuario'] LOOP
    EXECUTE format('CREATE POLICY zekta_grupo_insert ON %s AS RESTRICTIVE FOR INSERT WITH CHECK %s', t, regra);
    EXECUTE format('CREATE POLICY zekta_grupo_update ON %s AS RESTRICTIVE FOR UPDATE USING %s WITH CHECK %s', t, regra, regra);
    EXECUTE format('CREATE POLICY zekta_grupo_delete ON %s AS RESTRICTIVE FOR DELETE USING %s', t, regra);
  END LOOP;
END $$;

-- Only administrators create, rename or delete document groups: a group is what gives its
-- members their models, so it is the administrators' to name. Members keep the folders and the
-- member list of their own groups (policies above). Any write statement is refused, even one
-- that would touch no row.
CREATE FUNCTION zekta.zk_grupo_so_administrador() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF pg_has_role('ZEKTA_ADMIN', 'MEMBER') OR pg_has_role('ZEKTA', 'MEMBER') THEN
    RETURN NULL; -- the table's own rules apply (the owner loads data without the session role)
  END IF;
  PERFORM zekta.zk_sessao();
  RAISE EXCEPTION 'Só os administradores criam, renomeiam ou excluem grupos de documentos. Peça a alteração a um administrador.'
      USING ERRCODE = 'insufficient_privilege';
END $$;

CREATE TRIGGER zk_grupo_so_administrador BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON zekta.grupo_documento
  FOR EACH STATEMENT EXECUTE FUNCTION zekta.zk_grupo_so_administrador();

-- Sequences, read through zekta.zk_nextval

CREATE SEQUENCE zekta.sq_grupo_documento;
CREATE SEQUENCE zekta.sq_grupo_documento_pasta;
CREATE SEQUENCE zekta.sq_grupo_documento_usuario;
CREATE SEQUENCE zekta.sq_modelo_documento;
CREATE SEQUENCE zekta.sq_modelo_documento_query;
CREATE SEQUENCE zekta.sq_modelo_documento_parametro;

-- <sequence>.NEXTVAL for a sequence of the schema zekta, its name written as in Oracle.
CREATE FUNCTION zekta.zk_nextval(p_sequencia text) RETURNS numeric
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  seq regclass;
BEGIN
  PERFORM zekta.zk_sessao();
  seq := to_regclass(p_sequencia);
  IF seq IS NULL OR NOT EXISTS (SELECT 1 FROM pg_class c
                                 WHERE c.oid = seq AND c.relkind = 'S'
                                   AND c.relnamespace = 'zekta'::regnamespace) THEN
    RAISE EXCEPTION 'ORA-02289: sequence does not exist' USING ERRCODE = 'undefined_table';
  END IF;
  RETURN nextval(seq);
END $$;

-- Session formats used by the program: ISO dates out, day before month in.
CREATE FUNCTION zekta.set_nls_parameters() RETURNS void
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  PERFORM set_config('DateStyle', 'ISO, DMY', false);
END $$;

-- PKG_ZEKTA: the current company of the session and the permissions of the connected user.

CREATE FUNCTION zekta.pkg_zekta_set_empresa(p_empresa numeric) RETURNS void
  LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  PERFORM set_config('zekta.empresa', coalesce(p_empresa::text, ''), false);
END $$;

CREATE FUNCTION zekta.pkg_zekta_get_empresa() RETURNS numeric
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  RETURN nullif(current_setting('zekta.empresa', true), '')::numeric;
END $$;

CREATE FUNCTION zekta.pkg_zekta_get_no_insert() RETURNS numeric
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  RETURN (SELECT p.no_insert FROM zekta.zk_permissao p WHERE p.usuario = session_user::text);
END $$;

CREATE FUNCTION zekta.pkg_zekta_get_no_update() RETURNS numeric
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  RETURN (SELECT p.no_update FROM zekta.zk_permissao p WHERE p.usuario = session_user::text);
END $$;

CREATE FUNCTION zekta.pkg_zekta_get_no_delete() RETURNS numeric
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM zekta.zk_sessao();
  RETURN (SELECT p.no_delete FROM zekta.zk_permissao p WHERE p.usuario = session_user::text);
END $$;

-- Catalogue views: accounts and roles (TYPE# 1 a login, 0 a role) and direct grants.

CREATE VIEW sys."user$" AS
  SELECT r.oid::bigint AS "user#",
         r.rolname::varchar(128) AS name,
         CASE WHEN r.rolcanlogin THEN 1 ELSE 0 END AS "type#"
    FROM pg_catalog.pg_roles r;

CREATE VIEW sys."sysauth$" AS
  SELECT m.member::bigint AS "grantee#",
         m.roleid::bigint AS "privilege#",
         CASE WHEN m.admin_option THEN 1 ELSE 0 END AS "option$"
    FROM pg_catalog.pg_auth_members m;

-- Privileges

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA zekta FROM PUBLIC;

GRANT USAGE ON SCHEMA zekta TO PUBLIC;
GRANT EXECUTE ON FUNCTION zekta.set_role(text, text), zekta.zk_sal_papel(text), zekta.zk_verificador(text),
  zekta.zk_segredo() TO PUBLIC;
GRANT INSERT ON zekta.zk_entrega_segredo TO PUBLIC;

GRANT SELECT, INSERT, UPDATE, DELETE ON
  zekta.grupo_documento, zekta.grupo_documento_pasta, zekta.grupo_documento_usuario,
  zekta.modelo_documento, zekta.modelo_documento_query, zekta.modelo_documento_parametro,
  zekta.clausula_in
  TO "ZEKTA_USER";

-- Users read their permissions; only administrators change them.
GRANT SELECT ON zekta.zk_permissao TO "ZEKTA_USER";
GRANT SELECT, INSERT, UPDATE, DELETE ON zekta.zk_permissao TO "ZEKTA_ADMIN";

GRANT EXECUTE ON FUNCTION
  zekta.zk_sessao(), zekta.zk_nextval(text), zekta.set_nls_parameters(), zekta.zk_membro_grupo(numeric, text),
  zekta.pkg_zekta_set_empresa(numeric), zekta.pkg_zekta_get_empresa(),
  zekta.pkg_zekta_get_no_insert(), zekta.pkg_zekta_get_no_update(), zekta.pkg_zekta_get_no_delete()
  TO "ZEKTA_USER";

GRANT USAGE ON SCHEMA sys TO "ZEKTA_USER";
GRANT SELECT ON sys."user$", sys."sysauth$" TO "ZEKTA_USER";

RESET ROLE;
