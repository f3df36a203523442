#!/usr/bin/env bash
# De-Mail messages and mailbox files made by an independent generator (python3's email and
# hashlib modules; header signatures by `openssl cms -sign` with the test PKI), for the tests of
# the De-Mail family.
#
# usage: make-demail.sh OUTDIR      env: DEMAIL_PKI_DIR  the folder of make-pki.sh (required)
#                                        DEMAIL_SET=bench  also the benchmark's mailboxes
#
# NAME.eml       one message per variant (list in VARIANTS below), CRLF line ends unless noted
# hashes.txt     "NAME body-hash header-hash" in hexadecimal, as written into each message
# mbox3.mbox     mboxrd of base (with ">From" lines), body-changed and signed
# mbox4.mbox     mbox3.mbox and base once more (four parts)
# mbox1000.mbox  mboxrd of 1,000 unsigned valid messages
# signedN.mbox   (bench set only) mboxrd of N copies of signed, N = 100 and 1,000
# minimalN.mbox  (bench set only) N parts of eight bytes ("From x", an empty line), N = 1, 10^5, 10^6
# foreign/       a self-signed CA of its own with a signer, trusted by nobody
# bad-inter.pem  the Test Issuing CA with one byte of its signature changed
set -euo pipefail

OUT=${1:?usage: make-demail.sh OUTDIR}
P=$(realpath "${DEMAIL_PKI_DIR:?DEMAIL_PKI_DIR names the test PKI}")
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT/foreign"
cd "$OUT"

# A signer under a root nobody trusts.
# Valid from now for a century, so a message dated 2099 lies inside the signer's validity.
openssl req -x509 -newkey rsa:2048 -nodes -keyout foreign/ca.key -out foreign/ca.pem -days 36500 \
  -subj "/CN=Foreign Root" -set_serial 7 >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout foreign/signer.key -out foreign/signer.csr \
  -subj "/CN=Foreign Signer" >/dev/null 2>&1
openssl x509 -req -in foreign/signer.csr -CA foreign/ca.pem -CAkey foreign/ca.key -set_serial 8 \
  -days 36500 -out foreign/signer.pem >/dev/null 2>&1
# The issuing CA with a changed signature byte (the last byte of the DER is in the signature).
/usr/bin/python3 - "$P/inter.der" <<'PY'
import sys, base64
der = bytearray(open(sys.argv[1], 'rb').read())
der[-1] ^= 0x01
b = base64.encodebytes(bytes(der)).decode()
open('bad-inter.pem', 'w').write('-----BEGIN CERTIFICATE-----\n' + b + '-----END CERTIFICATE-----\n')
PY

/usr/bin/python3 - "$P" "$HERE" <<'PY'
import base64, hashlib, os, subprocess, sys
from email.header import Header

pki = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from demail_message import H, body_hash, fold, header_hash, relaxed, sign

SUBJECT = Header('Prüfung der Größe', 'utf-8').encode()
BODY = ('Sehr geehrte Damen und Herren,\r\n\r\nFrom here on the body has a line that begins with From.\r\n'
        '>From this one too, quoted once.\r\nMit freundlichen Gr=C3=BC=C3=9Fen\r\n\r\n\r\n')

def base_headers(n=0, mtype='Nachricht', date='Sat, 12 Dec 2026 10:00:00 +0100'):
    return [
        ('From', 'Erika Mustermann <erika@example.de-mail.de>'),
        ('To', 'Max Mustermann\r\n\t<max@example.de-mail.de>'),
        ('Subject', ' ' + SUBJECT),
        ('Date', ' ' + date),
        ('Message-ID', ' <m%d@example.de-mail.de>' % n),
        ('MIME-Version', ' 1.0'),
        ('Content-Type', ' text/plain; charset=utf-8'),
        ('Content-Transfer-Encoding', ' quoted-printable'),
        ('X-De-Mail-Originator-Provider', ' provider.example'),
        ('x-de-mail-message-type', ' ' + mtype),
        ('X-DE-MAIL-MESSAGE-ID', ' <dm%d@provider.example>' % n),
        ('X-De-Mail-Chosen-Recipient', ' max@example.de-mail.de'),
        ('X-De-Mail-Confirmation-Of-Dispatch', ' yes'),
        ('x-De-Mail-Authoritative', ' no'),
        ('X-De-Mail-Confirmation-Of-Retrieve', ' no'),
        ('X-De-Mail-Confirmation-Of-Receipt', ' no'),
        ('X-De-Mail-Private', ' no'),
        ('X-De-Mail-Sender', ' erika@example.de-mail.de'),
        ('X-De-Mail-Auth-Mechanism', ' password'),
        ('X-De-Mail-Auth-Level', ' normal'),
        ('X-De-Mail-Actual-Recipient', ' max@example.de-mail.de'),
        ('X-De-Mail-Private-Id', ' p%d' % n),
    ]

