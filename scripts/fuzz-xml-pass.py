#!/usr/bin/env python3
"""Fuzzes the workbook parts' XML pass against Python's expat.

Generates XML parts (declarations, comments, instructions, CDATA, texts with
references, attributes, namespace declarations sound and reserved, prefixes
bound and unbound, names with characters inside and outside XML's name
ranges, odd white space; a share of them damaged on purpose: bytes cut,
doubled, swapped or put in, ill-formed UTF-8 among them), hands them to
build/tests/xml_pass_driver, which reads each one in pieces down to a single
byte, and checks that the pass accepts exactly the parts that pyexpat, with
namespaces on, accepts.

Both read the part as UTF-8 whatever its declaration says, each ill-formed
sequence replaced by U+FFFD (Python's decoder does it as the pass does).
Outside the comparison stand only the pass's own rules: a document type or
entity declaration anywhere is refused with its own message, and elements
nested deeper than 1024 are refused. expat reads names by the tables of an
older edition of XML (and allows no character beyond U+FFFF in them); where
only that differs, the script spells the name characters in ASCII for expat
and compares again, and counts the part apart.

    python3 scripts/fuzz-xml-pass.py [--parts 20000] [--seed 1] [--build build]

Run by hand; it takes a minute or two, not CI time.
"""

import argparse
import os
import random
import re
import struct
import subprocess
import sys
import xml.parsers.expat as expat

XML_NS = 'http://www.w3.org/XML/1998/namespace'
XMLNS_NS = 'http://www.w3.org/2000/xmlns/'
DEPTH_LIMIT = 1024

START_RANGES = [(0xC0, 0xD6), (0xD8, 0xF6), (0xF8, 0x2FF), (0x370, 0x37D), (0x37F, 0x1FFF), (0x200C, 0x200D),
                (0x2070, 0x218F), (0x2C00, 0x2FEF), (0x3001, 0xD7FF), (0xF900, 0xFDCF), (0xFDF0, 0xFFFD),
                (0x10000, 0xEFFFF)]
EXTRA_RANGES = [(0xB7, 0xB7), (0x300, 0x36F), (0x203F, 0x2040)]


def in_ranges(code, ranges):
    return any(low <= code <= high for low, high in ranges)


# Characters for names: ones that start a name, ones that may only follow,
# and ones that are in no name.
NAME_START = ['é', 'ß', 'Ω', 'Ж', '中', '表', 'ー', '\u0100', '\U00010400', '\u2070', '\uFFFD']
NAME_FOLLOW = ['\u0301', '\u00B7', '\u203F', '\u0300']
NOT_NAME = ['\u00D7', '\u3000', '\u00A0', '\u2000', '\u00F7', '\u037E', '\u2041', '\U000F0000', '\u00BF']
ASCII_START = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_'
ASCII_FOLLOW = ASCII_START + '0123456789-.'
URIS = ['u', 'v', 'http://schemas.openxmlformats.org/spreadsheetml/2006/main', 'urn:x', XML_NS, XMLNS_NS, '']


class Part:
    def __init__(self, rng):
        self.rng = rng
        self.out = []

    def w(self, text):
        self.out.append(text)


# Most parts are made sound, so that damage meets well-formed XML; the rest
# mix in faults of every kind.
SOUND = [True]


def wild(rng, share):
    return not SOUND[0] and rng.random() < share


def ncname(rng):
    if SOUND[0] and rng.random() < 0.9:
        return rng.choice(ASCII_START) + ''.join(rng.choice(ASCII_FOLLOW) for _ in range(rng.randint(0, 6)))
    if SOUND[0]:
        return rng.choice(NAME_START) + ''.join(rng.choice(NAME_START + NAME_FOLLOW + list(ASCII_FOLLOW))
                                                for _ in range(rng.randint(0, 3)))
    if rng.random() < 0.85:
        name = rng.choice(ASCII_START) + ''.join(rng.choice(ASCII_FOLLOW) for _ in range(rng.randint(0, 6)))
    else:
        first = rng.choice(NAME_START + [rng.choice(ASCII_START)] * 3 + NAME_FOLLOW + NOT_NAME)
        rest = ''.join(rng.choice(NAME_START + NAME_FOLLOW + list(ASCII_FOLLOW) * 2 + NOT_NAME[:2])
                       for _ in range(rng.randint(0, 3)))
        name = first + rest
    return name


