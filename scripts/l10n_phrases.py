#!/usr/bin/env python3
"""The phrases that Kestrum shows through tr, and the check of its phrase tables.

What counts as a phrase:
  1. the string literal given as the first argument of tr(...) or of the
     marker phraseForLater(...) (core/translations.h), whether written bare,
     inside QStringLiteral/QLatin1String/QString(...) or u"..."_s; adjacent
     literals are joined and escapes decoded; both sides of a "?:" count;
  2. the string literal that a text for the user (UserText) or a failure
     meant for the user (UserError, StoreError, FileError, SyncError,
     ImportError) is made with: it stays English until userMessage
     translates it where it is shown; a call given a name that its file
     sets to one literal counts as given that literal;
  3. the phrases of the installment definition, printed by the program
     definition_phrases (built with the tests): its labels, hints, choices
     and titles, and the texts its reports, sections, computed values and
     status chips build over the sample shop.
Sources are the folders core, domain, exchange, screens and sync of each
root. Printed documents and reminder messages are never given to tr and so
never become phrases. A literal joined to other text with "+"
inside tr(...) cannot be translated as a whole; the scan reports it.

Commands:
  list   print the phrase list (a sorted JSON array), or write it with --out
  check  check every table in assets/l10n/: a JSON object of non-empty
         texts, one member for every phrase, no member for a phrase the code
         no longer uses, and the same placeholders as the English
  prune  remove the members that the code no longer uses, say which, and
         write each table back in the order of the phrase list
"""

import argparse
import json
import os
import re
import subprocess
import sys
from collections import Counter

SOURCE_FOLDERS = ("core", "domain", "exchange", "screens", "sync")
TRANSLATING_CALLS = {"tr", "phraseForLater"}
TRANSLATED_ERRORS = {"UserText", "UserError", "StoreError", "FileError", "SyncError", "ImportError"}
# Calls that only make a text out of a literal: a literal inside them is
# still the argument itself.
TEXT_WRAPPERS = {"QStringLiteral", "QLatin1String", "QLatin1StringView", "QString",
                 "QStringView", "fromUtf8", "fromLatin1", "u8", "QT_TR_NOOP"}
LANGUAGES = ("ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "sw",
             "tr", "ur", "vi", "zh")
PLACEHOLDER = re.compile(r"\{[A-Za-z0-9_]+\}")

_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b",
                   "f": "\f", "v": "\v", "\\": "\\", "'": "'", '"': '"', "?": "?"}


def decode_escapes(body):
    """The text of a C++ string literal's body, escapes decoded."""
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt in "uU":
            width = 4 if nxt == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        elif nxt == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(body[i + 2:j], 16)))
            i = j
        elif nxt in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(chr(int(body[i + 1:j], 8)))
            i = j
        else:
            out.append(_SIMPLE_ESCAPES.get(nxt, nxt))
            i += 2
    return "".join(out)


_IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
_STRING_PREFIX = re.compile(r'(u8|u|U|L)?(R)?"')


def tokenize(text):
    """Tokens of C++ source: ("str", text), ("ident", name), ("punct", p), with
    their line; comments, character literals and preprocessor lines dropped."""
    tokens = []
    i = 0
    line = 1
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        prefix = _STRING_PREFIX.match(text, i)
        if prefix and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            start_line = line
            j = prefix.end()
            if prefix.group(2):
                delimiter = text[j:text.index("(", j)]
                close = ")" + delimiter + '"'
                body_start = j + len(delimiter) + 1
                end = text.index(close, body_start)
                value = text[body_start:end]
                i = end + len(close)
            else:
                k = j
                while text[k] != '"':
                    k += 2 if text[k] == "\\" else 1
                value = decode_escapes(text[j:k])
                i = k + 1
            line += text.count("\n", prefix.start(), i)
            # A user-defined literal suffix such as _s.
            suffix = _IDENT.match(text, i)
            if suffix and suffix.group().startswith("_"):
                i = suffix.end()
            tokens.append(("str", value, start_line))
            continue
        if c == "'":
            k = i + 1
            while k < n and text[k] != "'":
                k += 2 if text[k] == "\\" else 1
            i = k + 1
            tokens.append(("punct", "'", line))
            continue
        ident = _IDENT.match(text, i)
        if ident:
            tokens.append(("ident", ident.group(), line))
            i = ident.end()
            continue
        if c.isdigit():
            j = i
            while j < n and (text[j].isalnum() or text[j] in ".'"):
                j += 1
            tokens.append(("punct", "0", line))
            i = j
            continue
        two = text[i:i + 2]
        if two in ("::", "->"):
            tokens.append(("punct", two, line))
            i += 2
            continue
        tokens.append(("punct", c, line))
        i += 1
    return tokens


