#!/usr/bin/env python3
"""Fuzzes the store's JSON readers against Python's own JSON reader.

Generates table documents (arrays of record objects with long and extreme
numbers, byte order marks and escapes in texts and names, repeated names,
nesting, odd white space; a share of them damaged on purpose), hands them to
build/tests/json_fuzz_reader, which reads each one piece by piece and whole,
and checks that every document Python reads as valid JSON loads with exactly
Python's values (numbers to the bit, texts to the UTF-16 unit), and that no
document Python refuses loads at all.

    python3 scripts/fuzz-json-reader.py [--documents 100000] [--numbers 1000000]
        [--seed 1] [--build build]

--numbers adds documents that hold that many number tokens in all, each
checked against Python's float(). Run by hand; it takes minutes, not CI time.
"""

import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1


class Pairs(list):
    """The members of an object, in order."""


def describe_text(text):
    units = text.encode('utf-16-le', 'surrogatepass')
    return 's"' + ''.join('%04x' % struct.unpack('<H', units[i:i + 2])[0] for i in range(0, len(units), 2)) + '"'


def describe_double(number):
    return 'd%016x' % struct.unpack('<Q', struct.pack('<d', number))[0]


def describe(value):
    if value is None:
        return 'N'
    if value is True:
        return 'T'
    if value is False:
        return 'F'
    if isinstance(value, int):
        if INT64_MIN <= value <= INT64_MAX:
            return 'i%d' % value
        try:
            return describe_double(float(value))
        except OverflowError:
            return describe_double(math.inf if value > 0 else -math.inf)
    if isinstance(value, float):
        return describe_double(value)
    if isinstance(value, str):
        return describe_text(value)
    if isinstance(value, Pairs):
        return describe_members(value)
    return '[' + ','.join(describe(item) for item in value) + ']'


def describe_members(pairs):
    return '{' + ','.join(describe_text(key) + ':' + describe(item) for key, item in pairs) + '}'


def merged(pairs):
    """A repeated name keeps its first place and its last value."""
    order = []
    values = {}
    for key, value in pairs:
        if key not in values:
            order.append(key)
        values[key] = value
    return [(key, values[key]) for key in order]


def object_pairs(pairs):
    return Pairs(merged(pairs))


def refuse_constant(name):
    raise ValueError('not JSON: ' + name)


def expected_line(document):
    try:
        text = document.decode('utf-8')
        value = json.loads(text, object_pairs_hook=object_pairs, parse_constant=refuse_constant)
    except (UnicodeDecodeError, ValueError, RecursionError):
        return 'invalid'
    if not isinstance(value, list) or isinstance(value, Pairs):
        return 'invalid'
    line = 'ok'
    for element in value:
        if not isinstance(element, Pairs):
            continue
        record_id = '-'
        members = []
        for key, item in element:
            if key == 'id':
                record_id = describe(item)
            else:
                members.append((key, item))
        line += ' ' + record_id + describe_members(members)
    return line


def holds_lone_surrogate(document):
    """Whether the document's texts hold a surrogate that is not one of a
    pair: valid JSON for Python, but no Unicode text."""
    try:
        text = document.decode('utf-8')
        value = json.loads(text, object_pairs_hook=lambda pairs: [item for pair in pairs for item in pair])
    except ValueError:
        return False

    def lone(item):
        if isinstance(item, str):
            return any(0xD800 <= ord(c) <= 0xDFFF for c in item)
        if isinstance(item, list):
            return any(lone(inner) for inner in item)
        return False
    return lone(value)


# ---- generation

def digits(rng, count, non_zero_first=False):
    text = ''.join(rng.choice('0123456789') for _ in range(count))
    if non_zero_first and text and text[0] == '0':
        text = rng.choice('123456789') + text[1:]
    return text