def space(rng):
    r = rng.random()
    if r < 0.7:
        return ' '
    return ''.join(rng.choice(' \t\r\n') for _ in range(rng.randint(1, 4)))


def text(rng):
    pieces = []
    for _ in range(rng.randint(0, 4)):
        r = rng.random()
        if r < 0.4:
            pieces.append(''.join(rng.choice('abc xyz 123\t\n\r]é表😀') for _ in range(rng.randint(1, 8))))
        elif r < 0.55 and SOUND[0]:
            pieces.append(rng.choice(['&amp;', '&lt;', '&gt;', '&quot;', '&apos;', '&#65;', '&#x20AC;', '&#0065;',
                                      '&#x10FFFF;', '&#9;', '&#00000000000000000000010;', '&#xD7FF;']))
        elif r < 0.55:
            pieces.append(rng.choice(['&amp;', '&lt;', '&gt;', '&quot;', '&apos;', '&#65;', '&#x20AC;', '&#0065;',
                                      '&#x0;', '&#xD800;', '&#1114112;', '&nbsp;', '&', '&#;', '&#x;', '&am;',
                                      '&#x10FFFF;', '&#xFFFE;', '&#9;', '&#00000000000000000000010;']))
        elif r < 0.65:
            pieces.append(rng.choice([']]', ']', '>'] + ([] if SOUND[0] else [']]>'])))
        else:
            pieces.append(rng.choice(['1', '2.5', 'TRUE', ' ', '\r\n']))
    return ''.join(pieces)


def attribute_value(rng):
    quote = rng.choice('"\'')
    value = text(rng).replace(quote, '')
    if wild(rng, 0.05):
        value += '<'
    return quote + value + quote


def qname(rng, scope):
    r = rng.random()
    if r < 0.6 or not scope and r < 0.9:
        return ncname(rng)
    if r < 0.9 and scope:
        return rng.choice(scope) + ':' + ncname(rng)
    if SOUND[0]:
        return 'xml:' + ncname(rng)
    return rng.choice(['x', 'xml', 'xmlns', 'p', 'q', 'x:y']) + ':' + ncname(rng)


def element(part, rng, scope, depth):
    scope = list(scope)
    attributes = []
    declared = []
    for _ in range(rng.choice([0, 0, 1, 2, 3, 5, 9, 12])):
        r = rng.random()
        if r < 0.2:
            prefix = rng.choice(['p', 'q', 'x', 'xml', 'xmlns', 'x14ac', ncname(rng)])
            uri = rng.choice(URIS[:4] * 4 + URIS)
            if prefix == 'xml' and rng.random() < 0.7:
                uri = XML_NS
            if SOUND[0]:
                prefix = rng.choice(['p', 'q', 'x', 'x14ac', 'r'])
                uri = rng.choice(URIS[:4])
                if prefix in declared:
                    continue
            attributes.append(('xmlns:' + prefix, '"' + uri + '"'))
            declared.append(prefix)
        elif r < 0.25:
            attributes.append(('xmlns', '"' + rng.choice(URIS) + '"'))
        else:
            attributes.append((qname(rng, scope + declared), attribute_value(rng)))
    if attributes and wild(rng, 0.08):
        attributes.append(rng.choice(attributes))  # the same name twice
    if SOUND[0]:
        seen = set()
        attributes = [a for a in attributes if not (a[0] in seen or seen.add(a[0]))]
        # one namespace and local name at most once
        expanded = set()
        kept = []
        for key, value in attributes:
            if ':' in key and not key.startswith('xmlns:'):
                local = key.split(':', 1)[1]
                if local in expanded:
                    continue
                expanded.add(local)
            kept.append((key, value))
        attributes = kept
    scope += declared
    name = qname(rng, scope)
    part.w('<' + name)
    for key, value in attributes:
        part.w(space(rng) + key + (space(rng) if rng.random() < 0.1 else '') + '=' + value)
    if rng.random() < 0.1:
        part.w(space(rng))
    if depth > 5 or rng.random() < 0.3:
        part.w('/>')
        return
    part.w('>')
    for _ in range(rng.randint(0, 5)):
        misc(part, rng, scope, depth + 1, inside=True)
    part.w('</' + name + (space(rng) if rng.random() < 0.1 else '') + '>')


