#!/usr/bin/env bash
# Names in many scripts, and texts that a report must survive, written into certificates, PDF
# signatures, a detached signature and a De-Mail message by independent tools: the openssl tool
# (certificates, CMS), python3 writing PDF updates as make-pdfs.sh does, demail_message.py.
#
# usage: make-texts.sh OUTDIR      env: TEXTS_PKI_DIR  the folder of make-pki.sh (required)
#
# Every certificate is issued by the test PKI's inter to signer.key, valid 2024-01-01 to
# 2034-01-01, subject C=DE, O=Test PKI, CN=<name>; every signature is ETSI.CAdES.detached by
# openssl cms over base.pdf (one page, written by qpdf), dated 2025-03-01 by its /M.
#
# name-CASE.pem/.der  the signer of each signer-name case (NAMES below)
# name-CASE.pdf       signed by it, /Name its common name in the case's text encoding
# other-CASE.pdf      signed by the certificate of a name case, /Name another text (OTHER below)
# hostile.pem/.der    a signer whose common name, organization and unit hold markup, "]]>",
#                     "<!--", control characters, U+FFFE, U+FFFF, right-to-left and combining text
# long.pem/.der       a signer with a givenName of 32,768 characters
# hostile.pdf         one signature by hostile per text of HOSTILE below, that text standing as
#                     its /Name, /Reason, /Location, /ContactInfo and field name
# doc.txt, doc.p7s    a document and its detached signature by long
# hostile.eml         a De-Mail message signed by hostile, whose From, Subject and X-De-Mail-Sender
#                     are encoded words holding such texts
set -euo pipefail

OUT=${1:?usage: make-texts.sh OUTDIR}
P=$(realpath "${TEXTS_PKI_DIR:?TEXTS_PKI_DIR names the test PKI}")
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT/ca"
cd "$OUT"
: > ca/index.txt

cat > ca.cnf <<EOF
[ req ]
distinguished_name = dn
prompt             = no
string_mask        = utf8only
utf8               = yes
[ dn ]
CN = placeholder

[ ca_inter ]
dir              = ca
database         = \$dir/index.txt
new_certs_dir    = \$dir
serial           = \$dir/serial
certificate      = $P/inter.pem
private_key      = $P/inter.key
default_md       = sha256
policy           = pol_any
unique_subject   = no
copy_extensions  = none
email_in_dn      = no
utf8             = yes
string_mask      = utf8only

[ pol_any ]
countryName            = optional
organizationName       = optional
organizationalUnitName = optional
commonName             = optional
givenName              = optional

[ v3_leaf ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid
EOF

cat > rough.pdf <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >> endobj
4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
5 0 obj << /Length 52 >> stream
BT /F1 24 Tf 72 760 Td (Names and texts) Tj ET
endstream endobj
trailer << /Size 6 /Root 1 0 R >>
%%EOF
PDF
qpdf --object-streams=disable --stream-data=uncompress rough.pdf base.pdf 2>/dev/null || [ $? -eq 3 ]
qpdf --check base.pdf >/dev/null
rm rough.pdf

/usr/bin/python3 - "$P" "$HERE" <<'PY'
import base64, binascii, os, re, subprocess, sys

pki, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from demail_message import integrity_value, signature_header

def run(*cmd, data=None):
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout

def rdn_value(text):
    # openssl's -subj: "/" ends a value and "+" joins another to the RDN, unless escaped
    return re.sub(r'([/+\\])', r'\\\1', text)

serial = [0x5000]

def issue(name, subject):
    """A certificate of signer.key for `subject`, a list of (attribute, value)."""
    serial[0] += 1
    subj = ''.join('/%s=%s' % (k, rdn_value(v)) for k, v in subject)
    run('openssl', 'req', '-new', '-config', 'ca.cnf', '-utf8', '-key', pki + '/signer.key', '-subj', subj,
        '-out', name + '.csr')
    open('ca/serial', 'w').write('%X\n' % serial[0])
    run('openssl', 'ca', '-batch', '-config', 'ca.cnf', '-name', 'ca_inter', '-extensions', 'v3_leaf',
        '-preserveDN', '-startdate', '20240101000000Z', '-enddate', '20340101000000Z', '-in', name + '.csr',
        '-out', name + '.pem', '-notext')
    run('openssl', 'x509', '-in', name + '.pem', '-outform', 'DER', '-out', name + '.der')
    os.remove(name + '.csr')

PDFDOC = {'Ł': 0x95}

def pdf_string(text, form):
    """`text` as a PDF string in one of the encodings signers write."""
    if form == 'raw':
        return b'<' + binascii.hexlify(text).upper() + b'>'
    if form == 'utf16be':
        return b'<FEFF' + binascii.hexlify(text.encode('utf-16-be', 'surrogatepass')).upper() + b'>'
    if form == 'utf16le':
        return b'<FFFE' + binascii.hexlify(text.encode('utf-16-le', 'surrogatepass')).upper() + b'>'
    if form == 'utf8bom':
        return b'<EFBBBF' + binascii.hexlify(text.encode()).upper() + b'>'
    if form == 'utf8':
        return b'<' + binascii.hexlify(text.encode()).upper() + b'>'
    assert form == 'pdfdoc'
    raw = bytes(PDFDOC.get(c, ord(c)) for c in text)
    assert all(b < 0x80 or b == 0x95 for b in raw)
    return b'(' + raw.replace(b'\\', b'\\\\').replace(b'(', b'\\(').replace(b')', b'\\)') + b')'

class Doc:
    """A PDF and what the next incremental update needs to know of it."""
    def __init__(self, data):
        self.data = bytes(data)
        self.size = int(re.findall(rb"/Size (\d+)", data)[-1])
        self.root = int(re.findall(rb"/Root (\d+) 0 R", data)[-1])
        self.prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
        self.catalog = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % self.root, data, re.S).group(1)
        self.fields = []
        self.form = None

    def update(self, objects):
        out = bytearray(self.data)
        offsets = {}
        for num, body in objects:
            offsets[num] = len(out)
            out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n" + b"".join(b"%d 1\n%010d 00000 n \n" % (n, offsets[n]) for n in sorted(offsets))
        size = max([self.size] + [n + 1 for n in offsets])
        out += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
            size, self.root, self.prev, xref)
        d = Doc.__new__(Doc)
        d.data, d.size, d.root, d.prev, d.catalog = bytes(out), size, self.root, xref, self.catalog
        d.fields, d.form = list(self.fields), self.form
        return d

