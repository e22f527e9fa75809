PRAGMA page_size = 1024;
CREATE TABLE keys (key TEXT PRIMARY KEY, value TEXT, folder_id TEXT REFERENCES folders);
CREATE TABLE folders (folder_id TEXT PRIMARY KEY, folder_name TEXT, sync_data TEXT,
  is_populated INTEGER DEFAULT 0, partial_content INTEGER DEFAULT 0, version INTEGER,
  revision TEXT, multivalues TEXT, lc_collate TEXT, countrycode VARCHAR(2));
INSERT INTO folders VALUES ('folder_id', 'folder_name', NULL, 0, 0, 12, '2024-01-01T00:00:00Z(1)',
  'email;tel', 'de_DE.UTF-8', 'DE');
CREATE TABLE folder_id (uid TEXT PRIMARY KEY, Rev TEXT, file_as TEXT, file_as_localized TEXT,
  nickname TEXT, full_name TEXT, given_name TEXT, given_name_localized TEXT, family_name TEXT,
  family_name_localized TEXT, is_list INTEGER, list_show_addresses INTEGER, wants_html INTEGER,
  x509Cert INTEGER, pgpCert INTEGER, vcard TEXT, bdata TEXT);
CREATE TABLE "folder_id_email_list" (uid TEXT NOT NULL REFERENCES folder_id (uid), value TEXT);
INSERT INTO folder_id (uid, Rev, file_as, full_name, given_name, family_name, is_list, vcard) VALUES
 ('pas-id-1', '2024-01-01T10:00:00Z(1)', 'Schmidt, Eva', 'Eva Schmidt', 'Eva', 'Schmidt', 0,
  'BEGIN:VCARD' || char(13,10) || 'VERSION:3.0' || char(13,10) ||
  'UID:pas-id-1' || char(13,10) || 'FN:Eva Schmidt' || char(13,10) ||
  'N:Schmidt;Eva;;;' || char(13,10) || 'X-EVOLUTION-FILE-AS:Schmidt\, Eva' || char(13,10) ||
  'EMAIL;X-EVOLUTION-UI-SLOT=1;TYPE=WORK:eva@schmidt.example' || char(13,10) ||
  'TEL;X-EVOLUTION-UI-SLOT=1;TYPE=HOME,VOICE:0228 4711' || char(13,10) ||
  'ADR;TYPE=HOME:;;Rheinweg 12;Bonn;NRW;53113;Deutschland' || char(13,10) ||
  'LABEL;TYPE=HOME:Rheinweg 12\nBonn\, NRW\n53113\nDeutschland' || char(13,10) ||
  'REV:2024-01-01T10:00:00Z' || char(13,10) || 'END:VCARD'),
 ('pas-id-2', '2024-01-02T10:00:00Z(1)', 'Kunden', 'Kunden', NULL, NULL, 1,
  'BEGIN:VCARD' || char(13,10) || 'VERSION:3.0' || char(13,10) || 'UID:pas-id-2' || char(13,10) ||
  'FN:Kunden' || char(13,10) || 'X-EVOLUTION-LIST:TRUE' || char(13,10) ||
  'EMAIL;X-EVOLUTION-DEST-CONTACT-UID=pas-id-1:Eva Schmidt <eva@schmidt.example>' || char(13,10) ||
  'END:VCARD'),
 ('pas-id-3', '2024-01-03T10:00:00Z(1)', 'Meier, Paul', 'Paul Meier', 'Paul', 'Meier', 0,
  'BEGIN:VCARD' || char(13,10) || 'VERSION:3.0' || char(13,10) || 'UID:pas-id-3' || char(13,10) ||
  'FN:Paul Meier' || char(13,10) || 'N:Meier;Paul;;;' || char(13,10) ||
  'ORG:Stadtwerke Bonn;' || char(13,10) || 'END:VCARD');
INSERT INTO folder_id_email_list VALUES ('pas-id-1', 'eva@schmidt.example');