def comment(rng):
    body = ''.join(rng.choice(['a', ' ', '-', 'é', '>', '<']) for _ in range(rng.randint(0, 8)))
    if SOUND[0]:
        body = body.replace('-', ' - ')
    return '<!--' + body + '-->'


def instruction(rng):
    target = rng.choice(['pi', 'xml-stylesheet', 'xml', 'XmL', 'p:i', 'xmlfoo', ncname(rng)])
    body = rng.choice(['', ' ', ' data', '?', ' a?b ', ' ?>'[:2], 'x'])
    if SOUND[0]:
        target = rng.choice(['pi', 'xml-stylesheet', 'xmlfoo', 'mso-application'])
        body = rng.choice(['', ' ', ' data', ' a?b ', ' progid="Excel.Sheet"'])
    return '<?' + target + body + '?>'


def misc(part, rng, scope, depth, inside):
    r = rng.random()
    if inside and r < 0.45:
        element(part, rng, scope, depth)
    elif inside and r < 0.65:
        part.w(text(rng))
    elif inside and r < 0.7:
        part.w('<![CDATA[' + rng.choice(['', 'a<b>&', ']]', ']', 'x]]y']) + ']]>')
    elif r < 0.8:
        part.w(comment(rng))
    elif r < 0.9:
        part.w(instruction(rng))
    else:
        part.w(space(rng))


def declaration(rng):
    version = rng.choice(['1.0', '1.0', '1.1', '1.00'] if SOUND[0] else ['1.0', '1.1', '1.', '2.0', 'one'])
    d = '<?xml' + space(rng) + 'version=' + rng.choice('"\'') + version + '"'
    d = d.replace("'" + version + '"', "'" + version + "'") if "='" in d else d
    if rng.random() < 0.5:
        names = ['UTF-8', 'utf-8', 'ISO-8859-1', 'x'] + ([] if SOUND[0] else ['1a', '', 'é', 'a b'])
        d += space(rng) + 'encoding="' + rng.choice(names) + '"'
    if rng.random() < 0.3:
        d += space(rng) + 'standalone="' + rng.choice(['yes', 'no'] + ([] if SOUND[0] else ['maybe', ''])) + '"'
    if rng.random() < 0.3:
        d += space(rng)
    return d + '?>'


def generate(rng):
    SOUND[0] = rng.random() < 0.7
    part = Part(rng)
    if rng.random() < 0.1:
        part.w('\ufeff')
    if rng.random() < 0.6:
        part.w(declaration(rng))
    for _ in range(rng.randint(0, 2)):
        misc(part, rng, [], 0, inside=False)
    if rng.random() < 0.01:
        depth = rng.choice([DEPTH_LIMIT - 1, DEPTH_LIMIT, DEPTH_LIMIT + 1])
        part.w('<a>' * depth + '</a>' * depth)
    else:
        element(part, rng, [], 0)
    for _ in range(rng.randint(0, 2)):
        misc(part, rng, [], 0, inside=False)
    if wild(rng, 0.03):
        part.w(rng.choice(['<!DOCTYPE a>', '<!doctype a [<!ENTITY x "y">]>', '<!EnTiTy']))
    return ''.join(part.out).encode('utf-8')


DAMAGE = [b'<', b'>', b'&', b'"', b"'", b':', b'-', b'?', b']', b' ', b'/', b'=', b'!', b'\x00', b'\x01',
          b'\x80', b'\xC0', b'\xE2\x82', b'\xED\xA0\x80', b'\xF0\x9F\x98', b'\xFF', b'\xEF\xBF\xBE', b'xmlns:',
          b'<!--', b'-->', b'<![CDATA[', b'&#', b';', b'\r']