def first_argument(tokens, open_index):
    """The tokens of the first argument of the call whose "(" is at open_index."""
    depth = 0
    out = []
    for k in range(open_index + 1, len(tokens)):
        kind, value, _ = tokens[k]
        if kind == "punct" and value in "([{":
            depth += 1
        elif kind == "punct" and value in ")]}":
            if depth == 0:
                return out
            depth -= 1
        elif kind == "punct" and value == "," and depth == 0:
            return out
        out.append(tokens[k])
    return out


def argument_phrases(argument):
    """The phrases that an argument is, and whether it joins pieces with "+".

    A literal counts when it stands at the argument's own level or inside
    text wrappers and plain parentheses only; literals in nested calls and
    braces belong to something else (a value map, another tr)."""
    phrases = []
    joined = False
    stack = []  # per open bracket: does it keep its literals?
    current = None
    previous = None
    for kind, value, _ in argument:
        keeps = all(stack)
        if kind == "str":
            if keeps:
                current = (current or "") + value
        else:
            if current is not None:
                phrases.append(current)
                current = None
            if kind == "punct" and value in "([{":
                if value == "(":
                    stack.append(previous is None or previous[0] != "ident"
                                 or previous[1] in TEXT_WRAPPERS)
                else:
                    stack.append(False)
            elif kind == "punct" and value in ")]}":
                if stack:
                    stack.pop()
            elif kind == "punct" and value == "+" and keeps:
                joined = True
        previous = (kind, value)
    if current is not None:
        phrases.append(current)
    return phrases, joined


def text_constants(tokens):
    """Names given a literal text in the file: name = QStringLiteral("...");"""
    constants = {}
    for k, (kind, value, _) in enumerate(tokens):
        if kind != "ident" or k + 1 >= len(tokens) or tokens[k + 1][:2] != ("punct", "="):
            continue
        end = k + 2
        while end < len(tokens) and tokens[end][:2] != ("punct", ";"):
            end += 1
        found, joined = argument_phrases(tokens[k + 2:end])
        if len(found) == 1 and not joined and all(
                token[0] == "str" or token[1] in TEXT_WRAPPERS or token[1] in "()"
                for token in tokens[k + 2:end]):
            constants[value] = found[0]
    return constants


def scan_source(text):
    """(phrases, problems) of one source file; a problem is (line, message).

    A call given a name that the file sets to one literal text counts as
    given that text."""
    tokens = tokenize(text)
    constants = text_constants(tokens)
    phrases = []
    problems = []
    for k, (kind, value, line) in enumerate(tokens):
        if kind != "ident" or value not in TRANSLATING_CALLS | TRANSLATED_ERRORS:
            continue
        if k + 1 >= len(tokens) or tokens[k + 1][:2] != ("punct", "("):
            continue
        before = tokens[k - 1] if k > 0 else None
        if before and before[0] == "punct" and before[1] in (".", "->"):
            continue  # a member of something else
        if before and before[:2] == ("punct", "::"):
            owner = tokens[k - 2] if k > 1 else None
            if not owner or owner[:2] != ("ident", "kestrum"):
                continue  # QObject::tr and the like
        argument = first_argument(tokens, k + 1)
        if len(argument) == 1 and argument[0][0] == "ident" and argument[0][1] in constants:
            phrases.append(constants[argument[0][1]])
            continue
        found, joined = argument_phrases(argument)
        if joined and found:
            problems.append((line, "%s(...) joins pieces with '+': make it one phrase with placeholders"
                             % value))
            continue
        phrases.extend(p for p in found if p.strip())
    return phrases, problems


def source_files(root):
    for folder in SOURCE_FOLDERS:
        base = os.path.join(root, folder)
        for directory, subfolders, files in os.walk(base):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(directory, name)


def scan_roots(roots):
    phrases = set()
    problems = []
    for root in roots:
        for path in source_files(root):
            with open(path, encoding="utf-8") as handle:
                found, trouble = scan_source(handle.read())
            phrases.update(found)
            problems.extend("%s:%d: %s" % (path, line, message) for line, message in trouble)
    return phrases, problems


def definition_phrases(program):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", TZ="UTC")
    result = subprocess.run([program], capture_output=True, check=True, env=environment)
    return set(json.loads(result.stdout.decode("utf-8")))


