-- The empty file-name index copied to "search.db" on a first start; the build makes the
-- template database from this schema with the sqlite3 tool.
CREATE TABLE file_list (file_name TEXT, file_path TEXT UNIQUE);