def signed(doc, entries, cert, field_name=b"(S)", room=4096):
    """`doc` with a signature field named `field_name` whose value holds `entries`, signed by
    `cert` with signer.key over its byte range."""
    n = doc.size
    value, field = n, n + 1
    form = doc.form or n + 2
    fields = doc.fields + [field]
    objs = [
        (value, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (D:20250301120000Z) " +
                entries + b" /ByteRange [0 /********** /********** /**********] /Contents <" + b"0" * (2 * room) +
                b"> >>"),
        (field, b"<< /FT /Sig /T " + field_name + b" /V %d 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0]"
                b" /F 132 >>" % value),
        (form, b"<< /Fields [" + b" ".join(b"%d 0 R" % f for f in fields) + b"] /SigFlags 3 >>"),
    ]
    if doc.form is None:
        objs.append((doc.root, doc.catalog[:-2] + b" /AcroForm %d 0 R >>" % form))
    d = doc.update(objs)
    d.fields, d.form = fields, form
    data = bytearray(d.data)
    start = data.rindex(b"/Contents <") + len(b"/Contents ")
    end = start + 2 * room + 2
    ph = data.rindex(b"/ByteRange [0 /")
    old = data[ph:data.index(b"]", ph) + 1]
    data[ph:ph + len(old)] = (b"/ByteRange [0 %d %d %d]" % (start, end, len(data) - end)).ljust(len(old))
    open("range.bin", "wb").write(bytes(data[:start] + data[end:]))
    blob = run("openssl", "cms", "-sign", "-binary", "-noattr", "-md", "sha256", "-in", "range.bin", "-signer",
               cert + ".pem", "-inkey", pki + "/signer.key", "-certfile", pki + "/inter.pem", "-outform", "DER")
    assert len(blob) <= room
    data[start + 1:start + 1 + 2 * len(blob)] = binascii.hexlify(blob)
    d.data = bytes(data)
    os.remove("range.bin")
    return d

base = Doc(open("base.pdf", "rb").read())
BASE = [('C', 'DE'), ('O', 'Test PKI')]

# ---- signer names: case, common name, the encoding of /Name
NAMES = [
    ('polish', 'Łukasz Żółć', 'utf16be'),
    ('polish_pdfdoc', 'Łukasz', 'pdfdoc'),
    ('greek', 'Γεώργιος Παπαδόπουλος', 'utf16le'),
    ('cyrillic', 'Иван Петров', 'utf8bom'),
    ('cjk', '山田太郎', 'utf8'),
    ('beyond_bmp', '𝔄𝔩𝔦𝔠𝔢 😀', 'utf16be'),
    ('rtl_combining', 'שלום e\u0301', 'utf16be'),
    ('equals', 'a=b', 'pdfdoc'),
    ('backslash', 'C:\\Temp\\x', 'pdfdoc'),
    ('plus', 'Anna+Berg', 'pdfdoc'),
    ('comma', 'Muster, Max', 'pdfdoc'),
    ('all_separators', 'O\'Brien, "Dr." <a=b\\c+d/e>', 'utf16be'),
]
for case, cn, form in NAMES:
    issue('name-' + case, BASE + [('CN', cn)])
    pdf = signed(base, b"/Name " + pdf_string(cn, form), 'name-' + case)
    open('name-%s.pdf' % case, 'wb').write(pdf.data)