def phrase_list(args):
    if args.phrases:
        with open(args.phrases, encoding="utf-8") as handle:
            return json.load(handle), []
    roots = [args.root] + list(args.source or [])
    phrases, problems = scan_roots(roots)
    if args.definition_phrases:
        phrases |= definition_phrases(args.definition_phrases)
    return sorted(phrases), problems


def placeholders(text):
    return Counter(PLACEHOLDER.findall(text))


class DuplicateMember(Exception):
    pass


def _refuse_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise DuplicateMember(key)
        seen[key] = value
    return seen


def read_table(path):
    """(members, errors): the table's members in file order, or None."""
    try:
        with open(path, encoding="utf-8") as handle:
            table = json.load(handle, object_pairs_hook=_refuse_duplicates)
    except DuplicateMember as duplicate:
        return None, ["the member %r appears twice" % str(duplicate)]
    except (ValueError, UnicodeDecodeError) as error:
        return None, ["not valid UTF-8 JSON: %s" % error]
    if not isinstance(table, dict):
        return None, ["not a JSON object"]
    return table, []


def check_table(path, phrases):
    """Every fault of one table, as texts."""
    table, errors = read_table(path)
    if table is None:
        return errors
    wanted = set(phrases)
    for phrase in phrases:
        if phrase not in table:
            errors.append("missing %r" % phrase)
    for key, value in table.items():
        if key not in wanted:
            errors.append("%r is no longer used by the program" % key)
            continue
        if not isinstance(value, str) or not value.strip():
            errors.append("%r: the translation is not a non-empty text" % key)
            continue
        if placeholders(key) != placeholders(value):
            errors.append("%r: placeholders %s differ from %s" % (
                key, sorted(placeholders(value).elements()), sorted(placeholders(key).elements())))
    return errors


def table_paths(root, languages):
    folder = os.path.join(root, "assets", "l10n")
    return [(code, os.path.join(folder, code + ".json")) for code in languages]


def write_table(path, members):
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(members, handle, ensure_ascii=False, indent=2)
        handle.write("\n")


def command_list(args):
    phrases, problems = phrase_list(args)
    for problem in problems:
        print(problem, file=sys.stderr)
    text = json.dumps(phrases, ensure_ascii=False, indent=2) + "\n"
    if args.out:
        with open(args.out, "w", encoding="utf-8") as handle:
            handle.write(text)
        print("%d phrases written to %s" % (len(phrases), args.out), file=sys.stderr)
    else:
        sys.stdout.write(text)
    return 0


def command_check(args):
    phrases, problems = phrase_list(args)
    failed = bool(problems)
    for problem in problems:
        print(problem)
    for code, path in table_paths(args.root, args.languages):
        if not os.path.exists(path):
            if args.allow_missing_tables:
                print("%s: no table yet; the program shows English" % code)
                continue
            print("%s: the table %s is missing" % (code, path))
            failed = True
            continue
        errors = check_table(path, phrases)
        for error in errors:
            print("%s: %s" % (code, error))
        failed = failed or bool(errors)
    print("%d phrases; %s" % (len(phrases), "faults found" if failed else "every table is whole"))
    return 1 if failed else 0


def command_prune(args):
    phrases, _ = phrase_list(args)
    wanted = set(phrases)
    for code, path in table_paths(args.root, args.languages):
        if not os.path.exists(path):
            continue
        table, errors = read_table(path)
        if table is None:
            print("%s: left alone: %s" % (code, "; ".join(errors)))
            continue
        removed = [key for key in table if key not in wanted]
        kept = {phrase: table[phrase] for phrase in phrases if phrase in table}
        write_table(path, kept)
        for key in removed:
            print("%s: removed %r" % (code, key))
        print("%s: %d members, %d removed" % (code, len(kept), len(removed)))
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("command", choices=("list", "check", "prune"))
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the source tree (default: this script's)")
    parser.add_argument("--source", action="append",
                        help="a further source tree whose phrases count too (repeatable)")
    parser.add_argument("--definition-phrases", metavar="PROGRAM",
                        help="the built definition_phrases program")
    parser.add_argument("--phrases", metavar="FILE",
                        help="take the phrase list from this JSON array instead of the sources")
    parser.add_argument("--languages", type=lambda text: text.split(","), default=list(LANGUAGES),
                        help="comma-separated table codes (default: all 16)")
    parser.add_argument("--allow-missing-tables", action="store_true",
                        help="a language without a table is not a fault")
    parser.add_argument("--out", help="list: write the list to this file")
    args = parser.parse_args(argv)
    return {"list": command_list, "check": command_check, "prune": command_prune}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
