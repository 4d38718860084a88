-- Demo: the sequences continue after the demo rows (run as the schema owner "ZEKTA").

SELECT setval('zekta.sq_grupo_documento', (SELECT max(id_grupo_documento)::bigint FROM zekta.grupo_documento));
SELECT setval('zekta.sq_grupo_documento_pasta', (SELECT max(id_grupo_documento_pasta)::bigint FROM zekta.grupo_documento_pasta));
SELECT setval('zekta.sq_grupo_documento_usuario', (SELECT max(id_grupo_documento_usuario)::bigint FROM zekta.grupo_documento_usuario));
SELECT setval('zekta.sq_modelo_documento', (SELECT max(id_modelo_documento)::bigint FROM zekta.modelo_documento));
SELECT setval('zekta.sq_modelo_documento_query', (SELECT max(id_modelo_documento_query)::bigint FROM zekta.modelo_documento_query));
SELECT setval('zekta.sq_modelo_documento_parametro', (SELECT max(id_modelo_documento_parametro)::bigint FROM zekta.modelo_documento_parametro));
