#!/usr/bin/python3
# Compares the setup tables and results of two installations row by row with python3-dbfread:
# every row of the first must be in the second once, equal field by field once each ident is
# replaced by the name of the item it names (idents differ between installations; names do not).
# Fields an import sets itself (idents, revision counters, run counts, the e-mail pair of a
# OneClick setup, a created group's or sector's origin, the search key of a member list) are left out.
# Usage: compare_imported_tables.py <first installation> <second installation>
# Prints one line per difference, then "rows <n>" with the number of rows compared.
import sys
from dbfread import DBF


def rows(inst, table, results=False):
    folder = inst + ('/results/Main DB/' if results else '/system/')
    out = []
    for r in DBF(folder + table + '.dbf', encoding='utf-8', load=True).records:
        row = {}
        for k, v in r.items():
            if isinstance(v, str):
                v = v.rstrip(' ')
            if isinstance(v, float) and v == int(v):
                v = int(v)
            row[k.lower()] = v
        out.append(row)
    return out


def normalise(inst):
    def names(table, ident, name):
        return {r[ident]: r[name] for r in rows(inst, table)}

    st = names('str', 'ident', 'name')
    sg = names('stg', 'ident', 'name')
    cg = names('cgr', 'ident', 'name')
    cm = names('com', 'ident', 'name')
    gp = names('grp', 'grp_ident', 'grp_name')
    ml = names('mul', 'ident', 'name')
    oc = names('ocs', 'ident', 'name')
    sn = names('sig', 'ident', 'name')
    cc = names('vw2', 'ident', 'name')
    pg = names('pgp', 'grp_ident', 'grp_name')
    db = {r['dbidentity']: (r['dbname'].upper(), r['dbrandom']) for r in rows(inst, 'dbn')}

    def ref(m, v):
        if not v:
            return None
        return m.get(v, 'missing %s' % v)

    def owner(s):
        if s < 1:
            return ('AutoSearch', ref(gp, -s))
        if 1000001 <= s <= 2000000:
            return ('Multi-System', ref(ml, s - 1000000))
        if 2000001 <= s <= 3000000:
            return ('OneClick', ref(oc, s - 2000000))
        if s > 4000000:
            return ('Archive', ref(oc, s - 4000000))
        return ('Strategy', ref(st, s))

    def members(text):
        fields = text.strip('\x0b').split('\x0b')
        out = []
        for i, f in enumerate(fields):
            if i % 2 == 0:
                items = f.split(',')
                items[0] = str(ref(st, int(items[0] or 0)))
                items[1] = str(ref(pg, int(items[1] or 0)))
                f = ','.join(items)
            out.append(f)
        return out

    def columns(text):
        out = []
        for item in text.split(','):
            if item.strip() == '':
                continue
            n = int(item)
            out.append('custom %s' % ref(cc, n - 5000) if n > 5000 else str(n))
        return out

    tables = {}

    def add(table, key, row, drop=()):
        for d in drop:
            row.pop(d, None)
        tables.setdefault(table, []).append((key, row))

    for r in rows(inst, 'str'):
        for i in (1, 2, 3):
            r['stg_%d' % i] = ref(sg, r['stg_%d' % i])
        r['src_ctr'] = ref(db, r['src_ctr'])
        add('str', r['name'].upper(), r, ('ident', 'counter', 'runcount'))
    for t in ('stg', 'cgr'):
        for r in rows(inst, t):
            add(t, r['name'].upper(), r, ('ident', 'src_ctr', 'src_ident'))
    for r in rows(inst, 'com'):
        for i in (1, 2, 3):
            r['cgr_%d' % i] = ref(cg, r['cgr_%d' % i])
        r['src_ctr'] = ref(db, r['src_ctr'])
        add('com', r['name'].upper(), r, ('ident', 'counter'))
    for r in rows(inst, 'grp'):
        r['src_ctr'] = ref(db, r['src_ctr'])
        add('grp', r['grp_name'].upper(), r, ('grp_ident', 'runcount'))
    for r in rows(inst, 'lnk'):
        add('lnk', (ref(gp, r['grp_ident']), ref(cm, r['com_ident'])), r, ('grp_ident', 'com_ident'))
    for r in rows(inst, 'mul'):
        add('mul', r['name'].upper(), r, ('ident',))
    for r in rows(inst, 'mu2'):
        r['str_ident'] = ref(st, r['str_ident'])
        r['pgp_ident'] = ref(pg, r['pgp_ident'])
        add('mu2', (ref(ml, r['ident']), r['seq']), r, ('ident',))
    for r in rows(inst, 'ocs'):
        r['autosearch'] = ref(gp, r['autosearch'])
        r['autoopt2'] = ref(gp, r['autoopt2'])
        for i in range(1, 11):
            r['alt%dpgp' % i] = ref(pg, r['alt%dpgp' % i])
        add('ocs', r['name'].upper(), r, ('ident', 'sendemail', 'address'))
    for r in rows(inst, 'ocf'):
        add('ocf', (ref(oc, r['ident']), r['type'], r['name'].upper()), r, ('ident',))
    for r in rows(inst, 'sig'):
        add('sig', r['name'].upper(), r, ('ident',))
    for r in rows(inst, 'sgs'):
        r['pgp_ident'] = ref(pg, r['pgp_ident'])
        add('sgs', (ref(sn, r['sig_ident']), r['pgp_ident'], r['name'].upper()), r, ('sig_ident',))
    for t in ('usr', 'cht'):
        for r in rows(inst, t):
            add(t, r['name'].upper(), r)
    for r in rows(inst, 'vew'):
        if r['type'] == 1:
            r['fields'] = columns(r['fields'])
        add('vew', (r['type'], r['name'].upper()), r)
    for r in rows(inst, 'scr'):
        if r['pgp_ident'] >= 1:
            r['pgp_ident'] = ref(pg, r['pgp_ident'])
        add('scr', r['name'].upper(), r)
    for r in rows(inst, 'vw2'):
        add('vw2', r['name'].upper(), r, ('ident',))
    for r in rows(inst, 'pgp'):
        add('pgp', r['grp_name'].upper(), {})
    for r in rows(inst, 'dbn'):
        add('dbn', (r['dbname'].upper(), r['dbrandom']), {})
    for r in rows(inst, 'itr', results=True):
        s = r['str_ident']
        r['str_ident'] = owner(s)
        r['pgp_ident'] = ref(pg, r['pgp_ident'])
        r['src_ctr'] = ref(db, r['src_ctr'])
        r['crt_ident'] = ref(db, r['crt_ident'])
        if 1000001 <= s <= 2000000 or s > 4000000:
            # A field name keeps its first ten characters in the table file.
            r['entry_stri'] = members(r['entry_stri'])
            # The search key is cut from the text as stored, whose member idents are local.
            r.pop('entry_key')
        add('itr', r['comments'], r, ('ident',))
    return tables


first = normalise(sys.argv[1])
second = normalise(sys.argv[2])
compared = 0
for table, entries in sorted(first.items()):
    found = {}
    for key, row in second.get(table, []):
        found.setdefault(key, []).append(row)
    for key, row in entries:
        there = found.get(key, [])
        if len(there) != 1:
            print('%s %r: %d rows' % (table, key, len(there)))
            continue
        for field, value in row.items():
            if there[0].get(field) != value:
                print('%s %r %s: %r != %r' % (table, key, field, value, there[0].get(field)))
        compared += 1
print('rows %d' % compared)
