PRAGMA page_size = 1024;
PRAGMA user_version = 4;
CREATE TABLE properties (card TEXT, name TEXT, value TEXT);
CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT);
CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));
CREATE INDEX properties_card ON properties(card);
CREATE INDEX properties_name ON properties(name);
-- A contact of today: its vCard, and the properties the program derives from it.
INSERT INTO properties VALUES
 ('b3a1c7e2-1111-4c1e-9a55-000000000001', '_vCard', 'BEGIN:VCARD' || char(13,10) ||
  'VERSION:4.0' || char(13,10) || 'FN:Hans Meier' || char(13,10) ||
  'N:Meier;Hans;;;' || char(13,10) ||
  'EMAIL;PREF=1:hans@meier.example' || char(13,10) ||
  'ADR;TYPE=work:;;Domstraße 1;Köln;;50667;' || char(13,10) ||
  'TEL;TYPE=cell;VALUE=TEXT:+49 170 555' || char(13,10) ||
  'UID:b3a1c7e2-1111-4c1e-9a55-000000000001' || char(13,10) || 'END:VCARD' || char(13,10)),
 ('b3a1c7e2-1111-4c1e-9a55-000000000001', 'DisplayName', 'Hans Meier'),
 ('b3a1c7e2-1111-4c1e-9a55-000000000001', 'FirstName', 'Hans'),
 ('b3a1c7e2-1111-4c1e-9a55-000000000001', 'LastName', 'Meier'),
 ('b3a1c7e2-1111-4c1e-9a55-000000000001', 'PrimaryEmail', 'hans@meier.example'),
 ('b3a1c7e2-1111-4c1e-9a55-000000000001', 'LastModifiedDate', '1704067200');
-- A contact from before the vCard was kept: named properties only.
INSERT INTO properties VALUES
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'FirstName', 'Jürgen'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'LastName', 'Müller'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'DisplayName', 'Jürgen Müller'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'PrimaryEmail', 'j.mueller@example.com'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'SecondEmail', 'jm@example.org'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'HomeAddress', 'Am Weiher 3'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'HomeCity', 'Brühl'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'HomeZipCode', '50321'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'WorkPhone', '0221 12345'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'Company', 'Meier & Söhne'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'BirthYear', '1970'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'BirthMonth', '1'),
 ('0d9e4f10-2222-4b2a-8c00-000000000002', 'BirthDay', '31');
-- The first contact's property added later does not move it.
INSERT INTO properties VALUES ('b3a1c7e2-1111-4c1e-9a55-000000000001', 'PopularityIndex', '3');
INSERT INTO lists VALUES ('e0000000-3333-4000-8000-000000000003', 'Kunden', '', '');
INSERT INTO list_cards VALUES ('e0000000-3333-4000-8000-000000000003', '0d9e4f10-2222-4b2a-8c00-000000000002');