def damage(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        if not data:
            break
        at = rng.randrange(len(data))
        r = rng.random()
        if r < 0.3:
            del data[at:at + rng.randint(1, 4)]
        elif r < 0.6:
            data[at:at] = rng.choice(DAMAGE)
        elif r < 0.75:
            data[at] = rng.randrange(256)
        elif r < 0.9:
            end = min(len(data), at + rng.randint(1, 12))
            data[at:at] = data[at:end]
        else:
            del data[at:]
    return bytes(data)


def spelled_names(text):
    """Name characters beyond ASCII spelled in ASCII, for expat's tables."""
    out = []
    if text.startswith('\ufeff'):  # the byte-order mark stays one
        out.append('\ufeff')
        text = text[1:]
    for ch in text:
        code = ord(ch)
        if code < 0x80:
            out.append(ch)
        elif in_ranges(code, START_RANGES):
            out.append('Q%X' % code)
        elif in_ranges(code, EXTRA_RANGES):
            out.append('.Q%X' % code)
        else:
            out.append(ch)
    return ''.join(out)


def expat_reads(text):
    """(accepted, deepest nesting) of expat with namespaces, as UTF-8."""
    parser = expat.ParserCreate('UTF-8', '\x01')
    depth = [0, 0]

    def start(name, attributes):
        depth[0] += 1
        depth[1] = max(depth[1], depth[0])

    def end(name):
        depth[0] -= 1

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        parser.Parse(text.encode('utf-8'), True)
    except expat.ExpatError:
        return False, depth[1]
    return True, depth[1]


DECLARATION = re.compile(r'<!(doctype|entity)', re.IGNORECASE)
VERSION = re.compile(r'\ufeff?<\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*([\'"])(.*?)\1')


def judge(part, outcome):
    """None when the pass read the part as it should; else what differs."""
    text = part.decode('utf-8', errors='replace')
    declared = DECLARATION.search(text) is not None
    if declared or outcome == 'declarations':
        return None if declared and outcome == 'declarations' else 'declarations', 'declarations'
    # expat reads no version number; XML allows only 1. and digits.
    version = VERSION.match(text)
    if version and not re.fullmatch(r'1\.[0-9]+', version.group(2)):
        return (None if outcome == 'refuse' else 'version number'), 'version number'
    accepted, deepest = expat_reads(text)
    if accepted and deepest > DEPTH_LIMIT:
        return (None if outcome == 'refuse' else 'nesting'), 'nesting'
    if accepted == (outcome == 'accept'):
        return None, 'compared'
    spelled, _ = expat_reads(spelled_names(text))
    if spelled == (outcome == 'accept'):
        return None, 'names spelled for expat'
    return 'expat %s, pass %s' % ('accepts' if accepted else 'refuses', outcome), 'compared'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--parts', type=int, default=20000)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--build', default='build')
    arguments = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, arguments.build)
    subprocess.run(['cmake', '--build', build, '--target', 'xml_pass_driver'], check=True,
                   stdout=subprocess.DEVNULL)
    driver = os.path.join(build, 'tests', 'xml_pass_driver')

    rng = random.Random(arguments.seed)
    parts = []
    for _ in range(arguments.parts):
        part = generate(rng)
        if rng.random() < 0.5:
            part = damage(rng, part)
        parts.append(part)

    outcomes = []
    for start in range(0, len(parts), 2000):
        batch = parts[start:start + 2000]
        feed = b''.join(struct.pack('<I', len(p)) + p for p in batch)
        done = subprocess.run([driver, 'parts'], input=feed, stdout=subprocess.PIPE, check=True)
        lines = done.stdout.decode().split()
        if len(lines) != len(batch):
            sys.exit('the driver answered %d of %d parts' % (len(lines), len(batch)))
        outcomes += lines

    counts = {}
    failures = []
    accepted = 0
    for part, outcome in zip(parts, outcomes):
        fault, kind = judge(part, outcome)
        counts[kind] = counts.get(kind, 0) + 1
        accepted += outcome == 'accept'
        if fault:
            failures.append((fault, part))
    print('%d parts: %d accepted by the pass, %d refused or declarations' % (len(parts), accepted,
                                                                           len(parts) - accepted))
    for kind in sorted(counts):
        print('  %-26s %d' % (kind, counts[kind]))
    print('%d parts read differently' % len(failures))
    for fault, part in failures[:20]:
        print('  %s: %r' % (fault, part[:300]))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