hashes = []

def make(name, headers=None, body=BODY, tags=None, algo='sha256', integrity=True, signer=None,
         after=None, lf=False, manifest=True):
    headers = headers if headers is not None else base_headers()
    bh = body_hash(body, algo)
    hh = header_hash(headers, H, algo)
    t = {'v': '1.0', 'a': algo.upper(), 'c': 'relaxed/simple', 'h': ':'.join(H),
         'bh': base64.b64encode(bh).decode(), 'hh': base64.b64encode(hh).decode()}
    t.update(tags or {})
    value = '; '.join('%s=%s' % (k, v) for k, v in t.items() if v is not None)
    out = list(headers)
    if integrity:
        out.append(('X-De-Mail-Integrity', ' ' + value.replace('; bh=', ';\r\n\tbh=')))
    if signer:
        line = 'x-de-mail-integrity:' + relaxed(value) + '\r\n'
        der = bytearray(sign(line, *signer))
        if name == 'forged-signature':
            der[-1] ^= 0x01  # the last byte of the signature value
        out.append(('X-De-Mail-Signature', ' ' + fold(base64.b64encode(bytes(der)).decode())))
    if after:
        out, body = after(out, body)
    text = ''.join('%s:%s\r\n' % (k, v) for k, v in out) + '\r\n' + body
    if lf:
        text = text.replace('\r\n', '\n')
    if manifest:
        hashes.append('%s %s %s' % (name, bh.hex().upper(), hh.hex().upper()))
    return text

SIGNER = (pki + '/signer.pem', pki + '/signer.key', pki + '/inter.pem')

def replace_header(name, value):
    return lambda hs, b: ([(k, value if k == name else v) for k, v in hs], b)

VARIANTS = {
    'base': dict(),
    'body-changed': dict(after=lambda hs, b: (hs, b.replace('Damen', 'Dame'))),
    'subject-changed': dict(after=replace_header('Subject', ' Something else')),
    'version-9': dict(tags={'v': '9.9'}),
    'unknown-hash': dict(tags={'a': 'MD5'}),
    'no-v': dict(tags={'v': None}),
    'no-c': dict(tags={'c': None}),
    'no-h': dict(tags={'h': None}),
    'no-integrity': dict(integrity=False),
    'lf': dict(lf=True),
    'sha512': dict(algo='sha512'),
    'signed': dict(headers=base_headers(mtype='Versandbestaetigung'), signer=SIGNER),
    'forged-signature': dict(headers=base_headers(mtype='Versandbestaetigung'), signer=SIGNER),
    'untrusted-signer': dict(headers=base_headers(date='Thu, 1 Jan 2099 10:00:00 GMT'),
                             signer=('foreign/signer.pem', 'foreign/signer.key', None)),
    'bad-link': dict(signer=(pki + '/signer.pem', pki + '/signer.key', 'bad-inter.pem')),
    'date-outside': dict(headers=base_headers(date='Mon, 2 Jan 2023 10:00:00 +0000'), signer=SIGNER),
    'signed-type-unsigned': dict(headers=base_headers(mtype='Versandbestaetigung')),
}
messages = {}
for name, args in VARIANTS.items():
    messages[name] = make(name, **args)
    open(name + '.eml', 'w', newline='').write(messages[name])
open('plain.eml', 'w', newline='').write(
    'From: a@example.org\r\nTo: b@example.org\r\nSubject: hello\r\n\r\nplain mail\r\n')

def mboxrd(texts):
    out = ''
    for i, t in enumerate(texts):
        escaped = ''.join(('>' + l if l.lstrip('>').startswith('From ') else l)
                          for l in t.splitlines(keepends=True))
        out += 'From sender%d@example.org Sat Dec 12 10:00:%02d 2026\r\n' % (i, i % 60) + escaped + '\r\n'
    return out

open('mbox3.mbox', 'w', newline='').write(
    mboxrd([messages['base'], messages['body-changed'], messages['signed']]))
open('mbox4.mbox', 'w', newline='').write(
    mboxrd([messages['base'], messages['body-changed'], messages['signed'], messages['base']]))
open('mbox1000.mbox', 'w', newline='').write(
    mboxrd([make('m%d' % i, headers=base_headers(n=i), manifest=False) for i in range(1000)]))
if os.environ.get('DEMAIL_SET') == 'bench':
    for n in (100, 1000):
        open('signed%d.mbox' % n, 'w', newline='').write(mboxrd([messages['signed']] * n))
    # The smallest parts there are: a From_ line and the empty line that ends the part.
    for n in (1, 100000, 1000000):
        open('minimal%d.mbox' % n, 'wb').write(b'From x\n\n' * n)
open('hashes.txt', 'w').write('\n'.join(hashes) + '\n')
PY