def number_token(rng):
    sign = '-' if rng.random() < 0.4 else ''
    kind = rng.randrange(10)
    long_length = 17 + (rng.randrange(784) if rng.random() < 0.2 else rng.randrange(30))
    if kind == 0:
        return sign + '0.' + '0' * rng.randrange(6) + digits(rng, long_length)
    if kind == 1:
        return sign + digits(rng, 1 + rng.randrange(20), True) + '.' + digits(rng, long_length)
    if kind == 2:
        return sign + digits(rng, 1, True) + '.' + digits(rng, long_length) + rng.choice('eE') + \
            rng.choice(['', '+']) + str(280 + rng.randrange(40))
    if kind == 3:
        return sign + digits(rng, 1, True) + '.' + digits(rng, long_length) + 'e-' + str(300 + rng.randrange(30))
    if kind == 4:
        return sign + '0.' + '0' * (1 + rng.randrange(30)) + 'e' + rng.choice(['', '-', '+']) + str(rng.randrange(400))
    if kind == 5:
        return sign + digits(rng, 1 + rng.randrange(25), True)
    if kind == 6:
        return sign + rng.choice(['0', '9223372036854775807', '9223372036854775808', '18446744073709551616',
                                  '1e400', '4.9406564584124654e-324', '2.4703282292062327e-324',
                                  '1.7976931348623157e308', '1.7976931348623159e308', '0.0', '1500.0'])
    if kind == 7:
        return sign + digits(rng, 1 + rng.randrange(7), True) + '.' + digits(rng, 1 + rng.randrange(3))
    if kind == 8:
        return sign + digits(rng, 1, True) + '.' + digits(rng, rng.randrange(1, 17)) + 'e' + \
            rng.choice(['', '-', '+']) + str(rng.randrange(330))
    return sign + '0.' + digits(rng, 1 + rng.randrange(40))


PLAIN = 'abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789-_.,:;/'
WIDE = 'éüßçñАБВабвعائشةلاہورहिन्दी日本語한국어中文\u2028\u2029\u00a0\ufffe\uffff'
ASTRAL = '\U0001F6CB\U0001D11E\U0010FFFD'


# Whether the document being made may hold lone surrogates: only a few do,
# so that most documents are valid texts the store must load.
LONE_SURROGATES = [False]


def string_token(rng, as_key=False):
    parts = []
    if rng.random() < 0.25:
        parts.append(rng.choice(['\ufeff', '\\ufeff', '\\uFEFF']))
    for _ in range(rng.randrange(0 if as_key else 0, 12)):
        roll = rng.random()
        if roll < 0.45:
            parts.append(rng.choice(PLAIN))
        elif roll < 0.6:
            parts.append(rng.choice(WIDE))
        elif roll < 0.65:
            parts.append(rng.choice(ASTRAL))
        elif roll < 0.8:
            parts.append(rng.choice(['\\"', '\\\\', '\\/', '\\b', '\\f', '\\n', '\\r', '\\t']))
        elif roll < 0.9:
            parts.append('\\u%04x' % rng.choice([0, 0x1f, 0x41, 0xe9, 0x600, 0xfeff, 0xfffd, 0x2028, 0x7f]))
        elif roll < 0.97:
            high = 0xd800 + rng.randrange(0x400)
            low = 0xdc00 + rng.randrange(0x400)
            parts.append('\\u%04x\\u%04x' % (high, low))
        elif roll < 0.99:
            parts.append('\ufeff')
        elif LONE_SURROGATES[0]:
            # A lone surrogate: JSON that Python reads and that is no text
            # (the store refuses such a document as damaged).
            parts.append('\\ud83d')
    return '"' + ''.join(parts) + '"'


def space(rng):
    if rng.random() < 0.8:
        return ''
    return ''.join(rng.choice(' \t\n\r') for _ in range(1 + rng.randrange(3)))


def value_token(rng, depth):
    roll = rng.random()
    if roll < 0.35:
        return number_token(rng)
    if roll < 0.7:
        return string_token(rng)
    if roll < 0.78:
        return rng.choice(['true', 'false', 'null'])
    if depth >= 4:
        return number_token(rng)
    if roll < 0.89:
        return '[' + ','.join(space(rng) + value_token(rng, depth + 1) + space(rng)
                              for _ in range(rng.randrange(4))) + ']'
    return object_token(rng, depth + 1)


KEYS = ['"id"', '"name"', '"phone"', '"amount"', '"account"', '"notes"', '"\\ufeffid"', '"\ufeffaccount"', '"date"']


