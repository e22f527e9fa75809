#!/usr/bin/python3
# Writes vobject.vcf through python3-vobject's serializer (vCard 3.0, folded at 75 octets).
import vobject

def card(fn, family, given, org=None, title=None, emails=(), tels=(), adrs=(), note=None,
         bday=None, group_email=None):
    c = vobject.vCard()
    c.add('n').value = vobject.vcard.Name(family=family, given=given)
    c.add('fn').value = fn
    if org:
        c.add('org').value = org
    if title:
        c.add('title').value = title
    for addr, types in emails:
        e = c.add('email')
        e.value = addr
        e.type_paramlist = types
    for num, types in tels:
        t = c.add('tel')
        t.value = num
        t.type_paramlist = types
    for a, types in adrs:
        p = c.add('adr')
        p.value = vobject.vcard.Address(**a)
        p.type_paramlist = types
    if note:
        c.add('note').value = note
    if bday:
        c.add('bday').value = bday
    if group_email:
        e = c.add('email')
        e.value = group_email
        e.group = 'item1'
    return c.serialize()

cards = [
    card('Hans Meier', 'Meier', 'Hans', org=['Meier & Söhne GmbH', 'Vertrieb'],
         title='Geschäftsführer',
         emails=[('hans@meier.example', ['INTERNET', 'WORK']),
                 ('hans.privat@example.org', ['INTERNET', 'HOME'])],
         tels=[('+49 221 12345', ['WORK', 'VOICE']), ('+49 170 555', ['CELL']),
               ('+49 221 12346', ['WORK', 'FAX'])],
         adrs=[({'street': 'Domstraße 1', 'city': 'Köln', 'code': '50667',
                 'country': 'Deutschland'}, ['WORK']),
               ({'street': 'Am Weiher 3', 'city': 'Brühl', 'code': '50321'}, ['HOME'])],
         note='Kunde seit 1998, Rabatt; bitte\nvorher anrufen', bday='1961-04-23'),
    card('Jürgen Müller-Lüdenscheidt', 'Müller-Lüdenscheidt', 'Jürgen',
         emails=[('j.mueller@example.com', ['INTERNET'])],
         tels=[('0221 987654', ['HOME'])],
         adrs=[({'street': 'Lange Straße mit einem sehr langen Namen, Hinterhaus, dritter Stock links',
                 'city': 'Düsseldorf', 'code': '40213'}, ['HOME'])],
         group_email='juergen@item.example'),
    card('Ana Yılmaz', 'Yılmaz', 'Ana', org=['Çiçek Ltd.'],
         emails=[('ana@a.example', ['INTERNET']), ('ana@b.example', ['INTERNET']),
                 ('ana@c.example', ['INTERNET'])]),
]
with open('vobject.vcf', 'w', newline='') as f:
    f.write(''.join(cards))
