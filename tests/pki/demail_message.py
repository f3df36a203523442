#!/usr/bin/python3
"""De-Mail messages made independently of the platform's code: python3's email and hashlib
modules, header signatures by `openssl cms -sign` (the rules of vesk/demail.h, written again).

As a module: the hashing and signing pieces that make-demail.sh builds its variants from.
As a program, one message signed by a given certificate on a given date:

usage: demail_message.py OUT --signer CERT --key KEY [--chain PEM] --date RFC822DATE
                         [--type MESSAGE-TYPE]
"""
import argparse
import base64
import hashlib
import subprocess

H = ['from', 'to', 'subject', 'date', 'message-id', 'x-de-mail-message-type']


def relaxed(value):
    v = value.replace('\r', '').replace('\n', '')
    return ' '.join(v.replace('\t', ' ').split())


def body_hash(body, algo):
    lines = body.replace('\r\n', '\n').split('\n')
    while lines and lines[-1] == '':
        lines.pop()
    return hashlib.new(algo, ''.join(l + '\r\n' for l in lines).encode()).digest()


def header_hash(headers, names, algo):
    data = ''
    for n in names:
        value = next((v for k, v in headers if k.lower() == n), '')
        data += n + ':' + relaxed(value) + '\r\n'
    return hashlib.new(algo, data.encode()).digest()


def sign(line, signer, key, chain):
    args = ['openssl', 'cms', '-sign', '-binary', '-md', 'sha256', '-signer', signer, '-inkey', key,
            '-outform', 'DER']
    if chain:
        args += ['-certfile', chain]
    return subprocess.run(args, input=line.encode(), capture_output=True, check=True).stdout


def fold(b64):
    return '\r\n\t'.join(b64[i:i + 64] for i in range(0, len(b64), 64))


def integrity_value(headers, body, algo='sha256', tags=None):
    """The X-De-Mail-Integrity value over `headers` and `body`."""
    t = {'v': '1.0', 'a': algo.upper(), 'c': 'relaxed/simple', 'h': ':'.join(H),
         'bh': base64.b64encode(body_hash(body, algo)).decode(),
         'hh': base64.b64encode(header_hash(headers, H, algo)).decode()}
    t.update(tags or {})
    return '; '.join('%s=%s' % (k, v) for k, v in t.items() if v is not None)


def signature_header(value, signer, key, chain):
    """The X-De-Mail-Signature value: the CMS over the canonical integrity line, folded."""
    line = 'x-de-mail-integrity:' + relaxed(value) + '\r\n'
    return ' ' + fold(base64.b64encode(sign(line, signer, key, chain)).decode())


def main():
    p = argparse.ArgumentParser()
    p.add_argument('out')
    p.add_argument('--signer', required=True)
    p.add_argument('--key', required=True)
    p.add_argument('--chain')
    p.add_argument('--date', required=True)
    p.add_argument('--type', default='Versandbestaetigung')
    a = p.parse_args()
    headers = [('From', ' Erika Mustermann <erika@example.de-mail.de>'),
               ('To', ' Max Mustermann <max@example.de-mail.de>'),
               ('Subject', ' Versandbestaetigung'),
               ('Date', ' ' + a.date),
               ('Message-ID', ' <path@example.de-mail.de>'),
               ('MIME-Version', ' 1.0'),
               ('Content-Type', ' text/plain; charset=us-ascii'),
               ('x-de-mail-message-type', ' ' + a.type)]
    body = 'Ihre Nachricht wurde versandt.\r\n'
    value = integrity_value(headers, body)
    out = headers + [('X-De-Mail-Integrity', ' ' + value),
                     ('X-De-Mail-Signature', signature_header(value, a.signer, a.key, a.chain))]
    with open(a.out, 'w', newline='') as f:
        f.write(''.join('%s:%s\r\n' % (k, v) for k, v in out) + '\r\n' + body)


if __name__ == '__main__':
    main()