def object_token(rng, depth):
    members = []
    for _ in range(rng.randrange(8)):
        key = rng.choice(KEYS) if rng.random() < 0.6 else string_token(rng, as_key=True)
        members.append(space(rng) + key + space(rng) + ':' + space(rng) + value_token(rng, depth) + space(rng))
    return '{' + ','.join(members) + '}'


def document(rng):
    LONE_SURROGATES[0] = rng.random() < 0.02
    elements = []
    for _ in range(rng.randrange(12)):
        if rng.random() < 0.85:
            elements.append(space(rng) + object_token(rng, 0) + space(rng))
        else:
            elements.append(space(rng) + value_token(rng, 0) + space(rng))
    data = (space(rng) + '[' + ','.join(elements) + ']' + space(rng)).encode('utf-8', 'surrogatepass')
    if rng.random() < 0.1:
        data = damage(rng, data)
    return data


def damage(rng, data):
    data = bytearray(data)
    for _ in range(1 + rng.randrange(3)):
        if not data:
            break
        at = rng.randrange(len(data))
        roll = rng.random()
        if roll < 0.3:
            del data[at]
        elif roll < 0.6:
            data.insert(at, rng.choice(b'[]{},:"\\0123456789eE.-+ tfnul\x00\x80\xbf\xc3\xef'))
        else:
            data[at] = rng.randrange(256)
    return bytes(data)


def numbers_document(rng, count):
    tokens = [number_token(rng) for _ in range(count)]
    return ('[' + ','.join('{"id":"%d","amount":%s}' % (i, token) for i, token in enumerate(tokens)) + ']').encode()


def run(reader, documents):
    payload = b''.join(str(len(doc)).encode() + b'\n' + doc for doc in documents)
    result = subprocess.run([reader], input=payload, stdout=subprocess.PIPE, check=True)
    return result.stdout.decode('ascii').split('\n')[:-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--documents', type=int, default=100000)
    parser.add_argument('--numbers', type=int, default=0)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--build', default='build')
    args = parser.parse_args()

    subprocess.run(['cmake', '--build', args.build, '--target', 'json_fuzz_reader'], check=True,
                   stdout=subprocess.DEVNULL)
    reader = os.path.join(args.build, 'tests', 'json_fuzz_reader')
    rng = random.Random(args.seed)

    counts = {'valid': 0, 'invalid': 0, 'other values': 0, 'valid refused': 0,
              'valid refused, lone surrogate': 0, 'invalid loaded': 0,
              'whole differs': 0, 'numbers': 0}
    shown = 0

    def check(batch):
        nonlocal shown
        lines = run(reader, batch)
        assert len(lines) == len(batch), (len(lines), len(batch))
        for doc, line in zip(batch, lines):
            if line.startswith('whole-differs '):
                counts['whole differs'] += 1
                line = line[len('whole-differs '):]
            expected = expected_line(doc)
            if expected == 'invalid':
                counts['invalid'] += 1
                if line != 'invalid':
                    counts['invalid loaded'] += 1
            else:
                counts['valid'] += 1
                if line == 'invalid' and holds_lone_surrogate(doc):
                    counts['valid refused, lone surrogate'] += 1
                elif line == 'invalid':
                    counts['valid refused'] += 1
                    if shown < 5:
                        shown += 1
                        print('VALID REFUSED:', doc[:2000])
                elif line != expected:
                    counts['other values'] += 1
                    if shown < 5:
                        shown += 1
                        print('OTHER VALUES:', doc[:300], '\n  read:', line[:300], '\n  want:', expected[:300])

    batch = []
    for _ in range(args.documents):
        batch.append(document(rng))
        if len(batch) == 2000:
            check(batch)
            batch = []
    if batch:
        check(batch)

    remaining = args.numbers
    while remaining > 0:
        per = min(remaining, 1000)
        batch = [numbers_document(rng, per) for _ in range(min(50, (remaining + per - 1) // per))]
        remaining -= per * len(batch)
        counts['numbers'] += per * len(batch)
        check(batch)

    print(', '.join('%s: %d' % item for item in counts.items()))
    failed = counts['other values'] + counts['valid refused'] + counts['invalid loaded'] + counts['whole differs']
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