# ---- other names beside those certificates: case, the name case whose signer signs, /Name
OTHER = [
    ('polish_unaccented', 'polish', 'Lukasz Zolc', 'pdfdoc'),
    ('equals_escaped', 'equals', 'a\\3Db', 'pdfdoc'),   # the DN text's form of the value
    ('comma_first_part', 'comma', 'Muster', 'pdfdoc'),  # the DN text cut at its first ", "
    ('plus_other_case', 'plus', 'ANNA+berg', 'pdfdoc'),
    ('polish_other_case', 'polish', 'ŁUKASZ żÓŁĆ', 'utf16be'),
]
for case, signer, name, form in OTHER:
    pdf = signed(base, b"/Name " + pdf_string(name, form), 'name-' + signer)
    open('other-%s.pdf' % case, 'wb').write(pdf.data)

# ---- texts that a report must survive
issue('hostile', BASE[:1] + [
    ('O', 'שלום e\u0301 \u202eabc\u202c 𝔄😀 ]]> <!-- x -->'),
    ('OU', 'tab\there cr\rlf\nbell\x07 esc\x1b del\x7f a=b\\c+d'),
    ('CN', '<b>&amp;"x\'</b> \x01\x1f \ufffe\uffff ]]> <!--'),
])
issue('long', BASE + [('givenName', ('Ж<&' * 10923)[:32768]), ('CN', 'Long Name')])

HOSTILE = [
    ('xml_specials', '<x a="1">&amp;\'</x>', 'pdfdoc'),
    ('markup_ends', ']]> <!-- --> <?pi ?> <![CDATA[', 'utf16be'),
    ('controls', 'a\x01b\x08c\x1fd\te\rf\ng\x7f', 'utf16be'),
    ('noncharacters', '\ufffe\uffff', 'utf16be'),
    ('lone_surrogates', '\ud800x\udc00', 'utf16be'),
    ('invalid_utf8', b'\xef\xbb\xbfok\xc3(\xff', 'raw'),
    ('rtl_combining', 'שלום e\u0301 \u202eabc\u202c', 'utf16le'),
    ('beyond_bmp', '𝔄😀𠀀', 'utf16be'),
    ('long', 'Ж<' * 16384, 'utf16be'),
    ('nul', 'before\x00after', 'utf16be'),
    ('latin1', 'Grüße', 'utf8bom'),
]
doc = base
for case, text, form in HOSTILE:
    s = pdf_string(text, form)
    doc = signed(doc, b"/Name " + s + b" /Reason " + s + b" /Location " + s + b" /ContactInfo " + s, 'hostile',
                 field_name=s)
open('hostile.pdf', 'wb').write(doc.data)

open('doc.txt', 'wb').write('Vertrag für Łukasz\r\n'.encode())
run('openssl', 'cms', '-sign', '-binary', '-md', 'sha256', '-in', 'doc.txt', '-signer', 'long.pem', '-inkey',
    pki + '/signer.key', '-certfile', pki + '/inter.pem', '-outform', 'DER', '-out', 'doc.p7s')

def word(text):
    return '=?utf-8?b?' + base64.b64encode(text.encode('utf-8', 'surrogatepass')).decode() + '?='

headers = [
    ('From', ' ' + word('<b>&amp;"Łukasz"</b> \x01]]>') + ' <lukasz@example.de-mail.de>'),
    ('To', ' Max Mustermann <max@example.de-mail.de>'),
    ('Subject', ' ' + word('שלום e\u0301 𝔄😀 <!-- \x1f\ufffe -->')),
    ('Date', ' Sat, 12 Dec 2026 10:00:00 +0100'),
    ('Message-ID', ' <texts@example.de-mail.de>'),
    ('MIME-Version', ' 1.0'),
    ('Content-Type', ' text/plain; charset=utf-8'),
    ('x-de-mail-message-type', ' Versandbestaetigung'),
    ('X-De-Mail-Sender', ' ' + word('Ж<' * 200)),
]
body = 'Ihre Nachricht wurde versandt.\r\n'
value = integrity_value(headers, body)
out = headers + [('X-De-Mail-Integrity', ' ' + value),
                 ('X-De-Mail-Signature', signature_header(value, 'hostile.pem', pki + '/signer.key', pki + '/inter.pem'))]
open('hostile.eml', 'w', newline='').write(''.join('%s:%s\r\n' % (k, v) for k, v in out) + '\r\n' + body)
PY

# ---- cross-checks of what was made
for f in name-*.pdf other-*.pdf hostile.pdf; do qpdf --check "$f" >/dev/null; done
bundle=$(mktemp)
cat "$P/root.pem" "$P/inter.pem" > "$bundle"
openssl cms -verify -binary -inform DER -in doc.p7s -content doc.txt -CAfile "$bundle" -purpose any \
  -out /dev/null 2>/dev/null
rm -f "$bundle" ca.cnf
rm -r ca
echo "== texts ready"
